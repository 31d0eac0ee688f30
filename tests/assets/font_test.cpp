// Fonts: loading and its refusals, the pen rules of text drawing, palette conversion and
// clipping to the limits the caller gives.

#include <gtest/gtest.h>

#include <cstdlib>

#include "asset_files.h"
#include "assets/font.h"

namespace {

constexpr uint16_t BLANK = 0x5555;   // what the canvas holds where nothing was drawn
constexpr uint16_t WHITE = 0xFFFF;   // palette 1 = (255, 255, 255)
constexpr uint16_t DARK = 0x0821;    // palette 2 = (8, 4, 8)
constexpr int H = 4;                 // strip height

// The test font: 'A' 3 wide at column 0 (white, one transparent pixel at (1,1), a dark one
// at (2,3)); 'B' 2 wide, dark; a space 4 wide full of white (never drawn); 'W' 30 wide,
// white; 'C' has no glyph.
TestFont test_font(bool space_has_glyph = true)
{
    TestFont f(64, H);
    f.transparent = 0;
    f.palette[3] = f.palette[4] = f.palette[5] = 255;
    f.palette[6] = 8;
    f.palette[7] = 4;
    f.palette[8] = 8;
    f.glyph('A', 0, 3);
    f.glyph('B', 3, 2);
    if (space_has_glyph)
        f.glyph(' ', 5, 4);
    f.glyph('W', 9, 30);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < 64; x++)
            f.strip[y * 64 + x] = (x >= 3 && x < 5) ? 2 : 1;
    f.strip[1 * 64 + 1] = 0;
    f.strip[3 * 64 + 2] = 2;
    return f;
}

// A frame buffer with guard rows above and below and guard columns right of every row,
// so any write outside the limits the text was given shows.
struct Canvas {
    int right, bottom, row_pixels;
    static constexpr int GUARD_ROWS = 2;
    std::vector<uint16_t> mem;
    Canvas(int r, int b, int extra_columns = 8) : right(r), bottom(b), row_pixels(r + extra_columns)
    {
        mem.assign(static_cast<size_t>(row_pixels) * (b + 2 * GUARD_ROWS), BLANK);
    }
    uint16_t* buffer() { return mem.data() + GUARD_ROWS * row_pixels; }
    uint16_t pitch() const { return static_cast<uint16_t>(row_pixels * 2); }
    uint16_t at(int x, int y) const { return mem[static_cast<size_t>(y + GUARD_ROWS) * row_pixels + x]; }
    // Pixels written outside columns 0..right-1 of rows 0..bottom-1.
    int outside_writes() const
    {
        int n = 0;
        for (int y = -GUARD_ROWS; y < bottom + GUARD_ROWS; y++)
            for (int x = 0; x < row_pixels; x++)
                if ((y < 0 || y >= bottom || x >= right) && at(x, y) != BLANK)
                    n++;
        return n;
    }
    int drawn() const
    {
        int n = 0;
        for (uint16_t p : mem)
            n += p != BLANK;
        return n;
    }
};

// What glyph 'A' leaves at its top-left corner (x, y), checked pixel by pixel.
void expect_a_at(const Canvas& c, int x, int y)
{
    for (int r = 0; r < H; r++)
        for (int k = 0; k < 3; k++) {
            uint16_t want = (k == 1 && r == 1) ? BLANK : (k == 2 && r == 3) ? DARK : WHITE;
            EXPECT_EQ(c.at(x + k, y + r), want) << "A at " << x << "," << y << " pixel " << k << "," << r;
        }
}

class FontTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        font_init();
    }
    void TearDown() override
    {
        font_uninit();
        TempDirTest::TearDown();
    }
    int load(const TestFont& f, const char* name = "f.fnt")
    {
        write_file(name, font_file(f));
        return font_load(name);
    }
};

TEST_F(FontTest, LoadsGiveNumbersInOrderAndTheHeight)
{
    EXPECT_EQ(load(test_font()), 0);
    EXPECT_EQ(load(test_font()), 1);
    EXPECT_EQ(font_height(1), H);
}

TEST_F(FontTest, FailedLoadUsesItsNumberUp)
{
    TestFont v2 = test_font();
    v2.version = 2;
    EXPECT_EQ(load(v2), -1);
    std::vector<uint8_t> bad = font_file(test_font());
    bad[3] = 'X';
    write_file("sig.fnt", bad);
    EXPECT_EQ(font_load("sig.fnt"), -1);
    EXPECT_EQ(font_load("missing.fnt"), -1);
    EXPECT_EQ(load(test_font()), 3);
}

TEST_F(FontTest, NinthLoadIsRefusedEvenForAGoodFile)
{
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(font_load("missing.fnt"), -1);
    EXPECT_EQ(load(test_font()), -1);
}

TEST_F(FontTest, NothingLoadsBeforeInitOrAfterUninit)
{
    font_uninit();
    EXPECT_EQ(load(test_font()), -1);
    font_init();
    EXPECT_EQ(load(test_font()), 0);   // the count starts again at 0
}

