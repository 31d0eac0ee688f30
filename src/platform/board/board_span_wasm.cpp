// The board's specialised span loops in WebAssembly SIMD, for the page: eight pixels at a
// time as two halves of four 32-bit lanes, with the same integer arithmetic as the loops
// of board_span.cpp, so that every pixel comes out the same. Compiled only in the web
// build, where the picker of board_span.cpp takes them before the plain loops.
//
// WebAssembly has no per-lane shift counts: the shifts by 1/w's octave use the one octave
// the four lanes of a half share (it changes only now and then along a span; where they
// do not share it, that half goes one pixel at a time), the row of a texel is a multiply
// by the level's width, and lanes of different levels are shifted one at a time. The
// 64-bit products are the extending multiplies; the small tables are byte swizzles; the
// texels are read by plain loads, one per lane, at addresses read back from memory.
//
// A span is drawn in runs of eight batches, as the AVX2 loops draw it: the front end of
// every batch of the run first (1/w, s/w, t/w from their iterators, the reciprocal, the
// texel positions, the level, the fog, the texel addresses and filter weights, into a
// small buffer), then the texels, filter and tail of each batch. Each part has few values
// live (the browser has sixteen vector registers and spills the rest), and the processor
// overlaps the batches' short chains of work.
//
// A triangle's rows are walked here (board_rows.h), so that the iterators' lane offsets,
// the constant vectors and the values of the state are worked out once per triangle, not
// per span (the spans average some 34 pixels).

#include <wasm_simd128.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_local.h"
#include "platform/board/board_rows.h"
#include "platform/board/board_span.h"
#include "platform/board/board_tail.h"
#include "platform/board/board_wasm_lanes.h"
#include "platform/board/glide.h"

