// The window procedure. The screen belongs to the display back end, so it only tracks
// activation, hides the cursor, validates paint requests and ends the loop on destroy.

#include "app/app.h"

int app_active = 0;

intptr_t window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case WM_DESTROY:
        main_window = nullptr;
        post_quit_message(0);
        return def_window_proc(window, message, wparam, lparam);
    case WM_PAINT:
        begin_paint(window);
        end_paint(window);
        return 1;
    case WM_ACTIVATEAPP:
        app_active = static_cast<int>(wparam);
        return def_window_proc(window, message, wparam, lparam);
    case WM_SETCURSOR:
        if (app_active) {
            set_cursor(false);
            return 1;
        }
        return def_window_proc(window, message, wparam, lparam);
    default:
        return def_window_proc(window, message, wparam, lparam);
    }
}
