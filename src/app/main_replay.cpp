// The scripted runner: the program under the scripted platform, for repeatable runs,
// end-to-end tests, frame capture and the timedemo.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/capture.h"
#include "app/pcx_read.h"
#include "app/replay_options.h"
#include "app/timedemo.h"
#include "diag/diag.h"
#include "display/display.h"
#include "platform/board/board.h"
#include "platform/keyboard/dinput.h"
#include "platform/faults.h"
#include "platform/scripted.h"
#include "render/render.h"

#ifndef QUARNEL_TOUR_SCRIPT
#define QUARNEL_TOUR_SCRIPT "tour.txt"
#endif

namespace {

ReplayOptions options;
bool close_requested = false;
bool capturing = false;

// --shot-png: the ticks at which the S key goes down, where the program saves test.pcx.
std::vector<int32_t> shot_ticks;
size_t next_shot = 0;
int shots_written = 0;

void collect_shot_ticks()
{
    bool down = false;
    for (const ScriptEvent& event : options.script) {
        if (event.key != DIK_S)
            continue;
        if (event.down && !down)
            shot_ticks.push_back(event.tick);
        down = event.down;
    }
}

// Converts test.pcx once for each S press the game tick has reached. The tick saves the
// shot under frame_lock, so by the end of the next frame the file is complete.
void convert_shots()
{
    bool due = false;
    while (next_shot < shot_ticks.size() && shot_ticks[next_shot] <= tick_count) {
        next_shot += 1;
        due = true;
    }
    if (!due)
        return;
    struct stat info;
    if (stat("test.pcx", &info) != 0)
        return;  // the program saved nothing (no rasteriser active)
    shots_written += 1;
    char name[32];
    std::snprintf(name, sizeof name, "/shot_%03d.png", shots_written);
    std::string error;
    if (!pcx_file_to_png("test.pcx", options.capture_dir + name, &error))
        std::fprintf(stderr, "quarnel-replay: %s\n", error.c_str());
}

// The cell whose planes all hold the camera, or -1; unlike the renderer's own search this
// does not fall back on the last cell, so a camera that has left the level shows.
int32_t cell_holding_camera()
{
    for (int32_t i = 0; i < level.cell_count; i++) {
        const Cell* cell = &level.cells[i];
        bool holds = true;
        for (int32_t f = cell->first_face; holds && f < cell->first_face + cell->face_count; f++) {
            const Face* face = &level.faces[f];
            double d = face->normal.x * camera.position.x + face->normal.y * camera.position.y +
                       face->normal.z * camera.position.z - face->distance;
            holds = d >= 0 && !(face->flags & FACE_SKY);
        }
        if (holds)
            return i;
    }
    return -1;
}

void set_start_state()
{
    std::lock_guard<std::mutex> hold(frame_lock);
    if (options.pose_set) {
        camera.position = Vec3{options.pose[0], options.pose[1], options.pose[2]};
        camera.pitch = options.pose[3];
        camera.yaw = options.pose[4];
        camera.roll = options.pose[5];
    }
    // Software with the board still offered: the switch the menu makes, before any frame.
    if (options.rasteriser != RASTERISER_NONE && options.rasteriser != camera.rasteriser) {
        display_close(false);
        camera.rasteriser = options.rasteriser;
        display_open();
    }
    portal_view = options.portals;
    trace_traversal = options.trace;
    capture_after_startup();
    if (options.benchmark)
        timedemo_start();
}

// Called by the frame driver after each drawn frame, still under frame_lock.
void after_frame()
{
    if (options.benchmark)
        timedemo_frame();
    if (options.stats) {
        int32_t c = 0, p = 0, f = 0, e = 0;
        render_stats(&c, &p, &f, &e);
        std::printf("frame %u cell %d C %d P %d F %d E %d\n", frame_count, camera.cell, c, p, f, e);
    }
    FrameReport report = capture_take_report();
    if (report.frames > 0) {
        if (options.holes && report.holes > 0)
            std::printf("holes %lld in x %d..%d y %d..%d last column %lld\n", static_cast<long long>(report.holes),
                        report.hole_box[0], report.hole_box[2], report.hole_box[1], report.hole_box[3],
                        static_cast<long long>(report.last_column_holes));
        else if (options.holes)
            std::printf("holes 0\n");
        if (options.frame_hash)
            std::printf("hash %u %dx%d %016llx\n", report.number, report.width, report.height,
                        static_cast<unsigned long long>(report.hash));
    }
    if (options.where)
        std::printf("where %u %.3f %.3f %.3f %.4f %.4f %.4f cell %d\n", frame_count, camera.position.x,
                    camera.position.y, camera.position.z, camera.pitch, camera.yaw, camera.roll,
                    cell_holding_camera());
    if (options.trace)
        write_traversal_trace(stdout, frame_count);
    if (options.shot_png)
        convert_shots();
    if (options.frames > 0 && !close_requested && frame_count >= options.frames) {
        scripted_request_close();
        close_requested = true;
    }
}

// Every end of the process passes here, so the last frame is written and the timedemo
// reported also after F12, the menu's QUIT and fatal errors.
[[noreturn]] void exit_from_runner(int code)
{
    if (capturing) {
        if (options.shot_png)
            convert_shots();
        capture_finish();
    }
    if (options.benchmark)
        timedemo_report(camera.rasteriser == RASTERISER_VOODOO ? "board" : "software");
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
    if (options.benchmark && !options.script_set) {
        if (!read_replay_script(QUARNEL_TOUR_SCRIPT, &options.script, &message)) {
            std::fprintf(stderr, "quarnel-replay: %s (give the tour with --script)\n", message.c_str());
            return 2;
        }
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
    }
    CaptureSettings settings;
    settings.dir = options.capture_dir;
    settings.every = options.every;
    settings.sheet_file = options.sheet_file;
    settings.holes_colour = options.holes ? options.holes_colour : -1;
    settings.hash = options.frame_hash;
    capturing = !settings.dir.empty() || !settings.sheet_file.empty() || options.holes || options.frame_hash;
    if (capturing)
        capture_start(settings);
    if (options.shot_png)
        collect_shot_ticks();
    set_exit_handler(exit_from_runner);

    if (!options.level_file.empty())
        level_file_name = options.level_file.c_str();
    std::srand(options.seed);
    scripted_set_step(options.step_ms);
    scripted_set_real_time(options.real_time);
    scripted_set_script(options.script);
    for (PlatformFault fault : options.faults)
        platform_set_fault(fault, true);
    if (options.board_threads > 0)
        board_set_threads(options.board_threads);
    after_startup_hook = set_start_state;
    after_frame_hook = after_frame;

    // Stands in for the module's instance handle, which the keyboard device is given.
    static int module_tag;
    int code = win_main(&module_tag, nullptr, "", SW_SHOWNORMAL);
    program_exit(code);
}
