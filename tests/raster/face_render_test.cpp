/*
 * Draws single rectangles with render_face into a 640 by 480 frame in memory and checks the
 * pixels, the hit and miss counters and the surfaces left in the lump cache. A texture file of
 * three records is written and loaded once per suite, while the frame, camera, face and cache are
 * new for each test. Expected pixels are computed with shade_entry from the same records that went
 * into the file, so no reference pictures are stored. Fatal errors run in a child process that
 * first moves to the temporary directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "assets/texture.h"
#include "display/display.h"
#include "geom/camera.h"
#include "raster/lump_cache.h"
#include "raster/raster.h"
#include "raster_fixture.h"

namespace {

constexpr uint16_t BACKGROUND = 0xFFFF;
// 3 * 1024 * 1024 bytes, room for 75 of the 41472-byte surfaces of an 8 by 8 cell face, so nothing
// is evicted in these tests.
constexpr int32_t LUMP_CACHE_BYTES = 3145728;
// Forms the low bits of a surface's cache key; the mip level is added from bit 28 up and bit 27
// marks a dim surface.
constexpr int32_t FACE_INDEX = 42;

// The texture file of these tests: three records under their names.
const char* const TEXTURE_NAMES[] = {"BRICK", "BRICKWALL", "STONE"};
// Filled by texture_file_bytes() and kept, so that texel() can look up expected values in the same
// data.
std::vector<uint8_t> texture_records[3];

// Lays out a 4-byte count, low byte first, then three 32-byte name fields, then the records back
// to back from byte 4 + 96 = 100.
std::vector<uint8_t> texture_file_bytes()
{
    std::vector<uint8_t> file(4 + 32 * 3);
    file[0] = 3;
    for (int i = 0; i < 3; i++) {
        std::strcpy(reinterpret_cast<char*>(file.data() + 4 + 32 * i), TEXTURE_NAMES[i]);
        texture_records[i] = make_texture_record(11 + i);
        file.insert(file.end(), texture_records[i].begin(), texture_records[i].end());
    }
    return file;
}

class RenderFace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = temp_dir();
        const std::string path = write_temp_file(dir, "test16.mip", texture_file_bytes());
        ASSERT_EQ(init_textures(path.c_str(), 4 * TEXTURE_RECORD_SIZE, TEXTURE_RECORD_SIZE, 0, nullptr), 1);
    }
    static void TearDownTestSuite()
    {
        texture_uninit();
        unlink((dir + "/test16.mip").c_str());
        // rmdir removes only an empty directory, so the texture file goes first, and the tests
        // that leave an error.txt there delete it themselves.
        rmdir(dir.c_str());
    }

    void SetUp() override
    {
        camera_set_screen(&camera, 640, 480);
        frame.assign(640 * 480, BACKGROUND);
        // Taken after assign(), which may move the buffer.
        camera.frame_buffer = frame.data();
        // The pitch is in bytes: 640 pixels of 2 bytes make 1280.
        camera.frame_pitch = 640 * 2;
        camera.bits_per_pixel = 16;
        camera.rasteriser = RASTERISER_SOFTWARE;
        camera.lump_cache = cache_init(LUMP_CACHE_BYTES);
        face.light_map_cells_u = 8;
        face.light_map_cells_v = 8;
        std::strcpy(face.texture_name, "BRICK");
        light_map = uniform_light_map(8, 8, 255, 255, 255);
    }
    // The number of cache records is limited, so each test gives its own back.
    void TearDown() override { cache_uninit(camera.lump_cache); }

    // A screen rectangle at one depth (the first corner optionally nearer), clockwise,
    // its texture running from (0.5, 0.5) to (u1, v1) texels of level 0: half a texel in,
    // so that rounding never crosses a texel edge at the points checked.
    std::vector<ClipVertex> quad(double x0, double y0, double x1, double y1, double depth, double u1, double v1,
                                 double first_depth = 0)
    {
        const double corners[4][4] = {{x0, y0, 0.5, 0.5}, {x1, y0, u1, 0.5}, {x1, y1, u1, v1}, {x0, y1, 0.5, v1}};
        std::vector<ClipVertex> out;
        for (int i = 0; i < 4; i++) {
            const double z = (i == 0 && first_depth > 0) ? first_depth : depth;
            const double* c = corners[i];
            // After the position, depth and texel coordinates come 1/z, u/z and v/z, the values
            // that change linearly across the screen under perspective. At z = 50, u = 127.5 gives
            // 0.02 and 2.55.
            out.push_back({c[0], c[1], z, c[2], c[3], 1.0 / z, c[2] / z, c[3] / z});
        }
        return out;
    }

    void render(const std::vector<ClipVertex>& vertices)
    {
        render_face(&face, FACE_INDEX, static_cast<int32_t>(vertices.size()), vertices.data(), &camera,
                    light_map.data());
    }

    // The lump holding `key`, or null; looked up without touching the access numbers.
    const Lump* lump_with_key(int32_t key) const
    {
        for (const Lump* l = lump_caches[camera.lump_cache].first; l; l = l->next) {
            if (!l->free && l->key == key)
                return l;
        }
        return nullptr;
    }

    int filled_lumps() const
    {
        int count = 0;
        for (const Lump* l = lump_caches[camera.lump_cache].first; l; l = l->next)
            count += !l->free;
        return count;
    }

    // The offset counts from the start of the cache's memory. The pointer is good only until the
    // surface is evicted or moved, so fetch it again after another render.
    const uint16_t* surface_of(int32_t key) const
    {
        const Lump* l = lump_with_key(key);
        return l ? reinterpret_cast<const uint16_t*>(lump_caches[camera.lump_cache].memory + l->offset) : nullptr;
    }

    uint16_t pixel(int x, int y) const { return frame[y * 640 + x]; }

    // Texel (u, v) of a mip level of a test texture.
    static int texel(int record, int level, int u, int v)
    {
        // A level is 128 >> level texels wide: on level 3, 16 wide, texel (5, 2) is at 2 * 16 + 5
        // = 37.
        return record_level(texture_records[record], level)[v * (128 >> level) + u];
    }

    static std::string dir;
    Camera camera{};
    Face face{};
    std::vector<uint16_t> frame;
    std::vector<uint8_t> light_map;
};

std::string RenderFace::dir;

TEST_F(RenderFace, NoRasteriserDrawsNothingAndCountsNothing)
{
    camera.rasteriser = RASTERISER_NONE;
    render(quad(100, 100, 228, 228, 50, 128, 128));
    EXPECT_EQ(std::count(frame.begin(), frame.end(), BACKGROUND), 640 * 480);
    EXPECT_EQ(camera.software_hits + camera.software_misses + camera.voodoo_hits + camera.voodoo_misses, 0);
    EXPECT_EQ(filled_lumps(), 0);
}

TEST_F(RenderFace, AnUnknownRasteriserIsFatal)
{
    camera.rasteriser = 3;
    const auto vertices = quad(100, 100, 228, 228, 50, 128, 128);
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) == 0)
                render(vertices);
        },
        ::testing::ExitedWithCode(1), "Fatal error: Invalid rasteriser");
    // The child changed only its own working directory, so the parent reads the file by its full
    // path.
    EXPECT_EQ(read_file(dir + "/error.txt"), "Error in function render_face:\nInvalid rasteriser");
    unlink((dir + "/error.txt").c_str());
}

TEST_F(RenderFace, LitFaceIsDrawnFromItsLitSurface)
{
    // Constant depth, v = line - 99.5: each line's first pixel is texel (0, line - 100).
    render(quad(100, 100, 227, 228, 50, 127.5, 128.5));
    EXPECT_EQ(camera.software_misses, 1);
    for (int y = 100; y < 228; y++)
        ASSERT_EQ(pixel(100, y), shade_entry(31, texel(0, 0, 0, y - 100))) << y;
    // The column x1 = 227 belongs to the face but the line y1 = 228 does not, which is why the
    // quad is given as 227 wide and 228 high at its far corner.
    EXPECT_EQ(pixel(99, 150), BACKGROUND);
    EXPECT_EQ(pixel(150, 228), BACKGROUND);
    EXPECT_NE(pixel(227, 227), BACKGROUND);
}

struct MipCase {
    double depth;
    int32_t level;
};

// The suite setup of RenderFace runs again for this suite, with a new directory in the shared
// `dir` and the textures loaded anew.
class MipLevels : public RenderFace, public ::testing::WithParamInterface<MipCase> {};

TEST_P(MipLevels, FollowTheDepthOfTheNearestCorner)
{
    const MipCase p = GetParam();
    // The other corners lie three times farther: only the nearest one counts.
    render(quad(100, 100, 200, 200, 3 * p.depth, 128, 128, p.depth));
    // Level 1 gives 42 + 0x10000000; the highest level, 4, still leaves the sign bit clear.
    const int32_t key = FACE_INDEX | p.level << 28;
    const Lump* lump = lump_with_key(key);
    ASSERT_NE(lump, nullptr);
    EXPECT_EQ(filled_lumps(), 1);
    EXPECT_EQ(lump->size, 9 * 9 * 512);  // the level-0 size at every level
    // Built from that level's texels: the surface's first texel is the level's (0, 0).
    EXPECT_EQ(surface_of(key)[0], shade_entry(31, texel(0, p.level, 0, 0)));
}

// In all these cases the level is the depth divided by 200, rounded down and held at 4: 399 gives
// 1, 400 gives 2, and 5000 would give 25 but stays at 4.
INSTANTIATE_TEST_SUITE_P(Depths, MipLevels,
                         ::testing::Values(MipCase{50, 0}, MipCase{199, 0}, MipCase{200, 1}, MipCase{399, 1},
                                           MipCase{400, 2}, MipCase{600, 3}, MipCase{799, 3}, MipCase{800, 4},
                                           MipCase{5000, 4}, MipCase{1e6, 4}));

TEST_F(RenderFace, Level1SurfaceOfThreeByTwoCellsIs24TexelsWide)
{
    face.light_map_cells_u = 3;
    face.light_map_cells_v = 2;
    // Replaced along with the cell counts, since the map must match them.
    light_map = uniform_light_map(3, 2, 255, 255, 255);
    // Depth 300: level 1, whose v runs half as fast; line y starts on level-1 row (y - 100) / 2.
    render(quad(100, 100, 147, 132, 300, 47.5, 32.5));
    const int32_t key = FACE_INDEX | 1 << 28;
    ASSERT_NE(lump_with_key(key), nullptr);
    // One cell more in each direction at 512 bytes a cell, (3 + 1) * (2 + 1) * 512 = 6144,
    // although level 1 needs fewer texels.
    EXPECT_EQ(lump_with_key(key)->size, 4 * 3 * 512);
    for (int y = 100; y < 132; y++)
        ASSERT_EQ(pixel(100, y), shade_entry(31, texel(0, 1, 0, (y - 100) / 2))) << y;
}

TEST_F(RenderFace, SkyFaceUsesLevelZeroFullBrightWithoutItsLightMap)
{
    face.flags = FACE_SKY;
    // A black light map at a depth that gives other faces level 4: using either one would change
    // the pixels or the key.
    light_map = uniform_light_map(8, 8, 0, 0, 0);
    render(quad(100, 100, 227, 228, 5000, 127.5, 128.5));
    const uint16_t* surface = surface_of(FACE_INDEX);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface[5], shade_entry(31, texel(0, 0, 5, 0)));
    for (int y = 100; y < 228; y += 9)
        ASSERT_EQ(pixel(100, y), shade_entry(31, texel(0, 0, 0, y - 100))) << y;
}

TEST_F(RenderFace, TranslucentFaceIsBuiltAtHalfBrightnessAndBlended)
{
    face.flags = FACE_TRANSLUCENT;
    // Over black the blend adds nothing, so the surface's own half-bright texels can be read from
    // the frame.
    std::fill(frame.begin(), frame.end(), 0);
    render(quad(100, 100, 227, 228, 50, 127.5, 128.5));
    for (int y = 100; y < 228; y += 7)
        ASSERT_EQ(pixel(100, y), shade_entry(15, texel(0, 0, 0, y - 100))) << y;  // over black: the texel

    std::fill(frame.begin(), frame.end(), 0xFFFF);
    render(quad(100, 100, 227, 228, 50, 127.5, 128.5));
    const uint16_t t = shade_entry(15, texel(0, 0, 0, 0));
    // 0x7BEF is white with each 5-6-5 channel halved; the blend adds the texel to half of what was
    // there.
    EXPECT_EQ(pixel(100, 100), static_cast<uint16_t>(0x7BEF + t));
}

TEST_F(RenderFace, DimmableFaceKeepsADimAndALitSurface)
{
    face.flags = FACE_DIMMABLE;
    camera.cell_flags = CELL_DIM;
    render(quad(100, 100, 227, 228, 50, 127.5, 128.5));
    const uint16_t dim = static_cast<uint16_t>(shade_entry(7, texel(0, 0, 0, 0)) + 2);
    EXPECT_EQ(pixel(100, 100), dim);
    ASSERT_NE(lump_with_key(FACE_INDEX | 1 << 27), nullptr);

    camera.cell_flags = 0;
    // The key now lacks bit 27, so this is a second miss, and the dim surface stays cached beside
    // the lit one.
    render(quad(100, 100, 227, 228, 50, 127.5, 128.5));
    EXPECT_EQ(pixel(100, 100), shade_entry(31, texel(0, 0, 0, 0)));
    EXPECT_NE(lump_with_key(FACE_INDEX), nullptr);
    EXPECT_NE(lump_with_key(FACE_INDEX | 1 << 27), nullptr);
    EXPECT_EQ(camera.software_misses, 2);

    // A face that is not dimmable is lit in a dim cell too.
    face.flags = 0;
    camera.cell_flags = CELL_DIM;
    render(quad(100, 100, 227, 228, 50, 127.5, 128.5));
    // A hit proves that the key had no dim bit: the lit surface under plain FACE_INDEX was found
    // again.
    EXPECT_EQ(camera.software_hits, 1);
}

TEST_F(RenderFace, AFaceSeenTwiceCountsOneMissThenOneHit)
{
    render(quad(100, 100, 227, 228, 50, 127.5, 128.5));
    // Moved 200 pixels to the right at the same depth; the screen position is not part of the key,
    // so the surface is reused.
    render(quad(300, 100, 427, 228, 50, 127.5, 128.5));
    EXPECT_EQ(camera.software_misses, 1);
    EXPECT_EQ(camera.software_hits, 1);
    EXPECT_EQ(pixel(300, 150), pixel(100, 150));
    render(quad(300, 100, 427, 228, 900, 127.5, 128.5));  // farther: another level, another surface
    EXPECT_EQ(camera.software_misses, 2);
    EXPECT_EQ(filled_lumps(), 2);
}

TEST_F(RenderFace, ANineCharacterNameIsLookedUpWithinItsField)
{
    // strcpy would also write a terminator, beyond the field.
    std::memcpy(face.texture_name, "BRICKWALL", 9);  // fills the field: no terminator
    // A lookup that read on past nine characters would meet this X and not match BRICKWALL; one
    // that stopped early could take record 0, BRICK.
    face.corner_count = 'X';                         // the byte after the field
    render(quad(100, 100, 227, 228, 50, 127.5, 128.5));
    EXPECT_EQ(pixel(100, 100), shade_entry(31, texel(1, 0, 0, 0)));
}

TEST_F(RenderFace, ASurfaceTooLargeForTheCacheIsFatal)
{
    // (32767 + 1)^2 * 512 bytes does not fit an int: it is asked for as the largest int.
    face.light_map_cells_u = 32767;
    face.light_map_cells_v = 32767;
    const auto vertices = quad(100, 100, 227, 228, 50, 127.5, 128.5);
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) == 0)
                render(vertices);
        },
        ::testing::ExitedWithCode(1), "Fatal error: Asked to cache 2147483647 byte item in 3145728 byte cache");
    unlink((dir + "/error.txt").c_str());
}

TEST_F(RenderFace, AFaceWithoutLightMapCellsDrawsNothing)
{
    // Zero in one direction is enough, though the other still has 8 cells.
    face.light_map_cells_u = 0;
    render(quad(100, 100, 227, 228, 50, 127.5, 128.5));
    EXPECT_EQ(std::count(frame.begin(), frame.end(), BACKGROUND), 640 * 480);
    EXPECT_EQ(camera.software_misses + camera.software_hits, 0);
}

}  // namespace
