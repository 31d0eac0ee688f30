// The board's fog table: 64 entries spaced by w as the board indexes them, four to each
// doubling of w from 1 up to about 52429.

#include <cstdint>

#include "platform/board/board_local.h"
#include "platform/board/board_span.h"
#include "platform/board/glide.h"

namespace {

constexpr double entry_w(int32_t i)
{
    return (double)(1 << (3 + (i >> 2))) / (double)(8 - (i & 3));
}

}  // namespace

double fog_index_to_w(int32_t i)
{
    return entry_w(i);
}

void guFogGenerateLinear(GrFog_t table[GR_FOG_TABLE_SIZE], float near_w, float far_w)
{
    double span = (double)far_w - (double)near_w;
    for (int32_t i = 0; i < GR_FOG_TABLE_SIZE; i++) {
        double w = fog_index_to_w(i);
        double f;
        if (span > 0.0)
            f = (w - near_w) / span;
        else
            f = w >= near_w ? 1.0 : 0.0;  // no ramp: all or nothing at near
        if (f < 0.0)
            f = 0.0;
        if (f > 1.0)
            f = 1.0;
        table[i] = (GrFog_t)(f * 255.0);
    }
}

void grFogTable(const GrFog_t table[GR_FOG_TABLE_SIZE])
{
    board_state_changed();
    std::memcpy(board.draw.fog_table, table, GR_FOG_TABLE_SIZE);
    board.draw.fog_table[GR_FOG_TABLE_SIZE] = table[GR_FOG_TABLE_SIZE - 1];
}

void grFogMode(int32_t mode)
{
    board_state_changed();
    board.draw.fog_mode = mode;
}

void grFogColorValue(GrColor_t colour)
{
    board_state_changed();
    board.draw.fog_colour = board_colour_rgb(colour);
}
