// Near-plane clip and projection: the two near planes, cuts, the near-parallel rule, the
// capacity guard, texture animation, the rasterisers' texture terms and mirrored winding.

#include <cmath>
#include <cstdio>
#include <vector>

#include "fixtures.h"
#include "render_test_util.h"

namespace {

// Runs front_clip and project_face on probe faces. A test adds its probes first, then calls
// start_frame, which finishes the level and renders one frame with the chosen rasteriser and time,
// and only then places corners or calls the function under test. As the tests expect it,
// front_clip returns -1 for an uncut face, 0 for a dropped one and otherwise the number of
// vertices after the cut.
class ClipProjectTest : public RenderTest {
protected:
    // Cell 0 holds the camera at the origin; cell 1 holds the probe faces, whose view
    // positions each test writes straight into the scratch array.
    void SetUp() override
    {
        RenderTest::SetUp();
        t.begin_cell();
        t.box({-10, -10, -10}, {10, 10, 10});
        // Cell 1 stays open here so that probe can add faces to it until start_frame finishes the
        // level.
        t.begin_cell();
    }

    // A probe face of n corners around the z axis; the view positions are set later.
    int32_t probe(int n, int16_t portal = -1, int32_t flags = 0)
    {
        std::vector<Vec3> corners;
        for (int k = 0; k < n; k++) {
            double a = -2.0 * M_PI * k / n;
            corners.push_back({100 + 5 * std::cos(a), 5 * std::sin(a), 50});
        }
        // Facing away from the camera, so that the probe cell never holds it.
        Vec3 inside = {100, 0, 100};
        // The ring lies in the plane z = 50 with the inside point beyond it at z = 100, while the
        // camera is on the other side at z = 0.
        return t.face(corners, {portal, flags}, &inside);
    }

    void start_frame(int32_t rasteriser = 1, int32_t time_ms = 0)
    {
        Level* level = t.finish();
        Camera cam = test_camera({0, 0, 0});
        cam.rasteriser = rasteriser;
        cam.time_ms = time_ms;
        render_view(level, &cam, record_face);
    }

    // Puts corner k of a face at a view position.
    void place(int32_t face, int k, Vec3 view)
    {
        // View positions belong to vertices, not corners, so the corner is followed through
        // vert_infos; another corner using the same vertex would move with it.
        int32_t vi = t.vert_infos[static_cast<size_t>(t.faces[static_cast<size_t>(face)].first_corner + k)].vertex;
        t.view_positions[static_cast<size_t>(vi)] = view;
    }

    // Gives the level's own u and v at corner k, from which the tests work out the texture
    // coordinates expected on cut edges.
    const VertInfo& corner(int32_t face, int k)
    {
        return t.vert_infos[static_cast<size_t>(t.faces[static_cast<size_t>(face)].first_corner + k)];
    }

