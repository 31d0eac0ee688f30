// Timedemo figures. A frame's time is the real time from the end of the frame before (or
// of start-up) to the end of this one, so it holds everything the program does per frame:
// the idle pass with its game ticks, the render, the overlays and the present. The floor
// is the mean time of one memcpy of a 640 x 480 16-bit frame between two buffers, the
// least any frame must cost to write its pixels once.

#include "replay/timedemo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<double> frame_ms;     // kept frame times
uint64_t frames = 0;              // frames timed, kept or not
double total_ms = 0;
Clock::time_point run_start, last_end;
double floor_ms = 0;

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double measure_floor()
{
    size_t bytes = static_cast<size_t>(FLOOR_WIDTH) * FLOOR_HEIGHT * 2;
    std::vector<uint16_t> from(bytes / 2), to(bytes / 2);
    for (size_t i = 0; i < from.size(); i++)
        from[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    for (int i = 0; i < 20; i++)
        std::memcpy(to.data(), from.data(), bytes);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < FLOOR_REPETITIONS; i++) {
        from[static_cast<size_t>(i) % from.size()] ^= 1;  // each copy moves new data
        std::memcpy(to.data(), from.data(), bytes);
        // Keeps the copy from being dropped as unused.
        asm volatile("" : : "r"(to.data()) : "memory");
    }
    return ms_between(start, Clock::now()) / FLOOR_REPETITIONS;
}

}  // namespace

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    double rank = std::ceil(p / 100.0 * static_cast<double>(sorted.size()));
    size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
    if (index >= sorted.size())
        index = sorted.size() - 1;
    return sorted[index];
}

void timedemo_start()
{
    floor_ms = measure_floor();
    frame_ms.clear();
    frame_ms.reserve(TIMEDEMO_MAX_FRAMES);
    frames = 0;
    total_ms = 0;
    run_start = last_end = Clock::now();
}

void timedemo_frame()
{
    Clock::time_point now = Clock::now();
    double ms = ms_between(last_end, now);
    last_end = now;
    frames += 1;
    total_ms += ms;
    if (frame_ms.size() < TIMEDEMO_MAX_FRAMES)
        frame_ms.push_back(ms);
}

uint64_t timedemo_frames()
{
    return frames;
}

double memory_floor_ms()
{
    return floor_ms;
}

void timedemo_report(const char* label)
{
    double seconds = ms_between(run_start, last_end) / 1000.0;
    std::vector<double> sorted = frame_ms;
    std::sort(sorted.begin(), sorted.end());
    double mean = frames ? total_ms / static_cast<double>(frames) : 0;
    std::printf("timedemo %s: %llu frames in %.3f s, %.1f frames per second\n", label,
                static_cast<unsigned long long>(frames), seconds, seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
    std::printf("timedemo frame ms: mean %.3f  p50 %.3f  p95 %.3f  p99 %.3f  worst %.3f\n", mean, percentile(sorted, 50),
                percentile(sorted, 95), percentile(sorted, 99), sorted.empty() ? 0.0 : sorted.back());
    std::printf("timedemo floor: %.4f ms per %dx%d 16-bit copy (mean of %d); mean frame / floor %.1f\n", floor_ms,
                FLOOR_WIDTH, FLOOR_HEIGHT, FLOOR_REPETITIONS, floor_ms > 0 ? mean / floor_ms : 0.0);
    if (frames > frame_ms.size())
        std::printf("timedemo percentiles of the first %zu frames only\n", frame_ms.size());
}
