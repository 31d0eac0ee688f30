#pragma once
// The window program's command line: the level, rasteriser and mode it starts on, the
// window and frame-rate settings, and the file a flight is recorded into.

#include <cstdint>
#include <string>

struct WindowOptions {
    std::string level_file;      // level file read in place of celltest.lev; empty: celltest.lev
    int32_t rasteriser = 0;      // RasteriserKind to start on; 0 (none): the program's own choice
    int32_t mode_width = 0;      // display mode to start in, as the menu would set it; 0: 640 x 480
    int32_t mode_height = 0;
    bool fullscreen = false;     // the window covers the screen from the start
    int32_t board_threads = 0;   // the board's drawing threads; 0: QUARNEL_BOARD_THREADS or the default
    int32_t max_fps = 0;         // at most this many frames a second; 0: unlimited
    bool vsync = false;          // present with vertical sync where the renderer offers it
    std::string record_file;     // where every key change the game tick reads is written; empty: none
};

enum WindowParse { WINDOW_RUN, WINDOW_HELP, WINDOW_VERSION, WINDOW_ERROR };

// Reads the command line; on WINDOW_ERROR, message names the option and says why.
WindowParse parse_window_options(int argc, const char* const* argv, WindowOptions* options, std::string* message);
const char* window_usage();  // the complete --help text
