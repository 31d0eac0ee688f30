// The scripted runner: the program under the scripted platform, for repeatable runs,
// end-to-end tests and frame capture.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/capture.h"
#include "app/replay_options.h"
#include "diag/diag.h"
#include "platform/faults.h"
#include "platform/scripted.h"
#include "render/render.h"

namespace {

ReplayOptions options;
bool close_requested = false;

void set_pose()
{
    std::lock_guard<std::mutex> hold(frame_lock);
    camera.position = Vec3{options.pose[0], options.pose[1], options.pose[2]};
    camera.pitch = options.pose[3];
    camera.yaw = options.pose[4];
    camera.roll = options.pose[5];
}

// Called by the frame driver after each drawn frame, still under frame_lock.
void after_frame()
{
    if (options.stats) {
        int32_t c = 0, p = 0, f = 0, e = 0;
        render_stats(&c, &p, &f, &e);
        std::printf("frame %u cell %d C %d P %d F %d E %d\n", frame_count, camera.cell, c, p, f, e);
    }
    if (options.frames > 0 && !close_requested && frame_count >= options.frames) {
        scripted_request_close();
        close_requested = true;
    }
}

// Every end of the process passes here, so the last frame is written also after F12,
// the menu's QUIT and fatal errors.
[[noreturn]] void exit_with_capture(int code)
{
    capture_finish();
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string message;
    switch (parse_replay_options(argc, argv, &options, &message)) {
    case REPLAY_HELP:
        std::fputs(replay_usage(), stdout);
        return 0;
    case REPLAY_ERROR:
        std::fprintf(stderr, "quarnel-replay: %s\n", message.c_str());
        return 2;
    case REPLAY_RUN:
        break;
    }

    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
        std::fprintf(stderr, "quarnel-replay: cannot change to the directory %s\n", options.dir.c_str());
        return 2;
    }
    if (!options.capture_dir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.capture_dir, error);
        if (!std::filesystem::is_directory(options.capture_dir)) {
            std::fprintf(stderr, "quarnel-replay: cannot make the directory %s\n", options.capture_dir.c_str());
            return 2;
        }
        capture_start(options.capture_dir, options.every);
        set_exit_handler(exit_with_capture);
    }

    std::srand(options.seed);
    scripted_set_step(options.step_ms);
    scripted_set_real_time(options.real_time);
    scripted_set_script(options.script);
    for (PlatformFault fault : options.faults)
        platform_set_fault(fault, true);
    if (options.pose_set)
        after_startup_hook = set_pose;
    after_frame_hook = after_frame;

    // Stands in for the module's instance handle, which the keyboard device is given.
    static int module_tag;
    int code = win_main(&module_tag, nullptr, "", SW_SHOWNORMAL);
    program_exit(code);
}
