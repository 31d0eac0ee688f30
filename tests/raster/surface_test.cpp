/*
 * Compares the blocks of 16-bit texels made by the surface builders with values worked out here in
 * plain loops. The lit builders are held against reference_lit on random light maps, and against
 * known shade rows where the light is uniform or a simple ramp. The unlit builders (dim,
 * translucent and sky) get no light map and are held against a single shade row. Each test makes a
 * texture record, takes a level's texels from it with record_level and hands the builder both.
 * Filler texels after some surfaces show whether a builder wrote too far.
 */
#include "raster/surface.h"

#include <gtest/gtest.h>

#include <vector>

#include "raster_fixture.h"

namespace {

// The lit surface written plainly: every texel from its cell's four corner samples, the
// edges and rows stepped as the builders step them, the texture wrapped per texel.
std::vector<uint16_t> reference_lit(const std::vector<uint8_t>& record, const std::vector<uint8_t>& light_map,
                                    int a, int b, int c, int d, int level)
{
    // Cell and texture both halve with each level, so a cell is always 1 << shift texels wide. At
    // level 4 it is a single texel, the shift is 0 and only the top left corner sample counts.
    const int cell = 16 >> level, side = 128 >> level, shift = 4 - level;
    const int width = a * cell, height = b * cell;
    const uint8_t* texels = record_level(record, level);
    std::vector<uint16_t> out(width * height);
    // The map holds (a + 1) * (b + 1) samples of four bytes, with the channels in bytes 1 to 3.
    // Shifting by 13 keeps both divisions by the cell size below exact: corner differences are
    // multiples of 8192, edge steps of at least 512 and row steps of at least 32.
    auto corner = [&](int i, int j, int channel) { return light_map[4 * (j * (a + 1) + i) + 1 + channel] << 13; };
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const int n = x / cell, k = y / cell, i = x % cell, j = y % cell;
            int row[3];
            for (int ch = 0; ch < 3; ch++) {
                int left = corner(n, k, ch) + j * ((corner(n, k + 1, ch) - corner(n, k, ch)) >> shift);
                int right = corner(n + 1, k, ch) + j * ((corner(n + 1, k + 1, ch) - corner(n + 1, k, ch)) >> shift);
                // Dropping 16 bits after the shift by 13 divides the light level by 8, so 255
                // gives shade row 31, the highest.
                row[ch] = (left + i * ((right - left) >> shift)) >> 16;
            }
            // side is a power of two, so the mask also wraps negative origins: c = -7 at level 2
            // becomes -2, and -2 & 31 is column 30.
            const int u = ((c >> level) + x) & (side - 1);
            const int v = ((d >> level) + y) & (side - 1);
            const int t = texels[v * side + u];
            // Each channel looks up the texel in its own shade row and keeps only its own bits:
            // five red, six green, five blue.
            out[y * width + x] = static_cast<uint16_t>((record_shade(record, row[0], t) & 0xF800) |
                                                       (record_shade(record, row[1], t) & 0x07E0) |
                                                       (record_shade(record, row[2], t) & 0x001F));
        }
    }
    return out;
}

Face face_with(int a, int b, int c, int d)
{
    Face face{};
    face.light_map_cells_u = static_cast<int16_t>(a);
    face.light_map_cells_v = static_cast<int16_t>(b);
    face.texture_u_origin = static_cast<int16_t>(c);
    face.texture_v_origin = static_cast<int16_t>(d);
    return face;
}

// Builds with the builder render_face would pick for a lit face at the level.
void build_lit(int level, const std::vector<uint8_t>& record, uint16_t* surface, const std::vector<uint8_t>& light_map,
               int a, int b, int c, int d)
{
    const uint8_t* texels = record_level(record, level);
    Face face = face_with(a, b, c, d);
    // The builders for levels 0 to 2 take the cell counts and origin as plain arguments; the
    // generic one gets them through the face and needs the level as well.
    switch (level) {
    case 0: build_lit_surface_0(texels, surface, light_map.data(), record.data(), a, b, c, d); break;
    case 1: build_lit_surface_1(texels, surface, light_map.data(), record.data(), a, b, c, d); break;
    case 2: build_lit_surface_2(texels, surface, light_map.data(), record.data(), a, b, c, d); break;
    default: build_lit_surface(texels, surface, light_map.data(), &face, record.data(), level); break;
    }
}

// A surface of a by b light-map cells whose texture origin c, d is given in level 0 texels.
struct LitCase {
    int level, a, b, c, d;
};

class LitBuilders : public ::testing::TestWithParam<LitCase> {};

