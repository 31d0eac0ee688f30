// The portal view over frames of small crafted levels: the outlines drawn are the regions
// the traversal clipped to (seen from the camera, independently of the renderer), in the
// depth's colour and the portal's line style; every visited cell's number stands in its
// region; the tint follows the cell each pixel belongs to; nothing is drawn when off and
// nothing outside the screen.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/font.h"
#include "render/render_local.h"
#include "ui/portal_view.h"
#include "ui_support.h"
#include "../render/face_recorder.h"
#include "../render/fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int SMALL = 6;  // small font height

using Point = std::array<double, 2>;

// A region the traversal should have entered: the portal seen from the camera.
struct Region {
    std::vector<Point> corners;
    int32_t depth;
    int32_t flags;
    int32_t cell;
};

enum Crafted { TWO_CELLS, MIRROR, CHAIN_OF_THREE, GLASS, CHAIN_OF_TEN };

struct ViewCase {
    const char* name;
    Crafted level;
    // The portals entered, as world rectangles at z with half-size 10, and their depths.
    std::vector<Region> portals;  // corners filled in from the camera
    std::vector<double> portal_z;
};

std::vector<Vec3> square_at(double z)
{
    return {{-10, -10, z}, {10, -10, z}, {10, 10, z}, {-10, 10, z}};
}

const ViewCase CASES[] = {
    {"two cells through one portal", TWO_CELLS, {{{}, 1, 0, 1}}, {10}},
    {"a mirror", MIRROR, {{{}, 1, FACE_MIRROR, 0}}, {10}},
    {"a chain of three", CHAIN_OF_THREE, {{{}, 1, 0, 1}, {{}, 2, 0, 2}}, {10, 30}},
    {"two cells through glass", GLASS, {{{}, 1, FACE_TRANSLUCENT, 1}}, {10}},
    // Seen end on, every region holds the next round one centre.
    {"a chain of ten",
     CHAIN_OF_TEN,
     {{{}, 1, 0, 1}, {{}, 2, 0, 2}, {{}, 3, 0, 3}, {{}, 4, 0, 4}, {{}, 5, 0, 5}, {{}, 6, 0, 6}, {{}, 7, 0, 7},
      {{}, 8, 0, 8}, {{}, 9, 0, 9}},
     {10, 30, 50, 70, 90, 110, 130, 150, 170}},
};

uint16_t glyph_colour(char code)
{
    return static_cast<uint16_t>((code & 31) << 11 | (code >> 5) << 5 | 16);
}

double distance_to_segment(double px, double py, const Point& a, const Point& b)
{
    double dx = b[0] - a[0], dy = b[1] - a[1];
    double t = ((px - a[0]) * dx + (py - a[1]) * dy) / (dx * dx + dy * dy);
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(px - (a[0] + t * dx), py - (a[1] + t * dy));
}

double distance_to_outline(double px, double py, const Region& r)
{
    double best = 1e300;
    for (size_t k = 0; k < r.corners.size(); k++)
        best = std::fmin(best, distance_to_segment(px, py, r.corners[k], r.corners[(k + 1) % r.corners.size()]));
    return best;
}

// Inside a convex polygon of either winding: on the same side of every edge.
bool inside(double px, double py, const std::vector<Point>& poly)
{
    bool below = false, above = false;
    for (size_t k = 0; k < poly.size(); k++) {
        const Point& a = poly[k];
        const Point& b = poly[(k + 1) % poly.size()];
        double side = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
        below = below || side < 0.0;
        above = above || side > 0.0;
    }
    return !(below && above);
}

// A solid block of one glyph: its top-left corner and size.
struct Block {
    int x, y, w, h;
};

// The blocks of a glyph colour: rectangles whose top-left pixel has no same-coloured
// neighbour above or to the left.
std::vector<Block> glyph_blocks(const Frame& f, uint16_t colour)
{
    std::vector<Block> out;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++) {
            if (f.at(x, y) != colour || (x > 0 && f.at(x - 1, y) == colour) || (y > 0 && f.at(x, y - 1) == colour))
                continue;
            int w = 0, h = 0;
            while (x + w < f.width && f.at(x + w, y) == colour)
                w++;
            while (y + h < f.height && f.at(x, y + h) == colour)
                h++;
            out.push_back({x, y, w, h});
        }
    return out;
}

class PortalViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        old_dir = fs::current_path();
        dir = fs::temp_directory_path() / ("quarnel_portal_view_" + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::current_path(dir);
        font_init();
        small_font = font_load(write_code_font("small.fnt", SMALL).c_str());
        ASSERT_GE(small_font, 0);
        render_state = RenderState{};
        clear_drawn();
    }
    void TearDown() override
    {
        traversal_recording = false;
        font_uninit();
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }

    // Renders the case's level with the traversal recorded; returns the expected regions
    // (the root, the whole screen, first) as the camera sees the portals.
    std::vector<Region> render_case(const ViewCase& c, TestLevel* t)
    {
        switch (c.level) {
        case TWO_CELLS:
            build_corridor(t, 2);
            break;
        case MIRROR:
            build_mirror_room(t);
            break;
        case CHAIN_OF_THREE:
            build_corridor(t, 3);
            break;
        case GLASS:
            build_corridor(t, 2, FACE_TRANSLUCENT);
            break;
        case CHAIN_OF_TEN:
            build_corridor(t, 10);
            break;
        }
        Level* level = t->finish();
        Camera cam = test_camera({0, 0, -9});
        traversal_recording = true;
        render_view(level, &cam, record_face);
        traversal_recording = false;

        std::vector<Region> regions = {{{{0, 0}, {639, 0}, {639, 480}, {0, 480}}, 0, 0, 0}};
        for (size_t i = 0; i < c.portals.size(); i++) {
            Region r = c.portals[i];
            for (const Vec3& p : square_at(c.portal_z[i])) {
                std::array<double, 4> s = reference_projection(cam, p);
                r.corners.push_back({s[0], s[1]});
            }
            regions.push_back(r);
        }
        return regions;
    }

    // The portal view of the last recorded traversal over the whole frame, in the mode.
    void draw_view(Frame& frame, int32_t mode)
    {
        FrameTarget target = frame.target();
        draw_portal_view(&target, mode, small_font);
    }

    fs::path old_dir, dir;
    int small_font = -1;
};

