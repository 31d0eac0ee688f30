// The interactive form on a real display (Xvfb under CTest): the window opens and is
// activated, a presented frame is shown with exact colours scaled into a letterboxed 4:3
// area, and the keyboard device reads keys sent with xdotool. Without a display the
// smoke test skips itself; the no-display message is checked without one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gl_resident.h"
#include "platform/keyboard/dinput.h"
#include "platform/presenter/presenter.h"
#include "platform/window/window.h"
#include "x_grab.h"

namespace {

std::vector<uintptr_t> activations;

intptr_t smoke_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_ACTIVATEAPP)
        activations.push_back(wparam);
    return def_window_proc(window, message, wparam, lparam);
}

bool have_display()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Runs the message loop's part for a while: SDL events become messages and are dispatched.
void pump(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Message message{};
        while (peek_message(&message))
            dispatch_message(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}


bool is_rgb(const uint8_t* p, int r, int g, int b)
{
    return p[0] == r && p[1] == g && p[2] == b;
}

// The first pure red pixel in reading order: the frame's top-left corner.
bool find_red(const Grab& screen, int* x, int* y)
{
    for (int j = 0; j < screen.height; j++)
        for (int i = 0; i < screen.width; i++)
            if (is_rgb(screen.at(i, j), 255, 0, 0)) {
                *x = i;
                *y = j;
                return true;
            }
    return false;
}

// Quadrants: red, green / blue, a mid grey that shows whether each channel is exact.
std::vector<uint16_t> quadrant_frame(int width, int height)
{
    std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            bool right = x >= width / 2, bottom = y >= height / 2;
            frame[static_cast<size_t>(y) * width + x] =
                bottom ? (right ? 0x8410 : 0x001F) : (right ? 0x07E0 : 0xF800);
        }
    return frame;
}

void expect_quadrants(const Grab& screen, int left, int top, int width, int height)
{
    EXPECT_TRUE(is_rgb(screen.at(left + width / 4, top + height / 4), 255, 0, 0));
    EXPECT_TRUE(is_rgb(screen.at(left + 3 * width / 4, top + height / 4), 0, 255, 0));
    EXPECT_TRUE(is_rgb(screen.at(left + width / 4, top + 3 * height / 4), 0, 0, 255));
    const uint8_t* grey = screen.at(left + width - 1, top + height - 1);
    EXPECT_EQ(grey[0] >> 3, 16);  // 5-6-5 grey 0x8410 comes back to its own 5, 6 and 5 bits
    EXPECT_EQ(grey[1] >> 2, 32);
    EXPECT_EQ(grey[2] >> 3, 16);
}

void open_without_display()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    WindowClass window_class{0, smoke_proc, nullptr, true, true, nullptr, "Quarnel"};
    register_class(&window_class);
    create_window(0, "Quarnel", "Quarnel", 0, 0, 0, 640, 480);
    std::exit(0);
}

TEST(SdlNoDisplay, SaysSoOnOneLineAndExitsWithCode1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(open_without_display(), ::testing::ExitedWithCode(1),
                "^quarnel: no display found \\(DISPLAY is not set\\); run \\./run without a display for the "
                "headless tour, or build/release/src/app/quarnel-replay --help\n$");
}

TEST(SdlSmoke, WindowShowsFramesAndTheKeyboardReads)
{
    if (!have_display())
        GTEST_SKIP() << "no display: run under xvfb-run";
    WindowClass window_class{CS_HREDRAW | CS_VREDRAW, smoke_proc, "AppIcon", true, true, "AppMenu", "Quarnel"};
    ASSERT_TRUE(register_class(&window_class));
    WindowHandle window = create_window(WS_EX_APPWINDOW, "Quarnel", "Quarnel", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                        0, 0, 640, 480);
    ASSERT_NE(window, nullptr);
    show_window(window, SW_SHOWNORMAL);
    ASSERT_EQ(activations, std::vector<uintptr_t>{1});  // during the show
    update_window(window);
    pump(300);

    // A 320 x 240 frame fills the 640 x 480 window at twice its size.
    std::vector<uint16_t> frame = quadrant_frame(320, 240);
    present_frame(frame.data(), 320, 240, 320 * 2);
    pump(200);
    Grab screen;
    if (have_tool("import") && grab_x_window("root", &screen)) {
        int left = 0, top = 0;
        ASSERT_TRUE(find_red(screen, &left, &top));
        expect_quadrants(screen, left, top, 640, 480);

        // Wider than 4:3: the frame keeps its shape in the middle, black bars at the sides.
        if (have_tool("xdotool") && run("xdotool search --name '^Quarnel$' windowsize 800 480 >/dev/null 2>&1")) {
            pump(300);
            present_frame(frame.data(), 320, 240, 320 * 2);
            pump(200);
            ASSERT_TRUE(grab_x_window("root", &screen));
            int bar_left = 0, bar_top = 0;
            ASSERT_TRUE(find_red(screen, &bar_left, &bar_top));
            EXPECT_EQ(bar_left - left, 80);
            EXPECT_EQ(bar_top, top);
            expect_quadrants(screen, bar_left, bar_top, 640, 480);
            EXPECT_TRUE(is_rgb(screen.at(bar_left - 40, bar_top + 100), 0, 0, 0));
        }
    } else {
        std::printf("(no screen grab: the frame's colours are not checked)\n");
    }

    DirectInput* di = nullptr;
    DirectInputDevice* device = nullptr;
    ASSERT_EQ(direct_input_create(nullptr, DIRECTINPUT_VERSION, &di), DI_OK);
    ASSERT_EQ(di_create_device(di, GUID_SysKeyboard, &device), DI_OK);
    ASSERT_EQ(di_set_data_format(device, &c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(di_set_cooperative_level(device, window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    ASSERT_EQ(di_acquire(device), DI_OK);
    uint8_t state[256];
    ASSERT_EQ(di_get_device_state(device, 256, state), DI_OK);
    EXPECT_EQ(state[DIK_A] & 0x80, 0);
    if (have_tool("xdotool")) {
        ASSERT_TRUE(run("xdotool keydown a"));
        pump(200);
        ASSERT_EQ(di_get_device_state(device, 256, state), DI_OK);
        EXPECT_EQ(state[DIK_A] & 0x80, 0x80);
        ASSERT_TRUE(run("xdotool keyup a"));
        pump(200);
        ASSERT_EQ(di_get_device_state(device, 256, state), DI_OK);
        EXPECT_EQ(state[DIK_A] & 0x80, 0);
    } else {
        std::printf("(no xdotool: no keys are sent)\n");
    }
    di_release_device(device);
    di_release(di);
    destroy_window(window);
}

}  // namespace

int main(int argc, char** argv)
{
    keep_gl_driver_loaded();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
