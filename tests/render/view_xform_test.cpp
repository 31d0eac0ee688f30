// Back-face test, view transform, reflection and the per-vertex caches.

#include <climits>
#include <cmath>
#include <limits>

#include "fixtures.h"
#include "render_test_util.h"

namespace {

using ViewXformTest = RenderTest;

// Cell 0 holds the camera; cell 1 holds probe faces that the frame never reaches.
struct ProbeLevel {
    TestLevel t;
    int32_t probe_first = 0;
};

// Cell 0 is a box given no portals, so a frame drawn from inside it stops there. Cell 1 is left
// open on return: faces the caller adds next belong to it, and must be added before finish().
// Because the frame never touches them, a test can call back_facing or xform_face_to_view on them
// with no earlier result in the way.
void begin_probe(ProbeLevel* p)
{
    p->t.begin_cell();
    p->t.box({-10, -10, -10}, {10, 10, 10});
    p->t.begin_cell();
    p->probe_first = static_cast<int32_t>(p->t.faces.size());
}

// Drawing one frame first sets up the state that back_facing reads; each case then overwrites only
// the camera position in render_state and asks about the same face again.
TEST_F(ViewXformTest, BackFaceThreshold)
{
    ProbeLevel p;
    begin_probe(&p);
    Vec3 above = {0, 0, 1};
    int32_t face = p.t.face({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {}, &above);  // plane z = 0, normal +z
    Level* level = p.t.finish();
    Camera cam = test_camera({0, 0, 0});
    render_view(level, &cam, record_face);
    // The cases below count on this normal: with plane z = 0 and normal +z, the camera's signed
    // distance is simply camera_z, whatever its x and y.
    ASSERT_EQ(p.t.faces[static_cast<size_t>(face)].normal.z, 1.0);

    // A NaN distance must count as facing away. Every ordered comparison with NaN is false, so a
    // test written as "distance < 0.001 means away" would let the face through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double camera_z;
        // 1 means turned away. The limit itself belongs to the visible side: 0.000999 gives 1,
        // while exactly 0.001 gives 0.
        int32_t expected;
    };
    const Case cases[] = {
        {-1.0, 1}, {0.0, 1}, {0.0005, 1}, {0.000999, 1}, {0.001, 0}, {0.002, 0}, {5.0, 0}, {nan, 1},
    };
    for (const Case& c : cases) {
        render_state.camera_copy.position = {0.3, -0.2, c.camera_z};
        EXPECT_EQ(back_facing(face, 0), c.expected) << c.camera_z;
    }
    // The test uses the stored plane distance, not a corner.
    p.t.faces[static_cast<size_t>(face)].distance = 5.0;
    // The signed distance is now 3 - 5 = -2, so the face turns away. Measured from a corner, still
    // at z = 0, it would be 3 and the face would be visible.
    render_state.camera_copy.position = {0, 0, 3};
    EXPECT_EQ(back_facing(face, 0), 1);
}

// reflect_point needs only the mirror plane in render_state, so no frame is drawn here. The result
// is p - 2 d n, where d is the signed distance of p from the plane along the unit normal n.
TEST_F(ViewXformTest, ReflectPoint)
{
    render_state.mirror_normal = {0, 0, -1};
    // Only the offset along the normal may matter, so x and y of this point are deliberately not
    // 0. For (1, 2, 3), d = (3 - 10) * -1 = 7 and z becomes 3 + 14 = 17; x and y stay.
    render_state.mirror_point = {4, 4, 10};
    struct Case {
        Vec3 p, expected;
    };
    // Gives the diagonal normal below unit length. For (3, 1, 7), d = 2s and the point moves by
    // -4s along (s, -s, 0), which is (-2, +2, 0), giving (1, 3, 7). The rounding of s is why that
    // check uses a tolerance.
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 17}},
        {{1, 2, 10}, {1, 2, 10}},
        {{0, 0, 25}, {0, 0, -5}},
    };
    for (const Case& c : cases) {
        Vec3 r;
        reflect_point(&c.p, &r);
        EXPECT_DOUBLE_EQ(r.x, c.expected.x);
        EXPECT_DOUBLE_EQ(r.y, c.expected.y);
        EXPECT_DOUBLE_EQ(r.z, c.expected.z);
    }
    // A plane x = y through the origin swaps x and y.
    render_state.mirror_normal = {s, -s, 0};
    render_state.mirror_point = {0, 0, 0};
    Vec3 p = {3, 1, 7}, r;
    reflect_point(&p, &r);
    EXPECT_NEAR(r.x, 1.0, 1e-12);
    EXPECT_NEAR(r.y, 3.0, 1e-12);
    EXPECT_NEAR(r.z, 7.0, 1e-12);
}

