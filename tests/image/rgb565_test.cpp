// The 5-6-5 rules: both widenings and the packing, over the edge values and every pixel.

#include <gtest/gtest.h>

#include <cstdint>

#include "image/rgb565.h"

namespace {

// Usable where a table of colours is made at compile time.
static_assert(pack_565(255, 128, 0) == 0xFC00);

struct ChannelCase {
    uint32_t value;
    uint8_t five, six;   // widen_5 (value < 32 only) and widen_6 of value
};

TEST(Rgb565, ChannelsWidenByRepeatingTheirTopBits)
{
    const ChannelCase cases[] = {
        {0, 0, 0}, {1, 8, 4}, {2, 16, 8}, {15, 123, 60}, {16, 132, 65},
        {30, 247, 121}, {31, 255, 125}, {32, 0, 130}, {62, 0, 251}, {63, 0, 255},
    };
    for (const ChannelCase& c : cases) {
        if (c.value < 32) {
            EXPECT_EQ(widen_5(c.value), c.five) << c.value;
        }
        EXPECT_EQ(widen_6(c.value), c.six) << c.value;
    }
}

struct PixelCase {
    uint16_t pixel;
    uint8_t wide[3];      // bit replication
    uint8_t palette[3];   // low bits zero
};

TEST(Rgb565, PixelsWidenBothWays)
{
    const PixelCase cases[] = {
        {0x0000, {0, 0, 0}, {0, 0, 0}},
        {0xFFFF, {255, 255, 255}, {248, 252, 248}},
        {0xF800, {255, 0, 0}, {248, 0, 0}},
        {0x07E0, {0, 255, 0}, {0, 252, 0}},
        {0x001F, {0, 0, 255}, {0, 0, 248}},
        {0x8410, {132, 130, 132}, {128, 128, 128}},   // the middle of each channel
        {0x7BEF, {123, 125, 123}, {120, 124, 120}},   // just below it
        {0x0821, {8, 4, 8}, {8, 4, 8}},               // the lowest step of each
        {0x1234, {16, 69, 165}, {16, 68, 160}},
    };
    for (const PixelCase& c : cases) {
        uint8_t wide[3] = {1, 1, 1}, palette[3] = {1, 1, 1};
        rgb_from_565(c.pixel, wide);
        palette_rgb_from_565(c.pixel, palette);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(wide[k], c.wide[k]) << std::hex << c.pixel << " channel " << k;
            EXPECT_EQ(palette[k], c.palette[k]) << std::hex << c.pixel << " channel " << k;
        }
        uint32_t xrgb = uint32_t(c.wide[0]) << 16 | uint32_t(c.wide[1]) << 8 | c.wide[2];
        uint32_t palette_xrgb = uint32_t(c.palette[0]) << 16 | uint32_t(c.palette[1]) << 8 | c.palette[2];
        EXPECT_EQ(xrgb_from_565(c.pixel), xrgb) << std::hex << c.pixel;
        EXPECT_EQ(palette_xrgb_from_565(c.pixel), palette_xrgb) << std::hex << c.pixel;
    }
}

struct PackCase {
    uint32_t r, g, b;
    uint16_t pixel;
};

TEST(Rgb565, PackingKeepsTheTopBits)
{
    const PackCase cases[] = {
        {0, 0, 0, 0x0000},     {255, 255, 255, 0xFFFF}, {7, 3, 7, 0x0000},   {8, 4, 8, 0x0821},
        {255, 0, 0, 0xF800},   {0, 255, 0, 0x07E0},     {0, 0, 255, 0x001F}, {128, 128, 128, 0x8410},
        {127, 127, 127, 0x7BEF}, {248, 252, 248, 0xFFFF},
    };
    for (const PackCase& c : cases)
        EXPECT_EQ(pack_565(c.r, c.g, c.b), c.pixel) << c.r << " " << c.g << " " << c.b;
}

// Packing undoes either widening for every pixel, and the two forms of each widening agree.
TEST(Rgb565, EveryPixelSurvivesARoundTrip)
{
    int wrong = 0;
    for (uint32_t p = 0; p < 65536; p++) {
        uint8_t wide[3], palette[3];
        rgb_from_565(p, wide);
        palette_rgb_from_565(p, palette);
        uint32_t x = xrgb_from_565(p), px = palette_xrgb_from_565(p);
        bool ok = pack_565(wide[0], wide[1], wide[2]) == p && pack_565(palette[0], palette[1], palette[2]) == p &&
                  x == (uint32_t(wide[0]) << 16 | uint32_t(wide[1]) << 8 | wide[2]) &&
                  px == (uint32_t(palette[0]) << 16 | uint32_t(palette[1]) << 8 | palette[2]) &&
                  pack_565(x >> 16, (x >> 8) & 255, x & 255) == p;
        if (!ok && wrong++ < 5)
            ADD_FAILURE() << "pixel " << std::hex << p;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
