// The board's span loops against the plain reference drawing, polygon by polygon, over
// random convex polygons in every state the engine uses and a few it does not.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "board_fixture.h"
#include "board_reference.h"
#include "demo_scene.h"
#include "display/glide_device.h"
#include "platform/board/board_span_light.h"

namespace {

std::vector<uint16_t> reference_buffer(BOARD_STRIDE_PIXELS * 480);
int64_t compared_pixels;
int64_t mismatched_pixels;
std::string first_mismatch;
int observed_polygons;  // polygons compared so far in the test

void draw_reference(const BoardDrawState* state, int32_t count, const GrVertex* vertices, uint16_t* back)
{
    std::copy(back, back + BOARD_STRIDE_PIXELS * state->height, reference_buffer.begin());
    reference_draw_polygon(*state, count, vertices, reference_buffer.data());
}

void compare_with_reference(const BoardDrawState* state, int32_t, const GrVertex*, uint16_t* back)
{
    for (int y = 0; y < state->height; y++)
        for (int x = 0; x < 640; x++) {
            uint16_t got = back[y * BOARD_STRIDE_PIXELS + x], want = reference_buffer[y * BOARD_STRIDE_PIXELS + x];
            compared_pixels++;
            if (got != want && mismatched_pixels++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "polygon %d pixel (%d, %d): board %04x reference %04x",
                              observed_polygons, x, y, got, want);
                first_mismatch = text;
            }
        }
    observed_polygons++;
}

// Counts from nothing and compares every pixel drawn from here on with the reference.
void start_comparing()
{
    compared_pixels = mismatched_pixels = 0;
    first_mismatch.clear();
    observed_polygons = 0;
    board_set_draw_observers(draw_reference, compare_with_reference);
}

// Sets the state of one case; returns after the texture is in place.
using StateSetter = void (*)(std::mt19937& random);

std::vector<uint8_t> random_bytes(std::mt19937& random, size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = (uint8_t)random();
    return bytes;
}

void random_palette(std::mt19937& random)
{
    GuTexPalette palette;
    for (uint32_t& entry : palette.data)
        entry = random() & 0xFFFFFF;
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
}

void palettised_chain(std::mt19937& random, GrLOD_t large, GrLOD_t small, GrAspectRatio_t aspect, uint32_t mask,
                      uint32_t address)
{
    std::vector<uint8_t> texels = random_bytes(random, 90000);
    GrTexInfo info{small, large, aspect, GR_TEXFMT_P_8, texels.data()};
    grTexDownloadMipMap(GR_TMU0, address, mask, &info);
    grTexSource(GR_TMU0, address, mask, &info);
    random_palette(random);
}

