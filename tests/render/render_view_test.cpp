// The frame entry: counters, the camera's cell, the root region and what goes back into
// the application's camera.

#include <algorithm>
#include <cmath>

#include "fixtures.h"
#include "render_test_util.h"

namespace {

using RenderViewTest = RenderTest;

TEST_F(RenderViewTest, TwoCellFrameDrawsVisibleFacesInOrder)
{
    TestLevel t;
    build_wide_two_cells(&t);
    Level* level = t.finish();
    // Near the back wall of cell 0, looking down both cells.
    Camera cam = test_camera({0, 0, -9});
    cam.software_hits = 100;

    render_view(level, &cam, record_face);

    // Cell 0: floor and ceiling; its side walls lie wholly beside the screen (counted),
    // its back wall behind the eye. Cell 1 through the portal: four walls and the far wall.
    EXPECT_EQ(last_counters(), (Counters{2, 1, 7, 2}));
    ASSERT_EQ(drawn_indices(), (std::vector<int32_t>{2, 3, 6, 7, 8, 9, 11}));
    EXPECT_EQ(cam.cell, 0);
    EXPECT_EQ(cam.cell_flags, CELL_DIM);
    // the face drawer counts into the frame's copy; the copy's counts come back to the camera.
    EXPECT_EQ(cam.software_hits, 107);
    for (const DrawnFace& d : drawn_faces) {
        EXPECT_EQ(d.camera, &render_state.camera_copy);
        EXPECT_EQ(d.cell, 0);
        EXPECT_EQ(d.cell_flags, CELL_DIM);
        EXPECT_EQ(d.light_map, t.light_maps.data() + d.face->light_map_offset);
        EXPECT_EQ(d.face, &t.faces[static_cast<size_t>(d.index)]);
        EXPECT_GT(signed_area(d.vertices), 0.0) << "face " << d.index << " not clockwise";
    }

    // The far wall lies inside the portal: its corners come out as projected, in order.
    const DrawnFace& far = drawn_faces.back();
    ASSERT_EQ(far.vertices.size(), 4u);
    const Face& face = t.faces[11];
    for (int k = 0; k < 4; k++) {
        Vec3 p = t.vertices[static_cast<size_t>(t.vert_infos[static_cast<size_t>(face.first_corner + k)].vertex)].position;
        std::array<double, 4> want = reference_projection(cam, p);
        const ClipVertex& v = far.vertices[static_cast<size_t>(k)];
        EXPECT_NEAR(v.x, want[0], 1e-9) << k;
        EXPECT_NEAR(v.y, want[1], 1e-9) << k;
        EXPECT_NEAR(v.inv_z, want[3], 1e-15) << k;
        EXPECT_NEAR(v.u_over_z, t.vert_infos[static_cast<size_t>(face.first_corner + k)].u * want[3], 1e-12) << k;
    }
}

TEST_F(RenderViewTest, CountersAreThoseOfTheLastFrame)
{
    TestLevel t;
    build_wide_two_cells(&t);
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, 0});
    render_view(level, &cam, record_face);
    Counters first = last_counters();
    clear_drawn();
    render_view(level, &cam, record_face);
    EXPECT_EQ(last_counters(), first);
    ASSERT_FALSE(drawn_faces.empty());
    EXPECT_EQ(drawn_faces[0].faces_drawn, 1);  // zeroed before the traversal, counted before the call
}

TEST_F(RenderViewTest, RootRegionIsTheScreenWithRightEdgeWMinusOneAndBottomEdgeH)
{
    // A translucent portal bigger than the screen is painted with exactly the root region.
    TestLevel t;
    build_wide_two_cells(&t, FACE_TRANSLUCENT);
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, 0});
    render_view(level, &cam, record_face);

    auto it = std::find_if(drawn_faces.begin(), drawn_faces.end(), [](const DrawnFace& d) { return d.index == 5; });
    ASSERT_NE(it, drawn_faces.end());
    std::vector<std::pair<double, double>> corners;
    for (const ClipVertex& v : it->vertices)
        corners.push_back({v.x, v.y});
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::pair<double, double>>{{0, 0}, {0, 480}, {639, 0}, {639, 480}}));
}

