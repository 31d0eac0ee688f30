// Cell traversal through portals, mirrors, translucent portals and sky cells, its order of
// drawing, its counters, its depth guard and its fatal index checks.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <pthread.h>

#include "fixtures.h"
#include "render_test_util.h"

namespace {

using TraversalTest = RenderTest;

std::vector<int32_t> concat(std::initializer_list<std::vector<int32_t>> parts)
{
    std::vector<int32_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void expect_all_clockwise()
{
    for (const DrawnFace& d : drawn_faces)
        EXPECT_GT(signed_area(d.vertices), 0.0) << "face " << d.index << " not clockwise";
}

double max_x(const DrawnFace& d)
{
    double m = -1e300;
    for (const ClipVertex& v : d.vertices)
        m = std::max(m, v.x);
    return m;
}

double min_x(const DrawnFace& d)
{
    double m = 1e300;
    for (const ClipVertex& v : d.vertices)
        m = std::min(m, v.x);
    return m;
}

struct CorridorCase {
    const char* name;
    Vec3 position;
    double yaw;
    Counters expected;
    std::vector<int32_t> order;
};

TEST_F(TraversalTest, CorridorOfCells)
{
    // Cell k owns faces 6k .. 6k+5 (-x +x -y +y -z +z); the last cell's +z wall is solid.
    const CorridorCase cases[] = {
        {"from the first cell looking down",
         {0, 0, -9},
         0.0,
         {5, 4, 21, 0},
         concat({{0, 1, 2, 3}, {6, 7, 8, 9}, {12, 13, 14, 15}, {18, 19, 20, 21}, {24, 25, 26, 27, 29}})},
        {"from the first cell looking back", {0, 0, 5}, M_PI, {1, 0, 5, 0}, {0, 1, 2, 3, 4}},
        {"from the last cell looking back",
         {0, 0, 89},
         M_PI,
         {5, 4, 21, 0},
         concat({{24, 25, 26, 27}, {18, 19, 20, 21}, {12, 13, 14, 15}, {6, 7, 8, 9}, {0, 1, 2, 3, 4}})},
    };
    for (const CorridorCase& c : cases) {
        SCOPED_TRACE(c.name);
        render_state = RenderState{};
        clear_drawn();
        TestLevel t;
        build_corridor(&t, 5);
        Level* level = t.finish();
        Camera cam = test_camera(c.position, c.yaw);
        render_view(level, &cam, record_face);
        EXPECT_EQ(last_counters(), c.expected);
        EXPECT_EQ(drawn_indices(), c.order);
        expect_all_clockwise();
    }
}

TEST_F(TraversalTest, TranslucentPortalIsPaintedAfterTheCellBehindIt)
{
    // Cell 0's faces in the order -x +x +z(portal) -y +y -z.
    TestLevel t;
    t.begin_cell();
    std::array<FaceDesc, 6> a{};
    a[SIDE_FRONT] = FaceDesc{1, FACE_TRANSLUCENT};
    t.box({-10, -10, -10}, {10, 10, 10}, a, {SIDE_LEFT, SIDE_RIGHT, SIDE_FRONT, SIDE_BOTTOM, SIDE_TOP, SIDE_BACK});
    t.begin_cell();
    std::array<FaceDesc, 6> b{};
    b[SIDE_BACK] = FaceDesc{0, FACE_TRANSLUCENT};
    t.box({-10, -10, 10}, {10, 10, 30}, b);
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, -9});
    render_view(level, &cam, record_face);

    EXPECT_EQ(last_counters(), (Counters{2, 1, 10, 0}));
    ASSERT_EQ(drawn_indices(), (std::vector<int32_t>{0, 1, 6, 7, 8, 9, 11, 2, 3, 4}));
    // The portal surface is the region the cell behind was drawn in.
    const DrawnFace& portal = drawn_faces[7];
    ASSERT_EQ(portal.vertices.size(), 4u);
    double half = 320.0 * 10.0 / 19.0;
    EXPECT_NEAR(min_x(portal), 320.5 - half, 1e-9);
    EXPECT_NEAR(max_x(portal), 320.5 + half, 1e-9);
    for (int k = 2; k < 7; k++) {
        EXPECT_GE(min_x(drawn_faces[static_cast<size_t>(k)]), 320.5 - half - 1e-9);
        EXPECT_LE(max_x(drawn_faces[static_cast<size_t>(k)]), 320.5 + half + 1e-9);
    }
    expect_all_clockwise();
}