void light_map_texture(std::mt19937& random, GrLOD_t lod, GrAspectRatio_t aspect)
{
    std::vector<uint8_t> texels = random_bytes(random, 2 * 65536);
    GrTexInfo info{lod, lod, aspect, GR_TEXFMT_RGB_565, texels.data()};
    grTexDownloadMipMap(GR_TMU0, 1000, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(GR_TMU0, 1000, GR_MIPMAPLEVELMASK_BOTH, &info);
}

void engine_fog()
{
    GrFog_t table[GR_FOG_TABLE_SIZE];
    guFogGenerateLinear(table, 35.0f, 300.0f);
    grFogTable(table);
    grFogColorValue(0xFF000000);
    grFogMode(GR_FOG_WITH_TABLE);
}

// A light map's state over a picture to multiply: a palettised chain drawn as is.
void light_map_background(std::mt19937& r)
{
    BoardTest::engine_state();
    palettised_chain(r, GR_LOD_128, GR_LOD_1, GR_ASPECT_1x1, GR_MIPMAPLEVELMASK_BOTH, 0);
}

void light_map_state(std::mt19937& r, GrLOD_t lod, GrAspectRatio_t aspect, int32_t clamp_s, int32_t clamp_t)
{
    BoardTest::engine_state();
    light_map_texture(r, lod, aspect);
    grTexClampMode(GR_TMU0, clamp_s, clamp_t);
    grAlphaBlendFunction(GR_BLEND_DST_COLOR, GR_BLEND_ZERO, GR_BLEND_ZERO, GR_BLEND_ZERO);
}

struct StateCase {
    const char* name;
    StateSetter set;
    StateSetter background = nullptr;  // the state of the picture drawn first; null: the case's own
};

const StateCase STATE_CASES[] = {
    {"face_pass", [](std::mt19937& r) {
         BoardTest::engine_state();
         palettised_chain(r, GR_LOD_128, GR_LOD_1, GR_ASPECT_1x1, GR_MIPMAPLEVELMASK_BOTH, 0);
         engine_fog();
     }},
    {"translucent_pass", [](std::mt19937& r) {
         BoardTest::engine_state();
         palettised_chain(r, GR_LOD_128, GR_LOD_1, GR_ASPECT_1x1, GR_MIPMAPLEVELMASK_BOTH, 4096);
         grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
     }},
    // The light-map pass over a picture: texels that change within a step or stay for
    // many, wrapped or clamped on either axis, filtered or point sampled.
    {"light_map_pass", [](std::mt19937& r) { light_map_state(r, GR_LOD_32, GR_ASPECT_8x1, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP); },
     light_map_background},
    {"tall_light_map", [](std::mt19937& r) { light_map_state(r, GR_LOD_64, GR_ASPECT_1x4, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP); },
     light_map_background},
    {"small_light_map", [](std::mt19937& r) { light_map_state(r, GR_LOD_8, GR_ASPECT_1x1, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP); },
     light_map_background},
    {"clamped_light_map", [](std::mt19937& r) { light_map_state(r, GR_LOD_16, GR_ASPECT_2x1, GR_TEXTURECLAMP_CLAMP, GR_TEXTURECLAMP_CLAMP); },
     light_map_background},
    {"light_map_clamped_down", [](std::mt19937& r) { light_map_state(r, GR_LOD_32, GR_ASPECT_1x2, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_CLAMP); },
     light_map_background},
    {"point_light_map", [](std::mt19937& r) {
         light_map_state(r, GR_LOD_16, GR_ASPECT_1x1, GR_TEXTURECLAMP_CLAMP, GR_TEXTURECLAMP_WRAP);
         grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
     },
     light_map_background},
    // A 5-6-5 texture through the face loops (not the light-map pass's state): added, wrapped.
    {"texture_565_added", [](std::mt19937& r) {
         BoardTest::engine_state();
         light_map_texture(r, GR_LOD_64, GR_ASPECT_2x1);
         grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
     }},
    {"point_clamp_add_fog", [](std::mt19937& r) {
         BoardTest::engine_state();
         palettised_chain(r, GR_LOD_256, GR_LOD_1, GR_ASPECT_2x1, GR_MIPMAPLEVELMASK_BOTH, 8);
         grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
         grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_CLAMP, GR_TEXTURECLAMP_WRAP);
         grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
         engine_fog();
     }},
    {"mixed_filters", [](std::mt19937& r) {
         BoardTest::engine_state();
         palettised_chain(r, GR_LOD_64, GR_LOD_4, GR_ASPECT_1x2, GR_MIPMAPLEVELMASK_BOTH, 0);
         grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_POINT_SAMPLED);
     }},
    {"no_mipmapping", [](std::mt19937& r) {
         BoardTest::engine_state();
         palettised_chain(r, GR_LOD_128, GR_LOD_1, GR_ASPECT_1x1, GR_MIPMAPLEVELMASK_BOTH, 0);
         grTexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE);
         engine_fog();
     }},
    {"even_levels", [](std::mt19937& r) {
         BoardTest::engine_state();
         palettised_chain(r, GR_LOD_128, GR_LOD_1, GR_ASPECT_1x1, GR_MIPMAPLEVELMASK_EVEN, 0);
     }},
    {"constant_colour", [](std::mt19937& r) {
         BoardTest::engine_state();
         grConstantColorValue(r());
         grColorCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_LOCAL_CONSTANT,
                        GR_COMBINE_OTHER_TEXTURE, FXFALSE);
         engine_fog();
     }},
    {"iterated_times_texture", [](std::mt19937& r) {
         BoardTest::engine_state();
         palettised_chain(r, GR_LOD_128, GR_LOD_1, GR_ASPECT_1x1, GR_MIPMAPLEVELMASK_BOTH, 0);
         grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                        GR_COMBINE_OTHER_TEXTURE, FXFALSE);
         grAlphaBlendFunction(GR_BLEND_DST_COLOR, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
     }},
    {"inverted_texture_culled", [](std::mt19937& r) {
         BoardTest::engine_state();
         palettised_chain(r, GR_LOD_32, GR_LOD_8, GR_ASPECT_4x1, GR_MIPMAPLEVELMASK_BOTH, 0);
         grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                      GR_COMBINE_FACTOR_ZERO, FXTRUE, FXFALSE);
         grCullMode(GR_CULL_NEGATIVE);
     }},
};

// The case of that name in the table (every name the tests ask for is there).
const StateCase& state_named(const char* name)
{
    return *std::find_if(std::begin(STATE_CASES), std::end(STATE_CASES),
                         [name](const StateCase& c) { return std::string(c.name) == name; });
}

// A convex polygon of 3 to 8 corners, clockwise or not, partly off the screen at times,
// with 1/w and texture coordinates as a projected wall would have them, or at random.
std::vector<GrVertex> random_polygon(std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int n = 3 + (int)(random() % 6);
    double cx = -60 + 760 * unit(random), cy = -60 + 600 * unit(random);
    double rx = 1 + 300 * unit(random) * unit(random), ry = 1 + 300 * unit(random) * unit(random);
    std::vector<double> angles(n);
    for (double& a : angles)
        a = 2 * M_PI * unit(random);
    std::sort(angles.begin(), angles.end());
    if (random() % 2)
        std::reverse(angles.begin(), angles.end());
    // 1/w and s/w, t/w as planes in screen space (a flat wall), or per corner at random.
    bool planar = random() % 4 != 0;
    double o0 = 0.002 + unit(random), ox = (unit(random) - 0.5) * 0.004, oy = (unit(random) - 0.5) * 0.004;
    double s0 = (unit(random) - 0.5) * 400, sx = (unit(random) - 0.5) * 4, sy = (unit(random) - 0.5) * 4;
    double t0 = (unit(random) - 0.5) * 400, tx = (unit(random) - 0.5) * 4, ty = (unit(random) - 0.5) * 4;
    std::vector<GrVertex> polygon;
    for (double a : angles) {
        GrVertex v{};
        double x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
        if (random() % 2) {  // snapped to sixteenths as the engine does
            x = std::trunc(16 * x) / 16;
            y = std::trunc(16 * y) / 16;
        }
        v.x = (float)x;
        v.y = (float)y;
        double o = planar ? o0 + ox * (x - cx) + oy * (y - cy) : 0.001 + unit(random);
        if (o < 0.0005)
            o = 0.0005;
        v.oow = (float)o;
        v.ooz = (float)(o * 65535);
        v.tmuvtx[0].sow = (float)(planar ? o * (s0 + sx * (x - cx) + sy * (y - cy)) : o * (unit(random) - 0.5) * 2000);
        v.tmuvtx[0].tow = (float)(planar ? o * (t0 + tx * (x - cx) + ty * (y - cy)) : o * (unit(random) - 0.5) * 2000);
        v.r = (float)(255 * unit(random));
        v.g = (float)(255 * unit(random));
        v.b = (float)(255 * unit(random));
        polygon.push_back(v);
    }
    return polygon;
}

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