TEST_F(PortalViewTest, OutlinesAreTheEnteredRegionsInTheirDepthColourAndLineStyle)
{
    for (const ViewCase& c : CASES) {
        SCOPED_TRACE(c.name);
        TestLevel t;
        if (c.level == CHAIN_OF_TEN)
            continue;  // its numbers cover the edges of its small regions
        std::vector<Region> regions = render_case(c, &t);
        ASSERT_EQ(traversal_record()->count, static_cast<int32_t>(regions.size()));
        Frame frame(640, 480);
        draw_view(frame, PORTAL_VIEW_OUTLINE);

        // Every outline pixel lies on the edge of an entered region of its colour's depth.
        int outline_pixels = 0, strays = 0;
        for (int y = 0; y < frame.height; y++)
            for (int x = 0; x < frame.width; x++) {
                uint16_t p = frame.at(x, y);
                if (p == CANVAS_BLANK || (p & 31) == 16)
                    continue;  // blank, or a glyph of the code font
                outline_pixels++;
                bool explained = false;
                for (size_t r = 1; r < regions.size() && !explained; r++)
                    explained = p == portal_depth_colour(regions[r].depth) &&
                                distance_to_outline(x + 0.5, y + 0.5, regions[r]) <= 1.0;
                if (!explained && strays++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") colour " << p << " is on no entered region's edge";
            }
        EXPECT_GT(outline_pixels, 0);

        // Every entered region is outlined along its whole edge in its style: solid for a
        // plain portal, runs on and off for a mirror (dashed) or glass (dotted).
        for (size_t r = 1; r < regions.size(); r++) {
            const Region& region = regions[r];
            SCOPED_TRACE("region of depth " + std::to_string(region.depth));
            int on = 0, samples = 0, changes = 0;
            bool last = false;
            for (size_t k = 0; k < region.corners.size(); k++) {
                const Point& a = region.corners[k];
                const Point& b = region.corners[(k + 1) % region.corners.size()];
                double length = std::hypot(b[0] - a[0], b[1] - a[1]);
                // Whole pixels along the edge, short of its corners.
                for (double d = 2.0; d < length - 2.0; d += 1.0) {
                    double px = a[0] + (b[0] - a[0]) * d / length, py = a[1] + (b[1] - a[1]) * d / length;
                    int x = static_cast<int>(std::floor(px)), y = static_cast<int>(std::floor(py));
                    bool drawn = frame.at(x, y) == portal_depth_colour(region.depth);
                    on += drawn;
                    changes += samples > 0 && drawn != last;
                    last = drawn;
                    samples++;
                }
            }
            ASSERT_GT(samples, 100);
            double share = static_cast<double>(on) / samples;
            if (region.flags & FACE_MIRROR) {
                EXPECT_NEAR(share, double(MIRROR_DASH_ON) / (MIRROR_DASH_ON + MIRROR_DASH_OFF), 0.1);
                EXPECT_GT(changes, samples / (MIRROR_DASH_ON + MIRROR_DASH_OFF));
            } else if (region.flags & FACE_TRANSLUCENT) {
                EXPECT_NEAR(share, double(GLASS_DOT_ON) / (GLASS_DOT_ON + GLASS_DOT_OFF), 0.1);
                EXPECT_GT(changes, samples / (GLASS_DOT_ON + GLASS_DOT_OFF));
            } else {
                EXPECT_EQ(on, samples);
            }
        }
    }
}

TEST_F(PortalViewTest, EachVisitedCellsNumberStandsInItsRegionClearOfOthers)
{
    for (const ViewCase& c : CASES) {
        SCOPED_TRACE(c.name);
        TestLevel t;
        std::vector<Region> regions = render_case(c, &t);
        Frame frame(640, 480);
        draw_view(frame, PORTAL_VIEW_OUTLINE);
        std::vector<Block> all;
        for (int32_t cell = 0; cell < 10; cell++) {
            char digit = static_cast<char>('0' + cell);
            std::vector<size_t> visits;
            for (size_t r = 0; r < regions.size(); r++)
                if (regions[r].cell == cell)
                    visits.push_back(r);
            std::vector<Block> blocks = glyph_blocks(frame, glyph_colour(digit));
            // The deepest visit always has room; a shallower one may be left off.
            bool deepest_here = regions.back().cell == cell;
            EXPECT_LE(blocks.size(), visits.size()) << "cell " << cell;
            if (deepest_here) {
                EXPECT_GE(blocks.size(), 1u) << "cell " << cell;
            }
            // Each number whole, inside a region of its cell and clear of the box of the
            // region entered from it (the next deeper one), within the slots round its
            // centre (a chain's numbers stack, then spread).
            std::vector<bool> used(visits.size(), false);
            for (const Block& b : blocks) {
                EXPECT_EQ(b.w, code_glyph_width(static_cast<unsigned char>(digit)));
                EXPECT_EQ(b.h, SMALL);
                all.push_back(b);
                double bx = b.x + b.w / 2.0, by = b.y + b.h / 2.0;
                bool matched = false;
                for (size_t v = 0; v < visits.size() && !matched; v++) {
                    const Region& region = regions[visits[v]];
                    double cx = 0, cy = 0;
                    for (const Point& p : region.corners) {
                        cx += p[0] / region.corners.size();
                        cy += p[1] / region.corners.size();
                    }
                    bool clear = true;
                    if (visits[v] + 1 < regions.size() && regions[visits[v] + 1].depth == region.depth + 1) {
                        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
                        for (const Point& p : regions[visits[v] + 1].corners)
                            for (int a = 0; a < 2; a++) {
                                lo[a] = std::fmin(lo[a], p[a]);
                                hi[a] = std::fmax(hi[a], p[a]);
                            }
                        clear = b.x + b.w < lo[0] || b.x > hi[0] || b.y + b.h < lo[1] || b.y > hi[1];
                    }
                    if (!used[v] && clear && inside(bx, by, region.corners) && std::fabs(bx - cx) <= 8 * 12.0 &&
                        std::fabs(by - cy) <= 24 * (SMALL + 1) + 1.0) {
                        used[v] = true;
                        matched = true;
                    }
                }
                EXPECT_TRUE(matched) << "number " << digit << " at (" << b.x << ", " << b.y << ")";
            }
        }
        // No number over another.
        for (size_t i = 0; i < all.size(); i++)
            for (size_t j = i + 1; j < all.size(); j++)
                EXPECT_TRUE(all[i].x + all[i].w <= all[j].x || all[j].x + all[j].w <= all[i].x ||
                            all[i].y + all[i].h <= all[j].y || all[j].y + all[j].h <= all[i].y)
                    << "numbers at (" << all[i].x << ", " << all[i].y << ") and (" << all[j].x << ", " << all[j].y << ")";
    }
}

TEST_F(PortalViewTest, TintFollowsTheDeepestRegionHoldingEachPixel)
{
    const uint16_t base = 0x8410;  // mid grey
    const ViewCase& c = CASES[2];  // the chain of three: three nested depths
    TestLevel t;
    std::vector<Region> regions = render_case(c, &t);
    Frame frame(640, 480);
    for (int y = 0; y < frame.height; y++)
        for (int x = 0; x < frame.width; x++)
            frame.pixels[static_cast<size_t>(y) * frame.row_pixels + x] = base;
    draw_view(frame, PORTAL_VIEW_TINT);

    int checked = 0, wrong = 0;
    for (int y = 0; y < frame.height; y++)
        for (int x = 0; x < frame.width; x++) {
            double px = x + 0.5, py = y + 0.5;
            int32_t depth = 0;
            bool near_edge = false;
            for (size_t r = 1; r < regions.size(); r++) {
                near_edge = near_edge || distance_to_outline(px, py, regions[r]) <= 1.5;
                if (inside(px, py, regions[r].corners))
                    depth = regions[r].depth;
            }
            uint16_t p = frame.at(x, y);
            if (near_edge || (p & 31) == 16)
                continue;  // an outline, or a number
            checked++;
            if (p != portal_tint(base, depth) && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << p << ", depth " << depth;
        }
    EXPECT_GT(checked, 600 * 440);
    // The padding beyond each row's width is not the screen.
    for (int y = 0; y < frame.height; y++)
        for (int x = frame.width; x < frame.row_pixels; x++)
            ASSERT_EQ(frame.pixels[static_cast<size_t>(y) * frame.row_pixels + x], CANVAS_BLANK);
}

TEST_F(PortalViewTest, TintIsHalfThePixelAndHalfTheDepthColourInEachChannel)
{
    const uint16_t pixels[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x1234};
    for (int32_t depth = 0; depth < PORTAL_RAMP_SIZE + 2; depth++) {
        uint16_t ramp = portal_depth_colour(depth);
        for (uint16_t p : pixels) {
            uint16_t t = portal_tint(p, depth);
            EXPECT_EQ(t >> 11, ((p >> 11) + (ramp >> 11)) / 2) << p << " depth " << depth;
            EXPECT_EQ((t >> 5) & 63, (((p >> 5) & 63) + ((ramp >> 5) & 63)) / 2) << p << " depth " << depth;
            EXPECT_EQ(t & 31, ((p & 31) + (ramp & 31)) / 2) << p << " depth " << depth;
        }
    }
    // The ramp's steps are told apart, and depths past its end keep its last colour.
    for (int32_t depth = 1; depth < PORTAL_RAMP_SIZE; depth++)
        EXPECT_NE(portal_depth_colour(depth), portal_depth_colour(depth - 1));
    EXPECT_EQ(portal_depth_colour(PORTAL_RAMP_SIZE + 5), portal_depth_colour(PORTAL_RAMP_SIZE - 1));
}

TEST_F(PortalViewTest, OffDrawsNothing)
{
    TestLevel t;
    render_case(CASES[2], &t);
    ASSERT_GT(traversal_record()->count, 0);
    Frame frame(640, 480);
    draw_view(frame, PORTAL_VIEW_OFF);
    for (uint16_t p : frame.pixels)
        ASSERT_EQ(p, CANVAS_BLANK);
}

TEST_F(PortalViewTest, NumbersAtTheScreensEdgesStayWholeOnTheScreen)
{
    // Regions in the corners and along the edges of a 320 x 200 screen, made by hand.
    struct EdgeCase {
        const char* name;
        Point lo, hi;
        int32_t cell;
    } cases[] = {
        {"bottom right", {300, 190}, {319, 200}, 7},
        {"top left", {0, 0}, {8, 4}, 5},
        {"right edge", {316, 50}, {319, 150}, 3},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenPolygon root{}, region{};
        const Point screen[4] = {{0, 0}, {319, 0}, {319, 200}, {0, 200}};
        const Point box[4] = {{c.lo[0], c.lo[1]}, {c.hi[0], c.lo[1]}, {c.hi[0], c.hi[1]}, {c.lo[0], c.hi[1]}};
        root.point_count = region.point_count = 4;
        for (int k = 0; k < 4; k++) {
            root.points[k][0] = screen[k][0];
            root.points[k][1] = screen[k][1];
            region.points[k][0] = box[k][0];
            region.points[k][1] = box[k][1];
        }
        render_state = RenderState{};
        traversal_recording = true;
        record_start();
        int32_t r = record_enter(9, &root, 0, -1, 0);
        render_state.portal_depth = 1;
        record_leave(record_enter(c.cell, &region, 0, 4, 0));
        render_state.portal_depth = 0;
        record_leave(r);
        traversal_recording = false;

        Frame frame(320, 200);
        draw_view(frame, PORTAL_VIEW_TINT);
        char digit = static_cast<char>('0' + c.cell);
        std::vector<Block> blocks = glyph_blocks(frame, glyph_colour(digit));
        ASSERT_EQ(blocks.size(), 1u);
        const Block& b = blocks[0];
        EXPECT_EQ(b.h, SMALL);
        // Whole, on the screen, and beside its region rather than wrapped to the other side.
        EXPECT_LE(b.x + b.w, 319);
        EXPECT_LE(b.y + b.h, 199);
        EXPECT_LE(std::fabs(b.x + b.w / 2.0 - (c.lo[0] + c.hi[0]) / 2), 8.0);
        EXPECT_LE(std::fabs(b.y + b.h / 2.0 - (c.lo[1] + c.hi[1]) / 2), 8.0);
        for (int y = 0; y < frame.height; y++)
            for (int x = frame.width; x < frame.row_pixels; x++)
                ASSERT_EQ(frame.pixels[static_cast<size_t>(y) * frame.row_pixels + x], CANVAS_BLANK);
    }
}

}  // namespace