TEST_F(RenderViewTest, CameraOnPortalPlaneDrawsBothCellsLowerFirst)
{
    TestLevel t;
    build_corridor(&t, 3);
    t.cells[1].flags = 0;
    t.cells[2].flags = CELL_DIM;
    Level* level = t.finish();

    Camera cam = test_camera({0, 0, 0});
    render_view(level, &cam, record_face);
    ASSERT_EQ(render_state.last_camera_cell, 0);
    clear_drawn();

    // On the plane between cells 1 and 2, near the +x walls, looking along -x at the -x
    // walls, floors and ceilings of both.
    cam = test_camera({9, 0, 30}, M_PI / 2);
    EXPECT_EQ(locate_camera_cell(&cam.position, level), (1 << 16) + 2);
    render_view(level, &cam, record_face);

    // Cell 1's back portal and cell 2's far wall lie beside the screen.
    EXPECT_EQ(last_counters(), (Counters{2, 0, 6, 2}));
    EXPECT_EQ(drawn_indices(), (std::vector<int32_t>{6, 8, 9, 12, 14, 15}));
    for (const DrawnFace& d : drawn_faces) {
        int16_t expected_cell = d.index < 12 ? 1 : 2;
        EXPECT_EQ(d.cell, expected_cell);
        EXPECT_EQ(d.cell_flags, expected_cell == 2 ? CELL_DIM : 0);
    }
    EXPECT_EQ(cam.cell, 2);
    EXPECT_EQ(cam.cell_flags, CELL_DIM);
    EXPECT_EQ(render_state.last_camera_cell, 0);
}

struct NearPortalCase {
    const char* name;
    double z;                // camera (0, 0, z); the portal between cells 0 and 1 is z = 10
    double yaw;
    int32_t cells, portals;  // C and P
    int16_t camera_cell;     // the camera's cell after the frame: the one that holds it
    int32_t far_wall;        // a face that must be drawn: the far end of the view
    int16_t far_wall_cell;   // the camera's cell while it is drawn
};

TEST_F(RenderViewTest, CameraJustInFrontOfAPortalDrawsBothCells)
{
    const NearPortalCase cases[] = {
        // Closer than the back-face threshold the portal is turned away: the cell behind it
        // is drawn from the camera, first, then the camera's own cell.
        {"in cell 0, 0.0005 before the portal, looking on", 10.0 - 0.0005, 0.0, 3, 1, 0, 17, 1},
        {"in cell 1, 0.0005 past it, looking back", 10.0 + 0.0005, M_PI, 2, 0, 1, 4, 0},
        // Far enough for the portal to be drawn through: one root, as ever.
        {"in cell 0, 0.002 before the portal", 10.0 - 0.002, 0.0, 3, 2, 0, 17, 0},
    };
    for (const NearPortalCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_drawn();
        TestLevel t;
        build_corridor(&t, 3);
        Level* level = t.finish();
        Camera cam = test_camera({0, 0, c.z}, c.yaw);
        render_view(level, &cam, record_face);
        Counters k = last_counters();
        EXPECT_EQ(k.c, c.cells);
        EXPECT_EQ(k.p, c.portals);
        EXPECT_EQ(cam.cell, c.camera_cell);
        auto far = std::find_if(drawn_faces.begin(), drawn_faces.end(),
                                [&c](const DrawnFace& d) { return d.index == c.far_wall; });
        ASSERT_NE(far, drawn_faces.end()) << "face " << c.far_wall << " not drawn";
        EXPECT_EQ(far->cell, c.far_wall_cell);
    }
}

