// The scripted window: no window on any screen, only the record and the message queue.
// The program is active from the first show. A peek that finds nothing waiting is an idle
// pass: it advances virtual time and runs the ticks that fell due (timer_scripted.cpp).
// Message boxes print "CAPTION: TEXT" as one line on standard error and return at once.


#include "platform/faults.h"
#include "platform/platform_local.h"
#include "platform/scripted.h"
#include "platform/scripted_local.h"

WindowHandle create_window(uint32_t ex_style, const char* class_name, const char* title, uint32_t style, int x,
                           int y, int width, int height)
{
    (void)ex_style;
    (void)title;
    (void)style;
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    WindowProc proc = class_proc(class_name);
    if (!proc || platform_fault(FAULT_CREATE_WINDOW) || the_window.live)
        return nullptr;  // the one window exists already, or no such class
    return window_make_live(proc);
}

void show_window(WindowHandle window, int show_command)
{
    (void)show_command;
    window_first_show(window);
}

void destroy_window(WindowHandle window)
{
    window_destroy_common(window);
}

bool peek_message(Message* message)
{
    if (queue_take(message))
        return true;
    scripted_idle_pass();
    return false;
}

void wait_message()
{
    // Virtual time moves only with idle passes, so waiting returns at once and the next
    // peek moves the clock on; in real time, sleep until a message comes or a tick passes.
    if (scripted_real_time())
        queue_wait(10);
}

void begin_paint(WindowHandle window)
{
    if (window_live(window))
        the_window.needs_paint = false;
}

void end_paint(WindowHandle window)
{
    (void)window;
}

void set_cursor(bool visible)
{
    (void)visible;  // there is no cursor to show or hide
}

void message_box(WindowHandle owner, const char* text, const char* caption, uint32_t style)
{
    (void)owner;
    (void)style;
    box_to_stderr(text, caption);
}

void scripted_request_close()
{
    queue_post(the_window.live ? &the_window : nullptr, WM_CLOSE, 0, 0);
}

void scripted_set_active(bool active)
{
    if (platform_foreground() == active)
        return;  // no change, no message
    platform_set_foreground(active);
    if (the_window.live)
        queue_post(&the_window, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

void scripted_reset()
{
    timer_scripted_reset();
    queue_reset();
    window_reset();
    keyboard_scripted_reset();
    presenter_scripted_reset();
    for (int fault = 0; fault < FAULT_COUNT; fault++)
        platform_set_fault(static_cast<PlatformFault>(fault), false);
}
