// Recipes, the recipe file and PNG sources.

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <csetjmp>

#include "recipe_file.h"
#include "test_util.h"
#include "texture.h"

namespace {

// Mean absolute channel difference between columns a and b (rows if by_rows).
double line_difference(const Image* img, int a, int b, bool by_rows)
{
    double sum = 0;
    for (int i = 0; i < TEXTURE_SIDE; i++) {
        // image_pixel takes x, then y: for columns the fixed a or b is x and i runs down, for rows
        // the two swap places.
        const float* p = by_rows ? image_pixel(img, i, a) : image_pixel(img, a, i);
        const float* q = by_rows ? image_pixel(img, i, b) : image_pixel(img, b, i);
        for (int k = 0; k < 3; k++) sum += std::fabs(p[k] - q[k]);
    }
    return sum / (3 * TEXTURE_SIDE);
}

// The wrap-around step (last column to first) is no rougher than the steps inside. Patterns
// with a joint on the edge (panels, tiles) have an inside joint just as sharp; a gradient or
// noise that does not wrap shows as a step far above the usual one.
TEST(Recipes, EveryRecipeTilesSeamlessly)
{
    // Each recipe is tested at its default parameters only; a seam that shows at other settings
    // would not be caught here.
    for (int i = 0; i < recipe_count(); i++) {
        RecipeParams params;
        recipe_defaults(recipe_at(i), &params);
        Image img;
        make_recipe_image(&params, &img);
        ASSERT_EQ(img.width, TEXTURE_SIDE);
        ASSERT_EQ(img.height, TEXTURE_SIDE);
        for (bool rows : {false, true}) {
            double inside = 0, worst_inside = 0;
            // Stops one short of the last line so that c + 1 stays inside the image; the step from
            // the last line back to 0 is the seam, measured separately below.
            for (int c = 0; c < TEXTURE_SIDE - 1; c++) {
                double d = line_difference(&img, c, c + 1, rows);
                inside += d;
                worst_inside = std::max(worst_inside, d);
            }
            inside /= TEXTURE_SIDE - 1;
            double seam = line_difference(&img, TEXTURE_SIDE - 1, 0, rows);
            // The larger bound counts. With a mean step of 0.01 and a worst step of 0.2 the seam
            // may reach max(0.03, 0.22) = 0.22; without sharp joints the 3 * mean term usually
            // decides.
            EXPECT_LE(seam, std::max(3.0 * inside, 1.1 * worst_inside))
                << recipe_at(i)->name << (rows ? " rows" : " columns") << ": seam " << seam << ", inside " << inside;
        }
    }
}

// Every noise the recipes use repeats exactly every 128 texels, at any sub-texel position.
TEST(Noise, RepeatsEvery128Texels)
{
    const float points[][2] = {{0.0f, 0.0f}, {3.25f, 100.5f}, {127.9f, 64.0f}, {50.5f, 127.75f}};
    for (auto& pt : points) {
        float x = pt[0], y = pt[1];
        // The shift by -128 makes coordinates negative (3.25 becomes -124.75), so a noise that
        // truncates towards zero instead of rounding down would fail here.
        for (float dx : {128.0f, -128.0f, 0.0f})
            for (float dy : {128.0f, 0.0f}) {
                // Without a shift the noise would be compared with itself, which proves nothing;
                // five shifts remain for each point.
                if (dx == 0 && dy == 0) continue;
                EXPECT_NEAR(value_noise(x, y, 5, 3, 9), value_noise(x + dx, y + dy, 5, 3, 9), 1e-4) << x << "," << y;
                // A small tolerance is needed because adding 128 to a float such as 127.9 can
                // round away its lowest bits, so the shifted position is not exactly the same.
                EXPECT_NEAR(fbm(x, y, 4, 4, 5, 0.5f, 9), fbm(x + dx, y + dy, 4, 4, 5, 0.5f, 9), 1e-4);
                EXPECT_NEAR(ridged(x, y, 3, 6, 3, 9), ridged(x + dx, y + dy, 3, 6, 3, 9), 1e-4);
                CellHit a = cells(x, y, 6, 0.8f, 9), b = cells(x + dx, y + dy, 6, 0.8f, 9);
                EXPECT_NEAR(a.f1, b.f1, 1e-3);
                EXPECT_NEAR(a.f2, b.f2, 1e-3);
                // The id is compared exactly: a cell reached across the wrap must be the same
                // cell, or whatever is derived from its id would change at the edge.
                EXPECT_EQ(a.id, b.id);
            }
    }
}

TEST(Noise, StaysInItsRangeAndVaries)
{
    // The limits start at the opposite ends of the range so that samples pull them apart; the
    // fractions added below keep the sample points off whole texels.
    float lo = 1, hi = 0;
    for (int y = 0; y < 128; y += 3)
        for (int x = 0; x < 128; x += 3) {
            float v = fbm(x + 0.3f, y + 0.7f, 4, 4, 5, 0.5f, 1);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_GT(hi - lo, 0.3f);
}

TEST(Recipes, TheSeedChangesTheImageAndNothingElseDoes)
{
    for (int i = 0; i < recipe_count(); i++) {
        RecipeParams params;
        recipe_defaults(recipe_at(i), &params);
        Image a, b, c;
        make_recipe_image(&params, &a);
        make_recipe_image(&params, &b);
        // Only the seed changes between b and c. The check that c differs relies on 77 not being
        // the default seed of a recipe.
        params.seed = 77;
        make_recipe_image(&params, &c);
        EXPECT_EQ(a.rgb, b.rgb) << recipe_at(i)->name << " is not repeatable";
        EXPECT_NE(a.rgb, c.rgb) << recipe_at(i)->name << " ignores its seed";
    }
}

TEST(Recipes, DefaultsLieInsideTheirRanges)
{
    for (int i = 0; i < recipe_count(); i++) {
        const Recipe* r = recipe_at(i);
        // The list ends at the first entry without a name. The bound is tested first, so a recipe
        // that uses all MAX_RECIPE_PARAMS entries is not read past its end.
        for (int k = 0; k < MAX_RECIPE_PARAMS && r->params[k].name; k++) {
            const ParamDef& s = r->params[k];
            if (s.kind == PARAM_COLOUR) continue;
            EXPECT_GE(s.number, s.lo) << r->name << "." << s.name;
            EXPECT_LE(s.number, s.hi) << r->name << "." << s.name;
            if (s.kind == PARAM_INTEGER) {
                EXPECT_EQ(s.number, std::floor(s.number)) << r->name << "." << s.name;
            }
        }
    }
}

TEST(RecipeFile, TheDocumentedExampleBuilds)
{
    std::vector<TextureSource> sources;
    std::string error;
    ASSERT_TRUE(parse_recipes(RECIPE_EXAMPLE, "example", "", &sources, &error)) << error;
    // Fatal rather than EXPECT, because the lines below index the entries up to sources[2].
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_STREQ(sources[0].name, "brick");
    EXPECT_STREQ(sources[2].name, "planks");
    EXPECT_EQ(sources[2].line, 4);
    EXPECT_EQ(sources[1].params.seed, 3u);
    // find_param gives the index of a named parameter in its recipe; the same index serves both
    // the number and the colour array.
    EXPECT_EQ(sources[2].params.number[find_param(sources[2].params.recipe, "planks")], 4);
    EXPECT_EQ(sources[2].params.colour[find_param(sources[2].params.recipe, "dark")], 0x5a3418u);  // on the continuation line
    for (const TextureSource& s : sources) {
        Image img;
        // Parsing alone does not prove the example usable, so each entry is also drawn and built.
        // The palette is not wanted here, and build_texture takes a null pointer for it.
        ASSERT_TRUE(make_source_image(&s, &img, &error)) << error;
        TextureRecord record;
        build_texture(&img, &record, nullptr);
    }
}

TEST(RecipeFile, CommentsBlankLinesAndValuesAreRead)
{
    const char* text = "# heading\n\n   \n  # indented comment\nfloor tiles colour=#FF0010 count=4 gap=2.5\r\n";
    std::vector<TextureSource> sources;
    std::string error;
    ASSERT_TRUE(parse_recipes(text, "t.txt", "", &sources, &error)) << error;
    ASSERT_EQ(sources.size(), 1u);
    const RecipeParams& p = sources[0].params;
    EXPECT_EQ(sources[0].line, 5);
    EXPECT_EQ(p.colour[find_param(p.recipe, "colour")], 0xff0010u);
    EXPECT_EQ(p.number[find_param(p.recipe, "gap")], 2.5);
    EXPECT_EQ(p.number[find_param(p.recipe, "vary")], 0.05);   // untouched parameters keep their defaults
}

TEST(RecipeFile, BadEntriesAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* message;   // expected inside the error, after "bad.txt:LINE: "
        int line;
    };
    const Case cases[] = {
        {"a brick\nb brik\n", "unknown recipe 'brik'", 2},
        {"a brick rows=8 colr=#112233\n", "no parameter 'colr'", 1},
        {"a brick colour=#12345\n", "must be a colour", 1},
        {"a brick colour=#12345g\n", "must be a colour", 1},
        {"a brick rows=abc\n", "must be a number", 1},
        {"a brick rows=8.5\n", "must be a whole number", 1},
        {"a brick rows=0\n", "must be between 1 and 64", 1},
        {"a brick rows=8 rows=9\n", "given twice", 1},
        {"a brick seed=-1\n", "seed must be", 1},
        {"a brick rows\n", "expected KEY=VALUE", 1},
        {"a brick =3\n", "expected KEY=VALUE", 1},
        {"a\n", "expected NAME RECIPE", 1},
        {"a brick\n\nA stone\n", "already defined on line 1", 3},
        {"bad-name brick\n", "bad texture name", 1},
        {"abcdefghijklmnopqrstuvwxyz01 brick\n", "bad texture name", 1},
        {"a png\n", "expected NAME png FILE", 1},
        {"a png x.png y.png\n", "expected NAME png FILE", 1},
        {"a brick \\\n  rows=4 \\\n", "ends with '\\'", 1},
        {"x brick\ny stone \\\n   rows=99\n", "must be between", 2},
    };
    for (const Case& c : cases) {
        std::vector<TextureSource> sources;
        std::string error;
        EXPECT_FALSE(parse_recipes(c.text, "bad.txt", "", &sources, &error)) << c.text;
        std::string where = "bad.txt:" + std::to_string(c.line) + ": ";
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with file and line.
        EXPECT_EQ(error.rfind(where, 0), 0u) << c.text << " -> " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
        // A bad entry discards the good ones before it too: in the first case "a brick" is valid,
        // yet nothing may be returned.
        EXPECT_TRUE(sources.empty());
    }
}

TEST(RecipeFile, AFileWithoutTexturesIsRefused)
{
    std::vector<TextureSource> sources;
    std::string error;
    EXPECT_FALSE(parse_recipes("# nothing\n\n", "empty.txt", "", &sources, &error));
    EXPECT_NE(error.find("no textures"), std::string::npos);
}

class PngSourceTest : public ::testing::Test {
protected:
    // A test may already have removed the PNG; std::remove then just returns an error, which is
    // ignored.
    void TearDown() override
    {
        std::remove(png.c_str());
        std::remove(recipes.c_str());
    }
    // Writes a side x side PNG, a chequer of two colours in blocks of 16 texels.
    void write_chequer(int side)
    {
        std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                // Blocks whose column and row numbers add up to an odd number are dark: texel (0,
                // 0) is light, (16, 0) and (0, 16) are dark, (16, 16) is light again.
                bool dark = ((x / 16) + (y / 16)) & 1;
                uint8_t* p = &rgb[(static_cast<size_t>(y) * side + x) * 3];
                p[0] = dark ? 20 : 240;
                p[1] = dark ? 30 : 200;
                p[2] = dark ? 40 : 10;
            }
        std::string error;
        // A fatal failure here leaves only this helper, before the recipe file is written; the
        // calling test goes on with its next statement.
        ASSERT_TRUE(png_write_rgb8(png.c_str(), rgb.data(), side, side, &error)) << error;
        write_all(recipes, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string png = scratch_path("chequer.png");
    std::string recipes = scratch_path("recipes.txt");
    // Members are initialised in the order declared, so png must stay above leaf, and leaf above
    // text. Without a '/' find_last_of gives npos, and npos + 1 is 0, which keeps the whole name.
    std::string leaf = png.substr(png.find_last_of('/') + 1);
    std::string text = "check png " + leaf + "\n";
};

TEST_F(PngSourceTest, A128ImageIsTakenAsItIs)
{
    write_chequer(128);
    std::vector<TextureSource> sources;
    std::string error;
    ASSERT_TRUE(read_recipe_file(recipes.c_str(), &sources, &error)) << error;
    ASSERT_EQ(sources.size(), 1u);
    // Equal only because both scratch files lie in one folder: the recipe file names the leaf
    // alone, and the reader puts its own folder in front.
    EXPECT_EQ(sources[0].png_path, png);   // relative to the recipe file's folder
    Image img;
    ASSERT_TRUE(make_source_image(&sources[0], &img, &error)) << error;
    TextureRecord record;
    Palette palette;
    build_texture(&img, &record, &palette);
    EXPECT_EQ(palette.count, 2);
    // The pyramid starts with the full-size level, row by row, and holds palette indices, so the
    // colour takes two look-ups. Exactly two palette entries also show that no blended colours
    // were made on the way.
    Rgb8 c = palette.colours[record.pyramid[16 * 128 + 0]];   // texel (0, 16) is dark
    EXPECT_EQ(c.r, 20);
    EXPECT_EQ(c.g, 30);
    EXPECT_EQ(c.b, 40);
}

TEST_F(PngSourceTest, OtherSizesAreResampledTo128)
{
    write_chequer(64);
    std::vector<TextureSource> sources;
    std::string error;
    ASSERT_TRUE(read_recipe_file(recipes.c_str(), &sources, &error)) << error;
    Image img;
    ASSERT_TRUE(make_source_image(&sources[0], &img, &error)) << error;
    ASSERT_EQ(img.width, 128);
    ASSERT_EQ(img.height, 128);
    // Texel (48, 8) comes from about (24, 4) in the 64 x 64 source. Both samples lie well inside
    // their blocks, away from the edges where resampling may mix the two colours.
    Rgb8 inside_dark = image_rgb8(&img, 48, 8);    // source block (1, 0) covers texels 32..63 here
    Rgb8 inside_light = image_rgb8(&img, 8, 8);
    EXPECT_NEAR(inside_dark.r, 20, 1);
    EXPECT_NEAR(inside_light.r, 240, 1);
}

TEST_F(PngSourceTest, AMissingOrBrokenImageIsReported)
{
    write_chequer(128);
    std::remove(png.c_str());
    std::vector<TextureSource> sources;
    std::string error;
    // Reading the recipe file succeeds although the image is gone: the PNG is first opened by
    // make_source_image, which reports the failure.
    ASSERT_TRUE(read_recipe_file(recipes.c_str(), &sources, &error)) << error;
    Image img;
    EXPECT_FALSE(make_source_image(&sources[0], &img, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // This file can be opened but does not start with the PNG signature, so it must give a
    // different message from a missing one.
    write_all(png, std::vector<uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'});
    EXPECT_FALSE(make_source_image(&sources[0], &img, &error));
    EXPECT_NE(error.find("not a readable PNG"), std::string::npos) << error;
}

// A width x height PNG of 1-bit grey, every pixel white but the first of each row, written
// a row at a time: a huge image stays small on disk and cheap to make.
void write_grey_png(const std::string& path, uint32_t width, uint32_t height)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_TRUE(png && info);
    // setjmp returns 0 at first. When a later libpng call fails, libpng jumps back here with a
    // nonzero value, and the writer and the file are released before the test is failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        FAIL() << "libpng could not write " << path;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One bit per pixel, rounded up to whole bytes: a width of 4097 takes (4097 + 7) / 8 = 513
    // bytes.
    std::vector<png_byte> row((width + 7) / 8, 0xFF);
    // The leftmost pixel is the highest bit of the first byte, so clearing that bit makes it
    // black.
    row[0] = 0x7F;
    for (uint32_t y = 0; y < height; y++)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// PNG sources by size: up to 4096 a side they are read (and resampled); past it they are
// refused before their pixels are allocated, with the size in the message.
TEST_F(PngSourceTest, SizesPastTheLimitAreRefused)
{
    // The limit holds for each side, not for the area: 65535 x 2 has far fewer pixels than the
    // accepted 4096 x 4096 and is still refused. 4096 and 4097 test both sides of the boundary on
    // each axis.
    struct {
        uint32_t width, height;
        bool read;
    } cases[] = {
        {1, 1, true},         {4096, 1, true},     {1, 4096, true},     {4096, 4096, true},
        {4097, 1, false},     {1, 4097, false},    {4097, 4097, false}, {8192, 8192, false},
        {65535, 2, false},    {1000000, 1, false},
    };
    // Written once; each pass below replaces only the PNG, under the same name, so the recipe file
    // stays valid.
    write_chequer(128);  // the recipe file naming png
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        write_grey_png(png, c.width, c.height);
        std::vector<TextureSource> sources;
        std::string error;
        ASSERT_TRUE(read_recipe_file(recipes.c_str(), &sources, &error)) << error;
        Image img;
        bool made = make_source_image(&sources[0], &img, &error);
        EXPECT_EQ(made, c.read) << error;
        if (made) {
            // Even a 1 x 1 source must come out at full texture size.
            EXPECT_EQ(img.width, 128);
            EXPECT_EQ(img.height, 128);
        } else {
            EXPECT_NE(error.find("at most 4096 x 4096"), std::string::npos) << error;
            EXPECT_NE(error.find(std::to_string(c.width) + " x " + std::to_string(c.height)), std::string::npos) << error;
        }
    }
}

// Resampling straight from the 8-bit pixels gives exactly what resampling their float
// image gives.
TEST(PngSource, ResamplingFromBytesMatchesTheFloatImage)
{
    // Enlarging by exactly 2, shrinking, and enlarging by a factor that is not whole.
    for (int side : {64, 200, 37}) {
        SCOPED_TRACE(side);
        std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
        // Repeatable scattered bytes: the cast keeps bits 13 to 20 of the product, so i = 1 gives
        // 187. Those bits are the same whether size_t has 32 or 64 bits.
        for (size_t i = 0; i < rgb.size(); i++)
            rgb[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        Image floats;
        image_init(&floats, side, side);
        for (size_t i = 0; i < rgb.size(); i++)
            floats.rgb[i] = rgb[i] / 255.0f;
        Image a, b;
        image_resample(&floats, 128, 128, &a);
        image_resample_rgb8(rgb.data(), side, side, 128, 128, &b);
        // Compared without a tolerance, so changing the conversion or the order of the sums in
        // just one of the two resamplers can fail here.
        EXPECT_EQ(a.rgb, b.rgb);
    }
}

}  // namespace
