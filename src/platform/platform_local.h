#pragma once
// Pieces shared by the files of the platform folder (both forms); not for engine code.

#include <cstddef>
#include <cstdint>

#include "platform/timer/timer.h"
#include "platform/window/window.h"

// Allocation inside the platform: prints and aborts when the memory is not there (the
// platform never calls the engine's fatal paths).
void* platform_alloc(size_t size, const char* what);

// Message queue (message_queue.cpp). Thread-safe: any thread may post.
void queue_post(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam); // appends a message
void queue_post_once(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam); // appends unless one of the kind waits already
void queue_post_quit(int exit_code);       // sets the quit request, delivered once nothing else waits
bool queue_take(Message* message);         // the next message (quit last); false when none waits
bool queue_waiting();                      // whether peek_message would find a message
bool queue_wait(int timeout_ms);           // sleeps until a message is posted or the time runs out
void queue_forget(WindowHandle window);    // drops the messages left for a window being destroyed
void queue_reset();                        // empties the queue and forgets the quit request

// The one window (window_common.cpp).
struct PlatformWindow {
    bool live;            // created and not yet destroyed
    bool shown;           // shown at least once
    bool needs_paint;     // has a region to paint (after show and expose)
    bool destroying;      // inside destroy_window (WM_DESTROY is being sent)
    WindowProc proc;      // the class's window procedure
};
extern PlatformWindow the_window;
bool window_live(WindowHandle window);     // the handle names the live window
WindowProc class_proc(const char* class_name); // the registered class's procedure; null if not registered
intptr_t window_send(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam); // calls the procedure now
WindowHandle window_make_live(WindowProc proc); // the one window, fresh and live, drawn by proc
void window_first_show(WindowHandle window);    // the first show: activates the program (WM_ACTIVATEAPP 1)
bool window_destroy_common(WindowHandle window); // sends WM_DESTROY and retires the window; false if there was none
void window_reset();                       // forgets the class and the window (scripted reset)
void box_to_stderr(const char* text, const char* caption); // a message box as the line "CAPTION: TEXT" on stderr

// Program activation (window_common.cpp): the keyboard and the 2D display follow it.
bool platform_foreground();                // the program is the active application
void platform_set_foreground(bool active); // records a change; losing it makes the keyboard lost and the surfaces lost

// Keyboard device (dinput_device.cpp) and its source, one per form (dinput_sdl.cpp, dinput_scripted.cpp).
void dinput_focus_lost();                  // called when the program loses the foreground
void keyboard_source_read(uint8_t state[256]); // fills a successful read's state

// Real periodic thread (timer_thread.cpp): the interactive timer, and the scripted form in real-time mode.
uint32_t thread_timer_start(uint32_t delay_ms, TimerCallback callback, uintptr_t user, uint32_t flags); // 0 when one runs already
void thread_timer_stop(uint32_t timer_id); // stops and joins it (detaches when called from its own thread)
uint32_t steady_clock_ms();                // milliseconds of the steady clock

// 2D display (ddraw_memory.cpp).
void ddraw_set_clear_colour(int32_t colour); // the colour back buffers are cleared to when handed out; -1 off
