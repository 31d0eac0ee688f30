// Screen-space clip against the region: the documented triangles, the thresholds, the two
// kinds of rejection, the final clamp and the capacity guard.

#include <cmath>
#include <vector>

#include "render_test_util.h"

namespace {

using BoundClipTest = RenderTest;

ScreenPolygon region_of(const std::vector<std::pair<double, double>>& points)
{
    ScreenPolygon r{};
    r.point_count = static_cast<int32_t>(points.size());
    for (size_t i = 0; i < points.size(); i++) {
        r.points[i][0] = points[i].first;
        r.points[i][1] = points[i].second;
    }
    return r;
}

const ScreenPolygon ROOT = region_of({{0, 0}, {639, 0}, {639, 480}, {0, 480}});

// Screen vertices with distinct 1/z, u/z and v/z per corner.
std::vector<ClipVertex> face_of(const std::vector<std::pair<double, double>>& points)
{
    std::vector<ClipVertex> out;
    for (size_t i = 0; i < points.size(); i++) {
        double k = static_cast<double>(i);
        out.push_back(ClipVertex{points[i].first, points[i].second, 1.0 + k, 0, 0, 0.1 * (k + 1), 3.0 * k, 5.0 + 2.0 * k});
    }
    return out;
}

std::vector<ClipVertex> clip(const std::vector<ClipVertex>& in, const ScreenPolygon& region)
{
    ClipVertex out[MAX_CLIP_VERTICES];
    int32_t m = bound_clip(static_cast<int32_t>(in.size()), in.data(), out, &region);
    return std::vector<ClipVertex>(out, out + m);
}

void expect_points(const std::vector<ClipVertex>& got, const std::vector<std::pair<double, double>>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_DOUBLE_EQ(got[i].x, want[i].first) << i;
        EXPECT_DOUBLE_EQ(got[i].y, want[i].second) << i;
    }
}

void expect_mean(const ClipVertex& v, const ClipVertex& a, const ClipVertex& b)
{
    EXPECT_DOUBLE_EQ(v.inv_z, (a.inv_z + b.inv_z) / 2);
    EXPECT_DOUBLE_EQ(v.u_over_z, (a.u_over_z + b.u_over_z) / 2);
    EXPECT_DOUBLE_EQ(v.v_over_z, (a.v_over_z + b.v_over_z) / 2);
}

TEST_F(BoundClipTest, TriangleThroughTheTopEdgeBecomesAQuadrilateral)
{
    std::vector<ClipVertex> in = face_of({{100, 100}, {200, -100}, {300, 100}});
    std::vector<ClipVertex> out = clip(in, ROOT);
    expect_points(out, {{100, 100}, {150, 0}, {250, 0}, {300, 100}});
    ASSERT_EQ(out.size(), 4u);
    expect_mean(out[1], in[0], in[1]);
    expect_mean(out[2], in[1], in[2]);
    EXPECT_EQ(out[0].inv_z, in[0].inv_z);
    EXPECT_EQ(out[3].v_over_z, in[2].v_over_z);
}

TEST_F(BoundClipTest, CornerExactlyOnTheTopEdgeComesOutTwice)
{
    std::vector<ClipVertex> out = clip(face_of({{100, 100}, {200, 0}, {300, 100}}), ROOT);
    expect_points(out, {{100, 100}, {200, 0}, {200, 0}, {300, 100}});
}

TEST_F(BoundClipTest, CornerExactlyOnADiagonalEdgeIsOutside)
{
    // Region edge x + y = 100 from (100, 0) to (0, 100); the corner (50, 50) lies on it.
    ScreenPolygon region = region_of({{0, 0}, {100, 0}, {0, 100}});
    std::vector<ClipVertex> out = clip(face_of({{10, 10}, {50, 50}, {10, 50}}), region);
    expect_points(out, {{10, 10}, {50, 50}, {50, 50}, {10, 50}});
}

TEST_F(BoundClipTest, FaceInsideComesOutUnchanged)
{
    std::vector<ClipVertex> in = face_of({{10, 10}, {600, 20}, {300, 470}});
    std::vector<ClipVertex> out = clip(in, ROOT);
    ASSERT_EQ(out.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(out[i].x, in[i].x);
        EXPECT_EQ(out[i].y, in[i].y);
        EXPECT_EQ(out[i].z, in[i].z);
        EXPECT_EQ(out[i].inv_z, in[i].inv_z);
        EXPECT_EQ(out[i].u_over_z, in[i].u_over_z);
    }
}

struct RejectCase {
    const char* name;
    std::vector<std::pair<double, double>> face;
    int32_t rejects;
};

