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
// texels are read by plain loads, one per lane.

#include <wasm_simd128.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_local.h"
#include "platform/board/board_span.h"
#include "platform/board/board_tail.h"
#include "platform/board/glide.h"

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

// The per-pixel values (bits 24..55) of four 64-bit iterators, two in each register.
[[gnu::always_inline]] inline v128 pixel_values4(v128 lo, v128 hi)
{
    return wasm_i32x4_shuffle(wasm_u64x2_shr(lo, ITER_EXTRA), wasm_u64x2_shr(hi, ITER_EXTRA), 0, 2, 4, 6);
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

// The top set bit of each lane (0 < x < 2^31): the exponent of x as a float, once the bit
// below the top is cleared so that rounding cannot carry past the top.
[[gnu::always_inline]] inline v128 top_bits4(v128 x)
{
    v128 kept = wasm_v128_andnot(x, wasm_u32x4_shr(x, 1));
    v128 bits = wasm_f32x4_convert_i32x4(kept);
    return wasm_i32x4_sub(wasm_u32x4_shr(bits, 23), wasm_i32x4_splat(127));
}

inline bool all_same(v128 x)
{
    return wasm_i32x4_all_true(wasm_i32x4_eq(x, wasm_i32x4_shuffle(x, x, 0, 0, 0, 0)));
}

// Four 32-bit reads, one per lane, at base + at[k].
[[gnu::always_inline]] inline v128 gather4(const uint8_t* base, v128 at)
{
    v128 v = wasm_v128_load32_zero(base + wasm_i32x4_extract_lane(at, 0));
    v = wasm_v128_load32_lane(base + wasm_i32x4_extract_lane(at, 1), v, 1);
    v = wasm_v128_load32_lane(base + wasm_i32x4_extract_lane(at, 2), v, 2);
    return wasm_v128_load32_lane(base + wasm_i32x4_extract_lane(at, 3), v, 3);
}

// The entries of a table of 32-bit values at four indices.
[[gnu::always_inline]] inline v128 lookup4(const uint32_t* table, v128 index)
{
    v128 v = wasm_v128_load32_zero(table + wasm_i32x4_extract_lane(index, 0));
    v = wasm_v128_load32_lane(table + wasm_i32x4_extract_lane(index, 1), v, 1);
    v = wasm_v128_load32_lane(table + wasm_i32x4_extract_lane(index, 2), v, 2);
    return wasm_v128_load32_lane(table + wasm_i32x4_extract_lane(index, 3), v, 3);
}

// x >> n (arithmetic) or x << n of each lane by its own n, one lane at a time.
inline v128 shift_right_lanes(v128 x, v128 n)
{
    return wasm_i32x4_make(wasm_i32x4_extract_lane(x, 0) >> wasm_i32x4_extract_lane(n, 0),
                           wasm_i32x4_extract_lane(x, 1) >> wasm_i32x4_extract_lane(n, 1),
                           wasm_i32x4_extract_lane(x, 2) >> wasm_i32x4_extract_lane(n, 2),
                           wasm_i32x4_extract_lane(x, 3) >> wasm_i32x4_extract_lane(n, 3));
}

// The front end of four pixels: w = r 2^-p and the texel positions S, T.
struct Front4 {
    v128 r, p, S, T;
};

// front_of() of four pixels from their 1/w, s/w, t/w.
[[gnu::always_inline]] inline Front4 front4(v128 oow, v128 sow, v128 tow)
{
    Front4 f;
    oow = wasm_i32x4_max(oow, wasm_i32x4_splat(OOW_LOW));
    f.p = top_bits4(oow);
    const int32_t P = wasm_i32x4_extract_lane(f.p, 0);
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
        return f;
    }
    // The reciprocal: the table's start by the 8 bits below the mantissa's top, one step.
    v128 m = wasm_i32x4_shl(oow, (uint32_t)(30 - P));
    v128 r0 = lookup4(RECIPROCAL.r, wasm_v128_and(wasm_u32x4_shr(m, 22), wasm_i32x4_splat(255)));
    const v128 two = wasm_i64x2_splat(1ll << 61);
    v128 d = wasm_i32x4_shuffle(wasm_u64x2_shr(wasm_i64x2_sub(two, mul_low_u(m, r0)), 30),
                                wasm_u64x2_shr(wasm_i64x2_sub(two, mul_high_u(m, r0)), 30), 0, 2, 4,
                                6);
    f.r = wasm_u32x4_max(mul_shift30_4(r0, d), wasm_i32x4_splat(1 << 29));
    // texel_position: the high half of the signed product (r is below 2^31), then the shift.
    auto position = [&](v128 v) {
        v128 h = mul_high4(v, f.r);
        if (P >= 24)
            return wasm_i32x4_shr(h, (uint32_t)(P - 24));
        const v128 limit = wasm_i32x4_splat(1 << (P + 6));
        h = wasm_i32x4_min(wasm_i32x4_max(h, wasm_i32x4_neg(limit)), limit);
        return wasm_i32x4_shl(h, (uint32_t)(24 - P));
    };
    f.S = position(sow);
    f.T = position(tow);
    return f;
}