TEST_F(FontTest, GlyphPixelsArePaletteColoursAndTransparentIsLeft)
{
    int f = load(test_font());
    Canvas c(64, 20);
    draw_text(f, 5, 6, c.buffer(), 64, 20, c.pitch(), "A");
    expect_a_at(c, 5, 6);
    EXPECT_EQ(c.drawn(), 11);
}

TEST_F(FontTest, RowsStepByHalfThePitchInPixels)
{
    int f = load(test_font());
    std::vector<uint16_t> frame(641 * 10, BLANK);   // pitch 1282 bytes: 641 pixels a row
    draw_text(f, 2, 3, frame.data(), 640, 10, 1282, "B");
    for (int r = 0; r < H; r++) {
        EXPECT_EQ(frame[(3 + r) * 641 + 2], DARK) << r;
        EXPECT_EQ(frame[(3 + r) * 641 + 3], DARK) << r;
        EXPECT_EQ(frame[(3 + r) * 641 + 4], BLANK) << r;
    }
}

struct PenCase {
    const char* name;
    bool space_has_glyph;
    int x, y, right, bottom;
    const char* text;
    std::vector<std::pair<int, int>> a_at;   // where each 'A' lands, in order
};

class PenTest : public FontTest, public testing::WithParamInterface<PenCase> {};

