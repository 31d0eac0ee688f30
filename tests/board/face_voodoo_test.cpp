// The board face path: the passes per face kind, the palette from the shade table, the
// light-map texture's size, aspect, conversion and coordinates, the vertices handed to the
// board and the pixels they cover against the software path's, and the texture-memory
// counters.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "assets/texture.h"
#include "board_fixture.h"
#include "demo_scene.h"
#include "display/display.h"
#include "display/glide_cache.h"
#include "display/glide_device.h"
#include "raster/raster.h"

extern uint16_t light_map_buffer[65536];  // the face path's conversion buffer

namespace {

// Shade row 31 of the test textures starts with these colours; the rest are 0x4208.
const uint16_t ROW_31[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x1234, 0x0000};

// A texture file with two textures: "brick" (texels all 0) and "sky" (texels all 1),
// written once and opened for each test.
void use_face_textures()
{
    static bool made = false;
    // One file per process: tests may run as parallel processes.
    std::string path = testing::TempDir() + "board_face_textures_" + std::to_string(getpid()) + ".mip";
    if (made) {
        ASSERT_TRUE(use_texture_file(path, 4 * TEXTURE_RECORD_SIZE));
        return;
    }
    made = true;
    static std::string written;
    written = path;
    std::atexit([] { std::remove(written.c_str()); });
    std::vector<uint8_t> file;
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; k++)
            file.push_back((uint8_t)(v >> (8 * k)));
    };
    put32(2);
    for (const char* name : {"brick", "sky"}) {
        uint8_t entry[32] = {};
        std::strcpy((char*)entry, name);
        file.insert(file.end(), entry, entry + 32);
    }
    for (int t = 0; t < 2; t++) {
        std::vector<uint8_t> record(TEXTURE_RECORD_SIZE, (uint8_t)t);
        for (int i = 0; i < 256; i++) {
            uint16_t k = i < 6 ? ROW_31[i] : 0x4208;
            record[512 * 31 + 2 * i] = (uint8_t)k;
            record[512 * 31 + 2 * i + 1] = (uint8_t)(k >> 8);
        }
        file.insert(file.end(), record.begin(), record.end());
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    ASSERT_TRUE(use_texture_file(path, 4 * TEXTURE_RECORD_SIZE));
}

struct Draw {
    BoardDrawState state;
    uint32_t palette[256];
    std::vector<GrVertex> vertices;
};
std::vector<Draw> draws;

void record_draw(const BoardDrawState* state, int32_t count, const GrVertex* vertices, uint16_t*)
{
    Draw d;
    d.state = *state;
    std::memcpy(d.palette, state->palette, sizeof d.palette);
    d.vertices.assign(vertices, vertices + count);
    draws.push_back(d);
}

class FaceVoodooTest : public testing::Test {
protected:
    void SetUp() override
    {
        clear_faults();
        use_face_textures();
        board_power_on();
        glide_initialised = false;
        glide_window_open = false;
        camera = Camera{};
        camera.rasteriser = RASTERISER_VOODOO;
        glide_open();
        build_log2_table(camera.rasteriser);
        ASSERT_TRUE(glide_set_mode(&camera, 480));
        draws.clear();
        board_set_draw_observers(record_draw, nullptr);
    }
    void TearDown() override { board_set_draw_observers(nullptr, nullptr); }

    // A face of A x B light-map cells at texture origin (C, D).
    static Face face(int16_t a, int16_t b, int32_t flags = 0, const char* texture = "brick", int16_t c = 0,
                     int16_t d = 0)
    {
        Face f{};
        std::strcpy(f.texture_name, texture);
        f.light_map_cells_u = a;
        f.light_map_cells_v = b;
        f.texture_u_origin = c;
        f.texture_v_origin = d;
        f.flags = flags;
        return f;
    }

    // A screen-filling quad at depth z, u and v (origin included) from 0 to 64.
    static std::vector<ClipVertex> quad(double z = 10.0)
    {
        const double xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 480, 480}, us[4] = {0, 64, 64, 0},
                     vs[4] = {0, 0, 64, 64};
        std::vector<ClipVertex> v(4);
        for (int k = 0; k < 4; k++) {
            v[k].x = xs[k];
            v[k].y = ys[k];
            v[k].z = z;
            v[k].inv_z = 1.0 / z;
            v[k].u_over_z = us[k] / z;
            v[k].v_over_z = vs[k] / z;
        }
        return v;
    }

    static void render(const Face& f, int32_t index, const std::vector<ClipVertex>& v, const uint8_t* light_map)
    {
        render_face_voodoo(&f, index, (int32_t)v.size(), v.data(), &camera, light_map);
    }

    static const GlideLump* lump_named(const char* name)
    {
        for (GlideLump* lump = glide_cache_first(); lump; lump = lump->next)
            if (!lump->free && std::strcmp(lump->name, name) == 0)
                return lump;
        return nullptr;
    }
};