TEST_F(RenderViewTest, CameraInCellsZeroAndOneDrawsBothThroughTheirPortal)
{
    // The packed pair (0 << 16) + 1 reads as the single cell 1; the portal between them
    // brings cell 0 back, drawn first, as any pair on a portal's plane.
    TestLevel t;
    build_wide_two_cells(&t);
    Level* level = t.finish();
    struct Case {
        const char* name;
        double yaw;
        int32_t far_wall;    // the wall at the far end of the view
        int16_t drawn_from;  // the camera's cell while it is drawn
    } cases[] = {{"looking on into cell 1", 0.0, 11, 1}, {"looking back into cell 0", M_PI, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_drawn();
        Camera cam = test_camera({0, 0, 10}, c.yaw);
        EXPECT_EQ(locate_camera_cell(&cam.position, level), 1);
        render_view(level, &cam, record_face);
        EXPECT_EQ(last_counters().c, 2);
        EXPECT_EQ(last_counters().p, 0);
        EXPECT_EQ(cam.cell, 1);
        EXPECT_EQ(render_state.last_camera_cell, 0);  // a pair is never remembered
        auto face = std::find_if(drawn_faces.begin(), drawn_faces.end(),
                                 [&c](const DrawnFace& d) { return d.index == c.far_wall; });
        ASSERT_NE(face, drawn_faces.end());
        EXPECT_EQ(face->cell, c.drawn_from);
    }
}

TEST_F(RenderViewTest, CameraInThreeCellsReportsTheFirstTwo)
{
    TestLevel t;
    t.begin_cell();
    t.box({100, 100, 100}, {110, 110, 110});
    for (int k = 0; k < 3; k++) {
        t.begin_cell();
        t.box({-10, -10, -10}, {10, 10, 10});
    }
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, 0});
    EXPECT_EQ(locate_camera_cell(&cam.position, level), (1 << 16) + 2);
    render_view(level, &cam, record_face);
    EXPECT_EQ(last_counters().c, 2);
    EXPECT_EQ(cam.cell, 2);
    for (const DrawnFace& d : drawn_faces)
        EXPECT_LT(d.index, 18) << "cell 3 must not be drawn";
}

TEST_F(RenderViewTest, CameraInNoCellDrawsFromTheLastCellFound)
{
    TestLevel t;
    build_corridor(&t, 3);
    Level* level = t.finish();
    Camera outside = test_camera({0, 0, 1000});

    // Before any cell was found: cell 0.
    EXPECT_EQ(locate_camera_cell(&outside.position, level), 0);
    render_view(level, &outside, record_face);
    EXPECT_EQ(outside.cell, 0);

    Camera inside = test_camera({0, 0, 20});
    render_view(level, &inside, record_face);
    EXPECT_EQ(inside.cell, 1);

    render_view(level, &outside, record_face);
    EXPECT_EQ(outside.cell, 1);
    EXPECT_EQ(render_state.last_camera_cell, 1);
}

TEST_F(RenderViewTest, LocateCameraCellRules)
{
    TestLevel t;
    t.begin_cell();
    t.box({-10, -10, -10}, {10, 10, 10});
    t.begin_cell();  // a sky box around the same space
    std::array<FaceDesc, 6> sky{};
    sky[SIDE_FRONT].flags = FACE_SKY;
    t.box({-100, -100, -100}, {100, 100, 100}, sky);
    Level* level = t.finish();

    struct Case {
        Vec3 position;
        int32_t expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0},    // inside the room; the sky cell holds the point too but is never reported
        {{10, 0, 0}, 0},   // on a wall plane counts as inside
        {{50, 0, 0}, 0},   // outside the room, inside only the sky box: the last cell found
    };
    for (const Case& c : cases)
        EXPECT_EQ(locate_camera_cell(&c.position, level), c.expected) << c.position.x;

    // The face's first corner stands for its plane; the stored distance is not used.
    for (Face& f : t.faces)
        f.distance = 1e6;
    Vec3 p = {0, 0, 0};
    EXPECT_EQ(locate_camera_cell(&p, level), 0);
    EXPECT_EQ(render_state.last_camera_cell, 0);
}

TEST_F(RenderViewTest, LevelWithoutCellsDrawsNothing)
{
    TestLevel t;
    Level* level = t.finish();
    Camera cam = test_camera({0, 0, 0});
    render_view(level, &cam, record_face);
    EXPECT_EQ(last_counters(), (Counters{0, 0, 0, 0}));
    EXPECT_TRUE(drawn_faces.empty());
}

TEST_F(RenderViewTest, RememberedCellBeyondANewLevelIsFatal)
{
    TestLevel big;
    build_corridor(&big, 4);
    TestLevel small;
    build_wide_two_cells(&small);
    Camera in_cell_3 = test_camera({0, 0, 60});
    render_view(big.finish(), &in_cell_3, record_face);
    ASSERT_EQ(render_state.last_camera_cell, 3);

    Level* level = small.finish();
    Camera outside = test_camera({0, 0, 1000});
    EXPECT_EXIT(render_view(level, &outside, record_face), ::testing::ExitedWithCode(1), "Fatal error: invalid cell no\\.");
    EXPECT_EQ(error_report(), "Error in function draw_cell:\ninvalid cell no.");
}

}  // namespace