// log16() of four lanes (each below 2^31): the top bit and the next four bits read from
// the lane as a double, which holds it exactly.
[[gnu::always_inline]] inline v128 log16_4(v128 x)
{
    v128 a = wasm_f64x2_convert_low_i32x4(x);
    v128 b = wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(x, x, 2, 3, 2, 3));
    v128 high = wasm_i32x4_shuffle(a, b, 1, 3, 5, 7);
    v128 p = wasm_i32x4_sub(wasm_u32x4_shr(high, 20), wasm_i32x4_splat(1023));
    v128 next = wasm_v128_and(wasm_u32x4_shr(high, 16), wasm_i32x4_splat(15));
    // The table by byte swizzle: the other three bytes of each lane select nothing.
    v128 steps = wasm_v128_load(LOG16_STEP);
    v128 step = wasm_i8x16_swizzle(steps, wasm_v128_or(next, wasm_i32x4_splat((int32_t)0x80808000u)));
    v128 log = wasm_i32x4_add(wasm_i32x4_shl(p, 4), step);
    return wasm_v128_bitselect(wasm_i32x4_splat(LOG_ZERO), log, wasm_i32x4_eq(x, wasm_i32x4_splat(0)));
}

// The fog weight a = f + f / 128 of four pixels (fog_position, then the table).
[[gnu::always_inline]] inline v128 fog_weights4(v128 r, v128 p, const uint8_t* table)
{
    v128 high = wasm_i32x4_gt(r, wasm_i32x4_splat((1 << 30) - 1));
    v128 top = wasm_i32x4_sub(wasm_i32x4_splat(29), high);  // 29, or 30 where r >= 2^30
    v128 e = wasm_i32x4_sub(top, p);
    v128 m = wasm_v128_bitselect(r, wasm_i32x4_shl(r, 1), high);
    v128 f = wasm_i32x4_splat(0);
    for (int q = 1; q < 4; q++)
        f = wasm_i32x4_sub(f, wasm_u32x4_ge(m, wasm_u32x4_splat(FOG_STEP_START[q])));
    // Entry f of the four-entry tables by swizzle: bytes 4 f .. 4 f + 3.
    v128 bytes = wasm_i32x4_add(wasm_i32x4_mul(f, wasm_i32x4_splat(0x04040404)), wasm_i32x4_splat(0x03020100));
    const v128 starts = wasm_u32x4_make(FOG_STEP_START[0], FOG_STEP_START[1], FOG_STEP_START[2], FOG_STEP_START[3]);
    const v128 scales = wasm_u32x4_make(FOG_STEP_SCALE[0], FOG_STEP_SCALE[1], FOG_STEP_SCALE[2], FOG_STEP_SCALE[3]);
    v128 offset = wasm_u32x4_shr(wasm_i32x4_sub(m, wasm_i8x16_swizzle(starts, bytes)), 14);
    v128 fraction = wasm_u32x4_shr(wasm_i32x4_mul(offset, wasm_i8x16_swizzle(scales, bytes)), 16);
    fraction = wasm_i32x4_min(fraction, wasm_i32x4_splat(255));
    v128 entry = wasm_i32x4_add(wasm_i32x4_shl(e, 2), f);
    v128 below = wasm_i32x4_lt(e, wasm_i32x4_splat(0));
    v128 beyond = wasm_i32x4_gt(entry, wasm_i32x4_splat(GR_FOG_TABLE_SIZE - 2));
    entry = wasm_v128_bitselect(wasm_i32x4_splat(GR_FOG_TABLE_SIZE - 1), entry, beyond);
    entry = wasm_v128_andnot(entry, below);
    fraction = wasm_v128_andnot(fraction, wasm_v128_or(below, beyond));
    // Entry i and i + 1 of each lane: mostly the same entry for all four.
    v128 pair;
    int32_t first = wasm_i32x4_extract_lane(entry, 0);
    if (all_same(entry)) {
        pair = wasm_i32x4_splat(table[first] | table[first + 1] << 8);
    } else {
        pair = wasm_v128_load16_lane(table + first, wasm_i32x4_splat(0), 0);
        pair = wasm_v128_load16_lane(table + wasm_i32x4_extract_lane(entry, 1), pair, 2);
        pair = wasm_v128_load16_lane(table + wasm_i32x4_extract_lane(entry, 2), pair, 4);
        pair = wasm_v128_load16_lane(table + wasm_i32x4_extract_lane(entry, 3), pair, 6);
    }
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

// The two texels of a row under each of four pixels as 0x00RRGGBB, at texel offsets k0
// and k1 of their level: where k1 is k0 + 1 (all but the last texel of a row) one read
// gets both.
template <bool PALETTE>
[[gnu::always_inline]] inline void texel_pair(const SpanContext& c, v128 level_offset, v128 k0, v128 k1, v128* t0, v128* t1)
{
    const uint8_t* memory = board_texture_memory_bytes;
    v128 apart = wasm_v128_not(wasm_i32x4_eq(k1, wasm_i32x4_add(k0, wasm_i32x4_splat(1))));
    const uint32_t apart_lanes = wasm_i32x4_bitmask(apart);
    if constexpr (PALETTE) {
        v128 a0 = wasm_i32x4_add(level_offset, k0);
        uint16_t w[4];
        std::memcpy(&w[0], memory + wasm_i32x4_extract_lane(a0, 0), 2);
        std::memcpy(&w[1], memory + wasm_i32x4_extract_lane(a0, 1), 2);
        std::memcpy(&w[2], memory + wasm_i32x4_extract_lane(a0, 2), 2);
        std::memcpy(&w[3], memory + wasm_i32x4_extract_lane(a0, 3), 2);
        const uint32_t* palette = c.palette;
        v128 low = wasm_v128_load32_zero(palette + (w[0] & 255));
        low = wasm_v128_load32_lane(palette + (w[1] & 255), low, 1);
        low = wasm_v128_load32_lane(palette + (w[2] & 255), low, 2);
        *t0 = wasm_v128_load32_lane(palette + (w[3] & 255), low, 3);
        v128 high = wasm_v128_load32_zero(palette + (w[0] >> 8));
        high = wasm_v128_load32_lane(palette + (w[1] >> 8), high, 1);
        high = wasm_v128_load32_lane(palette + (w[2] >> 8), high, 2);
        high = wasm_v128_load32_lane(palette + (w[3] >> 8), high, 3);
        if (apart_lanes != 0) {
            v128 a1 = wasm_i32x4_add(level_offset, k1);
            if (apart_lanes & 1)
                high = wasm_v128_load32_lane(palette + memory[wasm_i32x4_extract_lane(a1, 0)], high, 0);
            if (apart_lanes & 2)
                high = wasm_v128_load32_lane(palette + memory[wasm_i32x4_extract_lane(a1, 1)], high, 1);
            if (apart_lanes & 4)
                high = wasm_v128_load32_lane(palette + memory[wasm_i32x4_extract_lane(a1, 2)], high, 2);
            if (apart_lanes & 8)
                high = wasm_v128_load32_lane(palette + memory[wasm_i32x4_extract_lane(a1, 3)], high, 3);
        }
        *t1 = high;
        return;
    }
    auto at = [&](v128 k) { return wasm_i32x4_add(level_offset, wasm_i32x4_add(k, k)); };
    v128 word = gather4(memory, at(k0));
    v128 next = wasm_u32x4_shr(word, 16);
    if (apart_lanes != 0)
        next = wasm_v128_bitselect(gather4(memory, at(k1)), next, apart);
    *t0 = rgb_of_565(word);
    *t1 = rgb_of_565(next);
}

// Eight pixels' colours as blue, green and red in 16-bit lanes.
struct Planar {
    v128 b, g, r;
};

// Planar colours of eight pixels from two halves of 0x00RRGGBB.
[[gnu::always_inline]] inline Planar planar(v128 lo, v128 hi)
{
    v128 bg = wasm_i8x16_shuffle(lo, hi, 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    v128 r = wasm_i8x16_shuffle(lo, hi, 2, 6, 10, 14, 18, 22, 26, 30, 2, 6, 10, 14, 18, 22, 26, 30);
    return {wasm_u16x8_extend_low_u8x16(bg), wasm_u16x8_extend_high_u8x16(bg), wasm_u16x8_extend_low_u8x16(r)};
}

// The texel at offset k (lane 0) of a level, in every lane.
template <bool PALETTE>
inline Planar planar_of(const SpanContext& c, const uint8_t* level, v128 k)
{
    int32_t at = wasm_i32x4_extract_lane(k, 0);
    uint32_t rgb = PALETTE ? c.palette[level[at]] : texel_565_rgb((uint32_t)(level[2 * at] | level[2 * at + 1] << 8));
    return {wasm_i16x8_splat((int16_t)(rgb & 255)), wasm_i16x8_splat((int16_t)((rgb >> 8) & 255)),
            wasm_i16x8_splat((int16_t)(rgb >> 16))};
}

// The bilinear filter of eight pixels (board_tail.h's filter_lanes): corners c00, c10,
// c01, c11, weights fs, ft 0..255 in 16-bit lanes.
[[gnu::always_inline]] inline Planar filter8(const Planar (&corner)[4], v128 fs, v128 ft)
{
    const v128 full = wasm_i16x8_splat(256), low_byte = wasm_i16x8_splat(255);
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
                                           const SpanContext& c, uint16_t* out)
{
    v128 b = colour.b, g = colour.g, r = colour.r;
    if constexpr (FOG) {
        v128 keep = wasm_i16x8_sub(wasm_i16x8_splat(256), fog);
        r = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_mul(r, keep), wasm_i16x8_mul(wasm_i16x8_splat((int16_t)c.fog_r), fog)), 8);
        g = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_mul(g, keep), wasm_i16x8_mul(wasm_i16x8_splat((int16_t)c.fog_g), fog)), 8);
        b = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_mul(b, keep), wasm_i16x8_mul(wasm_i16x8_splat((int16_t)c.fog_b), fog)), 8);
    }
    if (blend != BLEND_REPLACE) {
        v128 d = wasm_v128_load(out);
        v128 dr = wasm_i16x8_shl(wasm_u16x8_shr(d, 11), 3);
        v128 dg = wasm_i16x8_shl(wasm_v128_and(wasm_u16x8_shr(d, 5), wasm_i16x8_splat(63)), 2);
        v128 db = wasm_i16x8_shl(wasm_v128_and(d, wasm_i16x8_splat(31)), 3);
        if (blend == BLEND_ADD) {
            const v128 top = wasm_i16x8_splat(255);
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
    v128 r5 = wasm_i16x8_min(wasm_u16x8_shr(wasm_i16x8_add(r, d5), 3), wasm_i16x8_splat(31));
    v128 g6 = wasm_i16x8_min(wasm_u16x8_shr(wasm_i16x8_add(g, d6), 2), wasm_i16x8_splat(63));
    v128 b5 = wasm_i16x8_min(wasm_u16x8_shr(wasm_i16x8_add(b, d5), 3), wasm_i16x8_splat(31));
    v128 pixels = wasm_v128_or(wasm_i16x8_shl(r5, 11), wasm_v128_or(wasm_i16x8_shl(g6, 5), b5));
    if (n == 8) {
        wasm_v128_store(out, pixels);
    } else {
        alignas(16) uint16_t done[8];
        wasm_v128_store(done, pixels);
        std::memcpy(out, done, (size_t)n * 2);
    }
}

template <bool PALETTE, bool FOG, bool LOD>
void span_wasm(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    // The iterators at each lane's pixel of the first batch (lanes 0, 1 | 2, 3 | 4, 5 |
    // 6, 7), and their step per batch.
    struct Lanes {
        v128 q[4];
        v128 step;
    };
    auto lanes = [&](const Iterator& it) {
        uint64_t start = (uint64_t)iterate(it, i_lo, j, tri.i0, tri.j0);
        auto at = [&](uint64_t k) { return (int64_t)(start + k * (uint64_t)it.gx); };
        return Lanes{{wasm_i64x2_make(at(0), at(1)), wasm_i64x2_make(at(2), at(3)), wasm_i64x2_make(at(4), at(5)),
                      wasm_i64x2_make(at(6), at(7))},
                     wasm_i64x2_splat((int64_t)(8 * (uint64_t)it.gx))};
    };
    Lanes o = lanes(tri.oow), s = lanes(tri.sow), t = lanes(tri.tow);
    // The blend and the axes' wrap or clamp are tested where they apply, not made into
    // loops of their own: the page's download stays small, and the tests cost little.
    const int blend = c.draw.blend_dst == GR_BLEND_ONE        ? BLEND_ADD
                      : c.draw.blend_src == GR_BLEND_DST_COLOR ? BLEND_MULTIPLY
                                                              : BLEND_REPLACE;
    // The footprint: the row's x terms, and the y terms of each lane's column.
    const v128 row_n = wasm_i32x4_splat(LOD ? (int32_t)std::max(magnitude(iterate_axis(tri.dsdx, j, tri.j0)),
                                                                 magnitude(iterate_axis(tri.dtdx, j, tri.j0)))
                                            : 0);
    auto columns = [&](const AxisIterator& a, int32_t k) {
        uint32_t at = (uint32_t)iterate_axis(a, i_lo, tri.i0), g = (uint32_t)a.g;
        return wasm_u32x4_make(at + (uint32_t)k * g, at + (uint32_t)(k + 1) * g, at + (uint32_t)(k + 2) * g,
                               at + (uint32_t)(k + 3) * g);
    };
    v128 dsdy[2] = {columns(tri.dsdy, 0), columns(tri.dsdy, 4)};
    v128 dtdy[2] = {columns(tri.dtdy, 0), columns(tri.dtdy, 4)};
    const v128 dsdy_step = wasm_i32x4_splat((int32_t)(8u * (uint32_t)tri.dsdy.g));
    const v128 dtdy_step = wasm_i32x4_splat((int32_t)(8u * (uint32_t)tri.dtdy.g));
    const v128 lod_scale = wasm_i32x4_splat(32 * tri.lod_scale);
    const v128 held_top = wasm_i32x4_splat(INT32_MAX);
    const BoardTexture& tx = *c.texture;
    const int32_t large = tx.level_used[tx.large_lod];
    const v128 large_v = wasm_i32x4_splat(tx.large_lod), small_v = wasm_i32x4_splat(c.mipmap ? tx.small_lod : tx.large_lod);
    const v128 twice_large = wasm_i32x4_splat(2 * tx.large_lod);
    const v128 bias = wasm_i32x4_splat(128), byte = wasm_i32x4_splat(255), one_i = wasm_i32x4_splat(1);
    const v128 min_bilinear = wasm_i32x4_splat(c.min_bilinear ? -1 : 0);
    const v128 mag_bilinear = wasm_i32x4_splat(c.mag_bilinear ? -1 : 0);

    for (int32_t first = i_lo; first <= i_hi; first += 8) {
        const int32_t n = std::min(8, i_hi - first + 1);
        // A batch of four pixels or fewer (a span's end) leaves the second half out.
        const bool second = n > 4;
        const v128 zero = wasm_i32x4_splat(0);
        v128 fog[2] = {zero, zero}, fs[2] = {zero, zero}, ft[2] = {zero, zero};
        v128 offset_of[2], k00[2], k10[2], k01[2], k11[2];
#pragma clang loop unroll(full)  // the halves' values in locals, not in memory
        for (int h = 0; h < 2; h++) {
            if (h == 1 && !second) {
                offset_of[1] = offset_of[0];
                k00[1] = k00[0];
                k10[1] = k10[0];
                k01[1] = k01[0];
                k11[1] = k11[0];
                break;
            }
            Front4 f = front4(pixel_values4(o.q[2 * h], o.q[2 * h + 1]), pixel_values4(s.q[2 * h], s.q[2 * h + 1]),
                              pixel_values4(t.q[2 * h], t.q[2 * h + 1]));
            if constexpr (FOG)
                fog[h] = fog_weights4(f.r, f.p, c.draw.fog_table);

            // The level of each pixel, with its offset, masks and row length.
            v128 S = f.S, T = f.T, bilinear = min_bilinear;
            int32_t level = large;   // the level of all four, or -1 where they differ
            v128 offset = one_i, width_mask = one_i, height_mask = one_i, width = one_i, number = one_i;
            if constexpr (LOD) {
                v128 dn = wasm_u32x4_max(wasm_u32x4_min(wasm_i32x4_abs(dsdy[h]), held_top),
                                         wasm_u32x4_min(wasm_i32x4_abs(dtdy[h]), held_top));
                v128 lambda = wasm_i32x4_sub(wasm_i32x4_shl(log16_4(wasm_u32x4_max(dn, row_n)), 1), lod_scale);
                lambda = wasm_i32x4_add(lambda, wasm_i32x4_sub(wasm_i32x4_shl(log16_4(f.r), 2), wasm_i32x4_shl(f.p, 6)));
                v128 e = wasm_i32x4_shr(lambda, 4);
                dsdy[h] = wasm_i32x4_add(dsdy[h], dsdy_step);
                dtdy[h] = wasm_i32x4_add(dtdy[h], dtdy_step);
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
                offset = wasm_i32x4_splat(c.level_offset[level]);
                width_mask = wasm_i32x4_splat(c.level_width_mask[level]);
                height_mask = wasm_i32x4_splat(c.level_height_mask[level]);
                width = wasm_i32x4_splat(c.level_width_mask[level] + 1);
                S = wasm_i32x4_shr(S, (uint32_t)level);
                T = wasm_i32x4_shr(T, (uint32_t)level);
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
            if (LOD && level < 0) {
                j0 = wasm_i32x4_mul(j0, width);
                j1 = wasm_i32x4_mul(j1, width);
            } else {
                j0 = wasm_i32x4_shl(j0, (uint32_t)c.level_shift[level]);
                j1 = wasm_i32x4_shl(j1, (uint32_t)c.level_shift[level]);
            }
            offset_of[h] = offset;
            k00[h] = wasm_i32x4_add(j0, i0);
            k10[h] = wasm_i32x4_add(j0, i1);
            k01[h] = wasm_i32x4_add(j1, i0);
            k11[h] = wasm_i32x4_add(j1, i1);
        }
        for (int q = 0; q < 4; q++) {
            o.q[q] = wasm_i64x2_add(o.q[q], o.step);
            s.q[q] = wasm_i64x2_add(s.q[q], s.step);
            t.q[q] = wasm_i64x2_add(t.q[q], t.step);
        }
        // The four corners of the eight pixels, each as blue, green, red in 16-bit lanes.
        Planar corner[4];
        bool same = false;
        if constexpr (!LOD) {
            auto alike = [](const v128* k) {
                v128 first_lane = wasm_i32x4_shuffle(k[0], k[0], 0, 0, 0, 0);
                return wasm_v128_and(wasm_i32x4_eq(k[0], first_lane), wasm_i32x4_eq(k[1], first_lane));
            };
            same = wasm_i32x4_all_true(wasm_v128_and(wasm_v128_and(alike(k00), alike(k10)), wasm_v128_and(alike(k01), alike(k11))));
        }
        if (same) {
            // A magnified texture (a light map above all): all eight pixels have the same
            // four texels, read once and spread to the lanes.
            const uint8_t* base = board_texture_memory_bytes + c.level_offset[large];
            corner[0] = planar_of<PALETTE>(c, base, k00[0]);
            corner[1] = planar_of<PALETTE>(c, base, k10[0]);
            corner[2] = planar_of<PALETTE>(c, base, k01[0]);
            corner[3] = planar_of<PALETTE>(c, base, k11[0]);
        } else {
            v128 c00[2], c10[2], c01[2], c11[2];
#pragma clang loop unroll(full)
            for (int h = 0; h < 2; h++) {
                if (h == 1 && !second) {
                    c00[1] = c00[0];
                    c10[1] = c10[0];
                    c01[1] = c01[0];
                    c11[1] = c11[0];
                    break;
                }
                texel_pair<PALETTE>(c, offset_of[h], k00[h], k10[h], &c00[h], &c10[h]);
                texel_pair<PALETTE>(c, offset_of[h], k01[h], k11[h], &c01[h], &c11[h]);
            }
            corner[0] = planar(c00[0], c00[1]);
            corner[1] = planar(c10[0], c10[1]);
            corner[2] = planar(c01[0], c01[1]);
            corner[3] = planar(c11[0], c11[1]);
        }
        Planar colour = filter8(corner, wasm_u16x8_narrow_i32x4(fs[0], fs[1]), wasm_u16x8_narrow_i32x4(ft[0], ft[1]));
        v128 fog16 = FOG ? wasm_u16x8_narrow_i32x4(fog[0], fog[1]) : zero;
        finish8<FOG>(colour, fog16, blend, n, first, j, c, row + first);
    }
}

}  // namespace

bool board_wasm_loops = true;

SpanFunction board_pick_fast_wasm(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    (void)wrap;  // tested per pixel
    (void)blend; // likewise, from the state (the picker takes only the three kinds)
    if (!board_wasm_loops)
        return nullptr;
    if (palette)
        return fog ? (lod ? span_wasm<true, true, true> : span_wasm<true, true, false>)
                   : (lod ? span_wasm<true, false, true> : span_wasm<true, false, false>);
    return fog ? (lod ? span_wasm<false, true, true> : span_wasm<false, true, false>)
               : (lod ? span_wasm<false, false, true> : span_wasm<false, false, false>);
}
