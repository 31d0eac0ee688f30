#pragma once
// The WebAssembly SIMD loops' lane forms of board_local.h's formulas, four 32-bit lanes at
// a time, shared by the face loops (board_span_wasm.cpp) and the light-map loop
// (board_span_light_wasm.cpp). Internal to each file that includes it, as the formulas.

#include <wasm_simd128.h>

#include <cstdint>

#include "platform/board/board_local.h"
#include "platform/board/board_span.h"

// Each pixel's w = r 2^-p as the face loops worked it out, per row, for the light-map pass
// that follows: it draws the same polygon with the same 1/w, so where a row's record
// holds the same 1/w at column 0 and the same step per column, its pixels' w is that of
// the face pass. Columns lo .. end - 1 of a record hold its values; a row's records are
// its last face spans' (the newest first), none of them overlapping a newer one. Each
// row is the drawing thread's own while it draws (the queue's strips), as the frame's
// rows are.
constexpr int32_t RECIPROCAL_RECORDS = 2;  // per row: a polygon's triangles meet a row at most twice, mostly
struct ReciprocalRecord {
    int64_t at0, gx;             // 1/w's iterated value at column 0 of the row, and its step
    int32_t lo, end;             // the columns held (none where lo >= end: all zero at the start)
};
struct ReciprocalRows {
    alignas(16) uint32_t r[BOARD_MAX_HEIGHT][BOARD_WIDTH + 16];  // a span's last batch goes up to 7 columns past the window
    alignas(16) uint8_t p[BOARD_MAX_HEIGHT][BOARD_WIDTH + 16];
    ReciprocalRecord record[BOARD_MAX_HEIGHT][RECIPROCAL_RECORDS];
};
extern ReciprocalRows board_wasm_reciprocals;