TEST_F(BoundClipTest, OnlyTheBoundingBoxRejectionIsCounted)
{
    // A clockwise triangle region whose long edge is the diagonal x + y = 100.
    ScreenPolygon region = region_of({{0, 0}, {100, 0}, {0, 100}});
    const RejectCase cases[] = {
        {"left of the box", {{-50, 10}, {-20, 10}, {-30, 40}}, 1},
        {"below the box", {{10, 150}, {40, 150}, {20, 180}}, 1},
        {"beside the diagonal, inside the box", {{90, 90}, {95, 90}, {90, 95}}, 0},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        render_state.bound_rejects = 0;
        EXPECT_TRUE(clip(face_of(c.face), region).empty());
        EXPECT_EQ(render_state.bound_rejects, c.rejects);
    }
    // Boxes that only touch go on to the edges.
    render_state.bound_rejects = 0;
    EXPECT_TRUE(clip(face_of({{100, 10}, {120, 10}, {110, 30}}), region).empty());
    EXPECT_EQ(render_state.bound_rejects, 0);
}

TEST_F(BoundClipTest, ShortRegionEdgesAreSkipped)
{
    // The region that the corner-on-edge triangle leaves behind has a zero-length edge.
    ScreenPolygon region = region_of({{100, 100}, {200, 0}, {200, 0}, {300, 100}});
    std::vector<ClipVertex> inside = face_of({{190, 50}, {210, 50}, {200, 70}});
    EXPECT_EQ(clip(inside, region).size(), 3u);
    // A region made only of edges shorter than 0.01 yields nothing, uncounted.
    render_state.bound_rejects = 0;
    ScreenPolygon tiny = region_of({{10, 10}, {10.005, 10}, {10.005, 10.005}});
    EXPECT_TRUE(clip(face_of({{0, 0}, {20, 0}, {20, 20}, {0, 20}}), tiny).empty());
    EXPECT_EQ(render_state.bound_rejects, 0);
}

TEST_F(BoundClipTest, NearlyAxisAlignedRegionEdgesCutExactlyOnTheirLine)
{
    // Top edge rises 0.0005 over 100: horizontal at y = 0. Right edge leans 0.0005 over
    // 100: vertical at x = 100.
    ScreenPolygon region = region_of({{0, 0}, {100, 0.0005}, {100.0005, 100}, {0, 100}});
    std::vector<ClipVertex> out = clip(face_of({{50, -50}, {150, 50}, {40, 60}}), region);
    int on_top = 0, on_right = 0;
    for (const ClipVertex& v : out) {
        on_top += v.y == 0.0;
        on_right += v.x == 100.0;
    }
    EXPECT_EQ(on_top, 2);
    EXPECT_EQ(on_right, 2);
}

TEST_F(BoundClipTest, SegmentTooParallelToAnEdgeAddsNoVertex)
{
    // The first edge crosses y = 0 with a change in y of only 0.0008: no intersection, the
    // outside corner is kept and then clamped to the region's box.
    std::vector<ClipVertex> out = clip(face_of({{10, 0.0004}, {20, -0.0004}, {15, 50}}), ROOT);
    expect_points(out, {{10, 0.0004}, {20, 0}, {15, 50}});
}

TEST_F(BoundClipTest, ResultLiesWithinTheRegionsBox)
{
    ScreenPolygon region = region_of({{100, 50}, {300, 120}, {250, 300}, {80, 220}});
    std::vector<ClipVertex> out = clip(face_of({{0, 0}, {400, 10}, {350, 400}, {20, 380}}), region);
    ASSERT_GE(out.size(), 3u);
    for (const ClipVertex& v : out) {
        EXPECT_GE(v.x, 80.0);
        EXPECT_LE(v.x, 300.0);
        EXPECT_GE(v.y, 50.0);
        EXPECT_LE(v.y, 300.0);
    }
    EXPECT_GT(signed_area(out), 0.0);
}

struct CapacityCase {
    int corners;
    int poking;  // index of the corner above the top edge
    size_t expected;
};

TEST_F(BoundClipTest, ClipThatWouldOverflowTheBufferDropsTheFace)
{
    // A regular polygon with one corner poking above the region's top edge at y = 41: that
    // cut turns n corners into n + 1.
    ScreenPolygon region = region_of({{0, 41}, {639, 41}, {639, 480}, {0, 480}});
    // The overflow comes at a cut when the poking corner is first, at a kept corner when
    // it is in the middle.
    for (CapacityCase c : {CapacityCase{31, 0, 32}, CapacityCase{32, 0, 0}, CapacityCase{32, 16, 0}}) {
        SCOPED_TRACE(c.corners);
        SCOPED_TRACE(c.poking);
        std::vector<std::pair<double, double>> points;
        for (int k = 0; k < c.corners; k++) {
            double a = 2.0 * M_PI * (k - c.poking) / c.corners;
            points.push_back({320 + 200 * std::sin(a), 240 - 200 * std::cos(a)});
        }
        std::vector<ClipVertex> in = face_of(points);
        ClipVertex out[MAX_CLIP_VERTICES + 4];
        for (ClipVertex& v : out)
            v.x = 12345.0;
        int32_t m = bound_clip(c.corners, in.data(), out, &region);
        EXPECT_EQ(static_cast<size_t>(m), c.expected);
        for (int k = MAX_CLIP_VERTICES; k < MAX_CLIP_VERTICES + 4; k++)
            EXPECT_EQ(out[k].x, 12345.0);
    }
}

}  // namespace