TEST_P(LitBuilders, MatchThePlainReferenceWithARandomLightMap)
{
    const LitCase p = GetParam();
    const auto record = make_texture_record(3);
    const auto light_map = random_light_map(p.a, p.b, 77);
    const int cell = 16 >> p.level;
    std::vector<uint16_t> surface(p.a * cell * p.b * cell);
    build_lit(p.level, record, surface.data(), light_map, p.a, p.b, p.c, p.d);
    EXPECT_EQ(surface, reference_lit(record, light_map, p.a, p.b, p.c, p.d, p.level));

    // The generic builder gives the same surface at every level.
    std::vector<uint16_t> generic(surface.size());
    Face face = face_with(p.a, p.b, p.c, p.d);
    // At levels 3 and 4 build_lit has already called the generic builder, so there reference_lit
    // is the independent check; at levels 0 to 2 this sets the generic builder against the
    // specialised one.
    build_lit_surface(record_level(record, p.level), generic.data(), light_map.data(), &face, record.data(), p.level);
    EXPECT_EQ(generic, surface);
}

// Several surfaces outgrow the texture: 9 cells at level 0 make 144 texels against 128. Others
// start at a negative origin, such as -200, which wraps to row 56. The last starts at 127 >> 4 =
// 7, the final column and row of an 8-texel level, so it wraps after one texel.
INSTANTIATE_TEST_SUITE_P(Levels, LitBuilders,
                         ::testing::Values(LitCase{0, 3, 2, 0, 0}, LitCase{0, 9, 3, 120, 37},
                                           LitCase{0, 2, 2, -24, -200}, LitCase{1, 3, 2, 0, 0},
                                           LitCase{1, 10, 2, 114, 90}, LitCase{2, 12, 3, 116, 5},
                                           LitCase{2, 2, 5, -7, 3}, LitCase{3, 4, 4, 40, 88},
                                           LitCase{4, 5, 3, 127, 127}));

// A light colour and the shade row expected for each channel, which is the channel's level divided
// by 8.
struct UniformCase {
    uint8_t red, green, blue;
    int red_row, green_row, blue_row;
};

class UniformLight : public ::testing::TestWithParam<UniformCase> {};