namespace {

using v128 = v128_t;

// The extending multiplies, kept as they are: left to itself the compiler rewrites some
// into full 64-bit multiplies, which the browser has no instruction for.
[[gnu::always_inline]] inline v128 kept(v128 x)
{
    __asm__ volatile("" : "+r"(x));
    return x;
}
inline v128 mul_low_u(v128 a, v128 b) { return kept(wasm_u64x2_extmul_low_u32x4(kept(a), kept(b))); }
inline v128 mul_high_u(v128 a, v128 b) { return kept(wasm_u64x2_extmul_high_u32x4(kept(a), kept(b))); }
inline v128 mul_low_s(v128 a, v128 b) { return kept(wasm_i64x2_extmul_low_i32x4(kept(a), kept(b))); }
inline v128 mul_high_s(v128 a, v128 b) { return kept(wasm_i64x2_extmul_high_i32x4(kept(a), kept(b))); }

// A shift count as the compiler must take it where it is used. A count it sees to be the
// same on every pass of a loop it makes into a vector of counts before the loop, and then
// the shift is done lane by lane (the instruction takes one count, and the vector is no
// longer known to hold one).
[[gnu::always_inline]] inline uint32_t count(int32_t n)
{
    uint32_t k = (uint32_t)n;
    __asm__ volatile("" : "+r"(k));
    return k;
}

// The per-pixel values (bits 24..55) of four 64-bit iterators, two in each register.
[[gnu::always_inline]] inline v128 pixel_values4(v128 lo, v128 hi)
{
    return wasm_i32x4_shuffle(wasm_u64x2_shr(lo, ITER_EXTRA), wasm_u64x2_shr(hi, ITER_EXTRA), 0, 2, 4, 6);
}

// An iterator along a span, eight pixels a step: its value at the step's first pixel and
// the offsets of the step's pixels from it in pairs (0, 1 | 2, 3 | 4, 5 | 6, 7), modulo
// 2^64 the same values as stepping each lane.
struct IteratorLanes {
    uint64_t at, step;
    v128 offset[4];
};

inline IteratorLanes iterator_lanes(const Iterator& it, const Triangle& tri, int32_t i_lo, int32_t j)
{
    const uint64_t gx = (uint64_t)it.gx;
    IteratorLanes l{(uint64_t)iterate(it, i_lo, j, tri.i0, tri.j0), 8 * gx, {}};
    // Each pair two steps past the one before: adds, where each lane made on its own
    // costs a multiply and an insert.
    const v128 two_steps = wasm_i64x2_splat((int64_t)(2 * gx));
    l.offset[0] = wasm_i64x2_make(0, (int64_t)gx);
    for (int q = 1; q < 4; q++)
        l.offset[q] = wasm_i64x2_add(l.offset[q - 1], two_steps);
    return l;
}

// The per-pixel values of the step's pixels 4 h .. 4 h + 3, at = the first pixel's value
// in both lanes.
[[gnu::always_inline]] inline v128 half_values4(const IteratorLanes& l, v128 at, int h)
{
    return pixel_values4(wasm_i64x2_add(at, l.offset[2 * h]), wasm_i64x2_add(at, l.offset[2 * h + 1]));
}

// The high halves of the signed 64-bit products of each lane pair.
[[gnu::always_inline]] inline v128 mul_high4(v128 a, v128 b)
{
    return wasm_i32x4_shuffle(mul_low_s(a, b), mul_high_s(a, b), 1, 3, 5, 7);
}

// The low halves of the unsigned 64-bit products of each lane pair, shifted right by 30.
[[gnu::always_inline]] inline v128 mul_shift30_4(v128 a, v128 b)
{
    return wasm_i32x4_shuffle(wasm_u64x2_shr(mul_low_u(a, b), 30),
                              wasm_u64x2_shr(mul_high_u(a, b), 30), 0, 2, 4, 6);
}

// A value the compiler must keep in a local: the browser makes a constant vector anew at
// every use (three instructions), a kept one is at most a read of where it was set aside.
[[gnu::always_inline]] inline v128 held(v128 x)
{
    __asm__ volatile("" : "+r"(x));
    return x;
}

// The constants of the front end, held once per span.
struct FrontConstants {
    v128 low_oow, exponent_bias, index_mask, two, least_r;
};

inline FrontConstants front_constants()
{
    return {held(wasm_i32x4_splat(OOW_LOW)), held(wasm_i32x4_splat(127)), held(wasm_i32x4_splat(255)),
            held(wasm_i64x2_splat(1ll << 61)), held(wasm_i32x4_splat(1 << 29))};
}

// The top set bit of each lane (0 < x < 2^31): the exponent of x as a float, once the bit
// below the top is cleared so that rounding cannot carry past the top.
[[gnu::always_inline]] inline v128 top_bits4(v128 x, const FrontConstants& k)
{
    v128 kept = wasm_v128_andnot(x, wasm_u32x4_shr(x, 1));
    v128 bits = wasm_f32x4_convert_i32x4(kept);
    return wasm_i32x4_sub(wasm_u32x4_shr(bits, 23), k.exponent_bias);
}

// The first n (0..8) of eight 16-bit lanes set: where a span's last step is written whole,
// the lanes past its end take the frame's own pixels as read (the row is the drawing
// thread's while it draws the span; rows are 1024 pixels, the window 640).
struct FirstLanes {
    alignas(16) uint16_t mask[9][8];
};
constexpr FirstLanes make_first_lanes()
{
    FirstLanes t{};
    for (int n = 0; n <= 8; n++)
        for (int k = 0; k < 8; k++)
            t.mask[n][k] = k < n ? 0xFFFF : 0;
    return t;
}
inline constexpr FirstLanes FIRST_LANES = make_first_lanes();

// Eight pixels at out, of which the first n (1..8) are new: one store of the whole vector.
[[gnu::always_inline]] inline void store_first(uint16_t* out, v128 pixels, int32_t n)
{
    if (n < 8)
        pixels = wasm_v128_bitselect(pixels, wasm_v128_load(out), wasm_v128_load(FIRST_LANES.mask[n]));
    wasm_v128_store(out, pixels);
}

// Whether every lane of a mask (each lane all ones or all zeros) is set: the lanes' top
// bits read at once, which the browser does in one step where its all_true takes several.
inline bool all_lanes(v128 mask)
{
    return wasm_i32x4_bitmask(mask) == 15;
}

inline bool all_same(v128 x)
{
    return all_lanes(wasm_i32x4_eq(x, wasm_i32x4_shuffle(x, x, 0, 0, 0, 0)));
}

// The entries of a table of 32-bit values at four indices.
[[gnu::always_inline]] inline v128 lookup4(const uint32_t* table, v128 index)
{
    v128 v = wasm_v128_load32_zero(table + wasm_i32x4_extract_lane(index, 0));
    v = wasm_v128_load32_lane(table + wasm_i32x4_extract_lane(index, 1), v, 1);
    v = wasm_v128_load32_lane(table + wasm_i32x4_extract_lane(index, 2), v, 2);
    return wasm_v128_load32_lane(table + wasm_i32x4_extract_lane(index, 3), v, 3);
}

// reciprocal() of four lanes of 1/w (already held at OOW_LOW) that share the top bit P.
[[gnu::always_inline]] inline v128 reciprocals4(v128 oow, int32_t P, const FrontConstants& k)
{
    // The reciprocal: the table's start by the 8 bits below the mantissa's top, one step.
    v128 m = wasm_i32x4_shl(oow, count(30 - P));
    const v128 index = wasm_v128_and(wasm_u32x4_shr(m, 22), k.index_mask);
    // Mostly the four read the same entry (1/w moves little over four pixels): read once.
    v128 r0;
    if (__builtin_expect(all_same(index), 1))
        r0 = wasm_v128_load32_splat(RECIPROCAL.r + wasm_i32x4_extract_lane(index, 0));
    else
        r0 = lookup4(RECIPROCAL.r, index);
    const v128 two = k.two;
    v128 d = wasm_i32x4_shuffle(wasm_u64x2_shr(wasm_i64x2_sub(two, mul_low_u(m, r0)), 30),
                                wasm_u64x2_shr(wasm_i64x2_sub(two, mul_high_u(m, r0)), 30), 0, 2, 4,
                                6);
    return wasm_u32x4_max(mul_shift30_4(r0, d), k.least_r);
}

// The end of the columns from i_lo on whose w the face pass left for row j with 1/w
// at0 + i gx (i_lo itself where it left none).
inline int32_t reciprocals_held(int32_t j, int64_t at0, int64_t gx, int32_t i_lo)
{
    if (j < 0 || j >= BOARD_MAX_HEIGHT)
        return i_lo;
    for (const ReciprocalRecord& k : board_wasm_reciprocals.record[j])
        if (k.at0 == at0 && k.gx == gx && k.lo <= i_lo && i_lo < k.end)
            return k.end;
    return i_lo;
}

}  // namespace
