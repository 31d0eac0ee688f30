#pragma once
// The timedemo: real time per frame while a script plays on virtual time, summed up at the
// end against a memory-bound floor measured in the same run.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t FLOOR_WIDTH = 640;         // the floor is one plain copy of a frame this size
constexpr int32_t FLOOR_HEIGHT = 480;        // of 16-bit pixels
constexpr int32_t FLOOR_REPETITIONS = 2000;  // copies timed for the floor (after a few to warm up)
// Frame times kept at most (about two hours of frames at one per tick); later frames
// are timed but not kept, and the report says how many were left out.
constexpr size_t TIMEDEMO_MAX_FRAMES = 1 << 20;

void timedemo_start();                       // after start-up: measures the floor, then starts the clock
void timedemo_frame();                       // after each drawn frame: its time since the one before
uint64_t timedemo_frames();                  // frames timed since timedemo_start
// Prints the figures on standard output; label names what ran ("board 640x480 threads 7
// AVX2"), first on the first line.
void timedemo_report(const char* label);
double memory_floor_ms();                    // the floor measured by timedemo_start (ms per copy)
// The p-th percentile (0 < p <= 100) of sorted values by the nearest-rank rule: the
// smallest value with at least p % of them at or below it; 0 for none.
double percentile(const std::vector<double>& sorted, double p);
