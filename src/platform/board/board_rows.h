#pragma once
// The exact span of each row of a set-up triangle, for board_draw_rows and for the loops
// that draw a triangle's rows themselves (with its per-triangle values worked out once).

#include <algorithm>
#include <cstdint>

#include "platform/board/board_span.h"

namespace {

inline int64_t rows_floor_div(int64_t n, int64_t d)  // d > 0
{
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// Calls span(j, i_lo, i_hi) for each row j from j_lo to j_hi whose strip (j /
// BOARD_STRIP_ROWS) is owner modulo owners and which the triangle covers; returns the
// pixels covered.
template <class Span>
[[gnu::always_inline]] inline uint64_t walk_rows(const Triangle& tri, int32_t j_lo, int32_t j_hi, int32_t owner,
                                                 int32_t owners, Span&& span)
{
    // Each sloped edge bounds i at row j by q = floor(k / d): dx (py - ya) - dy (16 i + 8 -
    // xa) - bias >= 0 solved for i, with k = dx (py - ya) - dy (8 - xa) - bias and d =
    // 16 |dy| (dy > 0: i <= q; dy < 0: i >= -q). From one row to the next k grows by 16 dx,
    // so q and the remainder r step by integer adds; the division is done afresh only
    // where the rows are not consecutive.
    struct Walk {
        int64_t d, q, r, step_q, step_r;
    };
    Walk walk[3];
    for (int n = 0; n < 3; n++) {
        const Edge& e = tri.edge[n];
        if (e.dy == 0)
            continue;
        Walk& w = walk[n];
        w.d = 16 * (e.dy < 0 ? -e.dy : e.dy);
        w.step_q = rows_floor_div(16 * e.dx, w.d);
        w.step_r = 16 * e.dx - w.step_q * w.d;
    }
    uint64_t pixels = 0;
    int64_t next = -1;  // the row the walks are at, or -1
    // The first row at or after j_lo in a strip of this owner, then strip by strip.
    int32_t strip = j_lo / BOARD_STRIP_ROWS;
    strip += ((owner - strip) % owners + owners) % owners;
    for (int32_t first = strip * BOARD_STRIP_ROWS; first <= j_hi; first += owners * BOARD_STRIP_ROWS) {
        int32_t last = std::min(first + BOARD_STRIP_ROWS - 1, j_hi);
        for (int64_t j = std::max(first, j_lo); j <= last; j++) {
            int64_t py = 16 * j + 8;
            int64_t i_lo = 0, i_hi = BOARD_WIDTH - 1;
            for (int n = 0; n < 3; n++) {
                const Edge& e = tri.edge[n];
                if (e.dy == 0) {
                    if (e.dx * (py - e.ya) - e.bias < 0)
                        i_hi = -1;
                    continue;
                }
                Walk& w = walk[n];
                if (j != next) {
                    int64_t k = e.dx * (py - e.ya) - e.dy * (8 - e.xa) - e.bias;
                    w.q = rows_floor_div(k, w.d);
                    w.r = k - w.q * w.d;
                } else {
                    // Without a branch: the carry goes either way from row to row.
                    w.r += w.step_r;
                    int64_t carry = w.r >= w.d;
                    w.q += w.step_q + carry;
                    w.r -= w.d & -carry;
                }
                if (e.dy < 0)
                    i_lo = std::max(i_lo, -w.q);
                else
                    i_hi = std::min(i_hi, w.q);
            }
            next = j + 1;
            if (i_lo > i_hi)
                continue;
            span((int32_t)j, (int32_t)i_lo, (int32_t)i_hi);
            pixels += (uint64_t)(i_hi - i_lo + 1);
        }
    }
    return pixels;
}

}  // namespace