    TestLevel t;
};

struct NearCase {
    const char* name;
    int16_t portal;
    double first_z;
    int32_t expected;
};

// Only corner 0 changes depth, so the result turns on it alone. A corner exactly on the plane
// counts as in front. One just behind is replaced by two cut vertices, giving 4 - 1 + 2 = 5.
TEST_F(ClipProjectTest, NearPlaneOfSolidFacesIsOneAndOfPortalsAThousandth)
{
    const NearCase cases[] = {
        {"solid on the plane", -1, 1.0, -1},
        {"solid just behind", -1, 0.9999, 5},
        {"portal at 0.0011", 0, 0.0011, -1},
        {"portal on its plane", 0, 0.001, -1},
        {"portal at 0.0009", 0, 0.0009, 5},
    };
    std::vector<int32_t> faces;
    for (const NearCase& c : cases)
        faces.push_back(probe(4, c.portal));
    start_frame();
    for (size_t i = 0; i < faces.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        place(faces[i], 0, {-1, -1, cases[i].first_z});
        place(faces[i], 1, {1, -1, 2});
        place(faces[i], 2, {1, 1, 2});
        place(faces[i], 3, {-1, 1, 2});
        ClipVertex out[MAX_CLIP_VERTICES];
        EXPECT_EQ(front_clip(faces[i], out), cases[i].expected);
    }
}

TEST_F(ClipProjectTest, QuadrilateralWithOneCornerBehindBecomesAPentagon)
{
    int32_t f = probe(4);
    start_frame();
    place(f, 0, {-1, -1, 0.5});
    place(f, 1, {1, -1, 2});
    place(f, 2, {1, 1, 2});
    place(f, 3, {-1, 1, 2});
    ClipVertex out[MAX_CLIP_VERTICES];
    // Corner 0 is lost and the cut on edge 0 to 1 takes the first place, so corners 1 to 3 keep
    // their own indices in out.
    ASSERT_EQ(front_clip(f, out), 5);

    const VertInfo &c0 = corner(f, 0), &c1 = corner(f, 1), &c3 = corner(f, 3);
    // New vertex on 0 -> 1 at t = 1/3, then corners 1, 2, 3, then the new vertex on 3 -> 0 at t = 2/3.
    EXPECT_DOUBLE_EQ(out[0].z, 1.0);
    EXPECT_DOUBLE_EQ(out[0].x, -1.0 + 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(out[0].y, -1.0);
    // u and v use the same t as the position, which holds in view space because nothing has been
    // divided by z yet.
    EXPECT_DOUBLE_EQ(out[0].u, c0.u + (c1.u - c0.u) / 3.0);
    EXPECT_DOUBLE_EQ(out[0].v, c0.v + (c1.v - c0.v) / 3.0);
    EXPECT_EQ(out[1].z, 2.0);
    EXPECT_EQ(out[1].u, c1.u);
    EXPECT_EQ(out[3].x, -1.0);
    EXPECT_EQ(out[3].y, 1.0);
    EXPECT_DOUBLE_EQ(out[4].z, 1.0);
    // Going from z = 2 to 0.5 the plane is two thirds of the way, so y falls from 1 to -1/3.
    EXPECT_DOUBLE_EQ(out[4].y, 1.0 + (2.0 / 3.0) * (-2.0));
    EXPECT_DOUBLE_EQ(out[4].u, c3.u + (2.0 / 3.0) * (c0.u - c3.u));
}

// Depths of 0.5 and 0.99 are positive but still behind the solid plane at 1, so being in front of
// the eye does not save the face.
TEST_F(ClipProjectTest, FaceEntirelyBehindIsDropped)
{
    int32_t f = probe(3);
    start_frame();
    place(f, 0, {0, 0, -1});
    place(f, 1, {1, 0, 0.5});
    place(f, 2, {1, 1, 0.99});
    ClipVertex out[MAX_CLIP_VERTICES];
    EXPECT_EQ(front_clip(f, out), 0);
}

TEST_F(ClipProjectTest, NearParallelEdgeAddsNoVertexAndKeepsTheState)
{
    // Corner 2 lies just behind the plane, reached by an edge with |dz| below 0.001: it is
    // emitted as if visible and the face counts as uncut.
    int32_t f = probe(4);
    start_frame();
    place(f, 0, {0, 0, 3});
    place(f, 1, {1, 0, 1.0004});
    // The depth changes by 0.0008 here. As the state stays visible, the edge on to corner 3 is no
    // crossing either, and out keeps one vertex per corner.
    place(f, 2, {1, 1, 0.9996});
    place(f, 3, {0, 1, 3});
    ClipVertex out[MAX_CLIP_VERTICES];
    ASSERT_EQ(front_clip(f, out), -1);
    EXPECT_EQ(out[2].z, 0.9996);
    EXPECT_EQ(out[3].z, 3.0);
}

// This takes a portal: its plane at 0.001 is so close to the eye that an edge with a depth change
// of just 0.001 reaches z = 0. No cut is made, corner 1 is emitted as it stands, and its 1/z would
// have no value.
TEST_F(ClipProjectTest, CornerEmittedAtDepthZeroIsFatal)
{
    int32_t f = probe(4, 0);
    start_frame();
    place(f, 0, {0, 0, 0.001});
    place(f, 1, {1, 0, 0.0});
    place(f, 2, {1, 1, 5});
    place(f, 3, {0, 1, 5});
    ClipVertex out[MAX_CLIP_VERTICES];
    // EXPECT_EXIT runs front_clip in a child process, so the report read next has to outlive that
    // process and cannot come from this one's memory.
    EXPECT_EXIT(front_clip(f, out), ::testing::ExitedWithCode(1), "Fatal error: invalid z 0\\.000000 \\(lp=1\\)");
    EXPECT_EQ(error_report(), "Error in function front_clip:\ninvalid z 0.000000 (lp=1)");
}

TEST_F(ClipProjectTest, FaceIndexPastTheEndIsFatal)
{
    start_frame();
    ClipVertex out[MAX_CLIP_VERTICES];
    // Valid indices end at size - 1, so size is the smallest index past the end.
    int32_t past = static_cast<int32_t>(t.faces.size());
    EXPECT_EXIT(front_clip(past, out), ::testing::ExitedWithCode(1), "Fatal error: invalid face no\\.");
    EXPECT_EQ(error_report(), "Error in function front_clip:\ninvalid face no.");
}

struct CapacityCase {
    int corners;
    bool cut;
    int32_t expected;
};

// A cut removes one corner and adds two vertices, so 31 corners become 32 and fit while 32 would
// become 33. A face that does not fit is dropped whole, not cut short.
TEST_F(ClipProjectTest, FaceThatWouldOverflowTheBufferIsDropped)
{
    const CapacityCase cases[] = {
        {32, false, -1},  // exactly fills the buffer
        {31, true, 32},   // one cut adds one vertex: still fits
        {32, true, 0},    // would need 33 entries
        {33, false, 0},   // more corners than the buffer holds
    };
    std::vector<int32_t> faces;
    for (const CapacityCase& c : cases)
        faces.push_back(probe(c.corners));
    start_frame();
    for (size_t i = 0; i < faces.size(); i++) {
        const CapacityCase& c = cases[i];
        SCOPED_TRACE(c.corners);
        for (int k = 0; k < c.corners; k++) {
            double a = -2.0 * M_PI * k / c.corners;
            place(faces[i], k, {std::cos(a), std::sin(a), (k == 0 && c.cut) ? 0.5 : 2.0});
        }
        // The array is longer than the clip buffer so that a write past MAX_CLIP_VERTICES lands in
        // a marked entry and can be seen.
        ClipVertex out[MAX_CLIP_VERTICES + 8];
        for (ClipVertex& v : out)
            v.x = 12345.0;
        EXPECT_EQ(front_clip(faces[i], out), c.expected);
        for (int k = MAX_CLIP_VERTICES; k < MAX_CLIP_VERTICES + 8; k++)
            EXPECT_EQ(out[k].x, 12345.0) << "written past the buffer at " << k;
    }
}

// A clipped triangle (count 3) in view space with texture coordinates.
void triangle(ClipVertex* in)
{
    // The fields are x, y, z, u, v, then 1/z, u/z and v/z, left at zero for the projection to work
    // out. The depths all differ, so swapped corners would change the results.
    in[0] = ClipVertex{-1, 2, 4, 10, 20, 0, 0, 0};
    in[1] = ClipVertex{3, 1, 2, 30, 40, 0, 0, 0};
    in[2] = ClipVertex{0, -1, 5, 50, 60, 0, 0, 0};
}

struct AnimationCase {
    const char* name;
    int32_t flags;
    int32_t time_ms;
    double du, dv;
};

// Scroll adds one unit per 100 ms to both coordinates and wraps at 128, so 12800 ms is back at 0.
// Wobble adds 2 * (sin(t) + 1) to u and 2 * (cos(t) + 1) to v, with t as the time in ms times
// 0.002, hence 2 and 4 at time 0.
TEST_F(ClipProjectTest, TextureAnimationOffsets)
{
    const double t1 = 1000 * 0.002;
    const AnimationCase cases[] = {
        {"still", 0, 6400, 0, 0},
        {"scroll at 6400 ms", FACE_SCROLL, 6400, 64, 64},
        {"scroll at 12800 ms", FACE_SCROLL, 12800, 0, 0},
        {"scroll at 1000 ms", FACE_SCROLL, 1000, 10, 10},
        {"wobble at 0 ms", FACE_WOBBLE, 0, 2, 4},
        {"wobble at 1000 ms", FACE_WOBBLE, 1000, 2 * (std::sin(t1) + 1), 2 * (std::cos(t1) + 1)},
        {"wobble wins over scroll", FACE_WOBBLE | FACE_SCROLL, 0, 2, 4},
    };
    for (const AnimationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not once per case, so each pass clears the render state and
        // builds the level again with a probe that carries this case's flags.
        render_state = RenderState{};
        TestLevel fresh;
        t = fresh;
        t.begin_cell();
        t.box({-10, -10, -10}, {10, 10, 10});
        t.begin_cell();
        int32_t f = probe(3, -1, c.flags);
        start_frame(1, c.time_ms);
        ClipVertex in[MAX_CLIP_VERTICES], out[MAX_CLIP_VERTICES];
        triangle(in);
        // A second copy is needed because the offsets are added to in itself.
        ClipVertex original[3];
        triangle(original);
        project_face(3, in, out, &t.faces[static_cast<size_t>(f)], 0);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(in[k].u, original[k].u + c.du, 1e-12);  // the input is changed in place
            EXPECT_NEAR(in[k].v, original[k].v + c.dv, 1e-12);
            EXPECT_NEAR(out[k].u_over_z, (original[k].u + c.du) / original[k].z, 1e-12);
            EXPECT_NEAR(out[k].v_over_z, (original[k].v + c.dv) / original[k].z, 1e-12);
        }
    }
}

// written says whether u/z and v/z are filled in; the origins are what is added to u and v before
// the division.
struct RasteriserCase {
    int32_t rasteriser;
    bool written;
    double u_origin, v_origin;
};

// For corner 0, with u = 10 and z = 4, rasteriser 1 gives u/z = 2.5 and rasteriser 2 gives (5 +
// 10) / 4 = 3.75.
TEST_F(ClipProjectTest, ScreenMappingAndTextureTermsPerRasteriser)
{
    const RasteriserCase cases[] = {{0, false, 0, 0}, {1, true, 0, 0}, {2, true, 5, 7}};
    for (const RasteriserCase& c : cases) {
        SCOPED_TRACE(c.rasteriser);
        render_state = RenderState{};
        TestLevel fresh;
        t = fresh;
        t.begin_cell();
        t.box({-10, -10, -10}, {10, 10, 10});
        t.begin_cell();
        int32_t f = probe(3);
        start_frame(c.rasteriser);
        ClipVertex in[MAX_CLIP_VERTICES], out[MAX_CLIP_VERTICES];
        triangle(in);
        // The marker shows that rasteriser 0 leaves the texture terms untouched, not set to zero.
        for (ClipVertex& v : out)
            v.u_over_z = v.v_over_z = 12345.0;
        project_face(3, in, out, &t.faces[static_cast<size_t>(f)], 0);
        for (int k = 0; k < 3; k++) {
            // Corner 0 at (-1, 2, 4) lands at x = 320.5 - 80 = 240.5 and y = 240.5 - 160 = 80.5; y
            // is subtracted because screen rows count downwards.
            EXPECT_DOUBLE_EQ(out[k].x, 320.5 + 320.0 * in[k].x / in[k].z);
            EXPECT_DOUBLE_EQ(out[k].y, 240.5 - 320.0 * in[k].y / in[k].z);
            EXPECT_EQ(out[k].z, in[k].z);
            EXPECT_DOUBLE_EQ(out[k].inv_z, 1.0 / in[k].z);
            if (c.written) {
                EXPECT_DOUBLE_EQ(out[k].u_over_z, (c.u_origin + in[k].u) / in[k].z);
                EXPECT_DOUBLE_EQ(out[k].v_over_z, (c.v_origin + in[k].v) / in[k].z);
            } else {
                EXPECT_EQ(out[k].u_over_z, 12345.0);
                EXPECT_EQ(out[k].v_over_z, 12345.0);
            }
        }
    }
}

TEST_F(ClipProjectTest, MirroredTriangleComesOutReversed)
{
    int32_t f = probe(3);
    start_frame();
    ClipVertex in[MAX_CLIP_VERTICES], out[MAX_CLIP_VERTICES], plain[MAX_CLIP_VERTICES];
    triangle(in);
    project_face(3, in, plain, &t.faces[static_cast<size_t>(f)], 0);
    // Mirroring flips the winding, and writing the vertices in reverse flips it back. The same
    // input can serve both calls because this probe has no animation flag to shift its u and v.
    project_face(3, in, out, &t.faces[static_cast<size_t>(f)], 1);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(out[k].x, plain[2 - k].x);
        EXPECT_EQ(out[k].y, plain[2 - k].y);
        EXPECT_EQ(out[k].u_over_z, plain[2 - k].u_over_z);
    }
}

