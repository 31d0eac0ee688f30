// The interactive timer and clock: the real periodic thread and the steady clock.

#include "platform/faults.h"
#include "platform/platform_local.h"
#include "platform/timer/timer.h"

uint32_t time_set_event(uint32_t delay_ms, uint32_t resolution, TimerCallback callback, uintptr_t user,
                        uint32_t flags)
{
    (void)resolution;  // the thread sleeps to absolute deadlines, as fine as the system allows
    if (platform_fault(FAULT_TIMER))
        return 0;
    return thread_timer_start(delay_ms, callback, user, flags);
}

void time_kill_event(uint32_t timer_id)
{
    thread_timer_stop(timer_id);
}

uint32_t time_get_time()
{
    return steady_clock_ms();
}
