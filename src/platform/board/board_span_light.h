#pragma once
// Inside the emulated board: the loops of the light-map pass (a 5-6-5 texture of one
// level, magnified, bilinear or point sampled, no fog, multiplied over the frame), picked
// ahead of the general specialised loops. Each returns null for any other state.

#include "platform/board/board_span.h"

// The form for processors without AVX2 (board_span_light.cpp).
SpanFunction board_pick_light(bool palette, bool wrap, bool fog, bool lod, int blend);

// The AVX2 form (board_span_light_avx2.cpp); called only where the processor has AVX2.
SpanFunction board_pick_light_avx2(bool palette, bool wrap, bool fog, bool lod, int blend);
// Its rows loop (a triangle's rows with its shared values and looked-up texels kept from
// row to row) for the same state, or null where it draws span by span.
RowsFunction board_pick_light_rows_avx2(bool palette, bool wrap, bool fog, bool lod, int blend);

// The AVX2 form's loop on AVX-512 (board_span_light_avx2.cpp): chosen by
// board_pick_light_avx2 where the processor has it and it is allowed (the default); the
// state must be set again for a change to reach the loop in force.
void board_light_allow_avx512(bool allowed);
bool board_light_avx512_in_use();