// Equal corners leave nothing to interpolate, so the whole surface uses the same three rows. The
// expected colours come from shade_entry, which is not given the record that the builder reads.
TEST_P(UniformLight, TakesEachChannelFromItsOwnShadeRow)
{
    const UniformCase p = GetParam();
    const auto record = make_texture_record(5);
    const int a = 3, b = 2;
    const auto light_map = uniform_light_map(a, b, p.red, p.green, p.blue);
    for (int level = 0; level <= 4; level++) {
        const int cell = 16 >> level, side = 128 >> level;
        std::vector<uint16_t> surface(a * cell * b * cell);
        build_lit(level, record, surface.data(), light_map, a, b, 0, 0);
        const uint8_t* texels = record_level(record, level);
        for (int y = 0; y < b * cell; y++) {
            for (int x = 0; x < a * cell; x++) {
                const int t = texels[(y % side) * side + x % side];
                const uint16_t expected = static_cast<uint16_t>((shade_entry(p.red_row, t) & 0xF800) |
                                                                (shade_entry(p.green_row, t) & 0x07E0) |
                                                                (shade_entry(p.blue_row, t) & 0x001F));
                ASSERT_EQ(surface[y * a * cell + x], expected) << "level " << level << " at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, UniformLight,
                         ::testing::Values(UniformCase{255, 255, 255, 31, 31, 31},  // the texture at full brightness
                                           UniformCase{0, 0, 0, 0, 0, 0},
                                           UniformCase{255, 0, 0, 31, 0, 0},        // red light keeps only red
                                           UniformCase{8, 100, 247, 1, 12, 30}));   // the top five bits of each level

// Eight texels remain from column 120 to the edge, so x = 7 reads column 127. x = 8 must go back
// to column 0 of the same row; index 128 would be the start of the next row.
TEST(LitSurface, RunStartingAtColumn120WrapsToColumn0)
{
    const auto record = make_texture_record(9);
    const auto light_map = uniform_light_map(1, 1, 255, 255, 255);
    std::vector<uint16_t> surface(16 * 16);
    build_lit_surface_0(record_level(record, 0), surface.data(), light_map.data(), record.data(), 1, 1, 120, 0);
    const uint8_t* texels = record_level(record, 0);
    for (int x = 0; x < 16; x++) {
        const int column = x < 8 ? 120 + x : x - 8;
        EXPECT_EQ(surface[x], shade_entry(31, texels[column])) << x;
    }
}

TEST(LitSurface, LightIsBilinearAcrossACell)
{
    // Red rises from 0 at the left corners to 255 at the right ones: pixel i of a row
    // takes level i * (255 << 13 >> 4), shade row i * 255 / 128.
    const auto record = make_texture_record(2);
    std::vector<uint8_t> light_map = uniform_light_map(1, 1, 0, 0, 0);
    // One cell has four samples in row order, so samples 1 and 3 are the top right and bottom
    // right corners, and byte 1 of each is red.
    light_map[4 * 1 + 1] = 255;
    light_map[4 * 3 + 1] = 255;
    std::vector<uint16_t> surface(16 * 16);
    build_lit_surface_0(record_level(record, 0), surface.data(), light_map.data(), record.data(), 1, 1, 0, 0);
    const uint8_t* texels = record_level(record, 0);
    // The rows are rounded down: pixel 2 gives 3.98 and so row 3, pixel 15 gives 29.88 and so row
    // 29.
    const int rows[16] = {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29};
    // The light does not change from top to bottom, so the first and last rows must show the same
    // ramp.
    for (int y : {0, 15}) {
        for (int x = 0; x < 16; x++) {
            const int t = texels[y * 128 + x];
            const uint16_t expected =
                static_cast<uint16_t>((shade_entry(rows[x], t) & 0xF800) | (shade_entry(0, t) & 0x07FF));
            EXPECT_EQ(surface[y * 16 + x], expected) << x << "," << y;
        }
    }
}

TEST(LitSurface, Level1SurfaceOfThreeByTwoCellsIs24By16)
{
    const auto record = make_texture_record(4);
    const auto light_map = random_light_map(3, 2, 8);
    // Built over two different fillers: the written texels agree, the rest keep the filler.
    std::vector<uint16_t> first(24 * 16 + 64, 0x1111), second(24 * 16 + 64, 0x2222);
    // A texel the builder skipped would still be 0x1111 in one surface and 0x2222 in the other, so
    // comparing the two finds gaps as well as wrong lengths.
    build_lit_surface_1(record_level(record, 1), first.data(), light_map.data(), record.data(), 3, 2, 0, 0);
    build_lit_surface_1(record_level(record, 1), second.data(), light_map.data(), record.data(), 3, 2, 0, 0);
    for (size_t i = 0; i < 24 * 16; i++)
        ASSERT_EQ(first[i], second[i]) << i;
    for (size_t i = 24 * 16; i < first.size(); i++) {
        ASSERT_EQ(first[i], 0x1111) << i;
        ASSERT_EQ(second[i], 0x2222) << i;
    }
}

// name picks the builder and starts the test's name. Each texel is expected to be its entry in
// shade row plus add.
struct FlatCase {
    const char* name;
    int level;
    int row;
    uint16_t add;
};

class UnlitBuilders : public ::testing::TestWithParam<FlatCase> {};

TEST_P(UnlitBuilders, TileTheLevelFromItsCornerInOneShadeRow)
{
    const FlatCase p = GetParam();
    const auto record = make_texture_record(6);
    const int a = 9, b = 2;  // wider than the texture: the tiling shows
    const int cell = 16 >> p.level, side = 128 >> p.level;
    Face face = face_with(a, b, 33, 70);  // the origin is not used
    std::vector<uint16_t> surface(a * cell * b * cell + 16, 0x1234);
    const uint8_t* texels = record_level(record, p.level);
    const std::string name = p.name;
    // Null stands in for the light map, and a name other than the first two means sky, whose
    // builder takes no level.
    if (name == "dim")
        build_dim_surface(texels, surface.data(), nullptr, &face, record.data(), p.level);
    else if (name == "translucent")
        build_translucent_surface(texels, surface.data(), nullptr, &face, record.data(), p.level);
    else
        build_sky_surface(texels, surface.data(), nullptr, &face, record.data());
    for (int y = 0; y < b * cell; y++) {
        for (int x = 0; x < a * cell; x++) {
            // The pattern restarts after side texels, so at level 0 x = 130 reads column 2, with
            // no shift from the face's origin of 33, 70.
            const int t = texels[(y % side) * side + x % side];
            ASSERT_EQ(surface[y * a * cell + x], static_cast<uint16_t>(shade_entry(p.row, t) + p.add)) << x << "," << y;
        }
    }
    EXPECT_EQ(surface[a * cell * b * cell], 0x1234);
}

// The level is appended to the name because GoogleTest needs distinct names: dim0 and dim2 would
// otherwise clash.
INSTANTIATE_TEST_SUITE_P(Rows, UnlitBuilders,
                         ::testing::Values(FlatCase{"dim", 0, 7, 2}, FlatCase{"dim", 2, 7, 2},
                                           FlatCase{"translucent", 0, 15, 0}, FlatCase{"translucent", 3, 15, 0},
                                           FlatCase{"sky", 0, 31, 0}),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.param.level); });

TEST(DimSurface, AddingTwoCarriesFromBlueIntoGreen)
{
    auto record = make_texture_record(1);
    const uint8_t* texels = record_level(record, 0);
    const int t0 = texels[0], t1 = texels[1];
    // Both entries are set in row 7, so with equal texel values the second would overwrite the
    // first.
    ASSERT_NE(t0, t1);
    set_record_shade(record, 7, t0, 0x841E);  // green 32, blue 30
    set_record_shade(record, 7, t1, 0x843F);  // green 33, blue 31
    Face face = face_with(1, 1, 0, 0);
    std::vector<uint16_t> surface(16 * 16);
    // The 2 is added to the whole 16-bit texel, not to blue alone: blue 30 + 2 = 32 does not fit
    // five bits, so blue becomes 0 and green gains 1.
    build_dim_surface(texels, surface.data(), nullptr, &face, record.data(), 0);
    EXPECT_EQ(surface[0], 0x8420);  // green 33, blue 0
    EXPECT_EQ(surface[1], 0x8441);  // green 34, blue 1
}

}  // namespace
