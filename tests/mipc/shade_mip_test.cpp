// The shade table and the mip pyramid of a built texture.

#include <gtest/gtest.h>

#include <cmath>

#include "image/rgb565.h"
#include "test_util.h"
#include "texture.h"

namespace {

// Reference for one shade entry: each channel scaled by row / 31 and rounded, then packed.
uint16_t reference_shade(Rgb8 c, int row)
{
    // Dividing by 31.0 keeps the fraction for lround: 100 at row 16 is 51.6 and becomes 52. Row 31
    // gives v back unchanged and row 0 gives 0.
    auto s = [row](int v) { return static_cast<int>(std::lround(v * row / 31.0)); };
    return pack_565(s(c.r), s(c.g), s(c.b));
}

TEST(Rgb565, PacksTheTopBitsOfEachChannel)
{
    EXPECT_EQ(pack_rgb565(Rgb8{255, 255, 255}), 0xFFFF);
    // The smallest values that set a bit in each field: 8 >> 3 = 1 in red, 4 >> 2 = 1 in green and
    // 8 >> 3 = 1 in blue give 0x0800 + 0x0020 + 0x0001.
    EXPECT_EQ(pack_rgb565(Rgb8{8, 4, 8}), 0x0821);
    EXPECT_EQ(pack_rgb565(Rgb8{255, 0, 0}), 0xF800);
    EXPECT_EQ(pack_rgb565(Rgb8{0, 255, 0}), 0x07E0);
    EXPECT_EQ(pack_rgb565(Rgb8{0, 0, 255}), 0x001F);
    // One less in each channel gives 0: the low bits are cut off, not rounded up.
    EXPECT_EQ(pack_rgb565(Rgb8{7, 3, 7}), 0);
}

TEST(ShadeTable, RowsScaleThePaletteFromBlackToFullBrightness)
{
    Palette palette{};
    const Rgb8 colours[] = {{255, 255, 255}, {8, 4, 8}, {200, 100, 50}, {1, 254, 129}, {0, 0, 0}, {31, 63, 31}};
    palette.count = 6;
    for (int i = 0; i < palette.count; i++) palette.colours[i] = colours[i];
    TextureRecord record;
    build_shade_table(&palette, &record);
    for (int i = 0; i < palette.count; i++) {
        EXPECT_EQ(record.shade_table[31][i], pack_rgb565(colours[i])) << "row 31 is the palette, entry " << i;
        EXPECT_EQ(record.shade_table[0][i], 0) << "row 0 is black, entry " << i;
        for (int row = 0; row < SHADE_ROWS; row++)
            EXPECT_EQ(record.shade_table[row][i], reference_shade(colours[i], row)) << "row " << row << " entry " << i;
    }
    // A check with numbers worked by hand, independent of the scaling in reference_shade, since
    // row 31 leaves the given colour as it is.
    EXPECT_EQ(record.shade_table[15][2], reference_shade(Rgb8{97, 48, 24}, 31));   // 200*15/31 = 96.8 -> 97, ...
    // The palette has 6 entries, so columns 6 to 255 must come out as 0 instead of keeping
    // leftover values.
    for (int i = palette.count; i < 256; i++) EXPECT_EQ(record.shade_table[31][i], 0) << "unused entry " << i;
}

TEST(ShadeTable, StoredLittleEndianAtTwiceTheIndexInEachRow)
{
    TextureRecord record{};
    record.shade_table[3][7] = 0xBEEF;
    record.pyramid[0] = 0x11;
    record.pyramid[MIP_PYRAMID_BYTES - 1] = 0x22;
    std::vector<uint8_t> bytes(TEXTURE_RECORD_SIZE);
    texture_to_bytes(&record, bytes.data());
    // A row takes 256 entries of 2 bytes, 512 in all, so row 3, entry 7 is at 1536 + 14 = 1550,
    // low byte first.
    EXPECT_EQ(bytes[512 * 3 + 2 * 7], 0xEF);
    EXPECT_EQ(bytes[512 * 3 + 2 * 7 + 1], 0xBE);
    // The 32 rows of 512 bytes end at 16384, where the pyramid follows without a gap; its last
    // byte is also the last of the record.
    EXPECT_EQ(bytes[16384], 0x11);
    EXPECT_EQ(bytes[TEXTURE_RECORD_SIZE - 1], 0x22);
}

TEST(MipPyramid, EveryLevelOfAUniformImageIsUniform)
{
    Image img;
    fill(&img, TEXTURE_SIDE, TEXTURE_SIDE, Rgb8{90, 140, 33});
    TextureRecord record;
    Palette palette;
    build_texture(&img, &record, &palette);
    ASSERT_EQ(palette.count, 1);
    EXPECT_EQ(record.shade_table[31][0], pack_rgb565(Rgb8{90, 140, 33}));
    for (int level = 0; level < MIP_LEVELS; level++) {
        int side = mip_level_side(level);
        const uint8_t* t = record.pyramid + mip_level_offset(level);
        // With a single palette entry, 0 is the only valid index, so anything else at a smaller
        // level would point outside the palette.
        for (int i = 0; i < side * side; i++) ASSERT_EQ(t[i], 0) << "level " << level << " texel " << i;
    }
}

class MipNoiseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Random colours, far more than 256 of them, from a fixed generator.
        image_init(&img, TEXTURE_SIDE, TEXTURE_SIDE);
        // The fixed start value gives the same image on each run, so a failure can be repeated.
        uint32_t s = 12345;
        for (int y = 0; y < TEXTURE_SIDE; y++)
            for (int x = 0; x < TEXTURE_SIDE; x++) {
                Rgb8 c;
                s = s * 1664525u + 1013904223u;
                // The top byte is taken because the low bits of such a generator repeat after
                // short periods.
                c.r = static_cast<uint8_t>(s >> 24);
                s = s * 1664525u + 1013904223u;
                c.g = static_cast<uint8_t>(s >> 24);
                // Blue is a smooth ramp rather than noise: it rises by 2 per column and 1 per row
                // and wraps at 256, so (127, 127) gives 381 & 255 = 125.
                c.b = static_cast<uint8_t>((x * 2 + y) & 255);
                set_pixel(&img, x, y, c);
            }
        build_texture(&img, &record, &palette);
    }
    Image img;
    TextureRecord record;
    Palette palette;
};