TEST_F(TraversalTest, CellReachedThroughTwoPortalsIsDrawnOncePerPortal)
{
    // Cell 0's +z wall is two portals (left and right halves) into cell 1.
    TestLevel t;
    Vec3 in0 = {0, 0, 0};
    t.begin_cell();
    t.box({-10, -10, -10}, {10, 10, 10}, {}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 0});
    t.face({{-10, -10, 10}, {0, -10, 10}, {0, 10, 10}, {-10, 10, 10}}, {1, 0}, &in0);   // 5: left
    t.face({{0, -10, 10}, {10, -10, 10}, {10, 10, 10}, {0, 10, 10}}, {1, 0}, &in0);     // 6: right
    Vec3 in1 = {0, 0, 20};
    t.begin_cell();
    t.box({-10, -10, 10}, {10, 10, 30}, {}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 0, 0});  // 7-10
    t.face({{-10, -10, 10}, {0, -10, 10}, {0, 10, 10}, {-10, 10, 10}}, {0, 0}, &in1);   // 11
    t.face({{0, -10, 10}, {10, -10, 10}, {10, 10, 10}, {0, 10, 10}}, {0, 0}, &in1);     // 12
    t.face(box_side({-10, -10, 10}, {10, 10, 30}, SIDE_FRONT), {}, &in1);              // 13
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, -9});
    render_view(level, &cam, record_face);

    // Through each half the far side wall misses the region's box (counted); the seam
    // between the halves lands on screen x = 320.5.
    EXPECT_EQ(last_counters(), (Counters{3, 2, 12, 2}));
    ASSERT_EQ(drawn_indices(), (std::vector<int32_t>{0, 1, 2, 3, 7, 9, 10, 13, 8, 9, 10, 13}));
    for (size_t k = 4; k < 8; k++)
        EXPECT_LE(max_x(drawn_faces[k]), 320.5) << k;
    for (size_t k = 8; k < 12; k++)
        EXPECT_GE(min_x(drawn_faces[k]), 320.5) << k;
    expect_all_clockwise();
}

TEST_F(TraversalTest, MirrorShowsTheCellReflectedAndTheCacheRecovers)
{
    // The mirror is cell 0's first face, so the unreflected walls are transformed again
    // after the reflection has used their vertices.
    TestLevel t;
    t.begin_cell();
    std::array<FaceDesc, 6> s{};
    s[SIDE_FRONT] = FaceDesc{0, FACE_MIRROR};
    t.box({-10, -10, -10}, {10, 10, 10}, s, {SIDE_FRONT, SIDE_LEFT, SIDE_RIGHT, SIDE_BOTTOM, SIDE_TOP, SIDE_BACK});
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, -9});
    render_view(level, &cam, record_face);

    // Reflected: the four walls and the back wall (now at z = 30); the mirror itself turns
    // away. Then the four walls unreflected.
    EXPECT_EQ(last_counters(), (Counters{2, 1, 9, 0}));
    ASSERT_EQ(drawn_indices(), (std::vector<int32_t>{1, 2, 3, 4, 5, 1, 2, 3, 4}));
    expect_all_clockwise();

    // The back wall seen in the mirror: 39 units away, a square around the centre.
    const DrawnFace& back = drawn_faces[4];
    ASSERT_EQ(back.vertices.size(), 4u);
    for (const ClipVertex& v : back.vertices) {
        EXPECT_NEAR(std::fabs(v.x - 320.5), 3200.0 / 39.0, 1e-9);
        EXPECT_NEAR(std::fabs(v.y - 240.5), 3200.0 / 39.0, 1e-9);
        EXPECT_NEAR(v.inv_z, 1.0 / 39.0, 1e-12);
    }
    // The left wall seen in the mirror reaches 39 units deep; seen directly, after the
    // reflection has used its vertices, it reaches only to the mirror 19 units away.
    EXPECT_NEAR(max_x(drawn_faces[0]), 320.5 - 3200.0 / 39.0, 1e-9);
    EXPECT_NEAR(max_x(drawn_faces[5]), 320.5 - 3200.0 / 19.0, 1e-9);

    EXPECT_EQ(render_state.mirror_normal.z, -1.0);
    EXPECT_EQ(render_state.mirror_point.z, 10.0);
}

