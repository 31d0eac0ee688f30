// The real periodic timer: a thread sleeping to absolute deadlines on the steady clock
// (sleep_until(next += period)), which keeps the mean period exact. Used by the
// interactive form and by the scripted form in real-time mode.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/platform_local.h"

namespace {

using Clock = std::chrono::steady_clock;

// One timer at a time: the program has one. Starting a second while it runs fails (0).
struct ThreadTimer {
    std::mutex mutex;          // guards the fields below against start and stop racing
    std::thread* thread = nullptr;
    std::atomic<uint32_t> running_id{0}; // the id of the timer that may still call back; 0 for none
    uint32_t last_id = 0;
};

// Never destroyed: a process end from the timer thread must not destroy it under itself.
ThreadTimer& timer = *new ThreadTimer;

void run(uint32_t id, uint32_t delay_ms, TimerCallback callback, uintptr_t user, bool periodic)
{
    const auto period = std::chrono::milliseconds(delay_ms);
    auto next = Clock::now();
    // A thread stopped from its own callback is detached; it sees its id gone and ends even
    // if a new timer has started meanwhile.
    while (timer.running_id.load() == id) {
        next += period;
        std::this_thread::sleep_until(next);
        if (timer.running_id.load() != id)
            break;
        callback(id, 0, user, 0, 0);
        if (!periodic)
            break;
        // After a callback that overran by more than a period (a display change, say), the
        // missed ticks are dropped rather than run back to back.
        auto now = Clock::now();
        if (now - next > period)
            next = now;
    }
}

}  // namespace

uint32_t thread_timer_start(uint32_t delay_ms, TimerCallback callback, uintptr_t user, uint32_t flags)
{
    std::lock_guard<std::mutex> hold(timer.mutex);
    if (timer.thread || delay_ms == 0 || !callback)
        return 0;
    timer.last_id += 1;
    if (timer.last_id == 0)
        timer.last_id = 1;
    uint32_t id = timer.last_id;
    timer.running_id.store(id);
    timer.thread = new std::thread(run, id, delay_ms, callback, user, (flags & TIME_PERIODIC) != 0);
    return id;
}

void thread_timer_stop(uint32_t timer_id)
{
    std::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(timer.mutex);
        if (!timer.thread || timer_id == 0 || timer_id != timer.running_id.load())
            return;
        timer.running_id.store(0);
        thread = timer.thread;
        timer.thread = nullptr;
    }
    // Joining from the timer's own thread would wait for itself: let it end on its own.
    if (thread->get_id() == std::this_thread::get_id())
        thread->detach();
    else
        thread->join();
    delete thread;
}

uint32_t steady_clock_ms()
{
    auto since = Clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
