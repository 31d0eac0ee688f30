/*
 * Checks which pixels draw_polygon covers and what it puts there. A test builds a Frame, hands its
 * camera and a vertex list to draw_polygon, mostly through draw_flat, and then asks the frame
 * which pixels changed. Rectangles and triangles with known answers pin down the rounding at the
 * edges, while wild shapes only have to leave the memory around the screen alone. Blended and sky
 * faces are checked at one pixel whose value is worked out by hand. The last test draws a textured
 * quadrilateral with both draw_polygon and reference_polygon and compares the whole buffers.
 */
#include "raster/polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "raster_fixture.h"

namespace {

// Coverage means "differs from this value", so a drawn pixel must never come out as it. The
// default FlatSurface colour does not, either copied or blended over it: 0x7BEF + 0x1234 = 0x8E23.
constexpr uint16_t BACKGROUND = 0xFFFF;

// A frame buffer with a row pitch wider than the screen and guard rows above and below;
// the camera describes only the screen.
struct Frame {
    // Members are initialised in declaration order, so pitch is known when storage is sized with
    // it. A 64 x 48 screen gets a pitch of 69 and 69 * 52 pixels, two guard rows on each side.
    Frame(int32_t width, int32_t height, uint8_t bits = 16)
        : width(width), height(height), pitch(width + 5), storage(static_cast<size_t>(pitch) * (height + 4), BACKGROUND)
    {
        camera.screen_width = width;
        camera.screen_height = height;
        // The camera wants bytes, two for each pixel; pitch itself counts pixels.
        camera.frame_pitch = pitch * 2;
        // Points into this object's own storage. A copied Frame would go on drawing into the first
        // one's pixels, so pass frames by reference.
        camera.frame_buffer = storage.data() + 2 * pitch;
        camera.bits_per_pixel = bits;
    }
    uint16_t at(int32_t x, int32_t y) const { return camera.frame_buffer[y * pitch + x]; }
    bool covered(int32_t x, int32_t y) const { return at(x, y) != BACKGROUND; }

    // Everything outside the screen rectangle (guard rows, the pitch's spare pixels) is
    // still the background.
    bool outside_untouched() const
    {
        for (int32_t i = 0; i < static_cast<int32_t>(storage.size()); i++) {
            // With a pitch of 69, element 138 is row 0, x 0, and element 202 is row 0, x 64: the
            // first spare pixel of a 64 wide screen, hence off screen.
            const int32_t row = i / pitch - 2, x = i % pitch;
            const bool on_screen = row >= 0 && row < height && x < width;
            if (!on_screen && storage[i] != BACKGROUND)
                return false;
        }
        return true;
    }

