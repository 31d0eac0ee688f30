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
#include "image/pcx_read.h"
#include "image/png_file.h"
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

// An output the runner writes (a frame, the sheet, a shot PNG, standard output) that
// could not be written: the run goes on and ends normally, then exits with
// OUTPUT_FAILED_EXIT instead of 0.
constexpr int OUTPUT_FAILED_EXIT = 3;
bool output_failed = false;

void output_failure(const std::string& what)
{
    std::fprintf(stderr, "quarnel-replay: %s\n", what.c_str());
    output_failed = true;
}

// --shot-png: the ticks at which the S key goes down, where the program saves test.pcx.
// test.pcx is removed at start and again once each shot is converted, so a test.pcx
// found after an S press was saved by that press; the last one converted is put back at
// the end, where the program alone would have left it.
std::vector<int32_t> shot_ticks;
size_t next_shot = 0;
std::vector<uint8_t> last_shot;   // the bytes of the last test.pcx converted

bool read_whole_file(const char* file, std::vector<uint8_t>* bytes)
{
    FILE* in = std::fopen(file, "rb");
    if (!in)
        return false;
    bytes->clear();
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
        bytes->insert(bytes->end(), block, block + n);
    bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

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

// Converts test.pcx once for the latest S press the game tick has reached (shot_NNN.png,
// N the press's number). The tick saves the shot under frame_lock, so by the end of the
// next frame the file is complete.
void convert_shots()
{
    size_t press = 0;
    while (next_shot < shot_ticks.size() && shot_ticks[next_shot] <= tick_count)
        press = ++next_shot;
    if (press == 0)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "/shot_%03zu.png", press);
    std::string file = options.capture_dir + name;
    struct stat info;
    if (stat("test.pcx", &info) != 0) {
        // No rasteriser active, the back buffer could not be locked, ...
        std::fprintf(stderr, "quarnel-replay: the S key at tick %d saved no test.pcx (no %s)\n", shot_ticks[press - 1],
                     name + 1);
        return;
    }
    std::vector<uint8_t> bytes;
    if (!read_whole_file("test.pcx", &bytes)) {
        output_failure("cannot write " + file + ": cannot read test.pcx");
        return;
    }
    std::remove("test.pcx");
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    std::string why;
    if (!pcx_decode(bytes.data(), bytes.size(), &rgb, &width, &height, &why))
        output_failure("cannot write " + file + ": test.pcx: " + why);
    else if (!write_png_rgb(file, rgb.data(), width, height))
        output_failure("cannot write " + file);
    last_shot = std::move(bytes);
}

// At the end: the last shot back as test.pcx, unless a later one (saved after the last
// press the runner converted) is there.
void restore_last_shot()
{
    struct stat info;
    if (last_shot.empty() || stat("test.pcx", &info) == 0)
        return;
    FILE* out = std::fopen("test.pcx", "wb");
    bool ok = out && std::fwrite(last_shot.data(), 1, last_shot.size(), out) == last_shot.size();
    if (out && std::fclose(out) != 0)
        ok = false;
    if (!ok)
        output_failure("cannot write test.pcx back");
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
        if (options.shot_png) {
            convert_shots();
            restore_last_shot();
        }
        capture_finish();
        if (capture_failed())
            output_failed = true;
    }
    if (options.benchmark)
        timedemo_report(camera.rasteriser == RASTERISER_VOODOO ? "board" : "software");
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        output_failure("cannot write standard output");
    std::fflush(nullptr);
    _exit(code == 0 && output_failed ? OUTPUT_FAILED_EXIT : code);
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
    if (options.shot_png) {
        collect_shot_ticks();
        // A test.pcx left from before this run must not pass for one of its shots.
        std::error_code error;
        std::filesystem::remove("test.pcx", error);
        if (error) {
            std::fprintf(stderr, "quarnel-replay: cannot remove the old test.pcx: %s\n", error.message().c_str());
            return 2;
        }
    }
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
