// The interactive presenter on a real display (Xvfb under CTest, a 1920 x 1080 screen):
// QUARNEL_RENDERER picks the renderer and the choice is said on one line (left unset, the
// software renderer wins over a GL that draws on the CPU, as Xvfb's does), and on both
// renderers the window's pixels, read back from the X server, are the frame widened by
// bit replication and scaled by nearest sampling into the letterboxed 4:3 area.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gl_resident.h"
#include "platform/presenter/presenter.h"
#include "platform/sdl_local.h"
#include "platform/window/window.h"
#include "x_grab.h"

namespace {

const char* TITLE = "Quarnel presenter test";

intptr_t test_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return def_window_proc(window, message, wparam, lparam);
}

bool have_display()
{
    const char* x = std::getenv("DISPLAY");
    return x && *x;
}

// What a command prints, first line only.
std::string output_of(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char line[256];
    if (std::fgets(line, sizeof line, pipe))
        text = line;
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void skip_without_x(bool* skipped)
{
    *skipped = true;
    if (!have_display())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    for (const char* tool : {"xdotool", "import"})
        if (!have_tool(tool))
            GTEST_SKIP() << "no " << tool << ": install xdotool and imagemagick";
    *skipped = false;
}

// SDL events become messages and are dispatched, for a while.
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

WindowHandle open_window()
{
    static bool registered = false;
    if (!registered) {
        WindowClass window_class{CS_HREDRAW | CS_VREDRAW, test_proc, "AppIcon", true, true, nullptr, "Quarnel"};
        registered = register_class(&window_class);
    }
    WindowHandle window = create_window(WS_EX_APPWINDOW, "Quarnel", TITLE, WS_POPUP, 0, 0, 640, 480);
    if (window) {
        show_window(window, SW_SHOWNORMAL);
        update_window(window);
        pump(200);
    }
    return window;
}

// The X window of the test's window (the renderer may have made it again: the last one).
std::string x_window_id()
{
    return output_of(std::string("xdotool search --name '^") + TITLE + "$' | tail -n 1");
}


// The top quarter: bars of pure red, green, blue, white and black; below it every 5-6-5
// value in turn, one a pixel, so a colour off by one step or a sample one pixel off shows.
std::vector<uint16_t> test_frame(int width, int height)
{
    const uint16_t BARS[5] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000};
    std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            frame[static_cast<size_t>(y) * width + x] =
                y < height / 4 ? BARS[x * 5 / width]
                               : static_cast<uint16_t>((static_cast<uint32_t>(y - height / 4) * width + x) & 0xFFFF);
    return frame;
}

// A 5-6-5 colour as the window should show it: each channel's top bits repeated below
// it (31 becomes 255), as the screen shot and the capture widen it.
uint32_t widened(uint16_t k)
{
    uint32_t r5 = k >> 11, g6 = (k >> 5) & 63, b5 = k & 31;
    return (((r5 << 3) | (r5 >> 2)) << 16) | (((g6 << 2) | (g6 >> 4)) << 8) | ((b5 << 3) | (b5 >> 2));
}

// The source pixels a window pixel at offset d of an area n wide may show of a frame m
// wide: the one under its centre, and the neighbour when the centre lies within a hair of
// the border between them (a renderer's fixed-point stepping may fall on either side).
void nearest(int d, int n, int m, int* first, int* last)
{
    double p = (d + 0.5) * m / n;
    int i = static_cast<int>(std::floor(p));
    double frac = p - i;
    const double HAIR = 1.0 / 32;
    *first = (frac < HAIR && i > 0) ? i - 1 : i;
    *last = (frac > 1 - HAIR && i + 1 < m) ? i + 1 : i;
}

struct Case {
    const char* renderer;   // QUARNEL_RENDERER, "" for none
    int frame_width, frame_height;
    int window_width, window_height;
};

const Case CASES[] = {
    {"software", 640, 480, 640, 480},      {"accelerated", 640, 480, 640, 480},
    {"software", 640, 480, 1440, 1080},    {"accelerated", 640, 480, 1440, 1080},
    {"software", 640, 480, 1920, 1080},    {"accelerated", 640, 480, 1920, 1080},  // bars at the sides
    {"software", 640, 480, 800, 700},      {"accelerated", 640, 480, 800, 700},    // bars above and below
    {"software", 320, 240, 1000, 750},     {"accelerated", 320, 240, 1000, 750},
    {"software", 512, 384, 1280, 960},     {"accelerated", 512, 384, 1280, 960},
    // Left to choose: the accelerated renderer made and given up, then the software one.
    {"", 640, 480, 1440, 1080},            {"", 640, 480, 800, 700},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << (*c.renderer ? c.renderer : "unset") << ", " << c.frame_width << "x" << c.frame_height << " frame in "
         << c.window_width << "x" << c.window_height;
}

