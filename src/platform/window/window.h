#pragma once
// Window and message services: one window class and window, a message queue that can be
// polled and waited on, dispatch to the window procedure, the quit message, the cursor and
// a modal message box. Interactive form over SDL (window_sdl.cpp), scripted form without
// a window (window_scripted.cpp); both offer exactly these names.

#include <cstdint>

struct PlatformWindow;
using WindowHandle = PlatformWindow*;

// Messages the window procedure receives (and the quit message the loop ends on).
enum : uint32_t {
    WM_DESTROY = 1,      // the window is being destroyed
    WM_PAINT = 2,        // part of the window needs painting
    WM_ACTIVATEAPP = 3,  // wparam non-zero: the program became the active application
    WM_SETCURSOR = 4,    // the cursor moved over the window
    WM_CLOSE = 5,        // the user asked to close the window; the default destroys it
    WM_QUIT = 6,         // the loop should end; wparam is the exit code
};

enum : uint32_t { CS_HREDRAW = 1, CS_VREDRAW = 2 };
enum : uint32_t { WS_EX_APPWINDOW = 1 };
enum : uint32_t { WS_POPUP = 1, WS_CAPTION = 2, WS_SYSMENU = 4 };
enum : uint32_t { MB_OK = 0, MB_ICONERROR = 0x10 };
enum : int { SW_SHOWNORMAL = 1 };

struct Message {
    WindowHandle window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

struct WindowClass {
    uint32_t style;           // CS_* bits
    WindowProc window_proc;   // receives every message of the class's windows
    const char* icon_name;    // icon resource name ("AppIcon")
    bool arrow_cursor;        // the system's arrow cursor
    bool black_background;    // background brush is black
    const char* menu_name;    // menu resource name; the program has none
    const char* class_name;
};

bool register_class(const WindowClass* window_class);     // false when the class cannot be registered
void* load_accelerators(const char* name);                 // accelerator table by name; null when the program has none
WindowHandle create_window(uint32_t ex_style, const char* class_name, const char* title, uint32_t style,
                           int x, int y, int width, int height);  // the one window; null on failure
void show_window(WindowHandle window, int show_command);   // shows it; the first show activates the program (WM_ACTIVATEAPP)
void update_window(WindowHandle window);                   // sends WM_PAINT if part of it needs painting
void destroy_window(WindowHandle window);                  // sends WM_DESTROY
bool peek_message(Message* message);                       // takes the next waiting message (WM_QUIT once nothing else waits); false when
                                                           // none waits, and then the scripted form runs one idle pass of virtual time
void wait_message();                                       // sleeps until a message waits (scripted, virtual time: returns at once)
bool translate_accelerator(WindowHandle window, void* table, const Message* message); // true when the table handled it (never: no table)
void translate_message(const Message* message);            // keyboard translation; nothing to do here
intptr_t dispatch_message(const Message* message);         // calls the window procedure
void post_quit_message(int exit_code);                     // queues WM_QUIT with the code
intptr_t def_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam); // default handling (WM_CLOSE destroys)
void begin_paint(WindowHandle window);                     // validates the window's paint region
void end_paint(WindowHandle window);
void set_cursor(bool visible);                             // false hides the cursor while over the window (SetCursor(null)); true: the arrow
void message_box(WindowHandle owner, const char* text, const char* caption, uint32_t style); // modal box; returns when dismissed;
                                                           // any thread; "CAPTION: TEXT" on stderr where no box can be shown
