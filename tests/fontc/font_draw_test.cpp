// The preview drawer follows the program's text drawing rule.

#include <gtest/gtest.h>

#include <vector>

#include "font_preview.h"

namespace {

// Glyphs: 'A' 3 wide (solid index 1), 'B' 2 wide (index 2 with a transparent hole), space 4
// wide and blank; every other code has no glyph. Height 2.
class DrawTest : public ::testing::Test {
protected:
    // Each test gets a fresh font and a buffer filled with one background colour, so a pixel that
    // still holds BACKGROUND was not drawn.
    void SetUp() override
    {
        font = FontFile{};
        font.width = 9;
        font.height = 2;
        font.transparent = 0;
        // A width of -1 marks a code without a glyph. All 256 entries get it first, then the three
        // real glyphs overwrite theirs.
        for (int c = 0; c < 256; c++) {
            font.glyph_x[c] = 0;
            font.glyph_width[c] = -1;
        }
        font.glyph_x['A'] = 0;
        font.glyph_width['A'] = 3;
        font.glyph_x['B'] = 3;
        font.glyph_width['B'] = 2;
        font.glyph_x[' '] = 5;
        font.glyph_width[' '] = 4;
        // Two rows of 9 texels: columns 0 to 2 are 'A', 3 and 4 are 'B', 5 to 8 the space. The
        // hole in 'B' is column 4 of the top row only.
        const uint8_t strip[] = {1, 1, 1, 2, 0, 0, 0, 0, 0,
                                 1, 1, 1, 2, 2, 0, 0, 0, 0};
        font.strip.assign(strip, strip + sizeof strip);
        const uint8_t white[] = {255, 255, 255}, dark[] = {8, 4, 8};
        // The palette has 3 bytes per index, so offset 3 is index 1 and offset 6 is index 2.
        std::copy(white, white + 3, &font.palette[3]);
        std::copy(dark, dark + 3, &font.palette[6]);
        buffer.assign(W * H, BACKGROUND);
    }
    uint16_t at(int x, int y) const { return buffer[y * W + x]; }
    static constexpr int W = 40, H = 8;
    static constexpr uint16_t BACKGROUND = 0x1234;
    FontFile font;
    std::vector<uint16_t> buffer;
};

TEST_F(DrawTest, PaletteColoursArePacked565AndTransparentIsSkipped)
{
    preview_draw_text(&font, 1, 1, buffer.data(), W, H, W * 2, "AB");
    EXPECT_EQ(at(1, 1), 0xFFFF);
    EXPECT_EQ(at(3, 2), 0xFFFF);
    // Dark {8, 4, 8} in 565 form: 8 >> 3 = 1, 4 >> 2 = 1, 8 >> 3 = 1, which packs to 0x0800 +
    // 0x0020 + 0x0001.
    EXPECT_EQ(at(4, 1), 0x0821);
    EXPECT_EQ(at(5, 1), BACKGROUND);   // transparent texel of 'B'
    EXPECT_EQ(at(5, 2), 0x0821);
    EXPECT_EQ(at(6, 1), BACKGROUND);
    EXPECT_EQ(at(0, 1), BACKGROUND);
    EXPECT_EQ(at(1, 0), BACKGROUND);
    EXPECT_EQ(at(1, 3), BACKGROUND);
}

TEST_F(DrawTest, SpaceAdvancesTenAndCodesWithoutGlyphsAreSkipped)
{
    // Code 1 and 'z' both have width -1, so they neither draw nor move the pen.
    preview_draw_text(&font, 0, 0, buffer.data(), W, H, W * 2, "A \x01" "zA");
    EXPECT_EQ(at(0, 0), 0xFFFF);
    // The pen moves 10 for a space although its glyph_width is 4.
    for (int x = 3; x < 13; x++) EXPECT_EQ(at(x, 0), BACKGROUND) << x;   // the space draws nothing
    EXPECT_EQ(at(13, 0), 0xFFFF);                                        // 3 + 10: the next 'A'
    EXPECT_EQ(preview_text_width(&font, "A \x01zA"), 3 + 10 + 3);
}

TEST_F(DrawTest, ReachingTheRightLimitExactlyMovesToTheNextLine)
{
    // Pen at 7 with 'A' 3 wide: 7 + 3 >= 10, so 'A' goes to (0, 2).
    preview_draw_text(&font, 7, 0, buffer.data(), 10, H, W * 2, "A");
    EXPECT_EQ(at(7, 0), BACKGROUND);
    EXPECT_EQ(at(0, 2), 0xFFFF);
    buffer.assign(W * H, BACKGROUND);
    preview_draw_text(&font, 6, 0, buffer.data(), 10, H, W * 2, "A");   // 6 + 3 < 10 stays
    EXPECT_EQ(at(6, 0), 0xFFFF);
}

TEST_F(DrawTest, RunningOffTheBottomContinuesAtTheTopLeft)
{
    preview_draw_text(&font, 0, 6, buffer.data(), W, H, W * 2, "A");   // 6 + 2 >= 8
    // The pen starts at x 0 already, so only the return of y to 0 shows here.
    EXPECT_EQ(at(0, 6), BACKGROUND);
    EXPECT_EQ(at(0, 0), 0xFFFF);
}

TEST_F(DrawTest, RowsStepByThePitchInPixels)
{
    // 1282 is not a multiple of 4, so rows stepped by a pitch rounded to 4 bytes would land on the
    // wrong pixels.
    const int pitch_bytes = 1282;   // 641 pixels
    std::vector<uint16_t> wide(641 * 4, BACKGROUND);
    preview_draw_text(&font, 2, 1, wide.data(), 641, 4, pitch_bytes, "B");
    EXPECT_EQ(wide[1 * 641 + 2], 0x0821);
    // The second texel of 'B' is solid only in its bottom row, so this pixel and the next check
    // together show that each row came from the right strip row.
    EXPECT_EQ(wide[2 * 641 + 3], 0x0821);
    EXPECT_EQ(wide[1 * 641 + 3], BACKGROUND);
}

}  // namespace