// What is wrong with the window's picture (the first few pixels that are): its size, the
// black bars around the centred 4:3 area, and every pixel of the area.
std::vector<std::string> window_faults(const Grab& image, const std::vector<uint16_t>& frame, const Case& c)
{
    std::vector<std::string> faults;
    if (image.width != c.window_width || image.height != c.window_height) {
        faults.push_back("the window is " + std::to_string(image.width) + "x" + std::to_string(image.height));
        return faults;
    }
    int area_w = c.window_width, area_h = c.window_height;
    if (c.window_width * 3 >= c.window_height * 4)
        area_w = c.window_height * 4 / 3;
    else
        area_h = c.window_width * 3 / 4;
    int left = (c.window_width - area_w) / 2, top = (c.window_height - area_h) / 2;

    int wrong = 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            const uint8_t* p = image.at(x, y);
            uint32_t got = (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
            bool inside = x >= left && x < left + area_w && y >= top && y < top + area_h;
            bool ok = false;
            uint32_t want = 0;
            if (!inside) {
                ok = got == 0;
            } else {
                int x0, x1, y0, y1;
                nearest(x - left, area_w, c.frame_width, &x0, &x1);
                nearest(y - top, area_h, c.frame_height, &y0, &y1);
                want = widened(frame[static_cast<size_t>(y0) * c.frame_width + x0]);
                for (int sy = y0; sy <= y1 && !ok; sy++)
                    for (int sx = x0; sx <= x1 && !ok; sx++)
                        ok = got == widened(frame[static_cast<size_t>(sy) * c.frame_width + sx]);
            }
            if (!ok && ++wrong <= 5) {
                char line[80];
                std::snprintf(line, sizeof line, "window pixel %d,%d is %06x, not %06x", x, y, got, want);
                faults.push_back(line);
            }
        }
    if (wrong > 5)
        faults.push_back(std::to_string(wrong) + " pixels wrong in all");
    return faults;
}

class PresenterPixels : public ::testing::TestWithParam<Case> {};

TEST_P(PresenterPixels, WindowHoldsTheFrameScaledExactly)
{
    bool skipped = true;
    skip_without_x(&skipped);
    if (skipped)
        return;
    const Case& c = GetParam();
    if (*c.renderer)
        setenv("QUARNEL_RENDERER", c.renderer, 1);
    else
        unsetenv("QUARNEL_RENDERER");
    WindowHandle window = open_window();
    ASSERT_NE(window, nullptr);
    std::string kind = presenter_renderer_name();
    if (std::string(c.renderer) != "accelerated")
        EXPECT_EQ(kind, "software");
    else
        EXPECT_TRUE(kind != "software" && !kind.empty()) << "no accelerated renderer under this X server: " << kind;

    std::string id = x_window_id();
    ASSERT_FALSE(id.empty());
    // Placed at the screen's corner, so that the whole window is on the screen to be read.
    ASSERT_TRUE(run("xdotool windowmove " + id + " 0 0 windowsize " + id + " " + std::to_string(c.window_width) + " " +
                    std::to_string(c.window_height) + " >/dev/null 2>&1"));
    std::vector<uint16_t> frame = test_frame(c.frame_width, c.frame_height);

    // The X server and SDL take their time over the resize: the frame is presented and the
    // window read again until it holds the picture, at most ATTEMPTS times, and the last
    // reading's faults are told.
    const int ATTEMPTS = 10;
    std::vector<std::string> faults;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
        pump(attempt == 0 ? 300 : 200);
        present_frame(frame.data(), c.frame_width, c.frame_height, c.frame_width * 2);
        pump(200);
        Grab image;
        ASSERT_TRUE(grab_x_window(id, &image));
        faults = window_faults(image, frame, c);
        if (faults.empty())
            break;
    }
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
    destroy_window(window);
}

INSTANTIATE_TEST_SUITE_P(Cases, PresenterPixels, ::testing::ValuesIn(CASES), [](const auto& info) {
    const Case& c = info.param;
    return std::string(*c.renderer ? c.renderer : "unset") + "_" + std::to_string(c.frame_width) + "x" +
           std::to_string(c.frame_height) + "_in_" + std::to_string(c.window_width) + "x" +
           std::to_string(c.window_height);
});

struct Choice {
    const char* asked;       // QUARNEL_RENDERER, or null for none
    bool software;           // the renderer that should be made
    const char* note;        // text the line should hold beyond the renderer, or ""
};

// Under Xvfb the only GL is Mesa's, on the CPU.
const char* ON_CPU = "; the accelerated one draws on the CPU (";
const Choice CHOICES[] = {
    {nullptr, true, ON_CPU},
    {"accelerated", false, ""},
    {"software", true, ""},
    {"gpu", true, "; QUARNEL_RENDERER is software or accelerated, not \"gpu\"; the accelerated one draws on the CPU ("},
};

TEST(PresenterChoice, TheEnvironmentChoosesAndOneLineSaysWhich)
{
    bool skipped = true;
    skip_without_x(&skipped);
    if (skipped)
        return;
    for (const Choice& choice : CHOICES) {
        SCOPED_TRACE(choice.asked ? choice.asked : "(unset)");
        if (choice.asked)
            setenv("QUARNEL_RENDERER", choice.asked, 1);
        else
            unsetenv("QUARNEL_RENDERER");
        ::testing::internal::CaptureStderr();
        WindowHandle window = open_window();
        std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(window, nullptr);
        std::string kind = presenter_renderer_name();
        std::string expected_start = "quarnel: presenting on SDL's " + kind + " renderer (" +
                                     (choice.software ? "software" : "accelerated") + ")";
        EXPECT_EQ(said.rfind(expected_start, 0), 0u) << said;
        EXPECT_EQ(kind == "software", choice.software) << said;
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "not one line: " << said;
        EXPECT_NE(said.find(choice.note), std::string::npos) << said;
        destroy_window(window);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    keep_gl_driver_loaded();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
