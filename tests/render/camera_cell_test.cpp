// The camera-cell search against a plain reference of the same rules, on fixed points
// over several levels taken in turn (so that what the search remembers of one level
// meets another).

#include "fixtures.h"
#include "render_test_util.h"

namespace {

using CameraCellTest = RenderTest;

// Every cell in index order, every face in order; the first two holding cells.
int32_t reference_locate(const Vec3* position, const Level* level, int32_t* last)
{
    int32_t result = -1;
    for (int32_t i = 0; i < level->cell_count; i++) {
        const Cell& cell = level->cells[i];
        bool holds = true;
        for (int32_t f = cell.first_face; f < cell.first_face + cell.face_count && holds; f++) {
            const Face& face = level->faces[f];
            Vec3 offset;
            vec_sub(position, &level->vertices[level->vert_infos[face.first_corner].vertex].position, &offset);
            if (vec_dot(&offset, &face.normal) < 0.0 || (face.flags & FACE_SKY))
                holds = false;
        }
        if (!holds)
            continue;
        if (result != -1)
            return (result << 16) + i;
        result = i;
    }
    if (result != -1)
        *last = result;
    return *last;
}

TEST_F(CameraCellTest, MatchesTheReferenceOverLevelsAndPoints)
{
    TestLevel corridor;
    build_corridor(&corridor, 6);
    TestLevel wide;
    build_wide_two_cells(&wide);
    TestLevel overlapping;  // cells 1-3 share the same space; cell 4 is a sky box around them
    overlapping.begin_cell();
    overlapping.box({100, 100, 100}, {110, 110, 110});
    for (int k = 0; k < 3; k++) {
        overlapping.begin_cell();
        overlapping.box({-10.0 - k, -10, -10}, {10.0 + k, 10, 10});
    }
    overlapping.begin_cell();
    std::array<FaceDesc, 6> sky{};
    sky[SIDE_TOP].flags = FACE_SKY;
    overlapping.box({-200, -200, -200}, {200, 200, 200}, sky);
    Level* levels[] = {corridor.finish(), wide.finish(), overlapping.finish()};

    int32_t last = 0;
    int checked = 0;
    for (int round = 0; round < 3; round++) {
        for (Level* level : levels) {
            // Points on a lattice that also lands exactly on walls and portal planes.
            for (double z = -15; z <= 115; z += 2.5) {
                for (double x = -35; x <= 35; x += 5) {
                    Vec3 p = {x, (round - 1) * 5.0, z};
                    int32_t want = reference_locate(&p, level, &last);
                    ASSERT_EQ(locate_camera_cell(&p, level), want) << x << " " << p.y << " " << z;
                    ASSERT_EQ(render_state.last_camera_cell, last);
                    checked++;
                }
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

}  // namespace
