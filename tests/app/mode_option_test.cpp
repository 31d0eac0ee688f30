/*
 * Checks the two steps that settle a display mode option: parse_mode_option turns text such as
 * 640x480 into a DisplayMode, and mode_offered looks a mode up in a rasteriser's list and, when it
 * is missing, writes a refusal naming the modes on offer. The case tables pin down the exact
 * wording too.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/mode_option.h"

namespace {

// The whole text must match, so a sign, a trailing space or a third number is refused. Each side
// runs from 1 to 16384, and the x may be a capital.
TEST(ModeOption, ReadsWidthByHeight)
{
    struct {
        const char* text;
        bool ok;
        int32_t width, height;
    } cases[] = {
        {"640x480", true, 640, 480},   {"1600X1200", true, 1600, 1200}, {"1x1", true, 1, 1},
        {"16384x16384", true, 16384, 16384},
        {"16385x480", false, 0, 0},    {"640x16385", false, 0, 0},       {"0x480", false, 0, 0},
        {"640x0", false, 0, 0},        {"640", false, 0, 0},             {"640x", false, 0, 0},
        {"x480", false, 0, 0},         {"", false, 0, 0},                {"640x480 ", false, 0, 0},
        {"+640x480", false, 0, 0},     {"640*480", false, 0, 0},         {"640x480x16", false, 0, 0},
        {"99999999999x480", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Values no accepted text can give, so a refusal that wrote to the mode would show.
        DisplayMode mode{-1, -1};
        EXPECT_EQ(parse_mode_option(c.text, &mode), c.ok);
        if (c.ok) {
            EXPECT_EQ(mode.width, c.width);
            EXPECT_EQ(mode.height, c.height);
        } else {
            EXPECT_EQ(mode.width, -1) << "a refused text leaves the mode alone";
        }
    }
}

// Width and height must both match in order, so 400x640 is not 640x400. Only the first count
// entries are looked at: with a count of 1, the 640x400 in second place is refused.
TEST(ModeOption, AModeTheListLacksIsRefusedWithTheList)
{
    const DisplayMode board[] = {{640, 480}, {640, 400}};
    struct {
        DisplayMode mode;
        int32_t count;
        bool ok;
        const char* message;
    } cases[] = {
        {{640, 480}, 2, true, ""},
        {{640, 400}, 2, true, ""},
        {{400, 640}, 2, false, "the board offers no mode 400x640; its modes: 640x480, 640x400"},
        {{800, 600}, 2, false, "the board offers no mode 800x600; its modes: 640x480, 640x400"},
        {{640, 400}, 1, false, "the board offers no mode 640x400; its modes: 640x480"},
        {{640, 480}, 0, false, "the board offers no mode 640x480; its modes: none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string message;
        EXPECT_EQ(mode_offered(c.mode, board, c.count, "board", &message), c.ok);
        EXPECT_EQ(message, c.message);
    }
}

}  // namespace

TEST(ModeOption, TheRefusalNamesEachSizeOnce)
{
    // The software list holds a size once per colour depth.
    const DisplayMode software[] = {{320, 240}, {640, 480}, {320, 240}, {640, 480}, {800, 600}};
    std::string message;
    EXPECT_FALSE(mode_offered({1024, 768}, software, 5, "software rasteriser", &message));
    // Five entries give three names, in the order in which each size first appears.
    EXPECT_EQ(message, "the software rasteriser offers no mode 1024x768; its modes: 320x240, 640x480, 800x600");
    EXPECT_TRUE(mode_offered({800, 600}, software, 5, "software rasteriser", &message));
}