// The kinds of span loop: the plain (SSE2) loops, the AVX2 ones alone, and the AVX2 ones
// with their AVX-512 forms (the face loops' and the light-map loop's).
enum LoopKind { LOOP_PLAIN, LOOP_AVX2, LOOP_AVX512 };

const char* loop_kind_name(LoopKind kind)
{
    return kind == LOOP_PLAIN ? "plain" : kind == LOOP_AVX2 ? "avx2" : "avx512";
}

// Picks the loops of a kind for the states set from now on (the state in force too);
// false where the processor lacks the kind.
bool use_loop_kind(LoopKind kind)
{
    board_allow_avx512(kind == LOOP_AVX512);
    board_light_allow_avx512(kind == LOOP_AVX512);
    board_use_avx2(kind != LOOP_PLAIN);
    if (kind == LOOP_AVX512)
        return board_avx512_in_use() && board_light_avx512_in_use();
    return kind == LOOP_PLAIN || board_uses_avx2();
}

// The default kind again: AVX2 and AVX-512 where the processor has them.
void restore_loop_kind()
{
    board_allow_avx512(true);
    board_light_allow_avx512(true);
    board_use_avx2(true);
}

// Each state with the board drawing on 1, 2, 3 and 8 threads, with each kind of loop the
// processor has: every polygon is drawn whole (the observer after it waits for the
// workers) before it is compared.
class ReferenceTest : public BoardTest, public testing::WithParamInterface<std::tuple<StateCase, int, LoopKind>> {
public:
    void TearDown() override
    {
        board_set_threads(0);
        restore_loop_kind();
        BoardTest::TearDown();
    }
};

TEST_P(ReferenceTest, RandomPolygonsMatchPixelForPixel)
{
    const StateCase& state = std::get<0>(GetParam());
    board_set_threads(std::get<1>(GetParam()));
    if (!use_loop_kind(std::get<2>(GetParam())))
        GTEST_SKIP() << "the processor lacks the " << loop_kind_name(std::get<2>(GetParam())) << " loops";
    std::mt19937 random(12345);
    (state.background ? state.background : state.set)(random);
    // Something to blend with.
    for (int k = 0; k < 40; k++) {
        std::vector<GrVertex> polygon = random_polygon(random);
        grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
    }
    state.set(random);
    compared_pixels = mismatched_pixels = 0;
    first_mismatch.clear();
    board_set_draw_observers(draw_reference, compare_with_reference);
    uint64_t written_before = board_pixels_written();
    observed_polygons = 0;
    for (int k = 0; k < 150; k++) {
        std::vector<GrVertex> polygon = random_polygon(random);
        grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
    }
    board_set_draw_observers(nullptr, nullptr);
    EXPECT_EQ(mismatched_pixels, 0) << first_mismatch;
    EXPECT_EQ(compared_pixels, 150 * 640 * 480);
    EXPECT_GT(board_pixels_written() - written_before, 100000u);  // the polygons did draw
}

const int THREAD_COUNTS[] = {1, 2, 3, 8};

const LoopKind LOOP_KINDS[] = {LOOP_PLAIN, LOOP_AVX2, LOOP_AVX512};

INSTANTIATE_TEST_SUITE_P(States, ReferenceTest,
                         testing::Combine(testing::ValuesIn(STATE_CASES), testing::ValuesIn(THREAD_COUNTS),
                                          testing::ValuesIn(LOOP_KINDS)),
                         [](const testing::TestParamInfo<std::tuple<StateCase, int, LoopKind>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_threads_" +
                                    std::to_string(std::get<1>(info.param)) + "_" +
                                    loop_kind_name(std::get<2>(info.param));
                         });

// Light-map spans one row high of every length from 1 to 40, from each phase of the
// dither and of a step of the loops, so that spans end anywhere within a step, some at
// the window's right edge; in perspective, with texels changing within a step or not.
// The light-map loop kinds: the plain loop, the AVX2 loop and its AVX-512 form.
enum LightLoop { LIGHT_PLAIN, LIGHT_AVX2, LIGHT_AVX512 };

class LightMapSpanTest : public BoardTest, public testing::WithParamInterface<LightLoop> {
public:
    void SetUp() override
    {
        BoardTest::SetUp();
        board_light_allow_avx512(GetParam() == LIGHT_AVX512);
        if (GetParam() != LIGHT_PLAIN && !__builtin_cpu_supports("avx2"))
            GTEST_SKIP() << "the processor has no AVX2";
        if (GetParam() == LIGHT_AVX512 && !board_light_avx512_in_use())
            GTEST_SKIP() << "the processor has no AVX-512";
    }

