// The board's pixel pipeline piece by piece: dither, blending, fog, the palette, level of detail,
// perspective and the fill rule.

#include <cmath>
#include <vector>

#include "board_fixture.h"
#include "board_reference.h"

namespace {

// Bayer thresholds of the 4 x 4 dither, row by row.
const int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

using DitherTest = BoardTest;

TEST_F(DitherTest, SpreadsEachComponentOverTheBlockAndKeepsExactValues)
{
    engine_state();
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
    for (int c : {0, 8, 9, 13, 100, 133, 200, 247, 248}) {
        SCOPED_TRACE(c);
        solid_texture((uint32_t)(c << 16 | c << 8 | c));
        fill_rect(0, 0, 8, 8);
        int r, g, b;
        for (int by = 0; by < 8; by += 4)
            for (int bx = 0; bx < 8; bx += 4) {
                block_colour(bx, by, &r, &g, &b);
                EXPECT_EQ(r, c);
                EXPECT_EQ(g, c);
                EXPECT_EQ(b, c);
            }
        // Within a block, a pixel rounds up exactly where its threshold reaches the
        // remainder: red and blue add threshold / 2, green threshold / 4.
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int d = BAYER[y & 3][x & 3];
                uint16_t p = pixel(x, y);
                EXPECT_EQ(p >> 11, (c + d / 2) / 8) << x << "," << y;
                EXPECT_EQ((p >> 5) & 63, (c + d / 4) / 4) << x << "," << y;
            }
    }
}

