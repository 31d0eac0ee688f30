// The web window: the page's canvas stands for the one window. The page calls the
// exported web_* functions for what it sees (focus, a close request); they become
// messages. A peek that finds nothing waiting is an idle pass (timer_web.cpp), which also
// gives the browser its turn, once a frame. Message boxes print "CAPTION: TEXT" on
// standard error and show it in the page; they return at once (a page has no modal box
// that keeps a program's loop alive).

#include <emscripten.h>

#include "platform/faults.h"
#include "platform/platform_local.h"
#include "platform/scripted.h"
#include "platform/web_local.h"

namespace {

void activate(bool active)
{
    if (platform_foreground() == active)
        return;  // no change, no message
    platform_set_foreground(active);
    if (the_window.live)
        queue_post(&the_window, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

}  // namespace

EM_JS(void, page_message_box, (const char* caption, const char* text), {
    if (Module.quarnelMessageBox)
        Module.quarnelMessageBox(UTF8ToString(caption), UTF8ToString(text));
});

EM_JS(void, page_cursor, (int visible), {
    if (Module.canvas)
        Module.canvas.style.cursor = visible ? 'default' : 'none';
});

// The page's events.
extern "C" {

EMSCRIPTEN_KEEPALIVE void web_focus(int active)
{
    if (!active)
        web_release_keys();
    activate(active != 0);
}

EMSCRIPTEN_KEEPALIVE void web_request_close()
{
    if (the_window.live)
        queue_post_once(&the_window, WM_CLOSE, 0, 0);
}

EMSCRIPTEN_KEEPALIVE void web_expose()
{
    if (the_window.live) {
        the_window.needs_paint = true;
        queue_post_once(&the_window, WM_PAINT, 0, 0);
    }
}

}  // extern "C"

WindowHandle create_window(uint32_t ex_style, const char* class_name, const char* title, uint32_t style, int x,
                           int y, int width, int height)
{
    (void)ex_style;
    (void)title;
    (void)style;
    (void)x;
    (void)y;
    (void)width;
    (void)height;  // the canvas takes the size of the frames presented to it
    WindowProc proc = class_proc(class_name);
    if (!proc || platform_fault(FAULT_CREATE_WINDOW) || the_window.live)
        return nullptr;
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
    web_idle_pass();
    return false;
}

void wait_message()
{
    // In the background: let the page run for a tick's time (its events post messages);
    // the next peek runs the ticks due. On virtual time the clock moves only with peeks.
    if (!web_virtual_time() && !queue_waiting())
        web_wait(10);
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
    page_cursor(visible ? 1 : 0);
}

void message_box(WindowHandle owner, const char* text, const char* caption, uint32_t style)
{
    (void)owner;
    (void)style;
    box_to_stderr(text, caption);
    page_message_box(caption ? caption : "", text ? text : "");
}

void scripted_request_close()
{
    queue_post(the_window.live ? &the_window : nullptr, WM_CLOSE, 0, 0);
}

void scripted_set_active(bool active)
{
    if (!active)
        web_release_keys();
    activate(active);
}

void scripted_reset()
{
    web_reset_timer();
    queue_reset();
    window_reset();
    web_reset_keyboard();
    web_reset_presenter();
    for (int fault = 0; fault < FAULT_COUNT; fault++)
        platform_set_fault(static_cast<PlatformFault>(fault), false);
}