    void TearDown() override
    {
        board_set_threads(0);
        board_light_allow_avx512(true);
        board_use_avx2(true);
        BoardTest::TearDown();
    }

protected:
    // One thread, the loop kind of the case, a random picture drawn whole under a light
    // map of 32 x 4 texels: the spans that follow multiply over it.
    void start(uint32_t seed)
    {
        board_set_threads(1);
        board_use_avx2(GetParam() != LIGHT_PLAIN);  // the loops are picked again for the state
        std::mt19937 random(seed);
        light_map_background(random);
        GrVertex screen[4] = {vertex(0, 0, 1, 0, 0), vertex(640, 0, 1, 300, 0), vertex(640, 480, 1, 300, 200),
                              vertex(0, 480, 1, 0, 200)};
        grDrawPolygonVertexList(4, screen);
        light_map_state(random, GR_LOD_32, GR_ASPECT_8x1, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
        compared_pixels = mismatched_pixels = 0;
        first_mismatch.clear();
        observed_polygons = 0;
    }
};

TEST_P(LightMapSpanTest, EveryLengthAndPhaseMatchesPixelForPixel)
{
    start(99);
    std::vector<uint16_t> before(640 * 480), after(640 * 480);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, before.data()));
    board_set_draw_observers(draw_reference, compare_with_reference);
    int row = 0;
    for (int length = 1; length <= 40; length++)
        for (int x0 : {0, 1, 2, 3, 21, 640 - length}) {
            for (double texels_per_pixel : {0.02, 0.3, 3.0}) {  // in texels of the 256 level: a light map's 8 less
                float x1 = (float)(x0 + length), y = (float)(row++ % 470);
                float s0 = 40.0f + (float)x0, s1 = s0 + (float)(8 * texels_per_pixel * length);
                GrVertex quad[4] = {vertex((float)x0, y, 0.5f, s0, 3.0f), vertex(x1, y, 0.3f, s1, 20.0f),
                                    vertex(x1, y + 1.0f, 0.3f, s1, 21.0f), vertex((float)x0, y + 1.0f, 0.5f, s0, 4.0f)};
                grDrawPolygonVertexList(4, quad);
            }
        }
    board_set_draw_observers(nullptr, nullptr);
    EXPECT_EQ(mismatched_pixels, 0) << first_mismatch;
    EXPECT_EQ(observed_polygons, 40 * 6 * 3);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, after.data()));
    size_t changed = 0;
    for (size_t k = 0; k < before.size(); k++)
        changed += before[k] != after[k];
    EXPECT_GT(changed, 5000u);  // the multiply did darken the picture
}

// Light-map spans one row high over which 1/w crosses a power of two at each pixel of a
// step (the loops take its top bit as shared where a step's pixels agree on it), and 1/w
// changing by about 2 to 34 steps of the reciprocal table's index over 16 pixels (the
// AVX2 loop reads the entries of a step's indices from a window of sixteen where they fit).
TEST_P(LightMapSpanTest, OneOverWAcrossItsTopBitAndTableStepsMatchesPixelForPixel)
{
    start(5);
    board_set_draw_observers(draw_reference, compare_with_reference);
    int row = 0;
    for (double power : {0.25, 0.5, 1.0})
        for (int offset = 0; offset < 17; offset++)
            for (double per_pixel : {-1.05, -0.6, -0.2, 0.1, 0.45, 0.9, 1.05}) {  // table steps of 1/w per pixel
                // 1/w linear in x, passing power at pixel x0 + offset's centre; a 48-pixel
                // span whose steps start at x0 (a multiple of 16).
                float x0 = (float)(16 * (row % 30)), x1 = x0 + 48.0f, y = (float)(row % 470);
                row++;
                double gradient = per_pixel * power / 256.0;  // a table step is 1/256 of the octave
                double at = x0 + offset + 0.5;
                auto oow = [&](double x) { return (float)(power + gradient * (x - at)); };
                GrVertex quad[4] = {vertex(x0, y, oow(x0), 40.0f, 3.0f), vertex(x1, y, oow(x1), 400.0f, 60.0f),
                                    vertex(x1, y + 1.0f, oow(x1), 400.0f, 61.0f),
                                    vertex(x0, y + 1.0f, oow(x0), 40.0f, 4.0f)};
                grDrawPolygonVertexList(4, quad);
            }
    board_set_draw_observers(nullptr, nullptr);
    EXPECT_EQ(mismatched_pixels, 0) << first_mismatch;
    EXPECT_EQ(observed_polygons, 3 * 17 * 7);
}

