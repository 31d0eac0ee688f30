/*
 * Tests the four span drawers, one row of pixels at a time. A Line gives the texture position and
 * depth at both ends; ends_of and step_of turn it into the drawers' own arguments, and draw and
 * draw_reference send it through a drawer and through the plain scheme for comparison. Further
 * tests pin single texels, the blend arithmetic and the sky drawer's wrapped index and fatal
 * exits. The last groups feed coordinates on and far beyond the surface's edges, where a GUARD
 * pixel would betray a read outside it.
 */
#include "raster/span.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "raster_fixture.h"

namespace {

enum Drawer { ENDS, SKY, BLEND_565, BLEND_555 };
// Indexed by Drawer, so the order must follow the enum.
const char* const DRAWER_NAMES[] = {"surface", "sky", "blend565", "blend555"};

// A span from (u0, v0) at depth z0 to (u1, v1) at depth z1, its right end one pixel past
// the last.
struct Line {
    double u0, v0, z0, u1, v1, z1;
};

// Divides in double and rounds once to float. The destination must have room for n pixels, and
// texels() starts after the guard.
SpanEnds ends_of(const Line& l, int32_t n, uint16_t* destination, const GuardedSurface& s)
{
    SpanEnds e{};
    e.inv_z = static_cast<float>(1.0 / l.z0);
    e.u_over_z = static_cast<float>(l.u0 / l.z0);
    e.v_over_z = static_cast<float>(l.v0 / l.z0);
    e.right_inv_z = static_cast<float>(1.0 / l.z1);
    e.right_u_over_z = static_cast<float>(l.u1 / l.z1);
    e.right_v_over_z = static_cast<float>(l.v1 / l.z1);
    e.count = n;
    e.destination = destination;
    e.surface = s.texels();
    e.width = s.width;
    e.height = s.height;
    return e;
}

// Takes the steps from the already rounded ends, so both argument forms describe the same line. n
// steps lead to the right end, which is therefore one past the last pixel; n must not be 0.
SpanStep step_of(const Line& l, int32_t n, uint16_t* destination, const GuardedSurface& s)
{
    const SpanEnds e = ends_of(l, n, destination, s);
    SpanStep p{};
    p.inv_z = e.inv_z;
    p.u_over_z = e.u_over_z;
    p.v_over_z = e.v_over_z;
    p.step_inv_z = (e.right_inv_z - e.inv_z) / n;
    p.step_u_over_z = (e.right_u_over_z - e.u_over_z) / n;
    p.step_v_over_z = (e.right_v_over_z - e.v_over_z) / n;
    p.count = n;
    p.destination = destination;
    p.surface = s.texels();
    p.width = s.width;
    p.height = s.height;
    return p;
}

// Three drawers share the stepping arguments, while the surface drawer takes both ends.
void draw(Drawer d, const Line& l, int32_t n, uint16_t* destination, const GuardedSurface& s)
{
    if (d == ENDS) {
        SpanEnds e = ends_of(l, n, destination, s);
        draw_surface_span(&e);
        return;
    }
    SpanStep p = step_of(l, n, destination, s);
    if (d == SKY)
        scanline_draw(&p);
    else if (d == BLEND_565)
        draw_translucent_span_565(&p);
    else
        draw_translucent_span_555(&p);
}

void draw_reference(Drawer d, const Line& l, int32_t n, uint16_t* destination, const GuardedSurface& s)
{
    if (d == ENDS) {
        reference_surface_span(ends_of(l, n, destination, s));
        return;
    }
    // Only the sky wraps its index, and mask 0 makes the reference copy instead of blend. The
    // masks clear the bit that halving moves across a channel border in 5-6-5 and 5-5-5 pixels.
    reference_step_span(step_of(l, n, destination, s), d == SKY, d == BLEND_565 ? 0x7BEF : d == BLEND_555 ? 0x3DEF : 0);
}

// A destination row with a background pattern and untouched pixels either side.
std::vector<uint16_t> background(size_t pixels)
{
    std::vector<uint16_t> row(pixels);
    // The odd factor gives each pixel of a row its own value, so a blend that reads the wrong
    // pixel, or a stray write, shows up.
    for (size_t i = 0; i < pixels; i++)
        row[i] = static_cast<uint16_t>(0x1357 * (i + 1));
    return row;
}

// Pixels kept on each side of a span to reveal writes beyond its ends.
constexpr int32_t MARGIN = 8;

struct SpanCase {
    Drawer drawer;
    int32_t count;
    bool falling;
};

// Builds names such as sky_17_falling, which have to be unique within the suite.
std::string case_name(const ::testing::TestParamInfo<SpanCase>& info)
{
    return std::string(DRAWER_NAMES[info.param.drawer]) + "_" + std::to_string(info.param.count) +
           (info.param.falling ? "_falling" : "_rising");
}

class SpanAgainstReference : public ::testing::TestWithParam<SpanCase> {};

// The surface has 3072 texels, fewer than 16384, so the sky drawer's wrapping changes nothing here
// and has its own test.
TEST_P(SpanAgainstReference, DrawsTheSamePixelsAsThePlainScheme)
{
    const SpanCase p = GetParam();
    const GuardedSurface surface(64, 48);
    // Rising: u and v grow along the span while it recedes; falling: the reverse, with v
    // still growing so that the two coordinates step in opposite senses.
    const Line rising = {2.3, 1.1, 1.0, 60.7, 40.2, 3.0};
    // The depth falls from 2.5 to 1.2 here, so texture steps shrink along the span instead of
    // growing.
    const Line falling = {61.9, 3.4, 2.5, 0.6, 46.8, 1.2};
    const Line& line = p.falling ? falling : rising;

    // Both rows start out equal and are compared whole, margins included.
    std::vector<uint16_t> actual = background(p.count + 2 * MARGIN);
    std::vector<uint16_t> expected = actual;
    draw(p.drawer, line, p.count, actual.data() + MARGIN, surface);
    draw_reference(p.drawer, line, p.count, expected.data() + MARGIN, surface);
    EXPECT_EQ(actual, expected);
}

// The counts sit around the block size of 16: 1 and 15 are tail only, 16 and 32 have no tail, 17
// and 33 leave a single pixel, and 250 is 15 blocks and a tail of 10.
std::vector<SpanCase> all_span_cases()
{
    std::vector<SpanCase> cases;
    for (Drawer d : {ENDS, SKY, BLEND_565, BLEND_555}) {
        for (int32_t n : {1, 15, 16, 17, 32, 33, 250}) {
            cases.push_back({d, n, false});
            cases.push_back({d, n, true});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Counts, SpanAgainstReference, ::testing::ValuesIn(all_span_cases()), case_name);

// A count of 1 is a tail of one pixel, so the far end affects only a step that is never taken.
// 12.75 and 30.5 are cut to texel (12, 30).
TEST(SurfaceSpan, OnePixelWritesTheTexelAtTheLeftEnd)
{
    const GuardedSurface surface(64, 48);
    uint16_t pixel = 0;
    draw(ENDS, {12.75, 30.5, 2.0, 50.0, 1.0, 4.0}, 1, &pixel, surface);
    EXPECT_EQ(pixel, surface.at(12, 30));
}

TEST(SurfaceSpan, ExactAtEverySixteenthPixel)
{
    // Constant depth: u = 2 + k * 0.75 exactly, so block starts sit on known texels.
    const GuardedSurface surface(64, 48);
    std::vector<uint16_t> row(48);
    // From 2 to 38 over 48 pixels is 0.75 a pixel: pixel 16 is at 14, pixel 32 at 26, and pixel 47
    // at 37.25, read as 37.
    draw(ENDS, {2.0, 5.0, 1.0, 38.0, 5.0, 1.0}, 48, row.data(), surface);
    EXPECT_EQ(row[0], surface.at(2, 5));
    EXPECT_EQ(row[16], surface.at(14, 5));
    EXPECT_EQ(row[32], surface.at(26, 5));
    EXPECT_EQ(row[47], surface.at(37, 5));
}

struct MixCase {
    Drawer drawer;
    uint16_t under;     // the frame buffer before
    uint16_t texel;
    uint16_t expected;  // half of `under` per channel, plus the texel
};

class TranslucentMix : public ::testing::TestWithParam<MixCase> {};

// All texels are alike, so the coordinates do not matter. Twenty pixels make one block and a tail
// of four, which puts both loops through the blend.
TEST_P(TranslucentMix, AddsTheTexelToHalfThePixel)
{
    const MixCase p = GetParam();
    // Not const, since its texels are replaced; the guard around them keeps its value.
    GuardedSurface surface(32, 32);
    for (int32_t i = 0; i < 32 * 32; i++)
        surface.storage[surface.guard + i] = p.texel;
    std::vector<uint16_t> row(20, p.under);
    draw(p.drawer, {1.0, 1.0, 1.0, 30.0, 30.0, 2.0}, 20, row.data(), surface);
    for (uint16_t pixel : row)
        ASSERT_EQ(pixel, p.expected);
}

// The texels are chosen so that no channel overflows: 0x4208 holds 8, 16 and 8, making 23, 47 and
// 23 over white, or 0xBDF7. The 5-5-5 case gives 23 in each channel, or 0x5EF7.
INSTANTIATE_TEST_SUITE_P(
    BlackAndWhite, TranslucentMix,
    ::testing::Values(MixCase{BLEND_565, 0x0000, 0x4208, 0x4208},           // over black: the texel
                      MixCase{BLEND_565, 0xFFFF, 0x4208, 0x7BEF + 0x4208},  // 15, 31, 15 plus the texel
                      MixCase{BLEND_555, 0x0000, 0x2108, 0x2108},
                      MixCase{BLEND_555, 0x7FFF, 0x2108, 0x3DEF + 0x2108}));  // 15, 15, 15 plus the texel

// The index 25600 less 16384 is 9216, the start of row 36. u advances by exactly one texel a
// pixel, so each column can be named.
TEST(SkySpan, TakesTheSurfaceIndexModulo16384)
{
    // A 256 x 128 surface: row 100 lies at index 25600, which wraps to row 36.
    const GuardedSurface surface(256, 128);
    std::vector<uint16_t> row(40);
    draw(SKY, {10.0, 100.5, 1.0, 50.0, 100.5, 1.0}, 40, row.data(), surface);
    for (int k = 0; k < 40; k++)
        ASSERT_EQ(row[k], surface.at(10 + k, 36)) << k;
}

// Fatal paths of the sky drawer: the label names the division, "error.txt" records it.
struct SkyFatalCase {
    // The name labels the test; function and message are the two parts expected in the error file.
    const char* name;
    float inv_z, step_inv_z, step_u_over_z;
    int32_t count;
    const char* function;
    const char* message;
};

class SkyFatal : public ::testing::TestWithParam<SkyFatalCase> {};

// EXPECT_EXIT runs its block in a child process, so neither the change of directory nor the exit
// touches the test program. The file is written relative to the child's directory, which is why
// the parent looks for it in dir.
TEST_P(SkyFatal, StopsWithItsLabel)
{
    const SkyFatalCase p = GetParam();
    const GuardedSurface surface(128, 128);
    std::vector<uint16_t> row(p.count);
    SpanStep s{};
    s.inv_z = p.inv_z;
    s.u_over_z = 1.0f;
    s.v_over_z = 1.0f;
    s.step_inv_z = p.step_inv_z;
    s.step_u_over_z = p.step_u_over_z;
    s.count = p.count;
    s.destination = row.data();
    s.surface = surface.texels();
    s.width = 128;
    s.height = 128;
    const std::string dir = temp_dir();
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) == 0)
                scanline_draw(&s);
        },
        ::testing::ExitedWithCode(1), std::string("Fatal error: ") + p.message);
    EXPECT_EQ(read_file(dir + "/error.txt"), std::string("Error in function ") + p.function + ":\n" + p.message);
    // rmdir removes only an empty directory, so the file has to go first.
    unlink((dir + "/error.txt").c_str());
    rmdir(dir.c_str());
}

