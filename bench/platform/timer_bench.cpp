// The interactive 10 ms timer's real period over about three seconds: mean, spread and
// worst, from the steady clock taken in every callback.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/timer/timer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Callback times kept; the run is about 300 ticks, and later ticks are not recorded.
constexpr int MAX_SAMPLES = 1000;
Clock::time_point stamps[MAX_SAMPLES];
std::atomic<int> count{0};

void record(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t)
{
    int i = count.load(std::memory_order_relaxed);
    if (i < MAX_SAMPLES) {
        stamps[i] = Clock::now();
        count.store(i + 1, std::memory_order_release);
    }
}

}  // namespace

int main()
{
    uint32_t id = time_set_event(10, 0, record, 0, TIME_PERIODIC);
    if (!id) {
        std::fprintf(stderr, "timer_bench: the timer did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3005));
    time_kill_event(id);

    int n = count.load(std::memory_order_acquire);
    if (n < 3) {
        std::fprintf(stderr, "timer_bench: only %d ticks\n", n);
        return 1;
    }
    double sum = 0, sum_sq = 0, worst = 0, best = 1e9;
    for (int i = 1; i < n; i++) {
        double ms = std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count();
        sum += ms;
        sum_sq += ms * ms;
        worst = std::max(worst, ms);
        best = std::min(best, ms);
    }
    int periods = n - 1;
    double mean = sum / periods;
    double spread = std::sqrt(std::max(0.0, sum_sq / periods - mean * mean));
    double total = std::chrono::duration<double, std::milli>(stamps[n - 1] - stamps[0]).count();
    std::printf("timer_bench: %d periods over %.1f ms\n", periods, total);
    std::printf("  mean period  %.4f ms (target 10.0000)\n", mean);
    std::printf("  std dev      %.4f ms\n", spread);
    std::printf("  best / worst %.4f / %.4f ms\n", best, worst);
    return 0;
}