// Light-map polygons many rows high (the loops keep the texel sets they looked up from one
// row of a triangle to the next), magnified a little or much, with the light map's texels
// downloaded anew at the same place halfway: the sets kept must be the new texels'.
TEST_P(LightMapSpanTest, PolygonsManyRowsHighMatchPixelForPixel)
{
    start(17);
    board_set_draw_observers(draw_reference, compare_with_reference);
    uint64_t written_before = board_pixels_written();
    std::mt19937 random(4242);
    // A square under about two by two texels, drawn before the download and after it.
    GrVertex square[4] = {vertex(200, 100, 0.5f, 50.0f, 10.0f), vertex(330, 100, 0.5f, 61.0f, 10.0f),
                          vertex(330, 230, 0.5f, 61.0f, 21.0f), vertex(200, 230, 0.5f, 50.0f, 21.0f)};
    for (int k = 0; k < 120; k++) {
        if (k == 60) {
            grDrawPolygonVertexList(4, square);
            board_set_draw_observers(nullptr, nullptr);
            light_map_state(random, GR_LOD_32, GR_ASPECT_8x1, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
            board_set_draw_observers(draw_reference, compare_with_reference);
            grDrawPolygonVertexList(4, square);
        }
        std::vector<GrVertex> polygon = random_polygon(random);
        if (k % 2)  // magnified much more: a texel over tens of pixels, as the level's light maps are
            for (GrVertex& v : polygon) {
                v.tmuvtx[0].sow *= 0.1f;
                v.tmuvtx[0].tow *= 0.1f;
            }
        grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
    }
    board_set_draw_observers(nullptr, nullptr);
    EXPECT_EQ(mismatched_pixels, 0) << first_mismatch;
    EXPECT_EQ(observed_polygons, 122);
    EXPECT_EQ(compared_pixels, 122 * 640 * 480);
    EXPECT_GT(board_pixels_written() - written_before, 100000u);  // the polygons did draw
}

INSTANTIATE_TEST_SUITE_P(LoopKinds, LightMapSpanTest, testing::Values(LIGHT_PLAIN, LIGHT_AVX2, LIGHT_AVX512),
                         [](const testing::TestParamInfo<LightLoop>& info) {
                             return std::string(info.param == LIGHT_PLAIN  ? "plain"
                                                : info.param == LIGHT_AVX2 ? "avx2"
                                                                           : "avx512");
                         });

// Face-pass and translucent spans one row high whose 1/w, fog and footprint change along
// them by little or much, at w from below 1 to 4000 and from magnified to minified: the
// AVX2 loop's runs then lie wholly within one top bit of 1/w, one fog entry and
// magnification (which it takes once per run), or end on either side of each. Each kind
// of loop the processor has.
class FaceSpanTest : public BoardTest, public testing::WithParamInterface<LoopKind> {
public:
    void TearDown() override
    {
        board_set_threads(0);
        restore_loop_kind();
        BoardTest::TearDown();
    }
};

TEST_P(FaceSpanTest, RunsWithinAndAcrossDepthsAndScalesMatchPixelForPixel)
{
    board_set_threads(1);
    if (!use_loop_kind(GetParam()))
        GTEST_SKIP() << "the processor lacks the " << loop_kind_name(GetParam()) << " loops";
    // face_pass (fog), translucent_pass (none), mixed_filters (magnified pixels point sampled)
    for (const char* name : {"face_pass", "translucent_pass", "mixed_filters"}) {
        std::mt19937 random(321);
        state_named(name).set(random);
        start_comparing();
        int row = 0;
        for (double w : {0.7, 1.5, 7.9, 8.1, 33.0, 130.0, 255.0, 257.0, 700.0, 4000.0})
            for (double spread : {1.0, 1.004, 1.03, 1.06, 1.3, 3.0})  // w at the right end over w at the left
                for (double texels : {0.3, 1.9, 2.1, 8.0})  // texels of the 256 level per pixel, about
                    for (int length : {7, 40, 65, 130, 640}) {
                        float x0 = (float)((row * 53) % (640 - length + 1)), x1 = x0 + (float)length;
                        float y = (float)(row++ % 479);
                        float o0 = (float)(1.0 / w), o1 = (float)(1.0 / (w * spread));
                        float s0 = 50.0f, s1 = s0 + (float)(texels * length);
                        GrVertex quad[4] = {vertex(x0, y, o0, s0, 3.0f), vertex(x1, y, o1, s1, 20.0f),
                                            vertex(x1, y + 1.0f, o1, s1, 21.0f), vertex(x0, y + 1.0f, o0, s0, 4.0f)};
                        grDrawPolygonVertexList(4, quad);
                    }
        board_set_draw_observers(nullptr, nullptr);
        EXPECT_EQ(mismatched_pixels, 0) << name << ": " << first_mismatch;
        EXPECT_EQ(observed_polygons, 10 * 6 * 4 * 5);
    }
}

// Face-pass and translucent spans one row high of every length from 1 to 40, from each
// phase of the dither and of a batch of the loops, so that spans end anywhere within a
// batch (the last one written only in part), some at the window's right edge.
TEST_P(FaceSpanTest, EveryLengthAndPhaseMatchesPixelForPixel)
{
    board_set_threads(1);
    if (!use_loop_kind(GetParam()))
        GTEST_SKIP() << "the processor lacks the " << loop_kind_name(GetParam()) << " loops";
    for (const char* name : {"face_pass", "translucent_pass", "mixed_filters", "texture_565_added"}) {
        std::mt19937 random(17);
        state_named(name).set(random);
        start_comparing();
        int row = 0;
        for (int length = 1; length <= 40; length++)
            for (int x0 : {0, 1, 2, 3, 13, 21, 640 - length})
                for (double texels : {0.2, 3.0}) {  // texels of the 256 level per pixel, about
                    float x1 = (float)(x0 + length), y = (float)(row++ % 479);
                    float s0 = 50.0f + (float)x0, s1 = s0 + (float)(texels * length);
                    GrVertex quad[4] = {vertex((float)x0, y, 0.05f, s0, 3.0f), vertex(x1, y, 0.03f, s1, 20.0f),
                                        vertex(x1, y + 1.0f, 0.03f, s1, 21.0f), vertex((float)x0, y + 1.0f, 0.05f, s0, 4.0f)};
                    grDrawPolygonVertexList(4, quad);
                }
        board_set_draw_observers(nullptr, nullptr);
        EXPECT_EQ(mismatched_pixels, 0) << name << ": " << first_mismatch;
        EXPECT_EQ(observed_polygons, 40 * 7 * 2);
    }
}

INSTANTIATE_TEST_SUITE_P(LoopKinds, FaceSpanTest, testing::ValuesIn(LOOP_KINDS),
                         [](const testing::TestParamInfo<LoopKind>& info) { return std::string(loop_kind_name(info.param)); });

// Pixels that differ between two frames of the same size.
size_t pixels_differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    size_t differ = 0;
    for (size_t k = 0; k < a.size(); k++)
        differ += a[k] != b[k];
    return differ;
}