namespace {

// x >> n (arithmetic) or x << n of each lane by its own n, one lane at a time.
inline v128 shift_right_lanes(v128 x, v128 n)
{
    return wasm_i32x4_make(wasm_i32x4_extract_lane(x, 0) >> wasm_i32x4_extract_lane(n, 0),
                           wasm_i32x4_extract_lane(x, 1) >> wasm_i32x4_extract_lane(n, 1),
                           wasm_i32x4_extract_lane(x, 2) >> wasm_i32x4_extract_lane(n, 2),
                           wasm_i32x4_extract_lane(x, 3) >> wasm_i32x4_extract_lane(n, 3));
}

// The front end of four pixels: w = r 2^-p, and the texel positions S, T where the four
// do not share p (else P, the p they share, and S, T later by positions4).
struct Front4 {
    v128 r, p, S, T;
    int32_t P;                   // -1 where the four do not share p
};

// front_of() of four pixels from their 1/w, s/w, t/w (the positions where the four do not
// share p).
[[gnu::always_inline]] inline Front4 front4(v128 oow, v128 sow, v128 tow, const FrontConstants& k)
{
    Front4 f;
    oow = wasm_i32x4_max(oow, k.low_oow);
    f.p = top_bits4(oow, k);
    f.P = wasm_i32x4_extract_lane(f.p, 0);
    if (__builtin_expect(!all_same(f.p), 0)) {
        alignas(16) int32_t o[4], s[4], t[4], r[4], p[4], S[4], T[4];
        wasm_v128_store(o, oow);
        wasm_v128_store(s, sow);
        wasm_v128_store(t, tow);
        for (int k = 0; k < 4; k++) {
            r[k] = (int32_t)reciprocal(o[k], &p[k]);
            S[k] = texel_position(s[k], (uint32_t)r[k], p[k]);
            T[k] = texel_position(t[k], (uint32_t)r[k], p[k]);
        }
        f.r = wasm_v128_load(r);
        f.p = wasm_v128_load(p);
        f.S = wasm_v128_load(S);
        f.T = wasm_v128_load(T);
        f.P = -1;
        return f;
    }
    f.r = reciprocals4(oow, f.P, k);
    return f;
}

// texel_position() >> level of four pixels of one p, P: the high half of the signed
// product (r is below 2^31), then one shift by 24 - P - level: with h held, the left
// shifts lose no bit and the right ones floor once.
[[gnu::always_inline]] inline v128 positions4(v128 v, v128 r, int32_t P, int32_t level)
{
    v128 h = mul_high4(v, r);
    if (P < 24) {
        const v128 limit = wasm_i32x4_splat(1 << (P + 6));
        h = wasm_i32x4_min(wasm_i32x4_max(h, wasm_i32x4_neg(limit)), limit);
    }
    const int32_t net = 24 - P - level;
    return net >= 0 ? wasm_i32x4_shl(h, count(net)) : wasm_i32x4_shr(h, count(-net));
}

// 16 log2(1 + (k + 1/2) / 16) rounded less k: what LOG16_STEP adds to the four bits below
// the top, as a byte table for a swizzle.
alignas(16) constexpr uint8_t LOG16_EXTRA[16] = {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1};

// The constants of the footprint's log and the fog, held once per span.
struct LogConstants {
    v128 extra, nibble, select_none, zero;
};

inline LogConstants log_constants()
{
    return {held(wasm_v128_load(LOG16_EXTRA)), held(wasm_i32x4_splat(15)), held(wasm_i32x4_splat((int32_t)0x80808000u)),
            held(wasm_i32x4_splat(0))};
}

// LOG16_EXTRA of the low four bits of each lane (the other three bytes select nothing).
[[gnu::always_inline]] inline v128 log16_extra4(v128 bits, const LogConstants& k)
{
    return wasm_i8x16_swizzle(k.extra, wasm_v128_or(wasm_v128_and(bits, k.nibble), k.select_none));
}

// log16() of four lanes (each below 2^31). As a float, x holds 16 top(x) + the four bits
// below the top in its exponent and the top of its mantissa, once the bit five below the
// top is cleared so that rounding cannot carry into them.
[[gnu::always_inline]] inline v128 log16_4(v128 x, const LogConstants& k)
{
    v128 kept = wasm_v128_andnot(x, wasm_u32x4_shr(x, 5));
    v128 bits = wasm_u32x4_shr(wasm_f32x4_convert_i32x4(kept), 19);
    v128 log = wasm_i32x4_add(wasm_i32x4_sub(bits, wasm_i32x4_splat(127 * 16)), log16_extra4(bits, k));
    return wasm_v128_bitselect(wasm_i32x4_splat(LOG_ZERO), log, wasm_i32x4_eq(x, k.zero));
}

// log16() of reciprocals (2^29 <= r <= 2^30): r >> 25 is 16 + the four bits below the top
// bit 29, or 32 for 2^30 alone (top bit 30, those bits 0).
[[gnu::always_inline]] inline v128 log16_reciprocal4(v128 r, v128 base, const LogConstants& k)
{
    v128 bits = wasm_u32x4_shr(r, 25);
    return wasm_i32x4_add(wasm_i32x4_add(bits, base), log16_extra4(bits, k));
}

// The fog's constants, held once per span.
struct FogConstants {
    v128 below_2_30, twenty_nine, step_start[3], byte;
};

inline FogConstants fog_constants()
{
    FogConstants k;
    k.below_2_30 = held(wasm_i32x4_splat((1 << 30) - 1));
    k.twenty_nine = held(wasm_i32x4_splat(29));
    for (int q = 1; q < 4; q++)
        k.step_start[q - 1] = held(wasm_i32x4_splat((int32_t)FOG_STEP_START[q] - 1));
    k.byte = held(wasm_i32x4_splat(255));
    return k;
}

// The fog weight a = f + f / 128 of four pixels (fog_position, then the table).
[[gnu::always_inline]] inline v128 fog_weights4(v128 r, v128 p, const uint8_t* table, const FogConstants& k)
{
    v128 high = wasm_i32x4_gt(r, k.below_2_30);
    v128 top = wasm_i32x4_sub(k.twenty_nine, high);  // 29, or 30 where r >= 2^30
    v128 e = wasm_i32x4_sub(top, p);
    v128 m = wasm_v128_bitselect(r, wasm_i32x4_shl(r, 1), high);
    // m is below 2^31: signed compares, which the browser has as single instructions.
    v128 f = wasm_i32x4_neg(wasm_i32x4_gt(m, k.step_start[0]));
    for (int q = 1; q < 3; q++)
        f = wasm_i32x4_sub(f, wasm_i32x4_gt(m, k.step_start[q]));
    v128 entry = wasm_i32x4_add(wasm_i32x4_shl(e, 2), f);
    const int32_t first = wasm_i32x4_extract_lane(entry, 0);
    if (__builtin_expect(all_same(entry), 1)) {
        // Mostly all four lanes have the same entry: its start, scale and table pair as
        // numbers, only the fraction per lane. Below w = 1 entry 0 and from the last entry
        // on entry 63, both with fraction 0.
        if (first < 0 || first > GR_FOG_TABLE_SIZE - 2) {
            int32_t amount = table[first < 0 ? 0 : GR_FOG_TABLE_SIZE - 1];
            return wasm_i32x4_splat(amount + (amount >> 7));
        }
        const int32_t q = first & 3;
        v128 offset = wasm_u32x4_shr(wasm_i32x4_sub(m, wasm_i32x4_splat((int32_t)FOG_STEP_START[q])), 14);
        v128 fraction = wasm_u32x4_shr(wasm_i32x4_mul(offset, wasm_i32x4_splat((int32_t)FOG_STEP_SCALE[q])), 16);
        fraction = wasm_i32x4_min(fraction, k.byte);
        const int32_t t0 = table[first], rise = table[first + 1] - t0;
        v128 amount = wasm_i32x4_add(wasm_i32x4_splat(t0), wasm_i32x4_shr(wasm_i32x4_mul(wasm_i32x4_splat(rise), fraction), 8));
        return wasm_i32x4_add(amount, wasm_i32x4_shr(amount, 7));
    }
    // Entry f of the four-entry tables by swizzle: bytes 4 f .. 4 f + 3.
    v128 bytes = wasm_i32x4_add(wasm_i32x4_mul(f, wasm_i32x4_splat(0x04040404)), wasm_i32x4_splat(0x03020100));
    const v128 starts = wasm_u32x4_make(FOG_STEP_START[0], FOG_STEP_START[1], FOG_STEP_START[2], FOG_STEP_START[3]);
    const v128 scales = wasm_u32x4_make(FOG_STEP_SCALE[0], FOG_STEP_SCALE[1], FOG_STEP_SCALE[2], FOG_STEP_SCALE[3]);
    v128 offset = wasm_u32x4_shr(wasm_i32x4_sub(m, wasm_i8x16_swizzle(starts, bytes)), 14);
    v128 fraction = wasm_u32x4_shr(wasm_i32x4_mul(offset, wasm_i8x16_swizzle(scales, bytes)), 16);
    fraction = wasm_i32x4_min(fraction, k.byte);
    v128 below = wasm_i32x4_lt(e, wasm_i32x4_splat(0));
    v128 beyond = wasm_i32x4_gt(entry, wasm_i32x4_splat(GR_FOG_TABLE_SIZE - 2));
    entry = wasm_v128_bitselect(wasm_i32x4_splat(GR_FOG_TABLE_SIZE - 1), entry, beyond);
    entry = wasm_v128_andnot(entry, below);
    fraction = wasm_v128_andnot(fraction, wasm_v128_or(below, beyond));
    // Entry i and i + 1 of each lane.
    v128 pair = wasm_v128_load16_lane(table + wasm_i32x4_extract_lane(entry, 0), wasm_i32x4_splat(0), 0);
    pair = wasm_v128_load16_lane(table + wasm_i32x4_extract_lane(entry, 1), pair, 2);
    pair = wasm_v128_load16_lane(table + wasm_i32x4_extract_lane(entry, 2), pair, 4);
    pair = wasm_v128_load16_lane(table + wasm_i32x4_extract_lane(entry, 3), pair, 6);
    v128 t0 = wasm_v128_and(pair, wasm_i32x4_splat(255));
    v128 t1 = wasm_u32x4_shr(pair, 8);
    v128 amount = wasm_i32x4_add(t0, wasm_i32x4_shr(wasm_i32x4_mul(wasm_i32x4_sub(t1, t0), fraction), 8));
    return wasm_i32x4_add(amount, wasm_i32x4_shr(amount, 7));
}

// The texel in the low bits of a word as 0x00RRGGBB (a 5-6-5 texel widened by bit
// replication).
inline v128 rgb_of_565(v128 word)
{
    v128 r = wasm_v128_and(wasm_u32x4_shr(word, 11), wasm_i32x4_splat(31));
    v128 g = wasm_v128_and(wasm_u32x4_shr(word, 5), wasm_i32x4_splat(63));
    v128 b = wasm_v128_and(word, wasm_i32x4_splat(31));
    r = wasm_v128_or(wasm_i32x4_shl(r, 3), wasm_u32x4_shr(r, 2));
    g = wasm_v128_or(wasm_i32x4_shl(g, 2), wasm_u32x4_shr(g, 4));
    b = wasm_v128_or(wasm_i32x4_shl(b, 3), wasm_u32x4_shr(b, 2));
    return wasm_v128_or(wasm_v128_or(wasm_i32x4_shl(r, 16), wasm_i32x4_shl(g, 8)), b);
}

// The two texels of a row under each of four pixels as 0x00RRGGBB, at byte addresses
// a0[k] and a1[k] of texture memory: where a1 is the texel after a0 (all but the last
// texel of a row) one read gets both. The addresses are read from memory one by one: a
// lane taken out of a register costs more.
template <bool PALETTE>
[[gnu::always_inline]] inline void texel_pair(const SpanContext& c, const int32_t* a0, const int32_t* a1, v128* t0, v128* t1)
{
    const uint8_t* memory = board_texture_memory_bytes;
    constexpr int32_t bytes = PALETTE ? 1 : 2;
    v128 apart = wasm_v128_not(wasm_i32x4_eq(wasm_v128_load(a1), wasm_i32x4_add(wasm_v128_load(a0), wasm_i32x4_splat(bytes))));
    const uint32_t apart_lanes = wasm_i32x4_bitmask(apart);
    if constexpr (PALETTE) {
        // Each texel's index by a byte read of its own: cheaper than one read of the pair
        // split in two.
        const uint8_t* at[4];
        for (int k = 0; k < 4; k++)
            at[k] = memory + a0[k];
        const uint32_t* palette = c.palette;
        v128 low = wasm_v128_load32_zero(palette + at[0][0]);
        low = wasm_v128_load32_lane(palette + at[1][0], low, 1);
        low = wasm_v128_load32_lane(palette + at[2][0], low, 2);
        *t0 = wasm_v128_load32_lane(palette + at[3][0], low, 3);
        v128 high = wasm_v128_load32_zero(palette + at[0][1]);
        high = wasm_v128_load32_lane(palette + at[1][1], high, 1);
        high = wasm_v128_load32_lane(palette + at[2][1], high, 2);
        high = wasm_v128_load32_lane(palette + at[3][1], high, 3);
        if (apart_lanes != 0) {
            if (apart_lanes & 1)
                high = wasm_v128_load32_lane(palette + memory[a1[0]], high, 0);
            if (apart_lanes & 2)
                high = wasm_v128_load32_lane(palette + memory[a1[1]], high, 1);
            if (apart_lanes & 4)
                high = wasm_v128_load32_lane(palette + memory[a1[2]], high, 2);
            if (apart_lanes & 8)
                high = wasm_v128_load32_lane(palette + memory[a1[3]], high, 3);
        }
        *t1 = high;
        return;
    }
    auto words = [&](const int32_t* at) {
        v128 v = wasm_v128_load32_zero(memory + at[0]);
        v = wasm_v128_load32_lane(memory + at[1], v, 1);
        v = wasm_v128_load32_lane(memory + at[2], v, 2);
        return wasm_v128_load32_lane(memory + at[3], v, 3);
    };
    v128 word = words(a0);
    v128 next = wasm_u32x4_shr(word, 16);
    if (apart_lanes != 0)
        next = wasm_v128_bitselect(words(a1), next, apart);
    *t0 = rgb_of_565(word);
    *t1 = rgb_of_565(next);
}

// Eight pixels' colours as blue, green and red in 16-bit lanes.
struct Planar {
    v128 b, g, r;
};

// The constants of the back end, held once per span (see held()).
struct BackConstants {
    v128 low_half;   // 0xFFFF in 32-bit lanes
    v128 low_byte;   // 255 in 16-bit lanes
    v128 full;       // 256 in 16-bit lanes
    v128 five_bits, six_bits;  // 31, 63 in 16-bit lanes
};

inline BackConstants back_constants()
{
    return {held(wasm_i32x4_splat(0xFFFF)), held(wasm_i16x8_splat(255)), held(wasm_i16x8_splat(256)),
            held(wasm_i16x8_splat(31)), held(wasm_i16x8_splat(63))};
}

// Planar colours of eight pixels from two halves of 0x00RRGGBB: narrowing packs (one
// instruction each), where a shuffle of two registers costs the browser several.
[[gnu::always_inline]] inline Planar planar(v128 lo, v128 hi, const BackConstants& k)
{
    v128 gb = wasm_u16x8_narrow_i32x4(wasm_v128_and(lo, k.low_half), wasm_v128_and(hi, k.low_half));
    v128 r = wasm_u16x8_narrow_i32x4(wasm_u32x4_shr(lo, 16), wasm_u32x4_shr(hi, 16));
    return {wasm_v128_and(gb, k.low_byte), wasm_u16x8_shr(gb, 8), r};
}

// The texel at a byte address of texture memory, in every lane.
template <bool PALETTE>
inline Planar planar_at(const SpanContext& c, int32_t at)
{
    const uint8_t* texel = board_texture_memory_bytes + at;
    uint32_t rgb = PALETTE ? c.palette[texel[0]] : texel_565_rgb((uint32_t)(texel[0] | texel[1] << 8));
    return {wasm_i16x8_splat((int16_t)(rgb & 255)), wasm_i16x8_splat((int16_t)((rgb >> 8) & 255)),
            wasm_i16x8_splat((int16_t)(rgb >> 16))};
}

// The bilinear filter of eight pixels (board_tail.h's filter_lanes): corners c00, c10,
// c01, c11, weights fs, ft 0..255 in 16-bit lanes.
[[gnu::always_inline]] inline Planar filter8(const Planar (&corner)[4], v128 fs, v128 ft, const BackConstants& k)
{
    const v128 full = k.full, low_byte = k.low_byte;
    v128 fs_rest = wasm_i16x8_sub(full, fs), ft_rest = wasm_i16x8_sub(full, ft);
    auto channel = [&](v128 c00, v128 c10, v128 c01, v128 c11) {
        v128 top = wasm_i16x8_add(wasm_i16x8_mul(c00, fs_rest), wasm_i16x8_mul(c10, fs));
        v128 bottom = wasm_i16x8_add(wasm_i16x8_mul(c01, fs_rest), wasm_i16x8_mul(c11, fs));
        v128 high = wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_shr(top, 8), ft_rest),
                                   wasm_i16x8_mul(wasm_u16x8_shr(bottom, 8), ft));
        v128 low = wasm_i16x8_add(wasm_i16x8_mul(wasm_v128_and(top, low_byte), ft_rest),
                                  wasm_i16x8_mul(wasm_v128_and(bottom, low_byte), ft));
        return wasm_u16x8_shr(wasm_i16x8_add(high, wasm_u16x8_shr(low, 8)), 8);
    };
    return {channel(corner[0].b, corner[1].b, corner[2].b, corner[3].b),
            channel(corner[0].g, corner[1].g, corner[2].g, corner[3].g),
            channel(corner[0].r, corner[1].r, corner[2].r, corner[3].r)};
}