// With mirrored set, back_facing has to measure the camera against the face's plane reflected in
// the current mirror. Here the mirror plane is z = 10, so the back wall at z = -10 moves to z = 30
// and its normal turns from +z to -z.
TEST_F(ViewXformTest, MirroredBackFaceTestReflectsThePlane)
{
    TestLevel t;
    t.begin_cell();
    std::array<FaceDesc, 6> s{};
    s[SIDE_FRONT] = FaceDesc{0, FACE_MIRROR};
    t.box({-10, -10, -10}, {10, 10, 10}, s);
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, 0});
    render_view(level, &cam, record_face);  // sets the mirror plane to the +z wall

    // Face numbers follow the box's default side order, -x +x -y +y -z +z.
    const int32_t back_wall = 4, mirror = 5, left_wall = 0;
    EXPECT_EQ(back_facing(mirror, 0), 0);
    EXPECT_EQ(back_facing(mirror, 1), 1);      // met again in the reflection, it turns away
    EXPECT_EQ(back_facing(back_wall, 1), 0);   // reflected to z = 30, facing the camera
    // This wall is perpendicular to the mirror, so its plane reflects onto itself and the camera
    // stays 10 units in front of it.
    EXPECT_EQ(back_facing(left_wall, 1), 0);
    // Only the distance to the reflected plane decides: 30 - 20 = 10 is in front of it, even
    // though the camera has passed the mirror.
    render_state.camera_copy.position = {0, 0, 20};  // behind the mirror plane
    EXPECT_EQ(back_facing(back_wall, 1), 0);
    render_state.camera_copy.position = {0, 0, 29.9995};  // within 0.001 in front of the reflected back wall
    EXPECT_EQ(back_facing(back_wall, 1), 1);
}

// Mirrored and direct transforms write to the same view_positions slot. A mirrored result must
// therefore leave the vertex without a valid mark for this frame, or the next direct request would
// return the reflected position.
TEST_F(ViewXformTest, MirroredTransformNeverFeedsTheCache)
{
    TestLevel t;
    t.begin_cell();
    std::array<FaceDesc, 6> s{};
    s[SIDE_FRONT] = FaceDesc{0, FACE_MIRROR};
    t.box({-10, -10, -10}, {10, 10, 10}, s);
    Level* level = t.finish();
    // Off centre and turned, so that a mistake in the camera offset or the rotation shows up in
    // the expected values.
    Camera cam = test_camera({1, 2, 3}, 0.25);
    render_view(level, &cam, record_face);

    const int32_t left_wall = 0;
    int32_t vi = t.vert_infos[t.faces[left_wall].first_corner].vertex;
    Vec3 world = t.vertices[static_cast<size_t>(vi)].position;
    Vec3 reflected;
    reflect_point(&world, &reflected);
    // Works out the expected view position independently of the cache: subtract the camera
    // position, then apply the frame's view matrix.
    auto view_of = [&](Vec3 p) {
        Vec3 d, v;
        vec_sub(&p, &cam.position, &d);
        vec_transform(&d, &render_state.view_matrix, &v);
        return v;
    };
    Vec3 direct = view_of(world), mirrored = view_of(reflected);

    // The frame just drawn may already have transformed this vertex directly, so the mirrored call
    // must also ignore any such mark and overwrite the slot.
    xform_face_to_view(left_wall, 1);
    EXPECT_NEAR(t.view_positions[static_cast<size_t>(vi)].z, mirrored.z, 1e-12);
    xform_face_to_view(left_wall, 0);  // the mirrored result must not pass for a cached one
    EXPECT_NEAR(t.view_positions[static_cast<size_t>(vi)].x, direct.x, 1e-12);
    EXPECT_NEAR(t.view_positions[static_cast<size_t>(vi)].z, direct.z, 1e-12);
}

