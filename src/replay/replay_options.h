#pragma once
// The scripted runner's command line: what quarnel-replay is asked to do before the
// program itself starts.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/scripted.h"

struct ReplayOptions {
    int64_t frames = 0;                 // close the window after this many drawn frames; 0: run until the program ends
    bool pose_set = false;
    double pose[6] = {0, 0, 0, 0, 0, 0}; // x y z pitch yaw roll, set right after start-up
    bool stats = false;                 // one statistics line per drawn frame on standard output
    uint32_t step_ms = 10;              // virtual milliseconds per idle pass
    std::vector<ScriptEvent> script;    // the keys to play
    std::vector<PlatformFault> faults;  // platform faults to switch on
    uint32_t seed = 1;                  // srand seed (the camera shake)
    std::string dir;                    // directory to run in; empty: the current one
    std::string level_file;             // level file read in place of celltest.lev (absolute); empty: celltest.lev
    std::string capture_dir;            // where presented frames go as PNG files (absolute); empty: none
    uint32_t every = 1;                 // capture every K-th presented frame (the last one always)
    bool real_time = false;             // real threads and the real clock
    bool script_set = false;            // --script was given (an empty script counts)
    int32_t rasteriser = 0;             // RasteriserKind to start on; 0 (none): the program's own choice
    int32_t mode_width = 0;             // display mode to open right after start-up (--mode); 0: the program's own
    int32_t mode_height = 0;
    bool holes = false;                 // clear back buffers to a sentinel and print "holes N" per frame
    uint16_t holes_colour = 0xF81F;     // the sentinel, a 5-6-5 colour the level never shows
    bool shot_png = false;              // also write each test.pcx the program saves as PNG to the capture dir
    std::string sheet_file;             // contact sheet of the frames --every picks (absolute); empty: none
    bool frame_hash = false;            // print "hash N WxH H" (size, 64-bit FNV-1a of the pixels) per presented frame
    bool where = false;                 // print "where N x y z pitch yaw roll cell K" per drawn frame
    bool benchmark = false;             // time every frame of the run (the tour by default) and print the figures
    int32_t board_threads = 0;          // the board's drawing threads; 0: QUARNEL_BOARD_THREADS or the default
    int32_t portals = 0;                // PortalViewMode to start with: off, outlines (--portals), tint (--portals tint)
    bool trace = false;                 // print each drawn frame's traversal tree
};

enum ReplayParse { REPLAY_RUN, REPLAY_HELP, REPLAY_ERROR };

// Reads the command line (and the script file it names); on REPLAY_ERROR, message says why.
ReplayParse parse_replay_options(int argc, const char* const* argv, ReplayOptions* options, std::string* message);
// Reads and parses a script file; false with the reason in message.
bool read_replay_script(const std::string& file, std::vector<ScriptEvent>* events, std::string* message);
const char* replay_usage();                 // the complete --help text