// Texel index along an axis per lane: wrapped by the mask, or clamped to 0 .. mask.
inline v128 texel_index4(v128 i, v128 mask, bool clamp)
{
    if (clamp)
        return wasm_i32x4_min(wasm_i32x4_max(i, wasm_i32x4_splat(0)), mask);
    return wasm_v128_and(i, mask);
}

// board_tail.h's finish_batch on vectors: fog, blend with the frame buffer and dither of
// eight pixels, the colours and fog weights in 16-bit lanes; writes n (1..8) pixels from
// x onwards of row y (the frame buffer may be read up to 8 pixels from x: rows are 1024
// pixels, the window 640).
template <bool FOG>
[[gnu::always_inline]] inline void finish8(const Planar& colour, v128 fog, int blend, int32_t n, int32_t x, int32_t y,
                                           const SpanContext& c, const BackConstants& k, uint16_t* out)
{
    v128 b = colour.b, g = colour.g, r = colour.r;
    if constexpr (FOG) {
        v128 keep = wasm_i16x8_sub(k.full, fog);
        r = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_mul(r, keep), wasm_i16x8_mul(wasm_i16x8_splat((int16_t)c.fog_r), fog)), 8);
        g = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_mul(g, keep), wasm_i16x8_mul(wasm_i16x8_splat((int16_t)c.fog_g), fog)), 8);
        b = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_mul(b, keep), wasm_i16x8_mul(wasm_i16x8_splat((int16_t)c.fog_b), fog)), 8);
    }
    if (blend != BLEND_REPLACE) {
        v128 d = wasm_v128_load(out);
        v128 dr = wasm_i16x8_shl(wasm_u16x8_shr(d, 11), 3);
        v128 dg = wasm_i16x8_shl(wasm_v128_and(wasm_u16x8_shr(d, 5), k.six_bits), 2);
        v128 db = wasm_i16x8_shl(wasm_v128_and(d, k.five_bits), 3);
        if (blend == BLEND_ADD) {
            const v128 top = k.low_byte;
            r = wasm_i16x8_min(wasm_i16x8_add(r, dr), top);
            g = wasm_i16x8_min(wasm_i16x8_add(g, dg), top);
            b = wasm_i16x8_min(wasm_i16x8_add(b, db), top);
        } else {
            const v128 one = wasm_i16x8_splat(1);
            r = wasm_u16x8_shr(wasm_i16x8_mul(r, wasm_i16x8_add(dr, one)), 8);
            g = wasm_u16x8_shr(wasm_i16x8_mul(g, wasm_i16x8_add(dg, one)), 8);
            b = wasm_u16x8_shr(wasm_i16x8_mul(b, wasm_i16x8_add(db, one)), 8);
        }
    }
    v128 d5 = wasm_v128_load(&DITHER_ROWS.red_blue[y & 3][x & 3]);
    v128 d6 = wasm_v128_load(&DITHER_ROWS.green[y & 3][x & 3]);
    v128 r5 = wasm_i16x8_min(wasm_u16x8_shr(wasm_i16x8_add(r, d5), 3), k.five_bits);
    v128 g6 = wasm_i16x8_min(wasm_u16x8_shr(wasm_i16x8_add(g, d6), 2), k.six_bits);
    v128 b5 = wasm_i16x8_min(wasm_u16x8_shr(wasm_i16x8_add(b, d5), 3), k.five_bits);
    v128 pixels = wasm_v128_or(wasm_i16x8_shl(r5, 11), wasm_v128_or(wasm_i16x8_shl(g6, 5), b5));
    store_first(out, pixels, n);
}

