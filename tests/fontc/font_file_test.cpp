// Rendering DejaVu into font files: the file layout, the glyph table and the outline.

#include <gtest/gtest.h>

#include <cstring>

#include "font_file.h"
#include "font_render.h"

namespace {

// Reads a little-endian 32-bit value. The top byte is widened to unsigned before the shift, since
// a byte of 0x80 or more would not fit a signed int there. The caller must make sure that four
// bytes exist at the offset.
int32_t i32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24));
}

// Little-endian as well; the cast restores the sign, so bytes FF FF (65535) read as -1, the width
// of a code without a glyph.
int16_t i16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}

struct FontCase {
    const char* name;
    const char* file;
    int line_height;
    // Accepted range of the rendered strip height, which may come out a little under or over the
    // nominal size; the height test also holds it to line_height.
    int min_height, max_height;
};

const FontCase FONTS[] = {
    {"menu", DEJAVU_DIR "/DejaVuSans-Bold.ttf", 24, 22, 26},
    {"statistics", DEJAVU_DIR "/DejaVuSans-Bold.ttf", 12, 11, 13},
    {"mono", DEJAVU_DIR "/DejaVuSansMono.ttf", 12, 11, 13},
};

class RenderedFontTest : public ::testing::TestWithParam<FontCase> {
protected:
    void SetUp() override
    {
        FontStyle style{GetParam().file, GetParam().line_height, {255, 255, 200}, {255, 200, 80}, {10, 8, 4}};
        std::string error;
        // A fatal failure in SetUp makes googletest skip the test body, so no test looks at a
        // half-filled font.
        ASSERT_TRUE(render_font(&style, &font, &report, &error)) << error;
        font_to_bytes(&font, &bytes);
    }
    FontFile font;
    FontReport report;
    std::vector<uint8_t> bytes;
};

TEST_P(RenderedFontTest, FieldsSitAtTheirOffsets)
{
    // 1806 = 14 header bytes + 256 glyph entries of 4 bytes (up to 1038) + 768 palette bytes; one
    // byte per strip texel follows. This must be an ASSERT, because the reads below index into
    // bytes without checks.
    ASSERT_EQ(bytes.size(), 1806u + static_cast<size_t>(font.width) * font.height);
    EXPECT_EQ(std::memcmp(bytes.data(), "FONT", 4), 0);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(i32(bytes, 5), font.width);
    EXPECT_EQ(i32(bytes, 9), font.height);
    EXPECT_EQ(bytes[13], font.transparent);
    for (int c = 0; c < 256; c++) {
        // Each entry is a 16-bit x followed by a 16-bit width. For 'A' (65) the x is at 14 + 260 =
        // 274 and the width at 276.
        EXPECT_EQ(i16(bytes, 14 + 4 * c), font.glyph_x[c]) << c;
        EXPECT_EQ(i16(bytes, 14 + 4 * c + 2), font.glyph_width[c]) << c;
    }
    EXPECT_EQ(std::memcmp(&bytes[1038], font.palette, 768), 0);
    EXPECT_EQ(std::memcmp(&bytes[1806], font.strip.data(), font.strip.size()), 0);
}

TEST_P(RenderedFontTest, HeightIsTheLineHeightWithItsOutlineRows)
{
    // The 2 is one outline row above the text and one below it.
    EXPECT_EQ(font.height, report.ascender + report.descender + 2);
    EXPECT_GE(font.height, GetParam().min_height);
    EXPECT_LE(font.height, GetParam().max_height);
    EXPECT_LE(font.height, GetParam().line_height);
    EXPECT_EQ(report.clipped_pixels, 0);
}

TEST_P(RenderedFontTest, PrintableGlyphsLieSideBySideInsideTheStrip)
{
    // The x at which the next glyph has to start. Each glyph must begin where the one before
    // ended, which rules out gaps and overlaps, and the last must end at the strip's width.
    int next = 0;
    for (int c = 32; c <= 126; c++) {
        EXPECT_EQ(font.glyph_x[c], next) << "code " << c;
        EXPECT_GT(font.glyph_width[c], 0) << "code " << c;
        EXPECT_LE(font.glyph_x[c] + font.glyph_width[c], font.width) << "code " << c;
        EXPECT_LT(font.glyph_width[c], 4 * font.height) << "code " << c;   // sensible widths for centring
        next = font.glyph_x[c] + font.glyph_width[c];
    }
    EXPECT_EQ(next, font.width);
    for (int c = 0; c < 256; c++) {
        if (c >= 32 && c <= 126) continue;
        EXPECT_EQ(font.glyph_width[c], -1) << "code " << c;
        EXPECT_EQ(font.glyph_x[c], 0) << "code " << c;
    }
}

TEST_P(RenderedFontTest, SpaceIsBlankAndLettersAreInked)
{
    // Counts the texels that are not transparent in the glyph's own columns, over the full strip
    // height.
    auto inked = [this](int c) {
        int n = 0;
        for (int y = 0; y < font.height; y++)
            for (int x = 0; x < font.glyph_width[c]; x++)
                n += font.strip[static_cast<size_t>(y) * font.width + font.glyph_x[c] + x] != font.transparent;
        return n;
    };
    EXPECT_EQ(inked(' '), 0);
    for (int c : {'A', 'g', 'W', '0', '~', '|'}) EXPECT_GT(inked(c), 0) << static_cast<char>(c);
}