// Each case reaches zero at another division. The block case gets there after 16 pixels, 1 - 16 *
// 0.0625, and the tail case after 8, 1 - 8 * 0.125. The extent case ends at u = 1 + 5 * 14000 =
// 70001, above 65535. Negative zero compares equal to zero, so it must stop too.
INSTANTIATE_TEST_SUITE_P(
    Checks, SkyFatal,
    ::testing::Values(SkyFatalCase{"left", 0.0f, 0.0f, 0.0f, 20, "render (invz)", "0 denominator"},
                      SkyFatalCase{"negative_zero", -0.0f, 0.0f, 0.0f, 20, "render (invz)", "0 denominator"},
                      SkyFatalCase{"block", 1.0f, -0.0625f, 0.0f, 32, "render (next_invz)", "0 denominator"},
                      SkyFatalCase{"tail", 1.0f, -0.125f, 0.0f, 8, "render (last_bit next_invz)", "0 denominator"},
                      SkyFatalCase{"u_extent", 1.0f, 0.0f, 14000.0f, 5, "scanline_draw", "u extent error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkySpan, UExtentIsCheckedOnlyPastTheLimitAndOnlyWithATail)
{
    const GuardedSurface surface(128, 128);
    std::vector<uint16_t> row(32);
    SpanStep s{};
    s.inv_z = 1.0f;
    s.u_over_z = 0.0f;
    // The step is exactly 13107, so five of them land on the limit without a rounding error.
    s.step_u_over_z = 65535.0f / 5;  // the tail ends at u = 65535 exactly: allowed
    s.count = 5;
    s.destination = row.data();
    s.surface = surface.texels();
    s.width = 128;
    s.height = 128;
    scanline_draw(&s);
    // Two whole blocks. The values are far past the surface, yet the call must return and leave no
    // GUARD pixel.
    s.count = 32;  // no tail: no check, however far u runs
    s.step_u_over_z = 1e6f;
    scanline_draw(&s);
    for (uint16_t pixel : row)
        EXPECT_NE(pixel, GUARD);
}

// Wild coordinates (past the surface, negative, infinite, not a number) stay inside the
// surface: no pixel comes from the guard texels around it, nothing past the span changes.
struct WildCase {
    // Values are given already divided by z, as the drawers take them, so zero, infinite or NaN
    // depths can be stated directly.
    const char* name;
    float inv_z, u_over_z, v_over_z, right_inv_z, right_u_over_z, right_v_over_z;
    bool sky_safe;  // no zero or NaN divisor and no tail past u 65535 (the sky drawer stops on those)
};

class WildSpan : public ::testing::TestWithParam<WildCase> {};

// The 960 texels hold 0 to 959 and the guard 0xFFFF, so a pixel below 960 proves that it was read
// inside the surface.
TEST_P(WildSpan, StaysInsideTheSurface)
{
    const WildCase p = GetParam();
    const GuardedSurface surface(40, 24, 4096);
    for (Drawer d : {ENDS, SKY, BLEND_565, BLEND_555}) {
        // A fatal exit here would end the whole test program, not just this case.
        if (d == SKY && !p.sky_safe)
            continue;
        for (int32_t n : {1, 7, 16, 23, 48}) {
            // Starts at zero because half of zero adds nothing to a blend, leaving the texel
            // itself to be checked.
            std::vector<uint16_t> row(n + 2 * MARGIN, 0);
            const std::vector<uint16_t> before = row;
            SpanEnds e{p.inv_z, p.u_over_z, p.v_over_z, p.right_inv_z, p.right_u_over_z, p.right_v_over_z,
                       n, row.data() + MARGIN, surface.texels(), surface.width, surface.height};
            // Dividing the differences by n brings the stepping drawers to the same right end as
            // the surface drawer.
            SpanStep s{p.inv_z,
                       p.u_over_z,
                       p.v_over_z,
                       (p.right_inv_z - p.inv_z) / n,
                       (p.right_u_over_z - p.u_over_z) / n,
                       (p.right_v_over_z - p.v_over_z) / n,
                       n,
                       row.data() + MARGIN,
                       surface.texels(),
                       surface.width,
                       surface.height};
            if (d == ENDS)
                draw_surface_span(&e);
            else if (d == SKY)
                scanline_draw(&s);
            else if (d == BLEND_565)
                draw_translucent_span_565(&s);
            else
                draw_translucent_span_555(&s);
            for (int32_t k = 0; k < n; k++) {
                // Over black a blend leaves exactly the texel.
                ASSERT_LT(row[MARGIN + k], surface.width * surface.height)
                    << DRAWER_NAMES[d] << " n " << n << " pixel " << k;
            }
            // Both margins must be as before, whatever the coordinates were.
            for (int32_t k = 0; k < MARGIN; k++) {
                ASSERT_EQ(row[k], before[k]);
                ASSERT_EQ(row[MARGIN + n + k], before[MARGIN + n + k]);
            }
        }
    }
}

const float INF = std::numeric_limits<float>::infinity();
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// The case that falls onto the first texel is about rounding: 0.0015 is 98 in 16.16, the floored
// step over 16 pixels is -7, and the last pixel lands on 98 - 105 = -7, just below the surface.
// The tiny depth makes u about 3e30, far beyond what 16.16 can hold.
INSTANTIATE_TEST_SUITE_P(
    Coordinates, WildSpan,
    ::testing::Values(WildCase{"far_past_the_edges", 1.0f, 1e9f, 1e9f, 1.0f, 2e9f, -3e9f, false},
                      WildCase{"just_past_the_last_texel", 1.0f, 40.5f, 24.5f, 1.0f, 39.99f, 23.99f, true},
                      WildCase{"negative", 1.0f, -5e4f, -3.0f, 0.5f, -1.0f, -7e3f, true},
                      WildCase{"falling_onto_the_first_texel", 1.0f, 0.0015f, 0.0015f, 1.0f, 0.0f, 0.0f, true},
                      WildCase{"tiny_depth", 1e-30f, 3.0f, 4.0f, 1e-30f, 5.0f, 6.0f, false},
                      WildCase{"negative_depth", -1.0f, 3.0f, 4.0f, -0.5f, 5.0f, 6.0f, true},
                      WildCase{"zero_depth", 0.0f, 3.0f, 4.0f, 0.0f, 5.0f, 6.0f, false},
                      WildCase{"infinite", 1.0f, INF, -INF, 1.0f, INF, INF, false},
                      WildCase{"not_a_number", NOT_A_NUMBER, 1.0f, 1.0f, 1.0f, NOT_A_NUMBER, 1.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The reverse concern to WildSpan: keeping reads inside the surface must not alter spans that
// already are.
TEST(SurfaceSpan, WellFormedCoordinatesNeverTouchTheClamp)
{
    // Coordinates running right up to the surface's last texel on both axes, and down to
    // its first: the guarded drawers agree with the unguarded scheme pixel for pixel.
    const GuardedSurface surface(64, 48);
    for (int32_t n : {16, 31, 64, 130}) {
        // Falling coordinates stop a little above zero because floored steps can undershoot by up
        // to 14 units of 1/65536. The smallest end, 0.002, is 131 units, so even the unguarded
        // reference stays on the surface.
        for (const Line& line : {Line{0.0, 0.0, 1.0, 63.99, 47.99, 2.0}, Line{63.99, 47.99, 2.0, 0.01, 0.01, 1.0},
                                 Line{0.001, 47.9, 1.0, 63.9, 0.002, 4.0},
                                 // The right end exactly on the surface's far edges: it is
                                 // an end point, never read.
                                 Line{0.0, 0.0, 1.0, 64.0, 48.0, 1.0}, Line{0.0, 0.0, 2.0, 64.0, 48.0, 1.0}}) {
            // With 3072 texels the sky index never wraps, so all four drawers can share these
            // lines.
            for (Drawer d : {ENDS, SKY, BLEND_565, BLEND_555}) {
                std::vector<uint16_t> actual = background(n), expected = background(n);
                draw(d, line, n, actual.data(), surface);
                draw_reference(d, line, n, expected.data(), surface);
                ASSERT_EQ(actual, expected) << DRAWER_NAMES[d] << " n " << n;
            }
        }
    }
}

}  // namespace
