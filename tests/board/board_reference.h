#pragma once
// A slow, plain drawing of the board's polygons: every pixel of each triangle's bounding
// box is tested against the edges and run through the whole pixel pipeline on its own,
// from the state the board reports. The board's fast span loops must match it exactly.

#include <cstdint>

#include "platform/board/board.h"
#include "platform/board/glide.h"

// Draws a polygon (a fan from vertex 0) into a 640-wide buffer of stride BOARD_STRIDE_PIXELS.
void reference_draw_polygon(const BoardDrawState& state, int32_t count, const GrVertex* vertices, uint16_t* buffer);

// The w that fog table entry i stands for.
double reference_fog_w(int32_t i);