// Every bright text pixel is ringed by drawn pixels: the outline keeps it off the wall.
TEST_P(RenderedFontTest, TextPixelsAreSurroundedByTheOutline)
{
    EXPECT_EQ(font.transparent, 0);
    int bright = 0;
    for (int y = 0; y < font.height; y++)
        for (int x = 0; x < font.width; x++) {
            uint8_t i = font.strip[static_cast<size_t>(y) * font.width + x];
            if (i == font.transparent) continue;
            const uint8_t* rgb = &font.palette[3 * i];
            // Picks out text by brightness: the channels must sum to at least 480. The first two
            // style colours sum to 710 and 535, the third only to 22, so pure outline pixels are
            // passed over.
            if (rgb[0] + rgb[1] + rgb[2] < 3 * 160) continue;
            bright++;
            // Stops the test before the neighbour reads below could leave the strip or wrap into
            // another row.
            ASSERT_TRUE(y > 0 && y < font.height - 1 && x > 0 && x < font.width - 1) << x << "," << y;
            // Right, left, below and above; diagonal neighbours are not checked.
            const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
            for (int k = 0; k < 4; k++)
                ASSERT_NE(font.strip[static_cast<size_t>(y + dy[k]) * font.width + x + dx[k]], font.transparent)
                    << "text pixel " << x << "," << y << " touches a transparent pixel";
        }
    // Without a minimum count, a strip with no bright pixels would pass the loop untested.
    EXPECT_GT(bright, 100);
}

TEST_P(RenderedFontTest, WrittenFileReadsBack)
{
    // The case name in the path keeps the parameter cases from overwriting each other's file when
    // they run in parallel.
    std::string path = std::string("/tmp/fontc_tests_") + GetParam().name + ".fnt", error;
    ASSERT_TRUE(write_font_file(path.c_str(), &font, &error)) << error;
    FontFile back;
    ASSERT_TRUE(read_font_file(path.c_str(), &back, &error)) << error;
    std::remove(path.c_str());
    EXPECT_EQ(back.width, font.width);
    EXPECT_EQ(back.height, font.height);
    EXPECT_EQ(back.strip, font.strip);
    EXPECT_EQ(std::memcmp(back.glyph_width, font.glyph_width, sizeof font.glyph_width), 0);
}

// The case name becomes the test's suffix, so each name in FONTS must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(DejaVu, RenderedFontTest, ::testing::ValuesIn(FONTS),
                         [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

TEST(RenderFont, RefusesAMissingFontOrATooSmallLine)
{
    FontFile font;
    FontReport report;
    std::string error;
    FontStyle missing{"/nonexistent/font.ttf", 24, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}};
    EXPECT_FALSE(render_font(&missing, &font, &report, &error));
    EXPECT_NE(error.find("cannot load font"), std::string::npos) << error;
    // The outline takes 2 rows, so a line height of 3 would leave a single row for the text.
    FontStyle tiny{DEJAVU_DIR "/DejaVuSans.ttf", 3, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}};
    EXPECT_FALSE(render_font(&tiny, &font, &report, &error));
    EXPECT_NE(error.find("too small"), std::string::npos) << error;
}

// A small hand-made font file, damaged one way per case.
TEST(FontFileReader, RefusesDamagedFiles)
{
    FontFile good{};
    good.width = 6;
    good.height = 2;
    good.transparent = 0;
    for (int c = 0; c < 256; c++) {
        good.glyph_x[c] = 0;
        good.glyph_width[c] = -1;
    }
    good.glyph_x['A'] = 0;
    good.glyph_width['A'] = 4;
    good.glyph_x['B'] = 4;
    good.glyph_width['B'] = 2;
    // 6 x 2 = 12 texels; 'A' covers columns 0 to 3 and 'B' 4 and 5, so 'B' ends exactly at the
    // strip's edge.
    good.strip.assign(12, 1);
    std::vector<uint8_t> bytes;
    font_to_bytes(&good, &bytes);
    FontFile out;
    std::string error;
    // The undamaged bytes must load first; only then can a refusal below be put down to the one
    // change made.
    ASSERT_TRUE(font_from_bytes(bytes.data(), bytes.size(), &out, &error)) << error;

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*damage)(std::vector<uint8_t>*);
        const char* message;
    };
    // The edits rely on the little-endian layout. Byte 5 is the low byte of width 6, so zeroing it
    // gives 0; byte 12 is the top byte of the height, so 0x80 makes it negative. 'B' moved to x 5
    // ends at 7, past width 6. 0xFF in the high byte of the x of 'A' gives -256, and 0xFE in the
    // low byte of the width of 'C' turns -1 into -2.
    const Case cases[] = {
        {"short header", [](std::vector<uint8_t>* b) { b->resize(1000); }, "too short"},
        {"signature", [](std::vector<uint8_t>* b) { (*b)[0] = 'X'; }, "signature"},
        {"version 2", [](std::vector<uint8_t>* b) { (*b)[4] = 2; }, "version 2"},
        {"zero width", [](std::vector<uint8_t>* b) { (*b)[5] = 0; }, "bad strip size"},
        {"negative height", [](std::vector<uint8_t>* b) { (*b)[12] = 0x80; }, "bad strip size"},
        {"strip short", [](std::vector<uint8_t>* b) { b->pop_back(); }, "does not match"},
        {"glyph past the strip", [](std::vector<uint8_t>* b) { (*b)[14 + 4 * 'B'] = 5; }, "outside the strip"},
        {"negative glyph x", [](std::vector<uint8_t>* b) { (*b)[14 + 4 * 'A' + 1] = 0xFF; }, "outside the strip"},
        {"width below -1", [](std::vector<uint8_t>* b) { (*b)[14 + 4 * 'C' + 2] = 0xFE; }, "outside the strip"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = bytes;
        c.damage(&bad);
        // Cleared so that a message from an earlier case cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(font_from_bytes(bad.data(), bad.size(), &out, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
