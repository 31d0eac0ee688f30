// The web timer and clock. A page has one thread for the program, so the game tick runs
// on it, between frames: each idle pass of the message loop (a peek that finds nothing
// waiting) runs the ticks that have fallen due, then the loop draws a frame. On the page's
// clock that is every 10 ms of real time, and the idle pass first gives the browser its
// turn until its next animation frame. On virtual time (the runner's scripts) each idle
// pass moves the clock by the step, exactly as the scripted form does, so a script gives
// the same frames as on the desktop; the browser gets its turn every 100 ms of real time.

#include <emscripten.h>

#include "platform/faults.h"
#include "platform/platform_local.h"
#include "platform/scripted.h"
#include "platform/web_local.h"

namespace {

// One timer at a time, as the program has one; a second start fails (0).
struct WebTimer {
    uint32_t id = 0;          // the running timer, 0 for none
    uint32_t last_id = 0;
    TimerCallback callback = nullptr;
    uintptr_t user = 0;
    uint64_t period = 10;
    uint64_t next_due = 0;    // clock time of the next tick (ms)
    bool periodic = true;
    bool fired = false;       // a one-shot timer has run
};
WebTimer timer;

// On the page's clock, a pass runs at most this many ticks (a second's worth): after the
// page was hidden, the ticks missed beyond that are dropped rather than run at once.
constexpr int CATCH_UP_TICKS = 100;
constexpr double VIRTUAL_YIELD_MS = 100;   // real time between the browser's turns on virtual time

bool virtual_time = false;
uint64_t virtual_ms = 0;
uint32_t step_ms = 10;
double last_yield = 0;
bool turn_owed = false;                    // on virtual time: the next idle pass yields

uint64_t clock_now()
{
    return virtual_time ? virtual_ms : static_cast<uint64_t>(emscripten_get_now());
}

void run_due(uint64_t now, int limit)
{
    int ran = 0;
    while (timer.id != 0 && timer.next_due <= now && (timer.periodic || !timer.fired)) {
        if (ran == limit) {
            timer.next_due = now + timer.period;  // dropped: too far behind
            return;
        }
        uint32_t id = timer.id;
        timer.next_due += timer.period;
        timer.fired = true;
        timer.callback(id, 0, timer.user, 0, 0);
        ran += 1;
        if (timer.id != id)
            return;  // killed from inside the callback
    }
}

}  // namespace

uint32_t time_set_event(uint32_t delay_ms, uint32_t resolution, TimerCallback callback, uintptr_t user,
                        uint32_t flags)
{
    (void)resolution;
    if (platform_fault(FAULT_TIMER) || delay_ms == 0 || !callback || timer.id != 0)
        return 0;
    timer.last_id += 1;
    if (timer.last_id == 0)
        timer.last_id = 1;
    timer.id = timer.last_id;
    timer.callback = callback;
    timer.user = user;
    timer.period = delay_ms;
    timer.next_due = clock_now() + delay_ms;
    timer.periodic = (flags & TIME_PERIODIC) != 0;
    timer.fired = false;
    return timer.id;
}

void time_kill_event(uint32_t timer_id)
{
    if (timer_id != 0 && timer_id == timer.id)
        timer.id = 0;
}

uint32_t time_get_time()
{
    return static_cast<uint32_t>(clock_now());
}

bool web_turn_next_pass()
{
    if (!virtual_time)
        return true;
    // Decided here once asked, so that the frame presented now is the one shown.
    turn_owed = turn_owed || emscripten_get_now() - last_yield >= VIRTUAL_YIELD_MS;
    return turn_owed;
}

void web_idle_pass()
{
    if (virtual_time) {
        if (web_turn_next_pass()) {
            web_yield_to_browser(false);
            last_yield = emscripten_get_now();
            turn_owed = false;
        }
        virtual_ms += step_ms;
        run_due(virtual_ms, -1);
        return;
    }
    // Once a frame: the next frame is drawn after the browser has shown the last one.
    if (platform_foreground())
        web_yield_to_browser(true);
    run_due(clock_now(), CATCH_UP_TICKS);
}

bool web_virtual_time()
{
    return virtual_time;
}

EM_ASYNC_JS(void, page_next_frame, (), {
    await new Promise(resolve => requestAnimationFrame(() => resolve()));
});

EM_ASYNC_JS(void, page_turn, (), {
    // A message to ourselves: back at once after the page's waiting work, unlike a
    // timeout, which the browser delays when they nest.
    await new Promise(resolve => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
    });
});

EM_ASYNC_JS(void, page_sleep, (int ms), {
    await new Promise(resolve => setTimeout(resolve, ms));
});

void web_yield_to_browser(bool animation_frame)
{
    presenter_show_latest();
    if (animation_frame)
        page_next_frame();
    else
        page_turn();
}

void web_wait(int ms)
{
    presenter_show_latest();
    page_sleep(ms);
}

bool scripted_real_time()
{
    return !virtual_time;
}

void scripted_set_step(uint32_t ms)
{
    step_ms = ms;
}

void scripted_set_real_time(bool on)
{
    virtual_time = !on;
    last_yield = emscripten_get_now();
    turn_owed = false;
}

uint32_t scripted_virtual_time()
{
    return time_get_time();
}

void web_reset_timer()
{
    timer.id = 0;
    virtual_time = false;
    virtual_ms = 0;
    step_ms = 10;
    turn_owed = false;
}