// The footprint's y terms depend on the column alone, so their log (log16 of the larger
// of |ds/dy| and |dt/dy|, held at 2^31 - 1) is kept per column for the rows after the
// first of a triangle: log16 being monotonic, a pixel's log is the larger of its
// column's and its row's. The columns are those of one pair of y terms (the key) on each
// drawing thread, from lo to hi.
struct FootprintColumns {
    int32_t key[5];              // dsdy.start, dsdy.g, dtdy.start, dtdy.g, i0
    int32_t lo, hi;              // the columns held, or lo > hi
    alignas(16) int32_t log[BOARD_WIDTH + 16];  // a span's last batch reads up to 7 columns past the window
};
thread_local FootprintColumns footprint_columns = {{0, 0, 0, 0, 0}, 1, 0, {}};

// The column logs from i_lo on in batches of eight to at least i_hi (within the window).
const int32_t* footprint_logs(const Triangle& tri, int32_t i_lo, int32_t i_hi)
{
    FootprintColumns& f = footprint_columns;
    const int32_t last = i_lo + ((i_hi - i_lo) / 8) * 8 + 7;
    const int32_t key[5] = {tri.dsdy.start, tri.dsdy.g, tri.dtdy.start, tri.dtdy.g, tri.i0};
    const bool same = std::memcmp(key, f.key, sizeof key) == 0;
    if (same && i_lo >= f.lo && last <= f.hi)
        return f.log;
    // Columns a .. b in fours (the last four may go up to b + 3, within the window's
    // columns and the 16 past it, with the values those columns have).
    auto fill = [&](int32_t a, int32_t b) {
        const v128 k4 = wasm_i32x4_make(0, 1, 2, 3);
        v128 dsdy = wasm_i32x4_add(wasm_i32x4_splat(iterate_axis(tri.dsdy, a, tri.i0)),
                                   wasm_i32x4_mul(k4, wasm_i32x4_splat(tri.dsdy.g)));
        v128 dtdy = wasm_i32x4_add(wasm_i32x4_splat(iterate_axis(tri.dtdy, a, tri.i0)),
                                   wasm_i32x4_mul(k4, wasm_i32x4_splat(tri.dtdy.g)));
        const v128 dsdy_step = wasm_i32x4_splat((int32_t)(4u * (uint32_t)tri.dsdy.g));
        const v128 dtdy_step = wasm_i32x4_splat((int32_t)(4u * (uint32_t)tri.dtdy.g));
        const v128 held_top = wasm_i32x4_splat(INT32_MAX);
        const LogConstants logs = log_constants();
        for (int32_t i = a; i <= b; i += 4) {
            v128 dn = wasm_u32x4_min(wasm_u32x4_max(wasm_i32x4_abs(dsdy), wasm_i32x4_abs(dtdy)), held_top);
            wasm_v128_store(f.log + i, log16_4(dn, logs));
            dsdy = wasm_i32x4_add(dsdy, dsdy_step);
            dtdy = wasm_i32x4_add(dtdy, dtdy_step);
        }
    };
    if (same && i_lo <= f.hi + 1 && last >= f.lo - 1) {  // touching what is held: only the columns not held
        if (i_lo < f.lo)
            fill(i_lo, f.lo - 1);
        if (last > f.hi)
            fill(f.hi + 1, last);
        f.lo = std::min(f.lo, i_lo);
        f.hi = std::max(f.hi, last);
    } else {
        fill(i_lo, last);
        std::memcpy(f.key, key, sizeof key);
        f.lo = i_lo;
        f.hi = last;
    }
    return f.log;
}

