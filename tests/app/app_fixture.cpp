/*
 * Gives the shell's tests a common footing: one window held in a function static, globals put back
 * one by one, and a probe that stops at the first data file not built. The window and the shell's
 * state last as long as the process, so what one test changes reaches the next unless it is reset.
 */
#include "app_fixture.h"

#include <filesystem>

namespace fs = std::filesystem;

void make_window_once()
{
    static WindowHandle window = nullptr;
    if (!window) {
        WindowClass window_class{};
        window_class.window_proc = window_proc;
        window_class.class_name = "Quarnel";
        ASSERT_TRUE(register_class(&window_class));
        window = create_window(WS_EX_APPWINDOW, "Quarnel", "Quarnel", WS_POPUP, 0, 0, 640, 480);
        ASSERT_NE(window, nullptr);
        main_window = window;
        show_window(window, SW_SHOWNORMAL);
    }
    main_window = window;
    Message message;
    // The queue is drained on later calls too, and a WM_QUIT waiting in it is taken off and
    // dropped.
    while (peek_message(&message))
        if (message.message != WM_QUIT)
            dispatch_message(&message);
}

void reset_shell()
{
    for (int f = 0; f < FAULT_COUNT; f++)
        platform_set_fault(static_cast<PlatformFault>(f), false);
    if (ddraw)
        ddraw_release();
    camera = Camera{};
    display_busy = false;
    frame_count = fps = fps_time = fps_frames = 0;
    shake_enabled = false;
    portal_view = 0;
    trace_traversal = false;
    tick_count = 0;
    menu_open = modes_open = false;
    menu_selection = 1;
    app_active = 1;
    after_frame_hook = nullptr;
}

std::string data_dir_or_reason(std::string* reason)
{
    const char* files[] = {"celltest.lev", "test16.mip", "font1.fnt", "smalfont.fnt"};
    for (const char* f : files) {
        if (!fs::exists(fs::path(QUARNEL_DATA_DIR) / f)) {
            *reason = std::string("data file ") + f + " not built yet in " QUARNEL_DATA_DIR " (target quarnel_data)";
            return "";
        }
    }
    return QUARNEL_DATA_DIR;
}
