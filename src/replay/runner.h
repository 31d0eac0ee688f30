#pragma once
// The runner's own state, shared by its parts: the options it runs with, and the outputs
// it could not write.

#include <string>

#include "replay/replay_options.h"

// An output the runner writes (a frame, the sheet, a shot PNG, standard output) that
// could not be written: the run goes on and ends normally, then exits with
// OUTPUT_FAILED_EXIT instead of 0.
constexpr int OUTPUT_FAILED_EXIT = 3;
// A timedemo that drew no frame has no figures: it ends with this instead of 0.
constexpr int NO_FRAME_EXIT = 4;

extern ReplayOptions runner_options;

void output_failure(const std::string& what); // names the output on standard error
bool output_failed();                         // whether output_failure was called

// The parts of a run, in the order they act.
int runner_set_up();        // before start-up: directories, checks, capture, the platform; 0 or an exit code
void set_start_state();     // right after start-up, under frame_lock: pose, rasteriser, mode, views
void after_frame();         // after each drawn frame, under frame_lock: the per-frame lines
[[noreturn]] void exit_from_runner(int code); // every end of the process: last outputs, the timedemo, the code
