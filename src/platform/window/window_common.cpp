// Window services both forms share: the class table, the one window's record, dispatch to
// the window procedure, the quit request, default handling and the program's activation.

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/faults.h"
#include "platform/platform_local.h"

PlatformWindow the_window;

namespace {

// Registered window classes. The program registers one; registering more than this fails.
constexpr int CLASS_CAPACITY = 4;
constexpr size_t CLASS_NAME_CAPACITY = 64;  // a longer class name cannot be registered

struct RegisteredClass {
    char name[CLASS_NAME_CAPACITY];
    WindowProc proc;
};
RegisteredClass classes[CLASS_CAPACITY];
int class_count = 0;

std::atomic<bool> foreground{false};

}  // namespace

bool register_class(const WindowClass* window_class)
{
    if (platform_fault(FAULT_REGISTER_CLASS) || !window_class || !window_class->class_name ||
        !window_class->window_proc)
        return false;
    if (class_count == CLASS_CAPACITY || std::strlen(window_class->class_name) >= CLASS_NAME_CAPACITY)
        return false;
    if (class_proc(window_class->class_name))
        return false;  // the name is taken already
    RegisteredClass& entry = classes[class_count++];
    std::strcpy(entry.name, window_class->class_name);
    entry.proc = window_class->window_proc;
    return true;
}

WindowProc class_proc(const char* class_name)
{
    if (!class_name)
        return nullptr;
    // Class names are compared without regard to case, as the system does.
    for (int i = 0; i < class_count; i++)
        if (strcasecmp(classes[i].name, class_name) == 0)
            return classes[i].proc;
    return nullptr;
}

void* load_accelerators(const char* name)
{
    (void)name;  // the program carries no accelerator resources
    return nullptr;
}

bool window_live(WindowHandle window)
{
    return window == &the_window && the_window.live;
}

WindowHandle window_make_live(WindowProc proc)
{
    the_window = PlatformWindow{};
    the_window.live = true;
    the_window.proc = proc;
    return &the_window;
}

void window_first_show(WindowHandle window)
{
    if (!window_live(window) || the_window.shown)
        return;
    // The first show activates the program, and the system sends WM_ACTIVATEAPP at once.
    the_window.shown = true;
    the_window.needs_paint = true;
    platform_set_foreground(true);
    window_send(window, WM_ACTIVATEAPP, 1, 0);
}

void update_window(WindowHandle window)
{
    if (window_live(window) && the_window.needs_paint)
        window_send(window, WM_PAINT, 0, 0);
}

bool window_destroy_common(WindowHandle window)
{
    if (!window_live(window) || the_window.destroying)
        return false;
    the_window.destroying = true;
    window_send(window, WM_DESTROY, 0, 0);
    the_window.live = false;
    the_window.destroying = false;
    queue_forget(window);
    return true;
}

intptr_t window_send(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (!window_live(window))
        return 0;
    return the_window.proc(window, message, wparam, lparam);
}

bool translate_accelerator(WindowHandle window, void* table, const Message* message)
{
    (void)window;
    (void)table;
    (void)message;
    return false;  // no table is ever loaded, so nothing matches
}

void translate_message(const Message* message)
{
    (void)message;  // keyboard input does not come through messages
}

intptr_t dispatch_message(const Message* message)
{
    // A message left for a window that has since been destroyed goes nowhere.
    return window_send(message->window, message->message, message->wparam, message->lparam);
}

void post_quit_message(int exit_code)
{
    queue_post_quit(exit_code);
}

intptr_t def_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    (void)wparam;
    (void)lparam;
    switch (message) {
    case WM_CLOSE:
        destroy_window(window);
        return 0;
    case WM_PAINT:
        begin_paint(window);
        end_paint(window);
        return 0;
    case WM_SETCURSOR:
        set_cursor(true);  // the class cursor: the arrow
        return 0;
    default:
        return 0;
    }
}

void window_reset()
{
    class_count = 0;
    the_window = PlatformWindow{};
    foreground.store(false);
}

void box_to_stderr(const char* text, const char* caption)
{
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    bool ends_line = length > 0 && text[length - 1] == '\n';
    // One write, so that the line is not split by output from the other thread.
    std::fprintf(stderr, "%s: %s%s", caption ? caption : "", text, ends_line ? "" : "\n");
    std::fflush(stderr);
}

bool platform_foreground()
{
    return foreground.load();
}

void platform_set_foreground(bool active)
{
    bool was = foreground.exchange(active);
    if (was && !active) {
        // Losing the foreground takes the keyboard away and loses the exclusive screen.
        dinput_focus_lost();
        platform_set_fault(FAULT_DD_LOST, true);
    }
}