std::vector<uint8_t> grey_light_map(int a, int b, uint8_t level = 128)
{
    std::vector<uint8_t> samples(4 * (a + 1) * (b + 1), level);
    return samples;
}

struct PassCase {
    const char* name;
    int32_t flags;
    size_t draws;
    int32_t blend_src, blend_dst, fog;
};

const PassCase PASS_CASES[] = {
    {"ordinary", 0, 2, GR_BLEND_ONE, GR_BLEND_ZERO, GR_FOG_WITH_TABLE},
    {"sky", FACE_SKY, 1, GR_BLEND_ONE, GR_BLEND_ZERO, GR_FOG_WITH_TABLE},
    {"translucent", FACE_TRANSLUCENT, 1, GR_BLEND_ONE, GR_BLEND_ONE, GR_FOG_DISABLE},
};

void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class FacePassTest : public FaceVoodooTest, public testing::WithParamInterface<PassCase> {};

TEST_P(FacePassTest, BlendAndFogPerFaceKind)
{
    const PassCase& c = GetParam();
    std::vector<uint8_t> light = grey_light_map(4, 2);
    render(face(4, 2, c.flags), 3, quad(), light.data());
    ASSERT_EQ(draws.size(), c.draws);
    EXPECT_EQ(draws[0].state.draw.blend_src, c.blend_src);
    EXPECT_EQ(draws[0].state.draw.blend_dst, c.blend_dst);
    EXPECT_EQ(draws[0].state.draw.fog_mode, c.fog);
    EXPECT_EQ(draws[0].state.texture_format, GR_TEXFMT_P_8);
    EXPECT_EQ(draws[0].state.texture_large_lod, GR_LOD_128);
    EXPECT_EQ(draws[0].state.texture_small_lod, GR_LOD_1);
    EXPECT_EQ(draws[0].state.draw.clamp_s, GR_TEXTURECLAMP_WRAP);
    EXPECT_EQ(draws[0].state.draw.tc_function, GR_COMBINE_FUNCTION_LOCAL);
    if (c.draws == 2) {
        EXPECT_EQ(draws[1].state.draw.blend_src, GR_BLEND_DST_COLOR);
        EXPECT_EQ(draws[1].state.draw.blend_dst, GR_BLEND_ZERO);
        EXPECT_EQ(draws[1].state.draw.fog_mode, GR_FOG_DISABLE);
        EXPECT_EQ(draws[1].state.texture_format, GR_TEXFMT_RGB_565);
        EXPECT_NE(lump_named("3lm"), nullptr);
    } else {
        EXPECT_EQ(lump_named("3lm"), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FacePassTest, testing::ValuesIn(PASS_CASES),
                         [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST_F(FaceVoodooTest, PaletteIsShadeRow31WithTopBitsFilled)
{
    std::vector<uint8_t> light = grey_light_map(1, 1);
    render(face(1, 1), 0, quad(), light.data());
    ASSERT_FALSE(draws.empty());
    const uint32_t expect[] = {0x00F8FCF8, 0x00F80000, 0x0000FC00, 0x000000F8, 0x001044A0, 0x00000000};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(draws[0].palette[i], expect[i]) << i;
    EXPECT_EQ(draws[0].palette[255], 0x00404040u);  // 0x4208
}

struct LightMapCase {
    int16_t a, b;          // cells; samples are one more each way
    int32_t width, height; // texture
    GrLOD_t lod;
    GrAspectRatio_t aspect;
};

const LightMapCase LIGHT_MAP_CASES[] = {
    {4, 2, 8, 4, GR_LOD_8, GR_ASPECT_2x1},      {16, 1, 32, 4, GR_LOD_32, GR_ASPECT_8x1},
    {64, 1, 128, 16, GR_LOD_128, GR_ASPECT_8x1}, {1, 16, 4, 32, GR_LOD_32, GR_ASPECT_1x8},
    {3, 3, 4, 4, GR_LOD_4, GR_ASPECT_1x1},       {0, 0, 1, 1, GR_LOD_1, GR_ASPECT_1x1},
    {2, 7, 4, 8, GR_LOD_8, GR_ASPECT_1x2},       {255, 60, 256, 64, GR_LOD_256, GR_ASPECT_4x1},
};

void PrintTo(const LightMapCase& c, std::ostream* os)
{
    *os << c.a + 1 << "x" << c.b + 1 << " samples";
}

class LightMapSizeTest : public FaceVoodooTest, public testing::WithParamInterface<LightMapCase> {};

TEST_P(LightMapSizeTest, PowersOfTwoWithinAnAspectOf8)
{
    const LightMapCase& c = GetParam();
    std::vector<uint8_t> light = grey_light_map(c.a, c.b);
    render(face(c.a, c.b), 41, quad(), light.data());
    ASSERT_EQ(draws.size(), 2u);
    const BoardDrawState& s = draws[1].state;
    EXPECT_EQ(s.texture_large_lod, c.lod);
    EXPECT_EQ(s.texture_small_lod, c.lod);
    EXPECT_EQ(s.texture_aspect, c.aspect);
    const GlideLump* lump = lump_named("41lm");
    ASSERT_NE(lump, nullptr);
    EXPECT_EQ(lump->size, std::max(8, c.width * c.height * 2));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LightMapSizeTest, testing::ValuesIn(LIGHT_MAP_CASES));

TEST_F(FaceVoodooTest, LightMapSamplesBecome565TexelsRowByRow)
{
    // 5 x 3 samples in an 8 x 4 texture; sample (i, j) gets red 40 i + 15, green 60 j + 3, blue 7 + i + j.
    std::vector<uint8_t> light(4 * 5 * 3);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 5; i++) {
            uint8_t* s = &light[4 * (j * 5 + i)];
            s[0] = 0xEE;  // not read
            s[1] = (uint8_t)(40 * i + 15);
            s[2] = (uint8_t)(60 * j + 3);
            s[3] = (uint8_t)(7 + i + j);
        }
    light_map_buffer[5] = 0xBEEF;  // beyond row 0's samples: kept
    render(face(4, 2), 9, quad(), light.data());
    ASSERT_EQ(draws.size(), 2u);
    const uint8_t* memory = board_texture_memory() + draws[1].state.texture_start;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 5; i++) {
            int r = 40 * i + 15, g = 60 * j + 3, b = 7 + i + j;
            uint16_t expect = (uint16_t)(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
            EXPECT_EQ(memory[2 * (j * 8 + i)] | memory[2 * (j * 8 + i) + 1] << 8, expect) << i << "," << j;
        }
    EXPECT_EQ(memory[10] | memory[11] << 8, 0xBEEF);
    // Converted once: a second drawing finds it by name, even with other samples.
    std::fill(light.begin(), light.end(), 0);
    draws.clear();
    render(face(4, 2), 9, quad(), light.data());
    EXPECT_EQ(memory[2] | memory[3] << 8, ((55 & 0xF8) << 8) | ((3 & 0xFC) << 3) | (8 >> 3));
}

// The terms of a face seen at an angle: 1/z, u/z and v/z planes over the screen.
double plane_inv_z(double x, double y) { return 0.25 + 0.0001 * x - 0.0002 * y; }
double plane_u(double x, double y) { return 3.0 + 0.01 * x + 0.002 * y; }
double plane_v(double x, double y) { return -1.0 - 0.003 * x + 0.02 * y; }

struct Point {
    double x, y;
};

// A screen polygon whose terms all come from the planes above.
std::vector<ClipVertex> polygon_of(const std::vector<Point>& points)
{
    std::vector<ClipVertex> v(points.size());
    for (size_t k = 0; k < points.size(); k++) {
        v[k].x = points[k].x;
        v[k].y = points[k].y;
        v[k].inv_z = plane_inv_z(v[k].x, v[k].y);
        v[k].z = 1.0 / v[k].inv_z;
        v[k].u_over_z = plane_u(v[k].x, v[k].y);
        v[k].v_over_z = plane_v(v[k].x, v[k].y);
    }
    return v;
}

// How far the board may move a polygon's outline: its growth out to a cut corner (0.05
// times the square root of 2) and rounding to sixteenths (half of one in x and in y).
constexpr double MAX_OUTLINE_MOVE = 0.05 * 1.4143 + 1.4143 / 32;

TEST_F(FaceVoodooTest, VerticesAreOnSixteenthsAndCarryTheFacesPlanes)
{
    // A right angle, two blunt corners and one sharp one (cut square: two vertices).
    std::vector<Point> outline = {{100.07, -0.07}, {300.99, 10.3}, {330.51, 200.02}, {90.4, 40.0}};
    std::vector<uint8_t> light = grey_light_map(1, 1);
    render(face(1, 1), 0, polygon_of(outline), light.data());
    ASSERT_EQ(draws.size(), 2u);
    const std::vector<GrVertex>& g = draws[0].vertices;
    ASSERT_GE(g.size(), outline.size());
    ASSERT_LE(g.size(), outline.size() + 3);
    for (size_t k = 0; k < g.size(); k++) {
        double x = g[k].x, y = g[k].y;
        EXPECT_EQ(16.0 * x, std::floor(16.0 * x)) << k;
        EXPECT_EQ(16.0 * y, std::floor(16.0 * y)) << k;
        // The board's centres are the software's sample points: the planes at (x, y) - 1/2.
        double sx = x - 0.5, sy = y - 0.5;
        EXPECT_NEAR(g[k].oow, plane_inv_z(sx, sy), 1e-6) << k;
        EXPECT_NEAR(g[k].ooz, 65535.0 * plane_inv_z(sx, sy), 0.05) << k;
        EXPECT_NEAR(g[k].tmuvtx[0].sow, 2.0 * plane_u(sx, sy), 1e-4) << k;
        EXPECT_NEAR(g[k].tmuvtx[0].tow, 2.0 * plane_v(sx, sy), 1e-4) << k;
        double nearest = 1e9;
        for (const Point& p : outline)
            nearest = std::min(nearest, std::hypot(sx - p.x, sy - p.y));
        EXPECT_LE(nearest, MAX_OUTLINE_MOVE) << k;
    }
    // The light map covers the pixels of the texture, no more and no fewer.
    ASSERT_EQ(draws[1].vertices.size(), g.size());
    for (size_t k = 0; k < g.size(); k++) {
        EXPECT_EQ(draws[1].vertices[k].x, g[k].x) << k;
        EXPECT_EQ(draws[1].vertices[k].y, g[k].y) << k;
    }
}

// ---- coverage: the board writes the pixels the software path draws ----

constexpr uint16_t UNWRITTEN = 0xF81F;  // a sentinel the test textures never give

// Signed distance of (x, y) outside the convex polygon's nearest edge line: 0 or less
// inside it, edges included.
double outside(const std::vector<Point>& p, double x, double y)
{
    double area = 0.0;
    for (size_t k = 0; k < p.size(); k++) {
        const Point &a = p[k], &b = p[(k + 1) % p.size()];
        area += a.x * b.y - b.x * a.y;
    }
    double worst = -1e9;
    for (size_t k = 0; k < p.size(); k++) {
        const Point &a = p[k], &b = p[(k + 1) % p.size()];
        double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length == 0.0)
            continue;
        double d = ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / length;
        worst = std::max(worst, area > 0.0 ? -d : d);
    }
    return worst;
}

void clear_unwritten()
{
    uint16_t* buffer = board_back_buffer();
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            buffer[y * BOARD_STRIDE_PIXELS + x] = UNWRITTEN;
}

// The part of the convex polygon where a x + b y <= c.
std::vector<Point> cut(const std::vector<Point>& p, double a, double b, double c)
{
    std::vector<Point> out;
    for (size_t k = 0; k < p.size(); k++) {
        const Point &s = p[k], &e = p[(k + 1) % p.size()];
        double ds = a * s.x + b * s.y - c, de = a * e.x + b * e.y - c;
        if (ds <= 0.0)
            out.push_back(s);
        if ((ds < 0.0) != (de < 0.0) && ds != 0.0 && de != 0.0) {
            double t = ds / (ds - de);
            out.push_back({s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t});
        }
    }
    return out;
}

struct CoverageCase {
    const char* name;
    std::vector<Point> outline;
};

const CoverageCase COVERAGE_CASES[] = {
    // The renderer's whole-screen region: its right edge is x = 639, which the software
    // spans include.
    {"whole_screen", {{0, 0}, {639, 0}, {639, 480}, {0, 480}}},
    {"whole_screen_mirrored", {{0, 0}, {0, 480}, {639, 480}, {639, 0}}},
    {"whole_pixels", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
    {"sixteenths", {{10.0625, 10.4375}, {20.5, 10.4375}, {20.5, 20.9375}, {10.0625, 20.9375}}},
    {"thin_sliver", {{5.2, 100.0}, {600.7, 101.0}, {600.7, 101.3}}},
    {"sharp_tip", {{320.0, 5.0}, {330.0, 470.0}, {318.0, 470.0}}},
    {"repeated_vertex", {{50.3, 50.3}, {150.8, 60.1}, {150.8, 60.1}, {120.2, 170.9}, {40.0, 130.0}}},
};

void PrintTo(const CoverageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Draws the polygon alone and checks each pixel near it: written wherever its sample point
// (i, j) lies in the polygon, edges included, and nowhere farther out than the outline
// may move.
void check_coverage(const std::vector<Point>& outline, const char* name)
{
    clear_unwritten();
    std::vector<uint8_t> light = grey_light_map(1, 1);
    std::vector<ClipVertex> v = polygon_of(outline);
    Face f{};
    std::strcpy(f.texture_name, "brick");
    f.light_map_cells_u = f.light_map_cells_v = 1;
    render_face_voodoo(&f, 0, (int32_t)v.size(), v.data(), &camera, light.data());
    const uint16_t* buffer = board_back_buffer();
    int missing = 0, extra = 0;
    for (int j = 0; j < 480; j++) {
        for (int i = 0; i < 640; i++) {
            bool written = buffer[j * BOARD_STRIDE_PIXELS + i] != UNWRITTEN;
            double d = outside(outline, i, j);
            if (d <= 0.0 && !written && missing++ < 3)
                ADD_FAILURE() << name << ": pixel " << i << "," << j << " inside but not written";
            if (written && d > MAX_OUTLINE_MOVE && extra++ < 3)
                ADD_FAILURE() << name << ": pixel " << i << "," << j << " written " << d << " outside";
        }
    }
    EXPECT_EQ(missing, 0) << name;
    EXPECT_EQ(extra, 0) << name;
}

class CoverageTest : public FaceVoodooTest, public testing::WithParamInterface<CoverageCase> {};

TEST_P(CoverageTest, WritesThePixelsTheSoftwarePathDraws)
{
    check_coverage(GetParam().outline, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Polygons, CoverageTest, testing::ValuesIn(COVERAGE_CASES),
                         [](const testing::TestParamInfo<CoverageCase>& info) { return std::string(info.param.name); });

TEST_F(FaceVoodooTest, WritesThePixelsOfRandomPolygons)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < 40; n++) {
        // Corners on an ellipse at random angles, in either turning direction.
        double cx = 40 + 560 * unit(random), cy = 40 + 400 * unit(random);
        double rx = 1 + 39 * unit(random), ry = 1 + 39 * unit(random);
        std::vector<double> angles(3 + n % 6);
        for (double& a : angles)
            a = 6.283185307 * unit(random);
        std::sort(angles.begin(), angles.end());
        if (n % 2)
            std::reverse(angles.begin(), angles.end());
        std::vector<Point> outline;
        for (double a : angles)
            outline.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
        check_coverage(outline, ("random " + std::to_string(n)).c_str());
    }
}

// A portal's corner: a polygon clipped to a region has a vertex in the middle of its
// neighbour's edge. Rounded on its own it can leave a sample between the two outlines.
TEST_F(FaceVoodooTest, NoCrackWhereAClippedCornerMeetsAnEdge)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::vector<Point> square = {{100.3, 80.7}, {420.6, 90.2}, {410.1, 400.9}, {90.8, 390.4}};
    int cracks = 0;
    for (int n = 0; n < 30; n++) {
        // A line through the square splits it; the second part is split again from a point
        // of that line, the corner the first part does not have.
        double angle = 3.14159265 * unit(random), ox = 200 + 120 * unit(random), oy = 180 + 120 * unit(random);
        double a = std::cos(angle), b = std::sin(angle), c = a * ox + b * oy;
        double angle2 = 3.14159265 * unit(random);
        double a2 = std::cos(angle2), b2 = std::sin(angle2), c2 = a2 * ox + b2 * oy;
        std::vector<std::vector<Point>> parts = {cut(square, a, b, c), cut(cut(square, -a, -b, -c), a2, b2, c2),
                                                 cut(cut(square, -a, -b, -c), -a2, -b2, -c2)};
        clear_unwritten();
        std::vector<uint8_t> light = grey_light_map(1, 1);
        for (const std::vector<Point>& part : parts) {
            if (part.size() < 3)
                continue;
            std::vector<ClipVertex> v = polygon_of(part);
            Face f = face(1, 1);
            render_face_voodoo(&f, 0, (int32_t)v.size(), v.data(), &camera, light.data());
        }
        const uint16_t* buffer = board_back_buffer();
        for (int j = 0; j < 480; j++)
            for (int i = 0; i < 640; i++)
                if (outside(square, i, j) <= 0.0 && buffer[j * BOARD_STRIDE_PIXELS + i] == UNWRITTEN &&
                    cracks++ < 3)
                    ADD_FAILURE() << "split " << n << ": pixel " << i << "," << j << " left unwritten";
    }
    EXPECT_EQ(cracks, 0);
}

TEST_F(FaceVoodooTest, LightMapCoordinatesPutSampleKAtTexelCentreK)
{
    // Origin (C, D) = (3, 5); the surface's u = 16 k is sample k, at texel k + 1/2.
    std::vector<ClipVertex> v = quad(2.0);
    const double surface_u[4] = {0, 16, 16, 0}, surface_v[4] = {0, 0, 32, 32};
    for (int k = 0; k < 4; k++) {
        v[k].u_over_z = (3 + surface_u[k]) * v[k].inv_z;
        v[k].v_over_z = (5 + surface_v[k]) * v[k].inv_z;
    }
    std::vector<uint8_t> light = grey_light_map(4, 2);
    render(face(4, 2, 0, "brick", 3, 5), 7, v, light.data());
    ASSERT_EQ(draws.size(), 2u);
    const GrVertex* g = draws[1].vertices.data();
    const double texel = 1 << draws[1].state.texture_large_lod;  // s units per texel at the light map's level
    // The board's vertex (x, y) stands for the screen point (x, y) - 1/2, a little outside
    // the quad's corner; the quad's u runs 0..16 over x 0..640, v 0..32 over y 0..480.
    for (int k = 0; k < 4; k++) {
        double u = 16.0 * (g[k].x - 0.5) / 640.0, v = 32.0 * (g[k].y - 0.5) / 480.0;
        EXPECT_NEAR(u, surface_u[k], 0.01) << k;
        EXPECT_NEAR(g[k].tmuvtx[0].sow / g[k].oow / texel, u / 16 + 0.5, 1e-4) << k;
        EXPECT_NEAR(g[k].tmuvtx[0].tow / g[k].oow / texel, v / 16 + 0.5, 1e-4) << k;
    }
}

TEST_F(FaceVoodooTest, SharedTextureIsDownloadedOnceAndCountsHits)
{
    std::vector<uint8_t> light = grey_light_map(1, 1);
    render(face(1, 1), 0, quad(), light.data());
    render(face(1, 1), 1, quad(), light.data());
    render(face(1, 1, 0, "sky"), 2, quad(), light.data());
    render(face(1, 1, 0, "BRICK"), 3, quad(), light.data());
    EXPECT_EQ(camera.voodoo_misses, 2);
    EXPECT_EQ(camera.voodoo_hits, 2);
    EXPECT_EQ(draws[0].state.texture_start, draws[2].state.texture_start);
    EXPECT_EQ(draws[0].state.texture_start, draws[6].state.texture_start);
    EXPECT_NE(draws[0].state.texture_start, draws[4].state.texture_start);
    for (const char* name : {"0lm", "1lm", "2lm", "3lm"})
        EXPECT_NE(lump_named(name), nullptr) << name;
    // A display change empties texture memory: the next face misses again.
    ASSERT_TRUE(glide_set_mode(&camera, 400));
    render(face(1, 1), 0, quad(), light.data());
    EXPECT_EQ(camera.voodoo_misses, 3);
}

TEST_F(FaceVoodooTest, TextureTimesLightMapOnTheScreen)
{
    // Texel palette entry 0 is white (0xFFFF in row 31); light map mid grey.
    std::vector<uint8_t> light = grey_light_map(1, 1, 128);
    render(face(1, 1), 0, quad(10.0), light.data());
    // 248 * (128 widened to 132) and 252 * 130: exactly 128 in each, no dither left.
    for (int y = 0; y < 480; y += 37)
        for (int x = 0; x < 640; x += 41)
            ASSERT_EQ(board_back_buffer()[y * BOARD_STRIDE_PIXELS + x], rgb565(128, 128, 128)) << x << "," << y;
}

}  // namespace