struct FacingMirrorsCase {
    int32_t back_mirror_flags;
    int32_t expected_faces;
};

TEST_F(TraversalTest, MirrorSeenInAMirrorIsNotEntered)
{
    const FacingMirrorsCase cases[] = {{FACE_MIRROR, 8}, {FACE_MIRROR | FACE_TRANSLUCENT, 9}};
    for (const FacingMirrorsCase& c : cases) {
        SCOPED_TRACE(c.back_mirror_flags);
        render_state = RenderState{};
        clear_drawn();
        TestLevel t;
        t.begin_cell();
        std::array<FaceDesc, 6> s{};
        s[SIDE_FRONT] = FaceDesc{0, FACE_MIRROR};
        s[SIDE_BACK] = FaceDesc{0, c.back_mirror_flags};
        t.box({-10, -10, -10}, {10, 10, 10}, s);
        Level* level = t.finish();
        Camera cam = test_camera({0, 0, -9});
        render_view(level, &cam, record_face);
        // The back mirror, seen in the front one, is passed but shows nothing behind it.
        EXPECT_EQ(last_counters(), (Counters{2, 2, c.expected_faces, 0}));
        expect_all_clockwise();
    }
}

TEST_F(TraversalTest, SkyCellTurnsWithTheCameraButDoesNotMoveWithIt)
{
    // A room far from the origin looks through a portal into a sky box around the origin.
    // The sky's planes would put the camera behind them: sky faces skip the back-face test.
    TestLevel t;
    t.begin_cell();
    std::array<FaceDesc, 6> room{};
    room[SIDE_FRONT] = FaceDesc{1, 0};
    t.box({-10, -10, 490}, {10, 10, 510}, room);
    t.begin_cell();
    std::array<FaceDesc, 6> sky{};
    for (FaceDesc& f : sky)
        f.flags = FACE_SKY;
    t.box({-100, -100, -100}, {100, 100, 100}, sky);
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, 491});
    render_view(level, &cam, record_face);

    // Room: four walls. Sky: the far face, 100 units away wherever the camera is; the
    // other four miss the portal's box (counted).
    EXPECT_EQ(last_counters(), (Counters{2, 1, 5, 4}));
    ASSERT_EQ(drawn_indices(), (std::vector<int32_t>{0, 1, 2, 3, 11}));
    for (const ClipVertex& v : drawn_faces.back().vertices)
        EXPECT_NEAR(v.inv_z, 1.0 / 100.0, 1e-15);
    expect_all_clockwise();
}

TEST_F(TraversalTest, EmptyCellCountsAsVisited)
{
    TestLevel t;
    t.begin_cell();  // cell 0: no faces
    t.begin_cell();
    std::array<FaceDesc, 6> s{};
    s[SIDE_FRONT] = FaceDesc{0, 0};
    t.box({-10, -10, -10}, {10, 10, 10}, s);
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, -9});
    render_view(level, &cam, record_face);
    EXPECT_EQ(last_counters(), (Counters{2, 1, 4, 0}));
}

