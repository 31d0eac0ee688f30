#pragma once
// The multimedia timer and clock: a periodic callback on its own thread and a millisecond
// clock. Interactive form: a thread sleeping to absolute deadlines on the steady clock.
// Scripted form: virtual time advanced per frame, ticks run in lockstep with the frames.

#include <cstdint>

enum : uint32_t { TIME_ONESHOT = 0, TIME_PERIODIC = 1 };

using TimerCallback = void (*)(uint32_t timer_id, uint32_t message, uintptr_t user, uintptr_t reserved1,
                               uintptr_t reserved2);

uint32_t time_set_event(uint32_t delay_ms, uint32_t resolution, TimerCallback callback, uintptr_t user,
                        uint32_t flags);      // starts the timer thread; 0 on failure (one timer at a time)
void time_kill_event(uint32_t timer_id);      // stops it; no callback starts after this returns (called from
                                              // the callback itself, the current one finishes)
uint32_t time_get_time();                     // milliseconds of the system clock (wraps at 2^32)