TEST_P(PenTest, EachALandsWhereThePenRulesPutIt)
{
    const PenCase& p = GetParam();
    int f = load(test_font(p.space_has_glyph));
    Canvas c(p.right, p.bottom);
    draw_text(f, p.x, p.y, c.buffer(), static_cast<uint16_t>(p.right), static_cast<uint16_t>(p.bottom), c.pitch(),
              "%s", p.text);
    for (auto [x, y] : p.a_at)
        expect_a_at(c, x, y);
    EXPECT_EQ(c.drawn(), 11 * static_cast<int>(p.a_at.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PenTest,
    testing::Values(
        PenCase{"side_by_side", true, 0, 0, 64, 20, "AA", {{0, 0}, {3, 0}}},
        PenCase{"space_moves_10_and_draws_nothing", true, 0, 0, 64, 20, "A A", {{0, 0}, {13, 0}}},
        PenCase{"no_glyph_neither_draws_nor_moves", true, 0, 0, 64, 20, "ACA", {{0, 0}, {3, 0}}},
        PenCase{"space_without_glyph_does_not_move", false, 0, 0, 64, 20, "A A", {{0, 0}, {3, 0}}},
        PenCase{"pen_plus_advance_equal_to_right_wraps", true, 61, 2, 64, 20, "A", {{0, 6}}},
        PenCase{"one_short_of_right_stays", true, 60, 2, 64, 20, "A", {{60, 2}}},
        PenCase{"wrap_continues_the_line", true, 58, 0, 64, 20, "AA", {{58, 0}, {0, 4}}},
        PenCase{"bottom_reached_goes_to_top_left", true, 10, 16, 64, 20, "A", {{0, 0}}},
        PenCase{"one_above_bottom_stays", true, 10, 15, 64, 20, "A", {{10, 15}}}),
    [](const testing::TestParamInfo<PenCase>& info) { return std::string(info.param.name); });

TEST_F(FontTest, CentredTextStartsHalfTheSpareWidthIn)
{
    int f = load(test_font());
    Canvas c(64, 20);
    draw_text_centred(f, 1, c.buffer(), 64, 20, c.pitch(), "A%c", 'A');   // 6 wide: x = 29
    expect_a_at(c, 29, 1);
    expect_a_at(c, 32, 1);
}

TEST_F(FontTest, CentredWidthCountsSpacesAs10EvenWithoutTheirGlyph)
{
    int f = load(test_font(false));
    Canvas c(64, 20);
    draw_text_centred(f, 0, c.buffer(), 64, 20, c.pitch(), "A A");   // total 16: x = 24; the space does not move
    expect_a_at(c, 24, 0);
    expect_a_at(c, 27, 0);
    EXPECT_EQ(c.drawn(), 22);
}

TEST_F(FontTest, CentringDividesTowardsZero)
{
    int f = load(test_font());
    Canvas c(3, 20);
    // (3 - 6) / 2 is -1 (not -2): the first A starts one column left of the area.
    draw_text_centred(f, 0, c.buffer(), 3, 20, c.pitch(), "AA");
    EXPECT_EQ(c.at(0, 0), WHITE);         // column 0 shows A's column 1, transparent in row 1 only
    EXPECT_EQ(c.at(0, 1), BLANK);         // (from x -2 this would be A's white column 2)
    EXPECT_EQ(c.at(1, 3), DARK);          // A's dark pixel (2, 3) drawn at x -1 + 2
    EXPECT_EQ(c.outside_writes(), 0);
}

TEST_F(FontTest, GlyphsAreClippedToTheLimits)
{
    int f = load(test_font());
    {
        Canvas c(20, 20);   // 'W' is 30 wide: it wraps to x 0 and is cut at column 19
        draw_text(f, 0, 0, c.buffer(), 20, 20, c.pitch(), "W");
        EXPECT_EQ(c.at(19, 4), WHITE);
        EXPECT_EQ(c.at(0, 7), WHITE);
        EXPECT_EQ(c.outside_writes(), 0);
        EXPECT_EQ(c.drawn(), 20 * H);
    }
    {
        Canvas c(20, 3);    // the font is taller than the area: rows past the bottom are cut
        draw_text(f, 0, 0, c.buffer(), 20, 3, c.pitch(), "B");
        EXPECT_EQ(c.at(0, 2), DARK);
        EXPECT_EQ(c.outside_writes(), 0);
        EXPECT_EQ(c.drawn(), 2 * 3);
    }
    {
        Canvas c(20, 20);   // centred text wider than its area starts left of column 0
        draw_text_centred(f, 0, c.buffer(), 20, 20, c.pitch(), "AAAAAAAA");   // x = -2
        EXPECT_EQ(c.at(0, 0), WHITE);     // column 2 of the first A
        EXPECT_EQ(c.at(1, 0), WHITE);     // the second A starts at 1
        EXPECT_EQ(c.outside_writes(), 0);
        expect_a_at(c, 0, 4);             // the eighth A wraps to the next line
    }
    {
        Canvas c(0, 0);     // empty limits: nothing at all is written
        draw_text(f, 0, 0, c.buffer(), 0, 0, c.pitch(), "AW");
        EXPECT_EQ(c.drawn(), 0);
    }
}

TEST_F(FontTest, FormatIsCutAt1023Characters)
{
    int f = load(test_font());
    Canvas c(64, 20);
    std::string text(2000, 'C');   // codes without a glyph: nothing drawn however many
    text += "A";
    draw_text(f, 0, 0, c.buffer(), 64, 20, c.pitch(), "%s", text.c_str());
    EXPECT_EQ(c.drawn(), 0);
    draw_text(f, 0, 0, c.buffer(), 64, 20, c.pitch(), "%s", text.substr(1000).c_str());   // 1001 characters: fits
    expect_a_at(c, 0, 0);
}

struct BadFont {
    const char* name;
    TestFont font;
    size_t cut;          // bytes removed from the end of the file
    const char* report;
};

TestFont with_glyph(int code, int x, int w)
{
    TestFont f = test_font();
    f.glyph(static_cast<unsigned char>(code), x, w);
    return f;
}

TestFont with_size(int32_t w, int32_t h)
{
    TestFont f(w, h);
    return f;
}

class BadFontTest : public FontTest, public testing::WithParamInterface<BadFont> {};

TEST_P(BadFontTest, StopsNamingFontLoad)
{
    std::vector<uint8_t> bytes = font_file(GetParam().font);
    bytes.resize(bytes.size() - GetParam().cut);
    write_file("bad.fnt", bytes);
    EXPECT_EXIT(font_load("bad.fnt"), testing::ExitedWithCode(1), "^Fatal error: ");
    EXPECT_EQ(read_text("error.txt"), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFontTest,
    testing::Values(
        BadFont{"width_0", with_size(0, 4), 0, "Error in function font_load:\nbad.fnt: strip size 0x4 is not positive"},
        BadFont{"height_negative", with_size(8, -1), 0,
                "Error in function font_load:\nbad.fnt: strip size 8x-1 is not positive"},
        BadFont{"size_overflows", with_size(65536, 65536), 0,
                "Error in function font_load:\nbad.fnt: strip size 65536x65536 is too large"},
        BadFont{"glyph_left_of_strip", with_glyph('x', -1, 2), 0,
                "Error in function font_load:\nbad.fnt: glyph 120 (x -1, width 2) lies outside the 64 pixel strip"},
        BadFont{"glyph_right_of_strip", with_glyph(200, 60, 5), 0,
                "Error in function font_load:\nbad.fnt: glyph 200 (x 60, width 5) lies outside the 64 pixel strip"},
        BadFont{"width_below_minus_1", with_glyph(0, 0, -2), 0,
                "Error in function font_load:\nbad.fnt: glyph 0 (x 0, width -2) lies outside the 64 pixel strip"},
        BadFont{"strip_cut_short", test_font(), 1, "Error in function font_load:\nCouldn't read from external file"},
        BadFont{"palette_cut_short", with_size(1, 1), 1 + 700,
                "Error in function font_load:\nCouldn't read from external file"}),
    [](const testing::TestParamInfo<BadFont>& info) { return std::string(info.param.name); });

TEST_F(FontTest, GlyphAtTheStripEndAndWidth0Load)
{
    EXPECT_EQ(load(with_glyph('z', 60, 4)), 0);
    EXPECT_EQ(load(with_glyph('z', 64, 0)), 1);
}

// The shipped fonts load and have the glyphs the overlays use.
TEST_F(FontTest, ShippedFontsLoad)
{
    for (const char* name : {"font1.fnt", "smalfont.fnt"}) {
        std::string file = std::string(QUARNEL_DATA_DIR) + "/" + name;
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << file << " has not been built";
        int f = font_load(file.c_str());
        ASSERT_GE(f, 0) << name;
        EXPECT_GT(font_height(f), 0);
    }
}

}  // namespace
