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
    std::string capture_dir;            // where presented frames go as PNG files (absolute); empty: none
    uint32_t every = 1;                 // capture every K-th presented frame (the last one always)
    bool real_time = false;             // real threads and the real clock
};

enum ReplayParse { REPLAY_RUN, REPLAY_HELP, REPLAY_ERROR };

// Reads the command line (and the script file it names); on REPLAY_ERROR, message says why.
ReplayParse parse_replay_options(int argc, const char* const* argv, ReplayOptions* options, std::string* message);
const char* replay_usage();                 // the complete --help text
int fault_from_name(const char* name);      // "dd-lock" -> FAULT_DD_LOCK ...; -1 for an unknown name
const char* fault_name(int fault);          // the reverse; null for a value out of range
