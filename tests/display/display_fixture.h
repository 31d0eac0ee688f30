#pragma once
// The display tests' fixture: the one window (the 2D display takes it exclusively) and a
// closed display with no faults before each test.

#include <gtest/gtest.h>

#include "display/ddraw_display.h"
#include "display/display.h"
#include "geom/camera.h"
#include "platform/faults.h"
#include "platform/window/window.h"

// The one window, made by the first test and kept.
inline WindowHandle test_window = nullptr;

inline intptr_t quiet_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return def_window_proc(window, message, wparam, lparam);
}

inline void make_window_once()
{
    if (test_window)
        return;
    WindowClass window_class{};
    window_class.window_proc = quiet_proc;
    window_class.class_name = "Quarnel";
    ASSERT_TRUE(register_class(&window_class));
    test_window = create_window(WS_EX_APPWINDOW, "Quarnel", "Quarnel", WS_POPUP, 0, 0, 640, 480);
    ASSERT_NE(test_window, nullptr);
    show_window(test_window, SW_SHOWNORMAL);
    Message message;
    while (peek_message(&message))
        dispatch_message(&message);
}

class DisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        make_window_once();
        for (int f = 0; f < FAULT_COUNT; f++)
            platform_set_fault(static_cast<PlatformFault>(f), false);
        rasteriser_count = detect_rasterisers(rasteriser_list);
        display_busy = false;
        mode_count = 0;
    }
    void TearDown() override
    {
        // A partial close, so the board's library stays started for the next test as it
        // would after a switch away from the board.
        display_close(camera.rasteriser, false);
        ddraw_release();
        for (int f = 0; f < FAULT_COUNT; f++)
            platform_set_fault(static_cast<PlatformFault>(f), false);
    }
    // Opens the display of the given kind as start-up does.
    bool open(int32_t kind)
    {
        camera.rasteriser = kind;
        return display_open(&camera, test_window);
    }
    Camera camera{};   // the display is opened for this camera, which gets its screen
};
