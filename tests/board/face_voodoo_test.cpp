// The board face path: the passes per face kind, the palette from the shade table, the
// light-map texture's size, aspect, conversion and coordinates, the vertex snapping, and
// the texture-memory counters.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "assets/texture.h"
#include "board_fixture.h"
#include "demo_scene.h"
#include "display/display.h"
#include "display/glide_device.h"
#include "raster/glide_cache.h"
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
        build_log2_table();
        ASSERT_TRUE(glide_set_mode(480));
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
    EXPECT_EQ(draws[0].state.blend_src, c.blend_src);
    EXPECT_EQ(draws[0].state.blend_dst, c.blend_dst);
    EXPECT_EQ(draws[0].state.fog_mode, c.fog);
    EXPECT_EQ(draws[0].state.texture_format, GR_TEXFMT_P_8);
    EXPECT_EQ(draws[0].state.texture_large_lod, GR_LOD_128);
    EXPECT_EQ(draws[0].state.texture_small_lod, GR_LOD_1);
    EXPECT_EQ(draws[0].state.clamp_s, GR_TEXTURECLAMP_WRAP);
    EXPECT_EQ(draws[0].state.tc_function, GR_COMBINE_FUNCTION_LOCAL);
    if (c.draws == 2) {
        EXPECT_EQ(draws[1].state.blend_src, GR_BLEND_DST_COLOR);
        EXPECT_EQ(draws[1].state.blend_dst, GR_BLEND_ZERO);
        EXPECT_EQ(draws[1].state.fog_mode, GR_FOG_DISABLE);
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

TEST_F(FaceVoodooTest, VerticesAreSnappedAndCarryTheTextureTerms)
{
    std::vector<ClipVertex> v = quad(4.0);
    v[0].x = 100.07;
    v[0].y = -0.07;
    v[1].x = 300.99;
    v[1].u_over_z = 5.5;
    std::vector<uint8_t> light = grey_light_map(1, 1);
    render(face(1, 1), 0, v, light.data());
    ASSERT_FALSE(draws.empty());
    const std::vector<GrVertex>& g = draws[0].vertices;
    EXPECT_FLOAT_EQ(g[0].x, 100.0625f);
    EXPECT_FLOAT_EQ(g[0].y, -0.0625f);  // towards zero
    EXPECT_FLOAT_EQ(g[1].x, 300.9375f);
    EXPECT_FLOAT_EQ(g[0].oow, 0.25f);
    EXPECT_FLOAT_EQ(g[0].ooz, 0.25f * 65535.0f);
    EXPECT_FLOAT_EQ(g[1].tmuvtx[0].sow, 11.0f);
    EXPECT_FLOAT_EQ(g[2].tmuvtx[0].tow, 2.0f * 64.0f / 4.0f);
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
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(g[k].tmuvtx[0].sow / g[k].oow / texel, surface_u[k] / 16 + 0.5, 1e-4) << k;
        EXPECT_NEAR(g[k].tmuvtx[0].tow / g[k].oow / texel, surface_v[k] / 16 + 0.5, 1e-4) << k;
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
    ASSERT_TRUE(glide_set_mode(400));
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