TEST_F(DitherTest, FullWhiteSaturates)
{
    engine_state();
    solid_texture(0xFFFFFF);
    fill_rect(0, 0, 4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(pixel(x, y), 0xFFFF);
}

struct BlendCase {
    const char* name;
    int32_t source, dest;
    int dst[3];      // frame-buffer colour before (multiples of 8, 4, 8)
    uint32_t src;    // texture colour 0x00RRGGBB
    int expect[3];   // 8-bit result, read back through the dither
};

const BlendCase BLEND_CASES[] = {
    {"replace", GR_BLEND_ONE, GR_BLEND_ZERO, {64, 32, 16}, 0x50C8F8, {80, 200, 248}},
    {"add", GR_BLEND_ONE, GR_BLEND_ONE, {64, 32, 16}, 0x50C880, {144, 232, 144}},
    {"add clamps", GR_BLEND_ONE, GR_BLEND_ONE, {200, 200, 248}, 0x80A0F8, {248, 252, 248}},
    {"multiply", GR_BLEND_DST_COLOR, GR_BLEND_ZERO, {128, 128, 64}, 0xFF8000, {128, 64, 0}},
    {"multiply by white keeps", GR_BLEND_DST_COLOR, GR_BLEND_ZERO, {136, 100, 8}, 0xFFFFFF, {136, 100, 8}},
    {"multiply rounds down", GR_BLEND_DST_COLOR, GR_BLEND_ZERO, {248, 128, 96}, 0xF8F8F8, {241, 124, 93}},
};

void PrintTo(const BlendCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlendTest : public BoardTest, public testing::WithParamInterface<BlendCase> {};

TEST_P(BlendTest, CombinesWithTheFrameBuffer)
{
    const BlendCase& c = GetParam();
    engine_state();
    // Clear colour in ABGR.
    grBufferClear((uint32_t)(c.dst[2] << 16 | c.dst[1] << 8 | c.dst[0]), 0, 0);
    solid_texture(c.src);
    grAlphaBlendFunction(c.source, c.dest, GR_BLEND_ONE, GR_BLEND_ZERO);
    fill_rect(0, 0, 4, 4);
    int r, g, b;
    block_colour(0, 0, &r, &g, &b);
    // Results at the top of a component's range saturate in the dither: read them whole.
    if (pixel(0, 0) >> 11 == 31)
        r = 248;
    if (((pixel(0, 0) >> 5) & 63) == 63)
        g = 252;
    if ((pixel(0, 0) & 31) == 31)
        b = 248;
    EXPECT_EQ(r, c.expect[0]);
    EXPECT_EQ(g, c.expect[1]);
    EXPECT_EQ(b, c.expect[2]);
}

INSTANTIATE_TEST_SUITE_P(Modes, BlendTest, testing::ValuesIn(BLEND_CASES),
                         [](const testing::TestParamInfo<BlendCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

using FogTest = BoardTest;

TEST_F(FogTest, LinearTableFromTheEntriesW)
{
    GrFog_t table[GR_FOG_TABLE_SIZE];
    guFogGenerateLinear(table, 35.0f, 300.0f);
    // (w - 35) / 265 * 255, truncated, held to 0..255.
    const struct {
        int entry;
        int value;
    } cases[] = {
        {0, 0},    // w 1
        {20, 0},   // w 32, nearer than 35
        {21, 1},   // w 256/7 = 36.57
        {28, 89},  // w 128
        {32, 212}, // w 256
        {33, 247}, // w 2048/7 = 292.57
        {34, 255}, // w 341.3, beyond far
        {63, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table[c.entry], c.value) << "entry " << c.entry;
    for (int i = 1; i < GR_FOG_TABLE_SIZE; i++)
        EXPECT_GE(table[i], table[i - 1]);
}

TEST_F(FogTest, EntryWSpacing)
{
    EXPECT_DOUBLE_EQ(reference_fog_w(0), 1.0);
    EXPECT_DOUBLE_EQ(reference_fog_w(1), 8.0 / 7.0);
    EXPECT_DOUBLE_EQ(reference_fog_w(3), 1.6);
    EXPECT_DOUBLE_EQ(reference_fog_w(4), 2.0);
    EXPECT_DOUBLE_EQ(reference_fog_w(21), 256.0 / 7.0);
    EXPECT_DOUBLE_EQ(reference_fog_w(63), 262144.0 / 5.0);
}

// Draws a black texture at one w with white fog from a table of 2 * entry; returns the
// red the pixel block ends with: 255 * fog / 256.
int fogged_red_at(double w)
{
    GrFog_t table[GR_FOG_TABLE_SIZE];
    for (int i = 0; i < GR_FOG_TABLE_SIZE; i++)
        table[i] = (GrFog_t)(2 * i);
    grFogTable(table);
    grFogColorValue(0xFFFFFFFF);
    grFogMode(GR_FOG_WITH_TABLE);
    GrVertex quad[4] = {vertex(0, 0, (float)(1.0 / w)), vertex(4, 0, (float)(1.0 / w)),
                        vertex(4, 4, (float)(1.0 / w)), vertex(0, 4, (float)(1.0 / w))};
    grDrawPolygonVertexList(4, quad);
    int r, g, b;
    BoardTest::block_colour(0, 0, &r, &g, &b);
    return r;
}

TEST_F(FogTest, IndexedByWAsTheBoardSpacesItsEntries)
{
    engine_state();
    solid_texture(0);
    // Just above each entry's own w (by more than w's error of 2^-17) the fog is that entry
    // exactly (255 * 2i / 256 -> 2i - 1); just below it, the previous entry's interval ends
    // at fraction 255/256 (2i - 1 -> 2i - 2).
    for (int i = 1; i < GR_FOG_TABLE_SIZE; i++) {
        double w = reference_fog_w(i);
        EXPECT_EQ(fogged_red_at(w * (1 + 1e-4)), 2 * i - 1) << "entry " << i;
        EXPECT_EQ(fogged_red_at(w * (1 - 1e-4)), 2 * i - 2) << "below entry " << i;
    }
    // Between entries 10 (fog 20) and 11 (fog 22): 0.4 of the way gives fraction 102 and
    // fog 20, 0.6 gives 153 and fog 21.
    const double w10 = reference_fog_w(10), w11 = reference_fog_w(11);
    EXPECT_EQ(fogged_red_at(w10 + 0.4 * (w11 - w10)), 19);
    EXPECT_EQ(fogged_red_at(w10 + 0.6 * (w11 - w10)), 20);
    // Nearer than the first entry and beyond the last.
    EXPECT_EQ(fogged_red_at(0.5), 0);
    EXPECT_EQ(fogged_red_at(100000.0), 125);
}

TEST_F(FogTest, DisabledLeavesTheColour)
{
    engine_state();
    solid_texture(0x808080);
    GrFog_t table[GR_FOG_TABLE_SIZE];
    guFogGenerateLinear(table, 1.0f, 2.0f);
    grFogTable(table);
    grFogColorValue(0xFF000000);
    grFogMode(GR_FOG_DISABLE);
    fill_rect(0, 0, 4, 4, 1.0f / 1000.0f);
    EXPECT_EQ(pixel(0, 0), rgb565(128, 128, 128));
    grFogMode(GR_FOG_WITH_TABLE);
    fill_rect(0, 0, 4, 4, 1.0f / 1000.0f);
    EXPECT_EQ(pixel(0, 0), 0);  // fully fogged to black
}

using PaletteTest = BoardTest;

// The pixel a solid texture of palette index k draws (exact colours: no dither offset).
uint16_t drawn_with_index(uint8_t k)
{
    std::vector<uint8_t> texels(32 * 32, k);
    GrTexInfo info{GR_LOD_32, GR_LOD_32, GR_ASPECT_1x1, GR_TEXFMT_P_8, texels.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    BoardTest::fill_rect(0, 0, 8, 8);
    return BoardTest::pixel(4, 4);
}

// Two colours per index, both with the unused top byte set, which the board ignores.
uint32_t first_colour(int i)
{
    return 0xFF000000u | (uint32_t)((i * 8) & 0xF8) << 16 | (uint32_t)((i * 4) & 0xFC) << 8 | (uint32_t)((255 - i) * 8 & 0xF8);
}
uint32_t second_colour(int i)
{
    return 0x5A000000u | (uint32_t)((255 - i) * 8 & 0xF8) << 16 | (uint32_t)((i * 12) & 0xFC) << 8 | (uint32_t)((i * 8) & 0xF8);
}
uint16_t as_565(uint32_t c)
{
    return rgb565((int)(c >> 16 & 255), (int)(c >> 8 & 255), (int)(c & 255));
}

void palette_downloads();

// Both loop kinds: the SSE2 loops filter the widened entries, the AVX2 ones the packed.
TEST_F(PaletteTest, EachDownloadTakesEveryEntryFromTheFirstThatDiffers)
{
    for (bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "AVX2 loops where there are any" : "SSE2 loops");
        board_use_avx2(avx2);
        palette_downloads();
    }
    board_use_avx2(true);
}

void palette_downloads()
{
    BoardTest::engine_state();
    GuTexPalette palette{};
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
    for (int i = 0; i < 256; i++)
        palette.data[i] = first_colour(i);
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
    for (int k : {0, 1, 3, 4, 5, 6, 127, 254, 255})
        ASSERT_EQ(drawn_with_index((uint8_t)k), as_565(first_colour(k))) << "index " << k;
    // The same up to entry 5 (not at a multiple of four), then another colour each.
    for (int i = 5; i < 256; i++)
        palette.data[i] = second_colour(i);
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
    for (int k : {0, 3, 4})
        ASSERT_EQ(drawn_with_index((uint8_t)k), as_565(first_colour(k))) << "index " << k;
    for (int k : {5, 6, 7, 8, 200, 255})
        ASSERT_EQ(drawn_with_index((uint8_t)k), as_565(second_colour(k))) << "index " << k;
    // Only the last entry differs; then the same palette again.
    palette.data[255] = first_colour(255);
    for (int round = 0; round < 2; round++) {
        grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
        ASSERT_EQ(drawn_with_index(254), as_565(second_colour(254)));
        ASSERT_EQ(drawn_with_index(255), as_565(first_colour(255)));
    }
    BoardDrawState state;
    board_draw_state(&state);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(state.palette[i], palette.data[i] & 0x00FFFFFF) << "entry " << i;
}

// A 256-texel chain whose every level is one colour: level n has red 8 (n + 1).
void level_coded_texture(GrLOD_t large, GrLOD_t small)
{
    std::vector<uint8_t> texels;
    for (int lod = large; lod <= small; lod++)
        texels.insert(texels.end(), (size_t)(256 >> lod) * (256 >> lod), (uint8_t)lod);
    GrTexInfo info{small, large, GR_ASPECT_1x1, GR_TEXFMT_P_8, texels.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    GuTexPalette palette{};
    for (int lod = 0; lod <= 8; lod++)
        palette.data[lod] = (uint32_t)(8 * (lod + 1)) << 16;
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
}

struct LodCase {
    double ds_dx, dt_dy;  // texels of the 256 level per pixel
    GrLOD_t large, small;
    int expect;
};

class LodTest : public BoardTest, public testing::WithParamInterface<LodCase> {};

TEST_P(LodTest, NearestLevelFromTheFootprint)
{
    const LodCase& c = GetParam();
    engine_state();
    level_coded_texture(c.large, c.small);
    float x0 = 100, y0 = 100, x1 = 140, y1 = 140;
    GrVertex quad[4] = {vertex(x0, y0, 1, 0, 0), vertex(x1, y0, 1, (float)(40 * c.ds_dx), 0),
                        vertex(x1, y1, 1, (float)(40 * c.ds_dx), (float)(40 * c.dt_dy)),
                        vertex(x0, y1, 1, 0, (float)(40 * c.dt_dy))};
    grDrawPolygonVertexList(4, quad);
    for (int y = 101; y < 139; y += 7)
        for (int x = 101; x < 139; x += 7)
            ASSERT_EQ((pixel(x, y) >> 11) - 1, c.expect) << x << "," << y;
}

// A pixel covers about 4^n texels at level n: n = log2 of the larger footprint side,
// to the nearest level (the switch at sqrt(2) times a power of two, to within the
// sixteenth of an octave the board resolves).
const LodCase LOD_CASES[] = {
    {0.5, 0.5, GR_LOD_256, GR_LOD_1, 0}, {1.0, 1.0, GR_LOD_256, GR_LOD_1, 0},
    {1.36, 1.36, GR_LOD_256, GR_LOD_1, 0}, {1.47, 1.47, GR_LOD_256, GR_LOD_1, 1},
    {2.0, 2.0, GR_LOD_256, GR_LOD_1, 1}, {2.72, 2.72, GR_LOD_256, GR_LOD_1, 1},
    {2.94, 2.94, GR_LOD_256, GR_LOD_1, 2}, {16.0, 16.0, GR_LOD_256, GR_LOD_1, 4},
    {4.0, 1.0, GR_LOD_256, GR_LOD_1, 2},   {1.0, 8.0, GR_LOD_256, GR_LOD_1, 3},
    {200.0, 200.0, GR_LOD_256, GR_LOD_1, 8}, {1.0, 1.0, GR_LOD_128, GR_LOD_1, 1},
    {64.0, 64.0, GR_LOD_128, GR_LOD_16, 4},
};

INSTANTIATE_TEST_SUITE_P(Footprints, LodTest, testing::ValuesIn(LOD_CASES));

using PerspectiveTest = BoardTest;

TEST_F(PerspectiveTest, TexelsFollowTheDividedCoordinates)
{
    engine_state();
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
    grTexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE);
    grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_CLAMP, GR_TEXTURECLAMP_CLAMP);
    // Texel column i has palette index i, coded as 5 bits of red and 3 of green.
    std::vector<uint8_t> texels(256 * 256);
    for (int j = 0; j < 256; j++)
        for (int i = 0; i < 256; i++)
            texels[j * 256 + i] = (uint8_t)i;
    GrTexInfo info{GR_LOD_256, GR_LOD_256, GR_ASPECT_1x1, GR_TEXFMT_P_8, texels.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    GuTexPalette palette{};
    for (int i = 0; i < 256; i++)
        palette.data[i] = (uint32_t)((i & 31) * 8) << 16 | (uint32_t)((i >> 5) * 4) << 8;
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);

    // A wall going away to the right: 1/w from 1 to 1/4, s from 0 to 256.
    const double x0 = 10, x1 = 610, o0 = 1.0, o1 = 0.25, s0 = 0, s1 = 255.9;
    GrVertex quad[4] = {vertex((float)x0, 10, (float)o0, (float)s0, 0), vertex((float)x1, 10, (float)o1, (float)s1, 0),
                        vertex((float)x1, 30, (float)o1, (float)s1, 100), vertex((float)x0, 30, (float)o0, (float)s0, 100)};
    grDrawPolygonVertexList(4, quad);
    int checked = 0, affine_differs = 0;
    for (int x = 11; x < 609; x++) {
        double a = (x + 0.5 - x0) / (x1 - x0);
        double s = (s0 * o0 * (1 - a) + s1 * o1 * a) / (o0 * (1 - a) + o1 * a);
        if (std::fabs(s - std::round(s)) < 0.01)
            continue;  // too close to a texel edge to tell
        uint16_t p = pixel(x, 20);
        int column = (p >> 11) + 32 * ((p >> 5) & 63);
        EXPECT_EQ(column, (int)std::floor(s)) << "x " << x;
        checked++;
        if ((int)std::floor(s) != (int)std::floor(s0 + (s1 - s0) * a))
            affine_differs++;
    }
    EXPECT_GT(checked, 500);
    EXPECT_GT(affine_differs, 400);  // the test tells a perspective mapping from an affine one
}

// Coverage of a convex clockwise polygon by pixel centres, top-left rule, in sixteenths.
bool covers(const std::vector<std::pair<int64_t, int64_t>>& poly, int i, int j)
{
    for (size_t k = 0; k < poly.size(); k++) {
        auto [xa, ya] = poly[k];
        auto [xb, yb] = poly[(k + 1) % poly.size()];
        int64_t dx = xb - xa, dy = yb - ya;
        int64_t e = dx * (16 * j + 8 - ya) - dy * (16 * i + 8 - xa);
        bool top_left = dy < 0 || (dy == 0 && dx > 0);
        if (!(e > 0 || (e == 0 && top_left)))
            return false;
    }
    return true;
}

class FillRuleTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        engine_state();
        grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
        grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
        solid_texture(8 << 16);  // each write adds one to red
    }
    static int writes(int x, int y) { return pixel(x, y) >> 11; }
};

TEST_F(FillRuleTest, FanAroundAPointWritesEachPixelOnce)
{
    // Centre and rim at sixteenths, some of them on pixel centres.
    const double cx = 200.5, cy = 150.5;
    std::vector<GrVertex> rim;
    std::vector<std::pair<int64_t, int64_t>> outline;
    const int n = 24;
    for (int k = 0; k < n; k++) {
        double a = 2 * M_PI * k / n;
        float x = (float)(std::round((cx + 60 * std::cos(a)) * 16) / 16);
        float y = (float)(std::round((cy + 60 * std::sin(a)) * 16) / 16);
        if (k % 6 == 0) {  // exactly through pixel centres
            x = std::floor(x) + 0.5f;
            y = std::floor(y) + 0.5f;
        }
        rim.push_back(vertex(x, y));
        outline.push_back({(int64_t)(x * 16), (int64_t)(y * 16)});
    }
    for (int k = 0; k < n; k++) {
        GrVertex tri[3] = {vertex((float)cx, (float)cy), rim[k], rim[(k + 1) % n]};
        grDrawPolygonVertexList(3, tri);
    }
    int covered = 0;
    for (int y = 80; y < 220; y++)
        for (int x = 130; x < 270; x++) {
            int expect = covers(outline, x, y) ? 1 : 0;
            ASSERT_EQ(writes(x, y), expect) << x << "," << y;
            covered += expect;
        }
    EXPECT_GT(covered, 10000);
}

TEST_F(FillRuleTest, GridOfTrianglesOnHalfPixelsTilesExactly)
{
    // Squares with corners on pixel centres, split along alternating diagonals, drawn in
    // both windings: every edge passes through pixel centres.
    const float step = 6.0f;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) {
            float x0 = 20.5f + col * step, y0 = 20.5f + row * step, x1 = x0 + step, y1 = y0 + step;
            GrVertex a = vertex(x0, y0), b = vertex(x1, y0), c = vertex(x1, y1), d = vertex(x0, y1);
            if ((row + col) % 2) {
                GrVertex t1[3] = {a, b, c}, t2[3] = {a, d, c};  // second one counter-clockwise
                grDrawPolygonVertexList(3, t1);
                grDrawPolygonVertexList(3, t2);
            } else {
                GrVertex t1[3] = {a, b, d}, t2[3] = {b, c, d};
                grDrawPolygonVertexList(3, t1);
                grDrawPolygonVertexList(3, t2);
            }
        }
    // The union is the square [20.5, 68.5): pixels 20..67 whose centres lie inside or on
    // its top and left edges.
    for (int y = 15; y < 75; y++)
        for (int x = 15; x < 75; x++) {
            int expect = (x >= 20 && x < 68 && y >= 20 && y < 68) ? 1 : 0;
            ASSERT_EQ(writes(x, y), expect) << x << "," << y;
        }
}

TEST_F(FillRuleTest, ThinSliversLeaveNoGap)
{
    // Long triangles meeting along steep and shallow shared edges.
    std::vector<std::pair<int64_t, int64_t>> outline = {{16 * 300, 16 * 10}, {16 * 340, 16 * 12}, {16 * 302, 16 * 200}};
    GrVertex a = vertex(300, 10), b = vertex(340, 12), c = vertex(302, 200);
    GrVertex m = vertex(320.0625f, 100.3125f);  // on no pixel grid
    GrVertex t1[3] = {a, b, m}, t2[3] = {b, c, m}, t3[3] = {c, a, m};
    grDrawPolygonVertexList(3, t1);
    grDrawPolygonVertexList(3, t2);
    grDrawPolygonVertexList(3, t3);
    for (int y = 5; y < 205; y++)
        for (int x = 295; x < 345; x++)
            ASSERT_EQ(writes(x, y), covers(outline, x, y) ? 1 : 0) << x << "," << y;
}

}  // namespace