    int32_t width, height, pitch;
    std::vector<uint16_t> storage;
    Camera camera{};
};

// A surface whose every texel is the same colour, so that coverage is all that shows.
struct FlatSurface {
    explicit FlatSurface(uint16_t colour = 0x1234) : texels(64 * 64, colour) {}
    std::vector<uint16_t> texels;
};

// Screen-space vertices with a constant depth and texture coordinates inside the surface.
std::vector<RasterVertex> at_depth_one(const std::vector<std::pair<float, float>>& points)
{
    // With 1/z at 1, the u/z and v/z of 8 are the texture coordinates themselves, so the whole
    // polygon samples around texel (8, 8).
    std::vector<RasterVertex> out;
    for (auto [x, y] : points)
        out.push_back({x, y, 1.0f, 8.0f, 8.0f});
    return out;
}

void draw_flat(Frame& frame, const std::vector<RasterVertex>& vertices, int32_t flags = 0)
{
    // Kept between calls; its 64 x 64 texels must agree with the size handed to draw_polygon
    // below.
    static const FlatSurface surface;
    Face face{};
    face.flags = flags;
    draw_polygon(&face, surface.texels.data(), 64, 64, static_cast<int32_t>(vertices.size()), vertices.data(),
                 &frame.camera);
}

// A rectangle, clockwise on the screen (y down): top-left, top-right, bottom-right, bottom-left.
std::vector<RasterVertex> rectangle(float x0, float y0, float x1, float y1)
{
    // The order of the corners decides whether anything is drawn: the counter-clockwise test
    // expects the reverse order to leave the screen blank.
    return at_depth_one({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

struct RectCase {
    const char* name;
    float x0, y0, x1, y1;
    int32_t first_line, last_line, first_pixel, last_pixel;  // inclusive
};

class PolygonRules : public ::testing::TestWithParam<RectCase> {};

TEST_P(PolygonRules, FillsExactlyTheLinesAndPixelsOfTheRules)
{
    const RectCase p = GetParam();
    Frame frame(64, 48);
    draw_flat(frame, rectangle(p.x0, p.y0, p.x1, p.y1));
    for (int32_t y = 0; y < frame.height; y++) {
        for (int32_t x = 0; x < frame.width; x++) {
            // Tested in both directions, so a missing pixel fails just as an extra one does.
            const bool inside = y >= p.first_line && y <= p.last_line && x >= p.first_pixel && x <= p.last_pixel;
            ASSERT_EQ(frame.covered(x, y), inside) << x << "," << y;
        }
    }
    EXPECT_TRUE(frame.outside_untouched());
}

// The case of pixel 11 alone shows how the width is rounded: 10.2 rounds up to 11, 10.5 - 11 =
// -0.5 truncates to 0, and adding one leaves a single pixel although no whole x lies between the
// sides.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, PolygonRules,
    ::testing::Values(RectCase{"lines_10_to_19", 5.0f, 10.0f, 30.0f, 20.0f, 10, 19, 5, 30},
                      RectCase{"lines_11_to_19", 5.0f, 10.2f, 30.0f, 20.0f, 11, 19, 5, 30},
                      RectCase{"pixels_10_to_20", 10.0f, 2.0f, 20.0f, 4.0f, 2, 3, 10, 20},
                      RectCase{"pixel_11_alone", 10.2f, 2.0f, 10.5f, 4.0f, 2, 3, 11, 11},
                      RectCase{"bottom_edge_ends_on_the_last_line", 0.0f, 40.0f, 63.0f, 48.0f, 40, 47, 0, 63},
                      RectCase{"whole_screen_as_the_root_region", 0.0f, 0.0f, 63.0f, 48.0f, 0, 47, 0, 63},
                      RectCase{"larger_than_the_screen", -100.0f, -50.0f, 200.0f, 500.0f, 0, 47, 0, 63}),
    [](const auto& info) { return std::string(info.param.name); });

// The horizontal top edge spans no line, so the right side must skip it and begin at (30, 10),
// level with the left side.
TEST(Polygon, FlatTopTriangleStartsBothSidesOnTheSameLine)
{
    Frame frame(64, 48);
    draw_flat(frame, at_depth_one({{10.0f, 10.0f}, {30.0f, 10.0f}, {20.0f, 30.0f}}));
    for (int32_t y = 0; y < frame.height; y++) {
        for (int32_t x = 0; x < frame.width; x++) {
            bool inside = false;
            if (y >= 10 && y < 30) {
                const double left = 10.0 + (y - 10) * 0.5, right = 30.0 - (y - 10) * 0.5;
                inside = x >= std::ceil(left) && x <= std::floor(right);
            }
            ASSERT_EQ(frame.covered(x, y), inside) << x << "," << y;
        }
    }
}

// Reversed winding swaps the sides, so the width comes out negative. For the rectangle it is 5 -
// 30, truncated, plus one: -24, and nothing is drawn.
TEST(Polygon, CounterClockwiseDrawsOnlySinglePixelsWhereItsSidesMeet)
{
    Frame rect_frame(64, 48);
    draw_flat(rect_frame, at_depth_one({{5.0f, 5.0f}, {5.0f, 20.0f}, {30.0f, 20.0f}, {30.0f, 5.0f}}));
    for (int32_t y = 0; y < 48; y++) {
        for (int32_t x = 0; x < 64; x++)
            ASSERT_FALSE(rect_frame.covered(x, y)) << x << "," << y;
    }

    // A triangle from an apex: only the apex line, where the sides are less than a pixel
    // apart, gets a pixel.
    Frame frame(64, 48);
    draw_flat(frame, at_depth_one({{20.0f, 10.0f}, {10.0f, 30.0f}, {30.0f, 30.0f}}));
    for (int32_t y = 0; y < 48; y++) {
        for (int32_t x = 0; x < 64; x++)
            ASSERT_EQ(frame.covered(x, y), x == 20 && y == 10) << x << "," << y;
    }
}

// Every y rounds up to 13, so the range of lines is empty. Counting over the whole storage takes
// in the guard rows too.
TEST(Polygon, AllVerticesOnOneLineDrawNothing)
{
    Frame frame(64, 48);
    draw_flat(frame, at_depth_one({{5.0f, 12.5f}, {40.0f, 12.5f}, {20.0f, 12.5f}}));
    EXPECT_EQ(std::count(frame.storage.begin(), frame.storage.end(), BACKGROUND),
              static_cast<ptrdiff_t>(frame.storage.size()));
}

TEST(Polygon, LinesPastTheEdgeTableAreNotDrawn)
{
    // A screen taller than the table: lines from EDGE_TABLE_LINES on stay untouched.
    Frame frame(4, EDGE_TABLE_LINES + 40);
    // Column 1 lies well inside the rectangle, so one pixel tells whether its line was drawn.
    draw_flat(frame, rectangle(0.0f, 0.0f, 3.0f, static_cast<float>(EDGE_TABLE_LINES + 40)));
    for (int32_t y = 0; y < frame.height; y++)
        ASSERT_EQ(frame.covered(1, y), y < EDGE_TABLE_LINES) << y;
    EXPECT_TRUE(frame.outside_untouched());
}

struct WildPolygon {
    const char* name;
    std::vector<std::pair<float, float>> points;
};

// Holds the drawer only to staying inside the screen; what appears on it is not judged, since
// these shapes have no agreed picture.
class PolygonSafety : public ::testing::TestWithParam<WildPolygon> {};

TEST_P(PolygonSafety, WritesNothingOutsideTheScreen)
{
    // Each flag value selects another way of drawing spans, and each must respect the limits.
    // Depth is constant here, so only the positions are wild.
    for (int32_t flags : {0, FACE_SKY, FACE_TRANSLUCENT}) {
        Frame frame(64, 48);
        draw_flat(frame, at_depth_one(GetParam().points), flags);
        EXPECT_TRUE(frame.outside_untouched()) << flags;
    }
}

const float NAN_F = std::numeric_limits<float>::quiet_NaN();
const float INF_F = std::numeric_limits<float>::infinity();

// Between them the shapes reach past all four screen edges, beyond the int32_t range, and into
// values that compare false with everything.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PolygonSafety,
    ::testing::Values(WildPolygon{"far_off_every_side", {{-1e6f, -1e6f}, {1e6f, -2e6f}, {3e6f, 1e6f}, {-1e6f, 2e6f}}},
                      WildPolygon{"huge", {{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}}},
                      WildPolygon{"below_the_screen", {{5.0f, 50.0f}, {30.0f, 60.0f}, {10.0f, 4000.0f}}},
                      WildPolygon{"left_of_the_screen", {{-50.0f, 5.0f}, {-1.0f, 5.0f}, {-20.0f, 40.0f}}},
                      WildPolygon{"not_convex", {{10.0f, 5.0f}, {60.0f, 30.0f}, {10.0f, 20.0f}, {50.0f, 45.0f}, {-5.0f, 40.0f}}},
                      WildPolygon{"not_a_number", {{10.0f, 5.0f}, {NAN_F, 30.0f}, {10.0f, NAN_F}, {50.0f, 45.0f}}},
                      WildPolygon{"infinite", {{10.0f, -INF_F}, {INF_F, 30.0f}, {10.0f, INF_F}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The drawer follows the face's flags and the frame buffer's pixel format.
TEST(Polygon, TranslucentFacesBlendWithTheMaskOfTheFrameFormat)
{
    for (uint8_t bits : {uint8_t{15}, uint8_t{16}}) {
        Frame frame(32, 16, bits);
        // Replaces the guard rows as well, so outside_untouched() would not hold for the 15 bit
        // frame.
        std::fill(frame.storage.begin(), frame.storage.end(), bits == 15 ? 0x7FFF : 0xFFFF);
        const uint16_t texel = 0x0842;
        static const FlatSurface surface(texel);
        Face face{};
        face.flags = FACE_TRANSLUCENT;
        const auto vertices = rectangle(2.0f, 2.0f, 20.0f, 10.0f);
        draw_polygon(&face, surface.texels.data(), 64, 64, 4, vertices.data(), &frame.camera);
        // White shifted right by one and masked, so that no channel's low bit leaks into its
        // neighbour: 0x7FFF >> 1 is 0x3FFF, and & 0x3DEF leaves 15 in each channel. Adding the
        // texel gives 0x4631 for 15 bits and 0x8431 for 16.
        const uint16_t half = bits == 15 ? 0x3DEF : 0x7BEF;
        EXPECT_EQ(frame.at(5, 5), static_cast<uint16_t>(half + texel)) << int(bits);
    }
}

TEST(Polygon, SkyFacesWrapTheirSurfaceIndexAndOthersDoNot)
{
    // On a 256 x 128 surface, row 100 is read as row 36 by the sky drawer only.
    const GuardedSurface surface(256, 128);
    std::vector<RasterVertex> vertices;
    for (auto [x, y] : std::vector<std::pair<float, float>>{{0, 0}, {30, 0}, {30, 8}, {0, 8}})
        vertices.push_back({x, y, 1.0f, 10.0f + x, 100.5f});
    for (int32_t flags : {0, FACE_SKY}) {
        Frame frame(32, 8);
        Face face{};
        face.flags = flags;
        draw_polygon(&face, surface.texels(), 256, 128, 4, vertices.data(), &frame.camera);
        // Texel (10, 100) has index 25610; less 16384 that is 9226, which is 36 * 256 + 10.
        EXPECT_EQ(frame.at(0, 2), surface.at(10, flags ? 36 : 100)) << flags;  // the exact left end
    }
}

// The polygon set-up written plainly over the unclamped reference spans.
void reference_polygon(const RasterVertex* v, int32_t count, const uint16_t* surface, int32_t width, Frame& frame)
{
    // Strict comparisons keep the first of several equally high or low vertices; a horizontal edge
    // passed on the way is then skipped as spanning no line.
    int32_t top = 0, bottom = 0;
    for (int32_t i = 1; i < count; i++) {
        if (v[i].y < v[top].y)
            top = i;
        if (v[i].y > v[bottom].y)
            bottom = i;
    }
    // One entry for each screen line and no clamping, so the polygon must lie wholly within the
    // frame and have finite coordinates.
    std::vector<EdgeLine> table(frame.height);
    for (int side = 0; side < 2; side++) {
        for (int32_t p = top; p != bottom;) {
            // Side 0 walks to lower indices and fills the left half, side 1 to higher ones and the
            // right half. That is correct for clockwise vertices only.
            const int32_t q = side == 0 ? (p + count - 1) % count : (p + 1) % count;
            const RasterVertex &a = v[p], &b = v[q];
            p = q;
            const int32_t ya = static_cast<int32_t>(std::ceil(double(a.y))), yb = static_cast<int32_t>(std::ceil(double(b.y)));
            if (yb - ya < 1)
                continue;
            // s is the distance from the vertex down to its first line, 0.75 for y 3.25, and moves
            // the start values onto that line. Keep these steps in float and in this order: the
            // test wants identical pixels, and a different rounding can move a ceil.
            const float r = 1.0f / (b.y - a.y), s = float(ya) - a.y;
            const float dx = (b.x - a.x) * r, di = (b.inv_z - a.inv_z) * r, du = (b.u_over_z - a.u_over_z) * r,
                        dv = (b.v_over_z - a.v_over_z) * r;
            float x = a.x + dx * s, i = a.inv_z + di * s, u = a.u_over_z + du * s, w = a.v_over_z + dv * s;
            for (int32_t y = ya; y < yb; y++, x += dx, i += di, u += du, w += dv) {
                // Relies on EdgeLine storing left and right values alternately as floats, so that
                // steps of two stay on one side.
                float* half = side == 0 ? &table[y].x_left : &table[y].x_right;
                half[0] = x;
                half[2] = i;
                half[4] = u;
                half[6] = w;
            }
        }
    }
    for (int32_t y = static_cast<int32_t>(std::ceil(double(v[top].y))); y < std::ceil(double(v[bottom].y)); y++) {
        const EdgeLine& e = table[y];
        const int32_t xs = static_cast<int32_t>(std::ceil(double(e.x_left)));
        const int32_t n = static_cast<int32_t>(e.x_right - float(xs)) + 1;
        if (n <= 0)
            continue;
        // The closing 0 is the height, which reference_surface_span does not read.
        SpanEnds span{e.inv_z_left,  e.u_over_z_left, e.v_over_z_left, e.inv_z_right, e.u_over_z_right,
                      e.v_over_z_right, n, frame.camera.frame_buffer + y * frame.pitch + xs, surface, width, 0};
        reference_surface_span(span);
    }
}

// Texture coordinates stay below 64 and 48, so the limits draw_polygon keeps should change nothing
// and both buffers must match, guard rows included.
TEST(Polygon, WellFormedPerspectivePolygonMatchesTheUnclampedScheme)
{
    // A receding quadrilateral whose texture runs from the surface's first texel to just
    // short of its last, on both axes.
    const GuardedSurface surface(64, 48);
    struct Corner {
        float x, y, z, u, v;
    };
    const Corner corners[] = {{30.5f, 3.25f, 4.0f, 0.0f, 0.0f},
                              {170.75f, 12.5f, 1.5f, 63.9f, 0.0f},
                              {190.2f, 110.6f, 1.0f, 63.9f, 47.9f},
                              {10.1f, 95.0f, 3.0f, 0.0f, 47.9f}};
    std::vector<RasterVertex> vertices;
    for (const Corner& c : corners)
        vertices.push_back({c.x, c.y, 1.0f / c.z, c.u / c.z, c.v / c.z});

    Frame actual(200, 120), expected(200, 120);
    Face face{};
    draw_polygon(&face, surface.texels(), 64, 48, 4, vertices.data(), &actual.camera);
    reference_polygon(vertices.data(), 4, surface.texels(), 64, expected);
    EXPECT_EQ(actual.storage, expected.storage);
    // Keeps two blank frames from passing as equal.
    EXPECT_GT(std::count_if(actual.storage.begin(), actual.storage.end(), [](uint16_t p) { return p != BACKGROUND; }),
              10000);
}

}  // namespace