// Records that row j's columns lo .. end - 1 now hold the w of 1/w = at0 + i gx, with
// columns up to written - 1 written over (a span's last batch goes past its end): first
// the new record, then the older ones whose columns were not written over, the oldest
// dropped.
[[gnu::always_inline]] inline void keep_reciprocals(int32_t j, int64_t at0, int64_t gx, int32_t lo, int32_t end,
                                                    int32_t written)
{
    // Written in place, field by field: records put together aside and copied whole are
    // read back before their parts reach memory, which stalls the processor.
    static_assert(RECIPROCAL_RECORDS == 2, "the newest and the one before it");
    ReciprocalRecord* records = board_wasm_reciprocals.record[j];
    auto kept = [&](const ReciprocalRecord& k) { return !(k.lo < written && lo < k.end); };
    if (kept(records[0]))
        records[1] = records[0];
    else if (!kept(records[1]))
        records[1] = ReciprocalRecord{0, 0, 0, 0};
    records[0] = ReciprocalRecord{at0, gx, lo, end};
}

// What a run of pixels shares when its 1/w keeps one top bit P throughout and, with fog,
// its fog stays within one entry of the table (or beyond the same end of it): then the
// front end takes P and the fog entry from here, not per pixel.
struct RunShared {
    int32_t P;
    v128 p_bytes;                                      // P in every byte, as kept for the light-map pass
    v128 fog_start, fog_scale, fog_base, fog_step;     // the fog entry's start, scale, value and rise to the next
};

// Fills u for the run whose ends have w = ra 2^-pa and rb 2^-pb: false where p or the fog
// entry differ between the ends. 1/w is linear along the run, and p and the fog entry
// follow w's order, so every pixel between has what both ends have.
inline bool run_shared(uint32_t ra, int32_t pa, uint32_t rb, int32_t pb, const uint8_t* fog_table, RunShared* u)
{
    if (pa != pb)
        return false;
    if (fog_table) {
        int32_t ea, eb, fa, fb;
        fog_position(ra, pa, &ea, &fa);
        fog_position(rb, pb, &eb, &fb);
        // Beyond either end of the table the fraction is 0 (the entry's own value).
        auto beyond = [pa](uint32_t r) {
            int32_t top = r >= (1u << 30) ? 30 : 29, e = top - pa;
            uint32_t m = r << (30 - top);
            return e < 0 || e > 15 || (e == 15 && m >= FOG_STEP_START[3]);
        };
        const bool beyond_a = beyond(ra);
        if (ea != eb || beyond_a != beyond(rb))
            return false;
        const int32_t f = ea & 3, t0 = fog_table[ea];
        u->fog_start = held(wasm_i32x4_splat((int32_t)FOG_STEP_START[f]));
        u->fog_scale = held(wasm_i32x4_splat(beyond_a ? 0 : (int32_t)FOG_STEP_SCALE[f]));
        u->fog_base = held(wasm_i32x4_splat(t0));
        u->fog_step = held(wasm_i32x4_splat(beyond_a ? 0 : fog_table[ea + 1] - t0));
    }
    u->P = pa;
    u->p_bytes = wasm_i8x16_splat((int8_t)pa);
    return true;
}

// fog_weights4 within a run whose pixels share one fog entry.
[[gnu::always_inline]] inline v128 fog_weights4_shared(v128 r, const RunShared& u, const FogConstants& k)
{
    v128 high = wasm_i32x4_gt(r, k.below_2_30);
    v128 m = wasm_v128_bitselect(r, wasm_i32x4_shl(r, 1), high);
    v128 offset = wasm_u32x4_shr(wasm_i32x4_sub(m, u.fog_start), 14);
    v128 fraction = wasm_i32x4_min(wasm_u32x4_shr(wasm_i32x4_mul(offset, u.fog_scale), 16), k.byte);
    v128 amount = wasm_i32x4_add(u.fog_base, wasm_i32x4_shr(wasm_i32x4_mul(u.fog_step, fraction), 8));
    return wasm_i32x4_add(amount, wasm_i32x4_shr(amount, 7));
}

// What the spans of a triangle share in a state, worked out once for all its rows: the
// iterators' lane offsets and steps, the blend, the levels' bounds and the constant
// vectors (each made anew for every span, they cost as much as a batch's front end).
struct SpanShared {
    FrontConstants constants;
    BackConstants back;
    FogConstants fogs;
    LogConstants logs;
    v128 log_base, lod_scale, large_v, small_v, twice_large, bias, byte, one_i, min_bilinear, mag_bilinear;
    v128 offset[3][4];           // 1/w, s/w, t/w: IteratorLanes' offsets
    uint64_t step[3];            // and steps
    int blend;
    int32_t large, small_lod;    // the largest level's held level; the smallest level drawn
};

inline void span_shared(const Triangle& tri, const SpanContext& c, SpanShared* sh)
{
    const Iterator* its[3] = {&tri.oow, &tri.sow, &tri.tow};
    for (int n = 0; n < 3; n++) {
        const IteratorLanes l = iterator_lanes(*its[n], tri, tri.i0, tri.j0);
        sh->step[n] = l.step;
        for (int q = 0; q < 4; q++)
            sh->offset[n][q] = l.offset[q];
    }
    // The blend and the axes' wrap or clamp are tested where they apply, not made into
    // loops of their own: the page's download stays small, and the tests cost little.
    sh->blend = c.draw.blend_dst == GR_BLEND_ONE        ? BLEND_ADD
                : c.draw.blend_src == GR_BLEND_DST_COLOR ? BLEND_MULTIPLY
                                                        : BLEND_REPLACE;
    const BoardTexture& tx = *c.texture;
    sh->large = tx.level_used[tx.large_lod];
    sh->small_lod = c.mipmap ? tx.small_lod : tx.large_lod;
    sh->constants = front_constants();
    sh->back = back_constants();
    sh->fogs = fog_constants();
    sh->logs = log_constants();
    sh->log_base = wasm_i32x4_splat(16 * 29 - 16);
    sh->lod_scale = wasm_i32x4_splat(32 * tri.lod_scale);
    sh->large_v = wasm_i32x4_splat(tx.large_lod);
    sh->small_v = wasm_i32x4_splat(sh->small_lod);
    sh->twice_large = wasm_i32x4_splat(2 * tx.large_lod);
    sh->bias = wasm_i32x4_splat(128);
    sh->byte = wasm_i32x4_splat(255);
    sh->one_i = wasm_i32x4_splat(1);
    sh->min_bilinear = wasm_i32x4_splat(c.min_bilinear ? -1 : 0);
    sh->mag_bilinear = wasm_i32x4_splat(c.mag_bilinear ? -1 : 0);
}

