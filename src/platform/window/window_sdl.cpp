// The interactive window: one SDL window. SDL events become messages on the window
// thread: focus gained or lost gives WM_ACTIVATEAPP (and takes the keyboard and the screen
// away on loss), a close request gives WM_CLOSE, an expose gives WM_PAINT, mouse motion
// gives WM_SETCURSOR. F11 toggles full screen. Only x11 and wayland video drivers are used:
// with no display the program says so on one line and ends with exit code 1.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/faults.h"
#include "platform/platform_local.h"
#include "platform/sdl_local.h"

namespace {

SDL_Window* sdl_window = nullptr;
std::thread::id window_thread;   // set when the window is made, before the timer thread starts
std::atomic<bool> video_up{false};  // read by on_window_thread from any thread
bool cursor_shown = true;

[[noreturn]] void no_display(const char* why)
{
    std::fprintf(stderr,
                 "quarnel: no display found (%s); run ./run without a display for the headless tour, "
                 "or build/release/src/app/quarnel-replay --help\n",
                 why);
    std::fflush(nullptr);
    std::_Exit(1);
}

bool set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Asked for by name: with no display SDL would otherwise pick its offscreen driver silently.
bool try_driver(const char* driver)
{
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void start_video()
{
    if (video_up)
        return;
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        no_display("DISPLAY is not set");
    if (!(set("DISPLAY") && try_driver("x11")) && !(set("WAYLAND_DISPLAY") && try_driver("wayland"))) {
        char why[200];
        std::snprintf(why, sizeof why, "the video driver failed: %s", SDL_GetError());
        for (char* c = why; *c; c++)
            if (*c == '\n' || *c == '\r')
                *c = ' ';  // one line
        no_display(why);
    }
    video_up = true;
}

void activate(bool active)
{
    if (platform_foreground() == active)
        return;
    platform_set_foreground(active);
    if (the_window.live)
        queue_post(&the_window, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

void handle_event(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:  // the last window closed, or an interrupt signal
        queue_post_once(&the_window, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            activate(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            activate(false);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            the_window.needs_paint = true;
            queue_post_once(&the_window, WM_PAINT, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            queue_post_once(&the_window, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEMOTION:
        queue_post_once(&the_window, WM_SETCURSOR, 0, 0);
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.scancode == SDL_SCANCODE_F11 && !event.key.repeat)
            presenter_toggle_fullscreen();
        break;
    default:
        break;
    }
}

// Turns waiting SDL events into messages, refreshes the keyboard and shows a frame that
// another thread presented. SDL is touched on the window thread only.
void pump()
{
    if (!video_up || !on_window_thread())
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle_event(event);
    keyboard_snapshot_update();
    presenter_show_pending();
}

}  // namespace

bool on_window_thread()
{
    return video_up && std::this_thread::get_id() == window_thread;
}

WindowHandle create_window(uint32_t ex_style, const char* class_name, const char* title, uint32_t style, int x,
                           int y, int width, int height)
{
    (void)ex_style;
    (void)style;
    (void)x;
    (void)y;  // the window manager places the window
    WindowProc proc = class_proc(class_name);
    if (!proc || platform_fault(FAULT_CREATE_WINDOW) || the_window.live)
        return nullptr;
    window_thread = std::this_thread::get_id();
    start_video();
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (presenter_full_screen_wanted())
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    sdl_window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  flags);
    if (!sdl_window) {
        std::fprintf(stderr, "quarnel: cannot create the window: %s\n", SDL_GetError());
        return nullptr;
    }
    WindowHandle window = window_make_live(proc);
    presenter_attach(sdl_window);
    return window;
}

void show_window(WindowHandle window, int show_command)
{
    (void)show_command;
    if (!window_live(window))
        return;
    SDL_ShowWindow(sdl_window);
    SDL_RaiseWindow(sdl_window);
    window_first_show(window);
}

void destroy_window(WindowHandle window)
{
    if (!window_destroy_common(window))
        return;
    presenter_detach();
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    // Nothing of SDL is needed after the one window (a later box needs no video), and
    // shutting it down gives back what it holds, its desktop-bus connection included.
    SDL_Quit();
    video_up = false;
}

bool peek_message(Message* message)
{
    pump();
    return queue_take(message);
}

void wait_message()
{
    if (queue_waiting())
        return;
    if (video_up && on_window_thread())
        SDL_WaitEventTimeout(nullptr, 100);  // leaves the event for the next peek
    else
        queue_wait(100);
}

void begin_paint(WindowHandle window)
{
    if (!window_live(window))
        return;
    the_window.needs_paint = false;
    presenter_redraw();  // the window shows the last frame; nothing else draws it while idle
}

void end_paint(WindowHandle window)
{
    (void)window;
}

void set_cursor(bool visible)
{
    if (!on_window_thread() || visible == cursor_shown)
        return;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    cursor_shown = visible;
}

void message_box(WindowHandle owner, const char* text, const char* caption, uint32_t style)
{
    if (!text)
        text = "";
    if (!caption)
        caption = "";
    // SDL's box may be shown from any thread (it runs in its own process on X11); only the
    // window thread gives it the window as its parent.
    SDL_Window* parent = (on_window_thread() && window_live(owner)) ? sdl_window : nullptr;
    Uint32 flags = (style & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : 0;
    if (SDL_ShowSimpleMessageBox(flags, caption, text, parent) != 0)
        box_to_stderr(text, caption);  // no display to show it on
}