TEST_F(MipNoiseTest, LastLevelIsTheMeanColoursNearestEntry)
{
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < TEXTURE_SIDE; y++)
        for (int x = 0; x < TEXTURE_SIDE; x++) {
            Rgb8 c = image_rgb8(&img, x, y);
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
        }
    const double n = TEXTURE_SIDE * TEXTURE_SIDE;
    Rgb8 mean{static_cast<uint8_t>(std::lround(sum[0] / n)), static_cast<uint8_t>(std::lround(sum[1] / n)),
              static_cast<uint8_t>(std::lround(sum[2] / n))};
    // Level 7 has a side of 128 >> 7 = 1. Halving a 128 x 128 image by 2 x 2 averages down to one
    // texel gives the mean of all 16384 texels, provided the levels in between are not rounded to
    // palette colours.
    EXPECT_EQ(record.pyramid[mip_level_offset(7)], nearest_colour(&palette, mean));
}

TEST_F(MipNoiseTest, EachLevelIsTheBoxFilterOfTheFullColourLevelAbove)
{
    Image levels[MIP_LEVELS];
    // The full-colour levels are made again here because the record keeps only palette indices;
    // they serve as the reference for the pyramid that build_texture stored.
    build_mip_levels(&img, levels);
    for (int level = 1; level < MIP_LEVELS; level++) {
        int side = mip_level_side(level);
        ASSERT_EQ(levels[level].width, side);
        const uint8_t* t = record.pyramid + mip_level_offset(level);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                for (int k = 0; k < 3; k++) {
                    // Texel (3, 5) of a level is the mean of (6, 10), (7, 10), (6, 11) and (7, 11)
                    // in the level above.
                    float want = (image_pixel(&levels[level - 1], 2 * x, 2 * y)[k] +
                                  image_pixel(&levels[level - 1], 2 * x + 1, 2 * y)[k] +
                                  image_pixel(&levels[level - 1], 2 * x, 2 * y + 1)[k] +
                                  image_pixel(&levels[level - 1], 2 * x + 1, 2 * y + 1)[k]) / 4;
                    ASSERT_NEAR(image_pixel(&levels[level], x, y)[k], want, 1e-6);
                }
                // The index is chosen from the full-colour level. Averaging colours already
                // reduced to the palette would carry their error on into each smaller level.
                ASSERT_EQ(t[y * side + x], nearest_colour(&palette, image_rgb8(&levels[level], x, y)))
                    << "level " << level << " texel " << x << "," << y;
            }
    }
}

TEST(MipPyramid, AnImageOfFewColoursKeepsThemExactlyAtLevelZero)
{
    Image img;
    image_init(&img, TEXTURE_SIDE, TEXTURE_SIDE);
    // The integer division comes first: x = 20 gives 20 / 8 * 16 = 32. Red and green each take 16
    // values from 0 to 240, which makes 256 colours in blocks of 8 x 8 texels, just what a palette
    // can hold.
    for (int y = 0; y < TEXTURE_SIDE; y++)
        for (int x = 0; x < TEXTURE_SIDE; x++)
            set_pixel(&img, x, y, Rgb8{static_cast<uint8_t>(x / 8 * 16), static_cast<uint8_t>(y / 8 * 16), 77});
    TextureRecord record;
    Palette palette;
    build_texture(&img, &record, &palette);
    EXPECT_EQ(palette.count, 256);
    for (int y = 0; y < TEXTURE_SIDE; y++)
        for (int x = 0; x < TEXTURE_SIDE; x++) {
            Rgb8 want = image_rgb8(&img, x, y);
            Rgb8 got = palette.colours[record.pyramid[y * TEXTURE_SIDE + x]];
            ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
        }
}

}  // namespace