TEST_F(ViewXformTest, SharedVertexIsTransformedOncePerFrame)
{
    // A room whose far end is a pyramid: four triangles share the apex (0, 0, 20).
    TestLevel t;
    t.begin_cell();
    // The last mask entry leaves out the +z side, so the box supplies faces 0 to 4 and the
    // triangles become faces 5 to 8.
    t.box({-10, -10, -10}, {10, 10, 10}, {}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 0});
    Vec3 inside = {0, 0, 0};
    Vec3 apex = {0, 0, 20};
    Vec3 c[4] = {{-10, -10, 10}, {10, -10, 10}, {10, 10, 10}, {-10, 10, 10}};
    for (int k = 0; k < 4; k++)
        t.face({c[k], c[(k + 1) % 4], apex}, {}, &inside);
    Level* level = t.finish();
    // Looked up by position, so this has to happen before the apex is moved.
    size_t apex_index = static_cast<size_t>(t.vertex(apex));
    Camera cam = test_camera({0, 0, 0});

    // Poison the apex in the level as soon as the first triangle is drawn: the other three
    // must still see it where it was.
    on_draw = [&](const DrawnFace& d) {
        if (d.index >= 5)
            t.vertices[apex_index].position = {0, 0, 40};
    };
    render_view(level, &cam, record_face);
    int triangles = 0;
    for (const DrawnFace& d : drawn_faces) {
        if (d.index < 5)
            continue;
        triangles++;
        int at_apex = 0;
        // Exact comparison works because the apex lies on the view axis: x and y are 0 in view
        // space and project to the centre (320.5, 240.5) without rounding.
        for (const ClipVertex& v : d.vertices)
            if (v.x == 320.5 && v.y == 240.5 && v.inv_z == 1.0 / 20.0)
                at_apex++;
        EXPECT_EQ(at_apex, 1) << "face " << d.index;
    }
    // Without this count the loop would also pass if no triangle had been drawn.
    EXPECT_EQ(triangles, 4);
    EXPECT_EQ(t.view_positions[apex_index].z, 20.0);

    // The next frame transforms it anew.
    clear_drawn();
    // The apex is still at z = 40 from the first frame. A mark that outlived its frame would show
    // up here as the old depth of 20.
    render_view(level, &cam, record_face);
    EXPECT_EQ(t.view_positions[apex_index].z, 40.0);
    for (const DrawnFace& d : drawn_faces) {
        if (d.index < 5)
            continue;
        bool found = false;
        for (const ClipVertex& v : d.vertices)
            found = found || (v.x == 320.5 && v.y == 240.5 && v.inv_z == 1.0 / 40.0);
        EXPECT_TRUE(found) << "face " << d.index;
    }
}

// A vertex counts as done when its mark equals the frame's stamp, so a stamp that returns to an
// old value could make a stale position look current.
TEST_F(ViewXformTest, MarksAreClearedWhenTheFrameStampWraps)
{
    TestLevel t;
    t.begin_cell();
    t.box({-10, -10, -10}, {10, 10, 10}, {}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 0});
    Vec3 inside = {0, 0, 0};
    Vec3 apex = {0, 0, 20};
    Vec3 c[4] = {{-10, -10, 10}, {10, -10, 10}, {10, 10, 10}, {-10, 10, 10}};
    for (int k = 0; k < 4; k++)
        t.face({c[k], c[(k + 1) % 4], apex}, {}, &inside);
    Level* level = t.finish();
    size_t apex_index = static_cast<size_t>(t.vertex(apex));
    Camera cam = test_camera({0, 0, 0});

    render_view(level, &cam, record_face);  // the first frame's marks
    ASSERT_EQ(t.view_positions[apex_index].z, 20.0);
    // Many frames later the stamp comes round to the first frame's value again.
    render_state.frame_stamp = INT32_MAX - 1;
    // Moving the apex makes the two outcomes distinct: a reused position reads 20, a fresh
    // transform reads 40.
    t.vertices[apex_index].position = {0, 0, 40};
    render_view(level, &cam, record_face);
    EXPECT_EQ(t.view_positions[apex_index].z, 40.0);
    render_view(level, &cam, record_face);
    EXPECT_EQ(t.view_positions[apex_index].z, 40.0);
}

TEST_F(ViewXformTest, SharedVertexIsProjectedOncePerFrame)
{
    TestLevel t;
    t.begin_cell();
    t.box({-10, -10, -10}, {10, 10, 10}, {}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 0});
    Vec3 inside = {0, 0, 0};
    Vec3 apex = {0, 0, 20};
    Vec3 c[4] = {{-10, -10, 10}, {10, -10, 10}, {10, 10, 10}, {-10, 10, 10}};
    for (int k = 0; k < 4; k++)
        t.face({c[k], c[(k + 1) % 4], apex}, {}, &inside);
    Level* level = t.finish();
    size_t apex_index = static_cast<size_t>(t.vertex(apex));
    Camera cam = test_camera({0, 0, 0});

    // Poison the cached view position: unclipped faces take the cached projection instead.
    on_draw = [&](const DrawnFace& d) {
        // A triangle projected again from this position would miss the centre and have inv_z =
        // 1/80, so it would fail the check below.
        if (d.index >= 5)
            t.view_positions[apex_index] = {5, 5, 80};
    };
    render_view(level, &cam, record_face);
    for (const DrawnFace& d : drawn_faces) {
        if (d.index < 5)
            continue;
        bool found = false;
        for (const ClipVertex& v : d.vertices)
            found = found || (v.x == 320.5 && v.y == 240.5 && v.inv_z == 1.0 / 20.0);
        EXPECT_TRUE(found) << "face " << d.index;
    }
}