// One span of a triangle whose shared values are sh. Not inlined: its one copy serves both
// the span and the rows loop, and the shared values are read where they are used.
template <bool PALETTE, bool FOG, bool LOD>
[[gnu::noinline]] void span_lanes(const SpanShared& sh, const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo,
                                  int32_t i_hi, uint16_t* row)
{
    // Each iterator a batch at a time.
    auto lanes = [&](int n, const Iterator& it) {
        IteratorLanes l{(uint64_t)iterate(it, i_lo, j, tri.i0, tri.j0), sh.step[n], {}};
        for (int q = 0; q < 4; q++)
            l.offset[q] = sh.offset[n][q];
        return l;
    };
    IteratorLanes o = lanes(0, tri.oow), s = lanes(1, tri.sow), t = lanes(2, tri.tow);
    const int blend = sh.blend;
    // The footprint: the log of the row's x terms, and the logs of each column's y terms.
    const int32_t row_log_1 = LOD ? log16(std::max(magnitude(iterate_axis(tri.dsdx, j, tri.j0)),
                                                   magnitude(iterate_axis(tri.dtdx, j, tri.j0))))
                                  : 0;
    const v128 row_log = wasm_i32x4_splat(row_log_1);
    const int32_t* column_log = LOD ? footprint_logs(tri, i_lo, i_hi) : nullptr;
    const v128 lod_scale = sh.lod_scale;
    const BoardTexture& tx = *c.texture;
    const int32_t large = sh.large;
    const v128 large_v = sh.large_v, small_v = sh.small_v;
    const v128 twice_large = sh.twice_large;
    const v128 bias = sh.bias, byte = sh.byte, one_i = sh.one_i;
    const v128 min_bilinear = sh.min_bilinear;
    const v128 mag_bilinear = sh.mag_bilinear;

    // A span is drawn in runs of batches: first the front end of each batch of the run,
    // to its texel addresses, weights and fog (short pieces of work with few values
    // live, which the processor overlaps), then the texels, filter and tail of each.
    struct BatchFront {
        alignas(16) int32_t at[4][8];  // byte addresses of texels 00, 10, 01, 11 in texture memory
        v128 fs, ft, fog;              // the weights and fog amounts in 16-bit lanes
    };
    constexpr int32_t RUN = 8;         // batches
    // Each pixel's w kept for the light-map pass (ReciprocalRows).
    const bool keep_w = j >= 0 && j < BOARD_MAX_HEIGHT && i_lo >= 0;
    uint32_t* kept_r = keep_w ? board_wasm_reciprocals.r[j] : nullptr;
    uint8_t* kept_p = keep_w ? board_wasm_reciprocals.p[j] : nullptr;
    const int64_t kept_at0 = iterate(tri.oow, 0, j, tri.i0, tri.j0);
    int32_t kept_end = i_lo;
    const FrontConstants& constants = sh.constants;
    const BackConstants& back = sh.back;
    const FogConstants& fogs = sh.fogs;
    const LogConstants& logs = sh.logs;
    const v128 log_base = sh.log_base;
    BatchFront fronts[RUN];
    // The offset and masks of the level drawn last, as vectors.
    int32_t held_level = -1;
    v128 held_offset = one_i, held_width_mask = one_i, held_height_mask = one_i;
    const int64_t oow_start = (int64_t)o.at;
    auto oow_at = [&](int32_t i) {
        return pixel_value((int64_t)((uint64_t)oow_start + (uint64_t)(int64_t)(i - i_lo) * (uint64_t)tri.oow.gx));
    };
    // Whether every pixel from a to b (within the span) is drawn from one level with one
    // filter, by the least and the largest its footprint's exponent can be there: the
    // column logs' least and largest over the run (read in fours: the columns read past b
    // are the span's own or its last batch's, which can only widen the bounds), and
    // 4 log16(r) - 64 p, which never grows with 1/w: largest at the end where 1/w is least
    // (w = r_less 2^-p_less there), least at the other. The level in *level, the filter
    // in *bilinear.
    const int32_t small_lod = sh.small_lod;
    auto one_level = [&](int32_t a, int32_t b, uint32_t r_less, int32_t p_less, uint32_t r_more, int32_t p_more,
                         int32_t* level, v128* bilinear) {
        v128 lo = wasm_v128_load(column_log + a), hi = lo;
        for (int32_t k = a + 4; k <= b; k += 4) {
            const v128 v = wasm_v128_load(column_log + k);
            lo = wasm_i32x4_min(lo, v);
            hi = wasm_i32x4_max(hi, v);
        }
        lo = wasm_i32x4_min(lo, wasm_i32x4_shuffle(lo, lo, 2, 3, 0, 1));
        hi = wasm_i32x4_max(hi, wasm_i32x4_shuffle(hi, hi, 2, 3, 0, 1));
        lo = wasm_i32x4_min(lo, wasm_i32x4_shuffle(lo, lo, 1, 0, 3, 2));
        hi = wasm_i32x4_max(hi, wasm_i32x4_shuffle(hi, hi, 1, 0, 3, 2));
        const int32_t log_lo = std::max(row_log_1, wasm_i32x4_extract_lane(lo, 0));
        const int32_t log_hi = std::max(row_log_1, wasm_i32x4_extract_lane(hi, 0));
        const int32_t e_lo = (2 * log_lo - 32 * tri.lod_scale + 4 * log16(r_more) - 64 * p_more) >> 4;
        const int32_t e_hi = (2 * log_hi - 32 * tri.lod_scale + 4 * log16(r_less) - 64 * p_less) >> 4;
        auto number = [&](int32_t e) { return std::min(std::max((e + 1) >> 1, tx.large_lod), small_lod); };
        const int32_t n = number(e_lo);
        const bool magnified = e_hi < 2 * tx.large_lod;
        if (n != number(e_hi) || (!magnified && e_lo < 2 * tx.large_lod))
            return false;
        *level = c.levels_held ? n : c.level_used[n];
        *bilinear = magnified ? mag_bilinear : min_bilinear;
        return true;
    };
    RunShared shared;

    // The front end of one batch into fronts[batch]: LEVELS, the level of each pixel from
    // its footprint, else level_fixed filtered as bilinear_fixed says; SHARED, P and the
    // fog entry from shared.
    auto front_batch = [&]<bool LEVELS, bool SHARED>(int32_t run, int32_t batch, v128 bilinear_fixed, int32_t level_fixed)
                           __attribute__((always_inline)) {
        BatchFront& front = fronts[batch];
        // A batch of four pixels or fewer (a span's end) leaves the second half out.
        const bool second = i_hi - (run + 8 * batch) >= 4;
        const v128 zero = wasm_i32x4_splat(0);
        v128 fog[2] = {zero, zero}, fs[2] = {zero, zero}, ft[2] = {zero, zero};
        const v128 o_at = wasm_i64x2_splat((int64_t)o.at), s_at = wasm_i64x2_splat((int64_t)s.at);
        const v128 t_at = wasm_i64x2_splat((int64_t)t.at);
#pragma clang loop unroll(full)  // the halves' values in locals, not in memory
        for (int h = 0; h < 2; h++) {
            if (h == 1 && !second) {
                for (int q = 0; q < 4; q++)
                    wasm_v128_store(&front.at[q][4], wasm_v128_load(&front.at[q][0]));
                break;
            }
            const v128 sow = half_values4(s, s_at, h), tow = half_values4(t, t_at, h);
            Front4 f{};
            if constexpr (SHARED) {
                f.P = shared.P;
                f.r = reciprocals4(wasm_i32x4_max(half_values4(o, o_at, h), constants.low_oow), f.P, constants);
            } else {
                f = front4(half_values4(o, o_at, h), sow, tow, constants);
            }
            if (keep_w) {
                const int32_t at = run + 8 * batch + 4 * h;
                wasm_v128_store(kept_r + at, f.r);
                if constexpr (SHARED) {
                    wasm_v128_store32_lane(kept_p + at, shared.p_bytes, 0);
                } else {
                    v128 p16 = wasm_i16x8_narrow_i32x4(f.p, f.p);
                    wasm_v128_store32_lane(kept_p + at, wasm_u8x16_narrow_i16x8(p16, p16), 0);
                }
            }
            if constexpr (FOG)
                fog[h] = SHARED ? fog_weights4_shared(f.r, shared, fogs) : fog_weights4(f.r, f.p, c.draw.fog_table, fogs);

            // The level of each pixel, with its offset, masks and row length.
            v128 S = f.S, T = f.T, bilinear = bilinear_fixed;
            int32_t level = level_fixed;   // the level of all four, or -1 where they differ
            v128 offset = one_i, width_mask = one_i, height_mask = one_i, width = one_i, number = one_i;
            if constexpr (LEVELS) {
                v128 log_n = wasm_v128_load(column_log + run + 8 * batch + 4 * h);
                v128 p64 = SHARED ? wasm_i32x4_splat(64 * f.P) : wasm_i32x4_shl(f.p, 6);
                v128 lambda = wasm_i32x4_sub(wasm_i32x4_shl(wasm_i32x4_max(log_n, row_log), 1), lod_scale);
                lambda = wasm_i32x4_add(lambda, wasm_i32x4_sub(wasm_i32x4_shl(log16_reciprocal4(f.r, log_base, logs), 2), p64));
                v128 e = wasm_i32x4_shr(lambda, 4);
                number = wasm_i32x4_shr(wasm_i32x4_add(e, one_i), 1);
                number = wasm_i32x4_min(wasm_i32x4_max(number, large_v), small_v);
                bilinear = wasm_v128_bitselect(mag_bilinear, min_bilinear, wasm_i32x4_lt(e, twice_large));
                if (all_same(number)) {
                    level = wasm_i32x4_extract_lane(number, 0);
                    if (!c.levels_held)
                        level = c.level_used[level];
                } else {
                    alignas(16) int32_t k[4], off[4], wm[4], hm[4], w[4];
                    wasm_v128_store(k, number);
                    for (int q = 0; q < 4; q++) {
                        if (!c.levels_held)
                            k[q] = c.level_used[k[q]];
                        off[q] = c.level_offset[k[q]];
                        wm[q] = c.level_width_mask[k[q]];
                        hm[q] = c.level_height_mask[k[q]];
                        w[q] = wm[q] + 1;
                    }
                    level = -1;
                    if (f.P >= 0) {
                        S = positions4(sow, f.r, f.P, 0);
                        T = positions4(tow, f.r, f.P, 0);
                    }
                    number = wasm_v128_load(k);
                    offset = wasm_v128_load(off);
                    width_mask = wasm_v128_load(wm);
                    height_mask = wasm_v128_load(hm);
                    width = wasm_v128_load(w);
                    S = shift_right_lanes(S, number);
                    T = shift_right_lanes(T, number);
                }
            }
            if (level >= 0) {
                if (level != held_level) {  // mostly the level of the pixels before
                    held_level = level;
                    held_offset = wasm_i32x4_splat(c.level_offset[level]);
                    held_width_mask = wasm_i32x4_splat(c.level_width_mask[level]);
                    held_height_mask = wasm_i32x4_splat(c.level_height_mask[level]);
                }
                offset = held_offset;
                width_mask = held_width_mask;
                height_mask = held_height_mask;
                if (f.P >= 0) {
                    S = positions4(sow, f.r, f.P, level);
                    T = positions4(tow, f.r, f.P, level);
                } else {
                    S = wasm_i32x4_shr(S, count(level));
                    T = wasm_i32x4_shr(T, count(level));
                }
            }
            // Texel positions: bilinear lanes from the texel centres, point lanes as they are.
            v128 Sb = wasm_i32x4_sub(S, wasm_v128_and(bias, bilinear));
            v128 Tb = wasm_i32x4_sub(T, wasm_v128_and(bias, bilinear));
            v128 s0 = wasm_i32x4_shr(Sb, 8), t0 = wasm_i32x4_shr(Tb, 8);
            fs[h] = wasm_v128_and(wasm_v128_and(Sb, byte), bilinear);
            ft[h] = wasm_v128_and(wasm_v128_and(Tb, byte), bilinear);
            v128 i0 = texel_index4(s0, width_mask, c.s_clamped);
            v128 i1 = texel_index4(wasm_i32x4_add(s0, one_i), width_mask, c.s_clamped);
            v128 j0 = texel_index4(t0, height_mask, c.t_clamped);
            v128 j1 = texel_index4(wasm_i32x4_add(t0, one_i), height_mask, c.t_clamped);
            if (LEVELS && level < 0) {
                j0 = wasm_i32x4_mul(j0, width);
                j1 = wasm_i32x4_mul(j1, width);
            } else {
                j0 = wasm_i32x4_shl(j0, count(c.level_shift[level]));
                j1 = wasm_i32x4_shl(j1, count(c.level_shift[level]));
            }
            auto address = [&](v128 k) { return wasm_i32x4_add(offset, PALETTE ? k : wasm_i32x4_add(k, k)); };
            wasm_v128_store(&front.at[0][4 * h], address(wasm_i32x4_add(j0, i0)));
            wasm_v128_store(&front.at[1][4 * h], address(wasm_i32x4_add(j0, i1)));
            wasm_v128_store(&front.at[2][4 * h], address(wasm_i32x4_add(j1, i0)));
            wasm_v128_store(&front.at[3][4 * h], address(wasm_i32x4_add(j1, i1)));
        }
        kept_end = run + 8 * batch + (second ? 8 : 4);
        front.fs = wasm_u16x8_narrow_i32x4(fs[0], fs[1]);
        front.ft = wasm_u16x8_narrow_i32x4(ft[0], ft[1]);
        front.fog = wasm_u16x8_narrow_i32x4(fog[0], fog[1]);
        o.at += o.step;
        s.at += s.step;
        t.at += t.step;
    };
    auto front_run = [&]<bool LEVELS, bool SHARED>(int32_t run, int32_t batches, v128 bilinear_fixed, int32_t level_fixed)
                         __attribute__((always_inline)) {
        for (int32_t batch = 0; batch < batches; batch++)
            front_batch.template operator()<LEVELS, SHARED>(run, batch, bilinear_fixed, level_fixed);
    };
    for (int32_t run = i_lo; run <= i_hi; run += 8 * RUN) {
        const int32_t batches = std::min(RUN, (i_hi - run) / 8 + 1);
        // Where every pixel of the run is drawn from one level with one filter, the level
        // is not looked up per pixel.
        const int32_t run_end = std::min(run + 8 * RUN - 1, i_hi);
        const int32_t oow_a = oow_at(run), oow_b = oow_at(run_end);
        int32_t p_a, p_b;
        const uint32_t r_a = reciprocal(oow_a, &p_a), r_b = reciprocal(oow_b, &p_b);
        int32_t level = large;
        v128 bilinear = min_bilinear;
        const bool one = LOD && (oow_a < oow_b ? one_level(run, run_end, r_a, p_a, r_b, p_b, &level, &bilinear)
                                               : one_level(run, run_end, r_b, p_b, r_a, p_a, &level, &bilinear));
        if (run_shared(r_a, p_a, r_b, p_b, FOG ? c.draw.fog_table : nullptr, &shared)) {
            if (one)
                front_run.template operator()<false, true>(run, batches, bilinear, level);
            else
                front_run.template operator()<LOD, true>(run, batches, min_bilinear, large);
        } else {
            if (one)
                front_run.template operator()<false, false>(run, batches, bilinear, level);
            else
                front_run.template operator()<LOD, false>(run, batches, min_bilinear, large);
        }
        for (int32_t batch = 0; batch < batches; batch++) {
            const BatchFront& front = fronts[batch];
            const int32_t first = run + 8 * batch, n = std::min(8, i_hi - first + 1);
            // The four corners of the eight pixels, each as blue, green, red in 16-bit lanes.
            Planar corner[4];
            bool same = false;
            if constexpr (!LOD) {
                const v128 first_at = wasm_i32x4_splat(front.at[0][0]);
                v128 alike = wasm_i32x4_splat(-1);
                for (int q = 0; q < 4; q++)
                    alike = wasm_v128_and(alike, wasm_v128_and(wasm_i32x4_eq(wasm_v128_load(&front.at[q][0]), first_at),
                                                               wasm_i32x4_eq(wasm_v128_load(&front.at[q][4]), first_at)));
                same = all_lanes(alike);
            }
            if (same) {
                // A magnified texture (a light map above all): all eight pixels have the same
                // four texels, read once and spread to the lanes.
                for (int q = 0; q < 4; q++)
                    corner[q] = planar_at<PALETTE>(c, front.at[q][0]);
            } else {
                v128 c00[2], c10[2], c01[2], c11[2];
#pragma clang loop unroll(full)
                for (int h = 0; h < 2; h++) {
                    texel_pair<PALETTE>(c, &front.at[0][4 * h], &front.at[1][4 * h], &c00[h], &c10[h]);
                    texel_pair<PALETTE>(c, &front.at[2][4 * h], &front.at[3][4 * h], &c01[h], &c11[h]);
                }
                corner[0] = planar(c00[0], c00[1], back);
                corner[1] = planar(c10[0], c10[1], back);
                corner[2] = planar(c01[0], c01[1], back);
                corner[3] = planar(c11[0], c11[1], back);
            }
            Planar colour = filter8(corner, front.fs, front.ft, back);
            finish8<FOG>(colour, front.fog, blend, n, first, j, c, back, row + first);
        }
    }
    if (keep_w)
        keep_reciprocals(j, kept_at0, tri.oow.gx, i_lo, std::min(kept_end, i_hi + 1), kept_end);
}