// A long run of polygons in every state, one after another with no wait between them, so
// that the workers replay a queue across palette, texture, fog and blend changes and
// texture downloads over memory that queued polygons still read. Read back at the end,
// it must equal the same calls drawn at once on the calling thread.
std::vector<uint16_t> draw_every_state(int threads)
{
    board_set_threads(threads);
    std::mt19937 random(777);
    for (int round = 0; round < 3; round++)
        for (const StateCase& state : STATE_CASES) {
            state.set(random);
            for (int k = 0; k < 12; k++) {
                std::vector<GrVertex> polygon = random_polygon(random);
                grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
            }
        }
    std::vector<uint16_t> pixels(640 * 480);
    EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, pixels.data()));
    return pixels;
}

// Threads that keep every processor busy while they live, so that workers are held up at
// random points.
struct BusyProcessors {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    BusyProcessors()
    {
        for (unsigned k = 0; k < std::max(2u, std::thread::hardware_concurrency()); k++)
            threads.emplace_back([this] {
                volatile uint64_t x = 1;
                while (!stop.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ull + 1;
            });
    }
    ~BusyProcessors()
    {
        stop.store(true);
        for (std::thread& t : threads)
            t.join();
    }
};

class QueueTest : public BoardTest {
public:
    void TearDown() override
    {
        board_set_threads(0);
        BoardTest::TearDown();
    }
};

TEST_F(QueueTest, QueuedPolygonsInEveryStateEqualDrawingAtOnce)
{
    std::vector<uint16_t> at_once = draw_every_state(1);
    size_t written = 0;
    for (uint16_t p : at_once)
        written += p != 0;
    EXPECT_GT(written, 640u * 480u / 2);  // the scene covers most of the frame
    for (int threads : {2, 3, 8, 16}) {
        SetUp();
        std::vector<uint16_t> queued = draw_every_state(threads);
        EXPECT_EQ(board_thread_count(), threads);
        size_t differ = pixels_differing(queued, at_once);
        EXPECT_EQ(differ, 0u) << "with " << threads << " threads";
    }
}

// Frames at 480 rows, then 400, then 480 again, the window closed and opened between
// them, every frame read back: a queue that kept the other height's rows would draw
// some rows twice or not at all.
std::vector<uint16_t> draw_at_both_heights(int threads)
{
    board_set_threads(threads);
    std::mt19937 random(99);
    std::vector<uint16_t> frames;
    for (int32_t resolution : {GR_RESOLUTION_640x480, GR_RESOLUTION_640x400, GR_RESOLUTION_640x480}) {
        grSstWinClose();
        EXPECT_TRUE(grSstWinOpen(0, resolution, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 1));
        grBufferClear(0, 0, 0);
        int32_t height = board_window_height();
        for (int frame = 0; frame < 2; frame++) {
            for (const StateCase& state : STATE_CASES) {
                state.set(random);
                for (int k = 0; k < 4; k++) {
                    std::vector<GrVertex> polygon = random_polygon(random);
                    grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
                }
            }
            std::vector<uint16_t> pixels(640 * (size_t)height);
            EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, (FxU32)height, 640 * 2, pixels.data()));
            frames.insert(frames.end(), pixels.begin(), pixels.end());
            grBufferSwap(0);
        }
    }
    return frames;
}

TEST_F(QueueTest, WindowReopenedAtTheOtherHeightDrawsAsAtOnce)
{
    std::vector<uint16_t> at_once = draw_at_both_heights(1);
    ASSERT_EQ(at_once.size(), 2u * 640 * (480 + 400 + 480));
    for (int threads : {3, 8, 16}) {
        SetUp();
        std::vector<uint16_t> queued = draw_at_both_heights(threads);
        ASSERT_EQ(queued.size(), at_once.size());
        size_t differ = pixels_differing(queued, at_once);
        EXPECT_EQ(differ, 0u) << "with " << threads << " threads";
    }
}

// Frames as the program draws them: a palette downloaded before each polygon, mostly the
// one in force again (the board then keeps its record) and now and then another, and a
// swap after each frame (which wakes the workers for the next). Every frame read back.
std::vector<uint16_t> draw_frames_with_palettes(int threads, bool switch_palettes)
{
    board_set_threads(threads);
    std::mt19937 random(4242);
    STATE_CASES[0].set(random);
    GuTexPalette palettes[2];
    for (GuTexPalette& palette : palettes)
        for (uint32_t& entry : palette.data)
            entry = random() & 0xFFFFFF;
    std::vector<uint16_t> frames;
    for (int frame = 0; frame < 4; frame++) {
        for (int k = 0; k < 24; k++) {
            grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palettes[switch_palettes && k % 5 == 4]);
            std::vector<GrVertex> polygon = random_polygon(random);
            grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
        }
        std::vector<uint16_t> pixels(640 * 480);
        EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, pixels.data()));
        frames.insert(frames.end(), pixels.begin(), pixels.end());
        grBufferSwap(0);
    }
    return frames;
}