// Sky faces leave out the camera position and ordinary faces subtract it, yet both use one slot
// per vertex. Within a frame the first transform wins: with the camera at z = 1, sky first gives
// 50 and wall first gives 50 - 1 = 49.
TEST_F(ViewXformTest, VertexSharedBySkyAndOrdinaryFaceKeepsTheFirstTransform)
{
    ProbeLevel p;
    begin_probe(&p);
    Vec3 shared = {3, 4, 50};
    Vec3 inside = {0, 0, 0};
    int32_t sky = p.t.face({{-5, -5, 50}, {5, -5, 50}, shared}, {-1, FACE_SKY}, &inside);
    int32_t wall = p.t.face({{-5, 5, 50}, shared, {5, -5, 50}}, {}, &inside);
    Level* level = p.t.finish();
    size_t vi = static_cast<size_t>(p.t.vertex(shared));
    Camera cam = test_camera({1, 1, 1});

    struct Case {
        int32_t first, second;
        double expected_z;  // the depth of the shared vertex after both
    };
    const Case cases[] = {{sky, wall, 50.0}, {wall, sky, 49.0}};
    for (const Case& c : cases) {
        render_view(level, &cam, record_face);  // a new frame: every mark is stale
        xform_face_to_view(c.first, 0);
        xform_face_to_view(c.second, 0);
        EXPECT_DOUBLE_EQ(p.t.view_positions[vi].z, c.expected_z) << c.first;
    }
}

struct MirroredSkyCase {
    const char* name;
    Vec3 mirror_normal, mirror_point;
    Vec3 camera;  // the reflection must not depend on it
};

// A sky vertex is a direction, so a mirror may only turn it, never shift it by the distance to its
// plane. With n = (0, 0, -1) at z = 10, the corner (-50, 40, 60) must become (-50, 40, -60);
// reflected as a point it would end at z = -40.
TEST_F(ViewXformTest, SkySeenInAMirrorIsReflectedAsADirection)
{
    ProbeLevel p;
    begin_probe(&p);
    Vec3 inside = {0, 0, 0};
    int32_t sky = p.t.face({{-50, 40, 60}, {50, 40, 60}, {0, 90, 70}}, {-1, FACE_SKY}, &inside);
    Level* level = p.t.finish();
    const double s = std::sqrt(0.5);
    const MirroredSkyCase cases[] = {
        {"a mirror facing -z at z = 10", {0, 0, -1}, {4, 4, 10}, {0, 0, 0}},
        {"the same mirror, the camera moved", {0, 0, -1}, {4, 4, 10}, {-7, 3, 2}},
        {"a mirror facing -x far from the origin", {-1, 0, 0}, {500, 0, 0}, {480, 5, 0}},
        {"a diagonal mirror", {s, 0, -s}, {-300, 0, 300}, {-290, 5, 280}},
    };
    for (const MirroredSkyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam = test_camera(c.camera, 0.4);
        render_view(level, &cam, record_face);
        // Set after the frame, which is needed first for its view matrix and fresh marks. The room
        // has no mirror, so the plane is supplied by hand.
        render_state.mirror_normal = c.mirror_normal;
        render_state.mirror_point = c.mirror_point;
        xform_face_to_view(sky, 1);
        for (int32_t k = 0; k < 3; k++) {
            int32_t vi = p.t.vert_infos[static_cast<size_t>(p.t.faces[static_cast<size_t>(sky)].first_corner + k)].vertex;
            Vec3 v = p.t.vertices[static_cast<size_t>(vi)].position;
            // v - 2 (v . n) n: the direction mirrored, wherever the mirror stands.
            double d = v.x * c.mirror_normal.x + v.y * c.mirror_normal.y + v.z * c.mirror_normal.z;
            Vec3 r = {v.x - 2 * d * c.mirror_normal.x, v.y - 2 * d * c.mirror_normal.y, v.z - 2 * d * c.mirror_normal.z};
            Vec3 want;
            // Only the rotation is applied. No camera position is subtracted, which is why the
            // first two cases expect the same result.
            vec_transform(&r, &render_state.view_matrix, &want);
            const Vec3& got = p.t.view_positions[static_cast<size_t>(vi)];
            EXPECT_NEAR(got.x, want.x, 1e-9) << k;
            EXPECT_NEAR(got.y, want.y, 1e-9) << k;
            EXPECT_NEAR(got.z, want.z, 1e-9) << k;
        }
    }
}

}  // namespace