// One span, its triangle's shared values worked out for it alone.
template <bool PALETTE, bool FOG, bool LOD>
void span_wasm(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    SpanShared sh;
    span_shared(tri, c, &sh);
    span_lanes<PALETTE, FOG, LOD>(sh, tri, c, j, i_lo, i_hi, row);
}

// A triangle's rows (as board_draw_rows), its shared values worked out once for them all.
template <bool PALETTE, bool FOG, bool LOD>
uint64_t rows_wasm(const Triangle& tri, const SpanContext& c, int32_t j_lo, int32_t j_hi, int32_t owner, int32_t owners,
                   uint16_t* buffer)
{
    SpanShared sh;
    span_shared(tri, c, &sh);
    return walk_rows(tri, j_lo, j_hi, owner, owners, [&](int32_t j, int32_t i_lo, int32_t i_hi) {
        span_lanes<PALETTE, FOG, LOD>(sh, tri, c, j, i_lo, i_hi, buffer + (int64_t)j * BOARD_STRIDE);
    });
}

// The span loop (ROWS false) or rows loop (ROWS true) of a state.
template <bool ROWS, bool PALETTE, bool FOG, bool LOD>
constexpr auto loop_of()
{
    if constexpr (ROWS)
        return rows_wasm<PALETTE, FOG, LOD>;
    else
        return span_wasm<PALETTE, FOG, LOD>;
}