TEST_F(QueueTest, FramesWithPalettesDownloadedAgainEqualDrawingAtOnce)
{
    std::vector<uint16_t> at_once = draw_frames_with_palettes(1, true);
    SetUp();
    std::vector<uint16_t> one_palette = draw_frames_with_palettes(1, false);
    size_t switched = pixels_differing(one_palette, at_once);
    EXPECT_GT(switched, 1000u);  // the other palette does show
    for (int threads : {3, 8, 16}) {
        SetUp();
        std::vector<uint16_t> queued = draw_frames_with_palettes(threads, true);
        ASSERT_EQ(queued.size(), at_once.size());
        size_t differ = pixels_differing(queued, at_once);
        EXPECT_EQ(differ, 0u) << "with " << threads << " threads";
    }
}

// Frames as a still camera draws them: the same palettes and states in the same order
// every frame (no texture download between them), so that each record falls in the slot
// that held it the frame before and is kept there; in frame 3 (changed) one palette
// differs in its upper half only, and one fog colour. A record kept from the frame
// before must then be made anew. Every frame read back.
std::vector<uint16_t> draw_frames_much_alike(int threads, bool changed)
{
    board_set_threads(threads);
    std::mt19937 random(5), shapes(31);
    STATE_CASES[0].set(random);
    GrFog_t thick[GR_FOG_TABLE_SIZE];  // fog at every depth, so that its colour shows
    std::fill(thick, thick + GR_FOG_TABLE_SIZE, (GrFog_t)160);
    grFogTable(thick);
    GuTexPalette palettes[8];
    for (GuTexPalette& palette : palettes)
        for (uint32_t& entry : palette.data)
            entry = random() & 0xFFFFFF;
    std::vector<uint16_t> frames;
    for (int frame = 0; frame < 6; frame++) {
        for (int k = 0; k < 8; k++) {
            GuTexPalette palette = palettes[k];
            if (changed && frame == 3 && k == 5)
                for (int i = 128; i < 256; i++)
                    palette.data[i] ^= 0x804020;
            grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
            grFogColorValue(changed && frame == 3 && k == 6 ? 0xFF2040C0 : 0xFF000000 | (uint32_t)k << 4);
            for (int n = 0; n < 3; n++) {
                std::vector<GrVertex> polygon = random_polygon(shapes);
                grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
            }
        }
        std::vector<uint16_t> pixels(640 * 480);
        EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, pixels.data()));
        frames.insert(frames.end(), pixels.begin(), pixels.end());
        grBufferSwap(0);
        shapes.seed(31);
    }
    return frames;
}

TEST_F(QueueTest, FramesMuchLikeTheLastEqualDrawingAtOnce)
{
    std::vector<uint16_t> at_once = draw_frames_much_alike(1, true);
    SetUp();
    std::vector<uint16_t> unchanged = draw_frames_much_alike(1, false);
    ASSERT_EQ(unchanged.size(), at_once.size());
    const size_t FRAME = 640 * 480;
    for (size_t frame = 0; frame < 6; frame++) {  // the change shows in frame 3 alone
        std::vector<uint16_t> a(at_once.begin() + frame * FRAME, at_once.begin() + (frame + 1) * FRAME);
        std::vector<uint16_t> b(unchanged.begin() + frame * FRAME, unchanged.begin() + (frame + 1) * FRAME);
        if (frame == 3)
            EXPECT_GT(pixels_differing(a, b), 1000u);
        else
            EXPECT_EQ(pixels_differing(a, b), 0u) << "frame " << frame;
    }
    for (int threads : {3, 8, 16}) {
        SetUp();
        std::vector<uint16_t> queued = draw_frames_much_alike(threads, true);
        ASSERT_EQ(queued.size(), at_once.size());
        size_t differ = pixels_differing(queued, at_once);
        EXPECT_EQ(differ, 0u) << "with " << threads << " threads";
    }
}

// A state change before each of many triangles that draw nothing (no area): their records
// are made before their set-up finds that, so they fill the record stores with nothing
// queued; the stores must be emptied then too, and the picture drawn after stay right.
std::vector<uint16_t> draw_after_empty_triangles(int threads)
{
    board_set_threads(threads);
    std::mt19937 random(515);
    STATE_CASES[0].set(random);
    GuTexPalette palettes[2];
    for (GuTexPalette& palette : palettes)
        for (uint32_t& entry : palette.data)
            entry = random() & 0xFFFFFF;
    for (int k = 0; k < 5000; k++) {
        grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palettes[k % 2]);
        GrVertex line[3] = {vertex(10, 10), vertex(200, 100), vertex(390, 190)};
        grDrawPolygonVertexList(3, line);
    }
    for (int k = 0; k < 24; k++) {
        grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palettes[k % 2]);
        std::vector<GrVertex> polygon = random_polygon(random);
        grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
    }
    std::vector<uint16_t> pixels(640 * 480);
    EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, pixels.data()));
    return pixels;
}

TEST_F(QueueTest, StateChangesOfTrianglesThatDrawNothingNeverOverrunTheRecords)
{
    std::vector<uint16_t> at_once = draw_after_empty_triangles(1);
    for (int threads : {2, 8}) {
        SetUp();
        std::vector<uint16_t> queued = draw_after_empty_triangles(threads);
        size_t differ = pixels_differing(queued, at_once);
        EXPECT_EQ(differ, 0u) << "with " << threads << " threads";
    }
}

