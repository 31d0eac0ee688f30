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

void build_corridor(TestLevel* t, int cells)
{
    for (int k = 0; k < cells; k++) {
        t->begin_cell(0);
        std::array<FaceDesc, 6> s{};
        if (k > 0)
            s[SIDE_BACK] = FaceDesc{static_cast<int16_t>(k - 1), 0};
        if (k < cells - 1)
            s[SIDE_FRONT] = FaceDesc{static_cast<int16_t>(k + 1), 0};
        double z0 = -10.0 + 20.0 * k;
        t->box({-10, -10, z0}, {10, 10, z0 + 20.0}, s);
    }
}
