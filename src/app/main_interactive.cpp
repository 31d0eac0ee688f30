// The interactive program. Without options it starts as it always has; the options choose
// the level, the rasteriser and the mode to start on, the window and the frame rate, and a
// file that records the flight.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/flight_record.h"
#include "app/frame_cap.h"
#include "app/mode_option.h"
#include "app/window_options.h"
#include "diag/diag.h"
#include "display/display.h"
#include "platform/board/board.h"
#include "platform/presenter/presenter.h"

#ifndef QUARNEL_VERSION
#define QUARNEL_VERSION "unknown"
#endif

namespace {

WindowOptions options;

// The C library's random numbers start as if seeded with 1, and the program never seeds
// them: the camera shake always follows this seed.
constexpr uint32_t SHAKE_SEED = 1;

// An option that start-up shows cannot be met: said on one line, and the program ends as
// for a bad command line. Called under frame_lock.
[[noreturn]] void refuse(const std::string& why)
{
    std::fprintf(stderr, "quarnel: %s\n", why.c_str());
    record_discard();
    display_close(camera.rasteriser, true);
    program_exit(2);
}

// Right after start-up, before the first frame: the rasteriser and the mode asked for, each
// set as the menu would set it.
void apply_start_options()
{
    std::lock_guard<std::mutex> hold(frame_lock);
    if (options.rasteriser != RASTERISER_NONE && options.rasteriser != camera.rasteriser) {
        if (!rasteriser_available(options.rasteriser))
            refuse("--rasteriser board needs the board, and this machine offers none");
        display_close(camera.rasteriser, false);
        camera.rasteriser = options.rasteriser;
        display_open(&camera, main_window);
    }
    bool board = camera.rasteriser == RASTERISER_VOODOO;
    const char* kind = board ? "board" : "software";
    if (options.mode_width > 0) {
        DisplayMode mode{options.mode_width, options.mode_height};
        std::string why;
        if (!mode_offered(mode, mode_list, mode_count, board ? "board" : "software rasteriser", &why))
            refuse("--mode " + std::to_string(mode.width) + "x" + std::to_string(mode.height) + ": " + why);
        if (options.mode_width != camera.screen_width || options.mode_height != camera.screen_height)
            display_set_mode(&camera, options.mode_width, options.mode_height, 16);  // a failure leaves display_busy set
    }
    record_header(options.level_file.empty() ? level_file_name : options.level_file, camera.screen_width,
                  camera.screen_height, kind, SHAKE_SEED);
}

// Every end of the process passes here (the window closed, F12, the menu's QUIT, a fatal
// error), so the record file is always closed with its last tick.
void exit_from_program(int code)
{
    record_close();
    std::fflush(nullptr);
    _exit(code == 0 && record_failed() ? 3 : code);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string message;
    switch (parse_window_options(argc, argv, &options, &message)) {
    case WINDOW_HELP:
        std::fputs(window_usage(), stdout);
        return 0;
    case WINDOW_VERSION:
        std::printf("quarnel %s\n", QUARNEL_VERSION);
        return 0;
    case WINDOW_ERROR:
        std::fprintf(stderr, "quarnel: %s\n", message.c_str());
        return 2;
    case WINDOW_RUN:
        break;
    }
    if (!options.record_file.empty() && !record_open(options.record_file, &message)) {
        std::fprintf(stderr, "quarnel: --record: %s\n", message.c_str());
        return 2;
    }
    if (!options.level_file.empty())
        level_file_name = options.level_file.c_str();
    if (options.board_threads > 0)
        board_set_threads(options.board_threads);
    if (options.fullscreen || options.vsync)
        presenter_set_options(options.fullscreen, options.vsync);
    frame_cap_set(options.max_fps);
    after_startup_hook = apply_start_options;
    set_exit_handler(exit_from_program);

    // Stands in for the module's instance handle, which the keyboard device is given.
    static int module_tag;
    int code = win_main(&module_tag, nullptr, "", SW_SHOWNORMAL);
    program_exit(code);
}