// Frames of tall polygons, each over every row, added and multiplied over a picture in
// turn (so that a row drawn twice, missed or drawn out of order shows), many to a frame
// (the workers get them in several hand-overs) and read back after each: every triangle
// is set up once and drawn by the owners of all the strips it crosses, each over the
// neighbouring strips it holds in one go. With the processors busy, an owner held up
// finds later strips of its own already drawn further by helpers and must stop short of
// them. Thread counts that do not share the strips out evenly, and one that leaves some
// threads without strips.
std::vector<uint16_t> draw_tall_polygons(int threads)
{
    board_set_threads(threads);
    std::mt19937 random(2718);
    STATE_CASES[0].set(random);
    for (int k = 0; k < 30; k++) {  // a picture to blend over
        std::vector<GrVertex> polygon = random_polygon(random);
        grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
    }
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<uint16_t> frames;
    for (int frame = 0; frame < 3; frame++) {
        for (int pass = 0; pass < 2; pass++) {
            STATE_CASES[pass == 0 ? 1 : 2].set(random);  // translucent_pass (adds), then light_map_pass (multiplies)
            for (int k = 0; k < 45; k++) {
                float x0 = -20.0f + 620.0f * unit(random), x1 = x0 + 8.0f + 150.0f * unit(random);
                float top = -9.5f + 6.0f * unit(random), bottom = 484.5f + 6.0f * unit(random);
                float s0 = 256.0f * unit(random), t0 = 256.0f * unit(random);
                GrVertex quad[4] = {vertex(x0, top, 1.0f, s0, t0), vertex(x1, top + 3.0f, 0.6f, s0 + 90.0f, t0),
                                    vertex(x1 - 5.0f, bottom, 0.3f, s0 + 90.0f, t0 + 300.0f),
                                    vertex(x0 + 2.0f, bottom - 1.0f, 0.5f, s0, t0 + 300.0f)};
                grDrawPolygonVertexList(4, quad);
            }
        }
        std::vector<uint16_t> pixels(640 * 480);
        EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, pixels.data()));
        frames.insert(frames.end(), pixels.begin(), pixels.end());
    }
    return frames;
}

TEST_F(QueueTest, TallPolygonsOverEveryStripEqualDrawingAtOnce)
{
    std::vector<uint16_t> at_once = draw_tall_polygons(1);
    std::vector<uint16_t> background(at_once.size());
    {
        SetUp();
        board_set_threads(1);
        std::mt19937 random(2718);
        STATE_CASES[0].set(random);
        for (int k = 0; k < 30; k++) {
            std::vector<GrVertex> polygon = random_polygon(random);
            grDrawPolygonVertexList((int32_t)polygon.size(), polygon.data());
        }
        std::vector<uint16_t> pixels(640 * 480);
        ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, pixels.data()));
        std::vector<uint16_t> first(at_once.begin(), at_once.begin() + 640 * 480);
        EXPECT_GT(pixels_differing(first, pixels), 640u * 480u / 2);  // the tall polygons cover most of it
    }
    auto compare = [&](int threads, const char* when) {
        SetUp();
        std::vector<uint16_t> queued = draw_tall_polygons(threads);
        ASSERT_EQ(queued.size(), at_once.size());
        EXPECT_EQ(pixels_differing(queued, at_once), 0u) << "with " << threads << " threads, " << when;
    };
    for (int threads : {2, 3, 5, 7, 16})
        compare(threads, "processors free");
    BusyProcessors busy;
    for (int threads : {3, 7, 16})
        compare(threads, "processors busy");
}

// With every processor taken by other busy threads, workers are held up at random points:
// their strips are then drawn by whichever thread gets there first (another worker, or
// the calling thread while it waits), and the frame must not change.
TEST_F(QueueTest, QueuedPolygonsEqualDrawingAtOnceWithEveryProcessorBusy)
{
    std::vector<uint16_t> at_once = draw_every_state(1);
    BusyProcessors busy;
    for (int threads : {4, 16}) {
        for (int run = 0; run < 3; run++) {
            SetUp();
            std::vector<uint16_t> queued = draw_every_state(threads);
            size_t differ = pixels_differing(queued, at_once);
            EXPECT_EQ(differ, 0u) << "with " << threads << " threads, run " << run;
        }
    }
}

}  // namespace

// ---- the demo level's frames ----

namespace {

TEST(DemoFrameTest, BoardFramesMatchTheReferencePolygonByPolygon)
{
    clear_faults();
    if (!demo_scene_open(QUARNEL_DATA_DIR))
        GTEST_SKIP() << "the demo level is not built";
    board_power_on();
    glide_initialised = false;
    glide_window_open = false;
    demo_use_board();
    ASSERT_TRUE(board_window_is_open());
    std::vector<DemoPose> poses = demo_poses(QUARNEL_LEVEL_SOURCE, 40);
    ASSERT_GE(poses.size(), 4u);
    start_comparing();
    uint64_t written_before = board_pixels_written();
    for (size_t p = 0; p < poses.size(); p++) {
        demo_draw(poses[p], 1234 + 100 * (int32_t)p);
        grBufferSwap(0);
    }
    board_set_draw_observers(nullptr, nullptr);
    EXPECT_EQ(mismatched_pixels, 0) << first_mismatch;
    EXPECT_GT(board_pixels_written() - written_before, poses.size() * 640 * 480);  // both passes drew
    EXPECT_GT(observed_polygons, 30 * (int)poses.size());
}

}  // namespace
