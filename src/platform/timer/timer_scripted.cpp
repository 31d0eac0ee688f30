// The scripted timer and clock: virtual time in lockstep with the window thread. Each idle
// pass of the message loop (a peek_message that finds nothing waiting) advances the clock
// by the step and then has the tick thread run exactly the ticks that have fallen due,
// waiting (with the lock released) until they are done. The tick thread is a real thread,
// so the program's two threads and their locking are exercised, and a run repeats to the
// bit. In real-time mode the real periodic thread and the steady clock are used instead.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/faults.h"
#include "platform/platform_local.h"
#include "platform/scripted.h"
#include "platform/scripted_local.h"

namespace {

// One virtual timer at a time, as the program has one; a second start fails (0).
struct Lockstep {
    std::mutex mutex;
    std::condition_variable wake;   // window thread to tick thread: ticks are due
    std::condition_variable done;   // tick thread to window thread: they have run
    std::thread* thread = nullptr;
    uint32_t id = 0;                // the running timer, 0 for none
    uint32_t last_id = 0;
    TimerCallback callback = nullptr;
    uintptr_t user = 0;
    uint64_t period = 10;
    uint64_t next_due = 0;          // virtual time of the next tick
    bool periodic = true;
    bool fired = false;             // a one-shot timer has run
    int pending = 0;                // ticks handed to the tick thread and not yet run
};

// Never destroyed: a tick that ends the process must not have these destroyed under the
// window thread waiting on them.
Lockstep& lockstep = *new Lockstep;

std::atomic<uint64_t> virtual_ms{0};
std::atomic<uint32_t> step_ms{10};
std::atomic<bool> real_time{false};
std::atomic<uint32_t> real_timer_id{0};   // the real-time mode's timer, for the reset

void tick_thread(uint32_t id)
{
    std::unique_lock<std::mutex> hold(lockstep.mutex);
    for (;;) {
        lockstep.wake.wait(hold, [id] { return lockstep.pending > 0 || lockstep.id != id; });
        if (lockstep.id != id)
            break;
        TimerCallback callback = lockstep.callback;
        uintptr_t user = lockstep.user;
        hold.unlock();
        callback(id, 0, user, 0, 0);
        hold.lock();
        if (lockstep.id != id)
            break;  // killed from inside the callback
        lockstep.pending -= 1;
        if (lockstep.pending == 0) {
            // Let go first, as scripted_idle_pass does: the window thread woken takes the
            // lock at once.
            hold.unlock();
            lockstep.done.notify_all();
            hold.lock();
        }
    }
}

void kill_virtual(uint32_t timer_id)
{
    std::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(lockstep.mutex);
        if (timer_id == 0 || timer_id != lockstep.id)
            return;
        lockstep.id = 0;
        lockstep.pending = 0;
        thread = lockstep.thread;
        lockstep.thread = nullptr;
        lockstep.wake.notify_all();
        lockstep.done.notify_all();
    }
    // Joining from the tick thread would wait for itself: let it end on its own.
    if (thread->get_id() == std::this_thread::get_id())
        thread->detach();
    else
        thread->join();
    delete thread;
}

}  // namespace

uint32_t time_set_event(uint32_t delay_ms, uint32_t resolution, TimerCallback callback, uintptr_t user,
                        uint32_t flags)
{
    (void)resolution;
    if (platform_fault(FAULT_TIMER) || delay_ms == 0 || !callback)
        return 0;
    if (real_time.load()) {
        uint32_t id = thread_timer_start(delay_ms, callback, user, flags);
        if (id)
            real_timer_id.store(id);
        return id;
    }

    std::lock_guard<std::mutex> hold(lockstep.mutex);
    if (lockstep.id != 0)
        return 0;
    lockstep.last_id += 1;
    if (lockstep.last_id == 0)
        lockstep.last_id = 1;
    lockstep.id = lockstep.last_id;
    lockstep.callback = callback;
    lockstep.user = user;
    lockstep.period = delay_ms;
    lockstep.next_due = virtual_ms.load() + delay_ms;
    lockstep.periodic = (flags & TIME_PERIODIC) != 0;
    lockstep.fired = false;
    lockstep.pending = 0;
    lockstep.thread = new std::thread(tick_thread, lockstep.id);
    return lockstep.id;
}

void time_kill_event(uint32_t timer_id)
{
    kill_virtual(timer_id);
    thread_timer_stop(timer_id);  // ignores an id that is not its own
}

uint32_t time_get_time()
{
    if (real_time.load())
        return steady_clock_ms();
    return static_cast<uint32_t>(virtual_ms.load());
}

void scripted_idle_pass()
{
    if (real_time.load())
        return;
    std::unique_lock<std::mutex> hold(lockstep.mutex);
    uint64_t now = virtual_ms.load() + step_ms.load();
    virtual_ms.store(now);
    if (lockstep.id == 0)
        return;
    int due = 0;
    while (lockstep.next_due <= now && (lockstep.periodic || !lockstep.fired)) {
        due += 1;
        lockstep.next_due += lockstep.period;
        lockstep.fired = true;
    }
    if (due == 0)
        return;
    uint32_t id = lockstep.id;
    lockstep.pending += due;
    // Woken with the lock still held here, the tick thread would run only to find it taken
    // and sleep again: each hand-over would cost two more thread switches, tens of
    // microseconds a frame. The tick thread tests pending under the lock, so a wake-up
    // given after the lock is let go is not lost.
    hold.unlock();
    lockstep.wake.notify_all();
    hold.lock();
    // The wait releases the lock, so a tick that ends the process (or kills the timer)
    // never leaves this thread holding it.
    lockstep.done.wait(hold, [id] { return lockstep.pending == 0 || lockstep.id != id; });
}

bool scripted_real_time()
{
    return real_time.load();
}

void scripted_set_step(uint32_t ms)
{
    step_ms.store(ms);
}

void scripted_set_real_time(bool on)
{
    real_time.store(on);
}

uint32_t scripted_virtual_time()
{
    return time_get_time();
}

void timer_scripted_reset()
{
    uint32_t id;
    {
        std::lock_guard<std::mutex> hold(lockstep.mutex);
        id = lockstep.id;
    }
    kill_virtual(id);
    thread_timer_stop(real_timer_id.exchange(0));
    virtual_ms.store(0);
    step_ms.store(10);
    real_time.store(false);
}