template <bool ROWS>
auto pick_loop(bool palette, bool fog, bool lod)
{
    if (palette)
        return fog ? (lod ? loop_of<ROWS, true, true, true>() : loop_of<ROWS, true, true, false>())
                   : (lod ? loop_of<ROWS, true, false, true>() : loop_of<ROWS, true, false, false>());
    return fog ? (lod ? loop_of<ROWS, false, true, true>() : loop_of<ROWS, false, true, false>())
               : (lod ? loop_of<ROWS, false, false, true>() : loop_of<ROWS, false, false, false>());
}

}  // namespace

bool board_wasm_loops = true;
ReciprocalRows board_wasm_reciprocals;

SpanFunction board_pick_fast_wasm(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    // wrap: tested per pixel but in the light-map loop
    (void)blend; // likewise, from the state (the picker takes only the three kinds)
    if (!board_wasm_loops)
        return nullptr;
    if (SpanFunction f = board_pick_light_wasm(palette, wrap, fog, lod, blend))
        return f;
    return pick_loop<false>(palette, fog, lod);
}

RowsFunction board_pick_rows_wasm(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (!board_wasm_loops)
        return nullptr;
    if (board_pick_light_wasm(palette, wrap, fog, lod, blend))  // the light-map pass: its own rows loop
        return board_pick_light_rows_wasm(palette, wrap, fog, lod, blend);
    return pick_loop<true>(palette, fog, lod);
}