TEST_F(ClipProjectTest, UncutFaceUsesTheProjectionCacheExceptInAReflection)
{
    int32_t f = probe(3);
    start_frame();
    const Face* face = &t.faces[static_cast<size_t>(f)];
    ClipVertex a[MAX_CLIP_VERTICES], b[MAX_CLIP_VERTICES], c[MAX_CLIP_VERTICES], out[MAX_CLIP_VERTICES];
    triangle(a);
    triangle(b);
    triangle(c);
    // Only x differs between the inputs: corner 0 projects to 240.5 from a, 320.5 from b and 400.5
    // from c, so the output tells which one was used.
    for (int k = 0; k < 3; k++) {
        b[k].x += 1.0;
        c[k].x += 2.0;
    }

    // A count of -1 is front_clip's answer for an uncut face, and it is what makes the cache
    // apply; the tests above pass 3, as for a cut face.
    project_face(-1, a, out, face, 0);
    double first_x = out[0].x;
    EXPECT_EQ(first_x, 320.5 + 320.0 * (a[0].x * (1.0 / a[0].z)));
    project_face(-1, b, out, face, 0);  // cached: b's positions are not looked at
    EXPECT_EQ(out[0].x, first_x);
    EXPECT_EQ(out[0].u_over_z, b[0].u / a[0].z);  // texture terms always come from the input
    project_face(-1, b, out, face, 1);  // a reflection projects afresh and drops the cache
    // The reflection also reverses the order, so input corner 0 is found at out[2].
    EXPECT_EQ(out[2].x, 320.5 + 320.0 * (b[0].x * (1.0 / b[0].z)));
    project_face(-1, c, out, face, 0);
    // 400.5 rules out both the positions cached from a and any kept from the reflected b.
    EXPECT_EQ(out[0].x, 320.5 + 320.0 * (c[0].x * (1.0 / c[0].z)));
}

}  // namespace