// The frame drawn on a thread of its own with a small stack: the chain of visits must not
// live on it.
void render_on_small_stack(Level* level, Camera* cam)
{
    struct Job {
        Level* level;
        Camera* cam;
    } job{level, cam};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        Job* j = static_cast<Job*>(p);
        render_view(j->level, j->cam, record_face);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

struct DepthCase {
    const char* name;
    int cells;            // 1: a cell whose front portal leads into itself; else a corridor
    Counters expected;
    int32_t dropped;      // visits the traversal record lacks (it holds MAX_TRAVERSAL_ENTRIES)
    bool far_wall_drawn;  // the corridor's last wall
};

TEST_F(TraversalTest, PortalChainsGoAsDeepAsTheGuard)
{
    const DepthCase cases[] = {
        // Every visit sees the same portal in the same region; the walls show only at the
        // root, since inside the portal's outline they lie on its edges. The visit past the
        // guard is counted but not drawn, and the record says so.
        {"a portal into its own cell", 1, {MAX_PORTAL_DEPTH + 2, MAX_PORTAL_DEPTH + 1, 4, 0},
         MAX_PORTAL_DEPTH + 2 - MAX_TRAVERSAL_ENTRIES, false},
        // As long a corridor as a generated maze: followed to its end, far wall and all.
        {"a corridor of 700 cells", 700, {700, 699, 0, 0}, 0, true},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        render_state = RenderState{};
        clear_drawn();
        TestLevel t;
        if (c.cells == 1) {
            t.begin_cell();
            std::array<FaceDesc, 6> s{};
            s[SIDE_FRONT] = FaceDesc{0, 0};
            t.box({-10, -10, -10}, {10, 10, 10}, s);
        } else {
            build_corridor(&t, c.cells);
        }
        Level* level = t.finish();
        Camera cam = test_camera({0, 0, -9});
        traversal_recording = true;
        render_on_small_stack(level, &cam);
        traversal_recording = false;
        Counters k = last_counters();
        EXPECT_EQ(k.c, c.expected.c);
        EXPECT_EQ(k.p, c.expected.p);
        if (c.cells == 1) {
            EXPECT_EQ(k.f, c.expected.f);
        }
        EXPECT_EQ(traversal_record()->dropped, c.dropped);
        EXPECT_EQ(traversal_record()->count + traversal_record()->dropped, k.c);
        std::vector<int32_t> order = drawn_indices();
        int32_t far_wall = 6 * (c.cells - 1) + 5;
        EXPECT_EQ(std::count(order.begin(), order.end(), far_wall), c.far_wall_drawn ? 1 : 0);
    }
}

enum Damage { PORTAL_TO_MISSING_CELL, CELL_RUNS_PAST_FACES, BAD_FIRST_CORNER, BAD_SECOND_CORNER };

struct FatalCase {
    Damage damage;
    const char* function;
    const char* message;
};

TEST_F(TraversalTest, DamagedLevelsStopWithTheirIndexError)
{
    const FatalCase cases[] = {
        {PORTAL_TO_MISSING_CELL, "draw_cell", "invalid cell no."},
        {CELL_RUNS_PAST_FACES, "draw_cell", "invalid face no."},
        {BAD_FIRST_CORNER, "back_facing", "invalid vertex no."},
        {BAD_SECOND_CORNER, "xform_face_to_view", "invalid vertex no."},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.function);
        std::remove("error.txt");
        TestLevel t;
        build_wide_two_cells(&t);
        int16_t vertex_count = static_cast<int16_t>(t.vertices.size());
        switch (c.damage) {
        case PORTAL_TO_MISSING_CELL:
            t.faces[5].portal_cell = 2;
            break;
        case CELL_RUNS_PAST_FACES:
            t.cells[1].face_count = 7;
            break;
        case BAD_FIRST_CORNER:
            t.vert_infos[t.faces[2].first_corner].vertex = vertex_count;
            break;
        case BAD_SECOND_CORNER:
            t.vert_infos[t.faces[2].first_corner + 1].vertex = vertex_count;
            break;
        }
        Level* level = t.finish();
        Camera cam = test_camera({0, 0, 0});
        std::string pattern = std::string("Fatal error: ") + c.message;
        EXPECT_EXIT(render_view(level, &cam, record_face), ::testing::ExitedWithCode(1), pattern);
        EXPECT_EQ(error_report(), std::string("Error in function ") + c.function + ":\n" + c.message);
    }
}

}  // namespace
