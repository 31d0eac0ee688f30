/*
 * Describes small levels through TestLevel: begin_cell opens a cell and box adds its six walls, so
 * the order of calls fixes the face numbers, and a side's FaceDesc makes it a portal, a mirror or
 * a plain wall.
 */
#include "fixtures.h"

void build_wide_two_cells(TestLevel* t, int32_t portal_flags)
{
    t->begin_cell(CELL_DIM);
    std::array<FaceDesc, 6> a{};
    a[SIDE_FRONT] = FaceDesc{1, portal_flags};
    t->box({-30, -10, -10}, {30, 10, 10}, a);
    t->begin_cell(0);
    std::array<FaceDesc, 6> b{};
    b[SIDE_BACK] = FaceDesc{0, 0};
    t->box({-30, -10, 10}, {30, 10, 30}, b);
}

void build_corridor(TestLevel* t, int cells, int32_t portal_flags)
{
    for (int k = 0; k < cells; k++) {
        t->begin_cell(0);
        std::array<FaceDesc, 6> s{};
        if (k > 0)
            s[SIDE_BACK] = FaceDesc{static_cast<int16_t>(k - 1), portal_flags};
        if (k < cells - 1)
            s[SIDE_FRONT] = FaceDesc{static_cast<int16_t>(k + 1), portal_flags};
        // Cell 0 spans z -10..10 and cell 1 spans 10..30, so neighbours share the wall plane
        // exactly and their corners merge.
        double z0 = -10.0 + 20.0 * k;
        t->box({-10, -10, z0}, {10, 10, z0 + 20.0}, s);
    }
}

void build_mirror_room(TestLevel* t, int32_t back_flags)
{
    t->begin_cell(0);
    std::array<FaceDesc, 6> s{};
    s[SIDE_FRONT] = FaceDesc{0, FACE_MIRROR};
    if (back_flags & FACE_MIRROR)
        s[SIDE_BACK] = FaceDesc{0, back_flags};
    else
        s[SIDE_BACK] = FaceDesc{-1, back_flags};
    t->box({-10, -10, -10}, {10, 10, 10}, s);
}
