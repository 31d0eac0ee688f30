// The light-map pass in WebAssembly SIMD, for the page: a 5-6-5 texture of one level,
// bilinear (or point sampled), no fog, multiplied over the frame, with the arithmetic of
// board_local.h's pipeline, so that every pixel comes out as the other loops draw it.
// Compiled only in the web build, where board_span_wasm.cpp's picker takes it first.
//
// As board_span_light.cpp's SSE2 form, eight pixels per step: the front end four pixels
// at a time where the four share the top bit of 1/w (else one at a time), the texel
// positions straight on the level. The pixels of a step mostly lie under one set of four
// texels, or two where a texel edge crosses it: each set is widened once into the
// filter's constants and kept by its raw texels, blended per lane between the two; any
// other step takes each lane's own texels. The filter works on one 32-bit lane per pixel
// holding the pixel's top and bottom rows as two 16-bit halves: with base = 256 c_left -
// 32768 and slope = c_right - c_left per row, base + slope fs is each row's value less
// 32768 (exact modulo 2^16, as the row's value is 0 .. 65280), so that one dot product
// with the weights (256 - ft, ft) gives top (256 - ft) + bottom ft - 2^23, whose high
// half is the colour less 128; the multiply with the frame and the dither follow on one
// 16-bit lane per pixel.

#include <wasm_simd128.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_light_quads.h"
#include "platform/board/board_local.h"
#include "platform/board/board_rows.h"
#include "platform/board/board_span.h"
#include "platform/board/board_tail.h"
#include "platform/board/board_wasm_lanes.h"

namespace {

constexpr int32_t STEP = 8;  // pixels per step

// The filter's constants of four pixels per channel (red, green, blue): in each 32-bit
// lane the pixel's top row in the low half, its bottom row in the high half. A cached set
// holds one set's constants in every lane.
struct QuadLanes {
    v128 base[3], slope[3];
};

// The filter's 16-bit constants of one texel row from its left and right texels' 8-bit
// channel values.
inline uint16_t row_base(int32_t left) { return (uint16_t)((left << 8) ^ 0x8000); }
inline uint16_t row_slope(int32_t left, int32_t right) { return (uint16_t)(right - left); }

using CachedQuad = LightQuad<QuadLanes>;
using QuadMemo = LightQuadMemo<QuadLanes>;

thread_local LightQuadCache<QuadLanes> quad_cache;

void widen_quad(uint64_t texels, CachedQuad* q)
{
    uint32_t base[3] = {}, slope[3] = {};
    for (int row = 0; row < 2; row++) {
        uint32_t left = texel_565_rgb((uint32_t)(texels >> (32 * row)) & 0xFFFF);
        uint32_t right = texel_565_rgb((uint32_t)(texels >> (32 * row + 16)) & 0xFFFF);
        for (int ch = 0; ch < 3; ch++) {
            int32_t l = (int32_t)(left >> (16 - 8 * ch) & 255), r = (int32_t)(right >> (16 - 8 * ch) & 255);
            base[ch] |= (uint32_t)row_base(l) << (16 * row);
            slope[ch] |= (uint32_t)row_slope(l, r) << (16 * row);
        }
    }
    for (int ch = 0; ch < 3; ch++) {
        q->lanes.base[ch] = wasm_i32x4_splat((int32_t)base[ch]);
        q->lanes.slope[ch] = wasm_i32x4_splat((int32_t)slope[ch]);
    }
    q->texels = texels;
}

[[gnu::always_inline]] inline const CachedQuad& quad_at(const LightLevel& level, QuadMemo* memo, int32_t s0, int32_t t0,
                                                       const CachedQuad* keep, CachedQuad* spare)
{
    return light_quad<widen_quad>(quad_cache, level, memo, s0, t0, keep, spare);
}

// The texel position of one pixel on the level (in 1/256 texel, less the filter's half
// texel) from its 1/w, s/w, t/w.
inline void level_position(int32_t oow, int32_t sow, int32_t tow, int32_t number, int32_t bias, int32_t* S, int32_t* T)
{
    int32_t p;
    uint32_t r = reciprocal(oow, &p);
    *S = (texel_position(sow, r, p) >> number) - bias;
    *T = (texel_position(tow, r, p) >> number) - bias;
}

// What follows from the top bit P of four pixels' 1/w on a level: the hold on the
// products (P < 24) and the one shift onto the level, by 24 - P - level. A triangle's
// pixels mostly share P, so it is kept while P holds.
struct TopShift {
    int32_t P = -1;              // the top bit it was made for (-1: none yet)
    bool held, left;             // the products held; the shift a left one
    int32_t count;               // the shift's count
    v128 limit, neg_limit;       // the hold
};

[[gnu::always_inline]] inline void top_shift(int32_t P, int32_t number, TopShift* k)
{
    if (__builtin_expect(P == k->P, 1))
        return;
    const int32_t net = 24 - P - number;
    k->P = P;
    k->held = P < 24;
    k->left = net >= 0;
    k->count = net >= 0 ? net : -net;
    if (k->held) {
        k->limit = wasm_i32x4_splat(1 << (P + 6));
        k->neg_limit = wasm_i32x4_neg(k->limit);
    }
}

// The positions of four pixels on the level from their w = r 2^-P (one P for all four)
// and s/w, t/w: texel_position, then >> level, in one shift by 24 - P - level: with h
// held, the left shifts lose no bit and the right ones floor once.
[[gnu::always_inline]] inline void positions_at4(v128 r, const TopShift& k, v128 sow, v128 tow, v128 bias, v128* S,
                                                 v128* T)
{
    auto position = [&](v128 v) {
        v128 h = mul_high4(v, r);
        if (k.held)
            h = wasm_i32x4_min(wasm_i32x4_max(h, k.neg_limit), k.limit);
        h = k.left ? wasm_i32x4_shl(h, count(k.count)) : wasm_i32x4_shr(h, count(k.count));
        return wasm_i32x4_sub(h, bias);
    };
    *S = position(sow);
    *T = position(tow);
}

// level_position() of four pixels into S and T.
[[gnu::always_inline]] inline void level_positions4(v128 oow, v128 sow, v128 tow, int32_t number, int32_t bias,
                                                    v128 bias4, const FrontConstants& k, TopShift* top, v128* S,
                                                    v128* T)
{
    oow = wasm_i32x4_max(oow, k.low_oow);
    v128 p = top_bits4(oow, k);
    const int32_t P = wasm_i32x4_extract_lane(p, 0);
    if (__builtin_expect(!all_same(p), 0)) {
        alignas(16) int32_t o[4], s[4], t[4], ls[4], lt[4];
        wasm_v128_store(o, oow);
        wasm_v128_store(s, sow);
        wasm_v128_store(t, tow);
        for (int k = 0; k < 4; k++)
            level_position(o[k], s[k], t[k], number, bias, &ls[k], &lt[k]);
        *S = wasm_v128_load(ls);
        *T = wasm_v128_load(lt);
        return;
    }
    top_shift(P, number, top);
    positions_at4(reciprocals4(oow, P, k), *top, sow, tow, bias4, S, T);
}

// level_position() of four pixels whose w = r 2^-p the face pass left (ReciprocalRows).
[[gnu::always_inline]] inline void kept_positions4(const uint32_t* kept_r, const uint8_t* kept_p, v128 sow, v128 tow,
                                                   int32_t number, int32_t bias, v128 bias4, TopShift* top, v128* S,
                                                   v128* T)
{
    uint32_t four;  // the four pixels' p, one a byte
    std::memcpy(&four, kept_p, 4);
    if (__builtin_expect(four != (four & 255) * 0x01010101u, 0)) {
        alignas(16) int32_t s[4], t[4], ls[4], lt[4];
        wasm_v128_store(s, sow);
        wasm_v128_store(t, tow);
        for (int k = 0; k < 4; k++) {
            ls[k] = (texel_position(s[k], kept_r[k], kept_p[k]) >> number) - bias;
            lt[k] = (texel_position(t[k], kept_r[k], kept_p[k]) >> number) - bias;
        }
        *S = wasm_v128_load(ls);
        *T = wasm_v128_load(lt);
        return;
    }
    top_shift((int32_t)(four & 255), number, top);
    positions_at4(wasm_v128_load(kept_r), *top, sow, tow, bias4, S, T);
}

// The filter's constants of each lane's own four texels (s0, t0 the top left texel of
// each of the n pixels), pixels 0 .. 3 in out[0], 4 .. 7 in out[1].
inline void lane_quads(const LightLevel& level, const int32_t* s0, const int32_t* t0, int32_t n, QuadLanes* out)
{
    alignas(16) uint32_t base[3][STEP] = {}, slope[3][STEP] = {};
    for (int32_t k = 0; k < n; k++) {
        int32_t i[2] = {texel_at(s0[k], level.width_mask, level.s_clamped),
                        texel_at(s0[k] + 1, level.width_mask, level.s_clamped)};
        int32_t jj[2] = {texel_at(t0[k], level.height_mask, level.t_clamped),
                         texel_at(t0[k] + 1, level.height_mask, level.t_clamped)};
        for (int row = 0; row < 2; row++) {
            const uint8_t* line = level.base + 2 * (jj[row] << level.shift);
            uint32_t left = texel_565_rgb((uint32_t)(line[2 * i[0]] | line[2 * i[0] + 1] << 8));
            uint32_t right = texel_565_rgb((uint32_t)(line[2 * i[1]] | line[2 * i[1] + 1] << 8));
            for (int ch = 0; ch < 3; ch++) {
                int32_t l = (int32_t)(left >> (16 - 8 * ch) & 255), r = (int32_t)(right >> (16 - 8 * ch) & 255);
                base[ch][k] |= (uint32_t)row_base(l) << (16 * row);
                slope[ch][k] |= (uint32_t)row_slope(l, r) << (16 * row);
            }
        }
    }
    for (int h = 0; h < 2; h++)
        for (int ch = 0; ch < 3; ch++) {
            out[h].base[ch] = wasm_v128_load(&base[ch][4 * h]);
            out[h].slope[ch] = wasm_v128_load(&slope[ch][4 * h]);
        }
}

// What a triangle's spans share: its iterators' offsets along a step, the level, the
// filter's kind and the loop's constants; and the set of texels looked up last, which the
// next row mostly needs again.
struct LightTriangle {
    IteratorLanes o, s, t;       // .at set per span
    LightLevel level;
    int32_t number, bias;
    TopShift top;
    v128 bias4, weight_mask, k4, one, full, half, red_bits, green_bits, red_field, green_field;
    FrontConstants front;
    QuadMemo memo;
    CachedQuad spare;
};

template <bool WRAP>
[[gnu::always_inline]] inline void light_triangle(const Triangle& tri, const SpanContext& c, LightTriangle* lt)
{
    // Each iterator a step at a time.
    static_assert(STEP == 8, "the iterators' lanes step by eight pixels");
    lt->o = iterator_lanes(tri.oow, tri, 0, 0);
    lt->s = iterator_lanes(tri.sow, tri, 0, 0);
    lt->t = iterator_lanes(tri.tow, tri, 0, 0);
    const BoardTexture& tx = *c.texture;
    lt->number = tx.level_used[tx.large_lod];
    const LevelInfo& info = c.levels[lt->number];
    lt->level = {info.base, info.width - 1, info.height - 1, info.shift, !WRAP && c.s_clamped, !WRAP && c.t_clamped};
    const bool bilinear = c.min_bilinear;
    lt->bias = bilinear ? 128 : 0;
    lt->bias4 = held(wasm_i32x4_splat(lt->bias));
    lt->weight_mask = wasm_i32x4_splat(bilinear ? 255 : 0);
    lt->k4 = held(wasm_i32x4_make(0, 1, 2, 3));
    lt->front = front_constants();
    lt->one = held(wasm_i16x8_splat(1));
    lt->full = held(wasm_i32x4_splat(256));
    lt->half = held(wasm_i16x8_splat(128));
    lt->red_bits = held(wasm_i16x8_splat(0xF8));
    lt->green_bits = held(wasm_i16x8_splat(0xFC));
    lt->red_field = held(wasm_i16x8_splat((int16_t)0xF800));
    lt->green_field = held(wasm_i16x8_splat(0x07E0));
}

template <bool WRAP>
[[gnu::always_inline]] inline void light_span(LightTriangle& lt, const Triangle& tri, int32_t j, int32_t i_lo,
                                              int32_t i_hi, uint16_t* row)
{
    IteratorLanes o = lt.o, s = lt.s, t = lt.t;
    o.at = (uint64_t)iterate(tri.oow, i_lo, j, tri.i0, tri.j0);
    s.at = (uint64_t)iterate(tri.sow, i_lo, j, tri.i0, tri.j0);
    t.at = (uint64_t)iterate(tri.tow, i_lo, j, tri.i0, tri.j0);
    const LightLevel& level = lt.level;
    const int32_t number = lt.number, bias = lt.bias;
    const v128 bias4 = lt.bias4, weight_mask = lt.weight_mask, k4 = lt.k4;
    TopShift& top = lt.top;
    // Dither additions: a step is 8 pixels, so the phase stays that of the span's first pixel.
    const v128 d5 = wasm_v128_load(&DITHER_ROWS.red_blue[j & 3][i_lo & 3]);
    const v128 d6 = wasm_v128_load(&DITHER_ROWS.green[j & 3][i_lo & 3]);
    const FrontConstants& front = lt.front;
    const v128 one = lt.one, full = lt.full, half = lt.half;
    const v128 red_bits = lt.red_bits, green_bits = lt.green_bits;
    const v128 red_field = lt.red_field, green_field = lt.green_field;
    QuadMemo& memo = lt.memo;
    CachedQuad& spare = lt.spare;
    // The columns whose w the face pass left, from i_lo to kept_end. Past the span's end
    // the values are another span's or none (zero), still values the steps can take: the
    // lanes there are left out of the texels chosen and of the pixels written.
    const int32_t kept_end = reciprocals_held(j, iterate(tri.oow, 0, j, tri.i0, tri.j0), tri.oow.gx, i_lo);
    const uint32_t* kept_r = kept_end > i_lo ? board_wasm_reciprocals.r[j] : nullptr;
    const uint8_t* kept_p = kept_end > i_lo ? board_wasm_reciprocals.p[j] : nullptr;

    for (int32_t first = i_lo; first <= i_hi; first += STEP) {
        const int32_t n = std::min(STEP, i_hi - first + 1);
        // The frame's pixels first, so that reading them overlaps the front end.
        uint16_t* out = row + first;
        const v128 d = wasm_v128_load(out);  // rows are 1024 pixels, the window 640
        // The whole step, even past the span's end: the values past it are not used.
        v128 S[2], T[2];
        const v128 o_at = wasm_i64x2_splat((int64_t)o.at), s_at = wasm_i64x2_splat((int64_t)s.at);
        const v128 t_at = wasm_i64x2_splat((int64_t)t.at);
#pragma clang loop unroll(full)
        for (int h = 0; h < 2; h++) {
            if (std::min(first + 4 * h + 4, i_hi + 1) <= kept_end)
                kept_positions4(kept_r + first + 4 * h, kept_p + first + 4 * h, half_values4(s, s_at, h),
                                half_values4(t, t_at, h), number, bias, bias4, &top, &S[h], &T[h]);
            else
                level_positions4(half_values4(o, o_at, h), half_values4(s, s_at, h), half_values4(t, t_at, h), number,
                                 bias, bias4, front, &top, &S[h], &T[h]);
        }
        o.at += o.step;
        s.at += s.step;
        t.at += t.step;
        const v128 s0[2] = {wasm_i32x4_shr(S[0], 8), wasm_i32x4_shr(S[1], 8)};
        const v128 t0[2] = {wasm_i32x4_shr(T[0], 8), wasm_i32x4_shr(T[1], 8)};
        // Which texels: those of the first pixel, of the last, or each lane's own. Lanes past
        // the span's end count as either.
        const int32_t sa = wasm_i32x4_extract_lane(s0[0], 0), ta = wasm_i32x4_extract_lane(t0[0], 0);
        const v128 sa4 = wasm_i32x4_splat(sa), ta4 = wasm_i32x4_splat(ta);
        v128 is_a[2], covered[2], past[2] = {wasm_i32x4_splat(0), wasm_i32x4_splat(0)};
        if (n < STEP) {
            const v128 end = wasm_i32x4_splat(n - 1);
            past[0] = wasm_i32x4_gt(k4, end);
            past[1] = wasm_i32x4_gt(wasm_i32x4_add(k4, wasm_i32x4_splat(4)), end);
        }
        for (int g = 0; g < 2; g++) {
            is_a[g] = wasm_v128_and(wasm_i32x4_eq(s0[g], sa4), wasm_i32x4_eq(t0[g], ta4));
            covered[g] = wasm_v128_or(is_a[g], past[g]);
        }
        const QuadLanes* quads[2];
        QuadLanes mixed[2];
        if (all_lanes(wasm_v128_and(covered[0], covered[1]))) {
            quads[0] = quads[1] = &quad_at(level, &memo, sa, ta, nullptr, &spare).lanes;
        } else {
            alignas(16) int32_t s_lane[STEP], t_lane[STEP];
            wasm_v128_store(s_lane, s0[0]);
            wasm_v128_store(s_lane + 4, s0[1]);
            wasm_v128_store(t_lane, t0[0]);
            wasm_v128_store(t_lane + 4, t0[1]);
            const int32_t sb = s_lane[n - 1], tb = t_lane[n - 1];
            const v128 sb4 = wasm_i32x4_splat(sb), tb4 = wasm_i32x4_splat(tb);
            for (int g = 0; g < 2; g++)
                covered[g] = wasm_v128_or(covered[g], wasm_v128_and(wasm_i32x4_eq(s0[g], sb4), wasm_i32x4_eq(t0[g], tb4)));
            if (all_lanes(wasm_v128_and(covered[0], covered[1]))) {
                // A texel edge within the step: the first pixel's texels where they are the
                // lane's, elsewhere the last pixel's.
                const CachedQuad& qa = quad_at(level, &memo, sa, ta, nullptr, &spare);
                const CachedQuad& qb = quad_at(level, &memo, sb, tb, &qa, &spare);
                for (int g = 0; g < 2; g++)
                    for (int ch = 0; ch < 3; ch++) {
                        mixed[g].base[ch] = wasm_v128_bitselect(qa.lanes.base[ch], qb.lanes.base[ch], is_a[g]);
                        mixed[g].slope[ch] = wasm_v128_bitselect(qa.lanes.slope[ch], qb.lanes.slope[ch], is_a[g]);
                    }
            } else {
                lane_quads(level, s_lane, t_lane, n, mixed);
            }
            quads[0] = &mixed[0];
            quads[1] = &mixed[1];
        }

        // The filter: per half of the step, fs in both halves of each pixel's lane and the
        // weights (256 - ft, ft) paired, each row's value by one multiply and add, both
        // rows weighed by one dot product.
        v128 fs[2], weights[2];
        for (int g = 0; g < 2; g++) {
            const v128 s_weight = wasm_v128_and(S[g], weight_mask), t_weight = wasm_v128_and(T[g], weight_mask);
            fs[g] = wasm_v128_or(s_weight, wasm_i32x4_shl(s_weight, 16));
            weights[g] = wasm_v128_or(wasm_i32x4_sub(full, t_weight), wasm_i32x4_shl(t_weight, 16));
        }
        v128 colour[3];
#pragma clang loop unroll(full)
        for (int ch = 0; ch < 3; ch++) {
            v128 sum[2];
            for (int g = 0; g < 2; g++) {
                const v128 rows = wasm_i16x8_add(quads[g]->base[ch], wasm_i16x8_mul(quads[g]->slope[ch], fs[g]));
                sum[g] = wasm_i32x4_shr(wasm_i32x4_dot_i16x8(rows, weights[g]), 16);
            }
            colour[ch] = wasm_i16x8_add(wasm_i16x8_narrow_i32x4(sum[0], sum[1]), half);
        }
        v128 dr = wasm_i16x8_add(wasm_v128_and(wasm_u16x8_shr(d, 8), red_bits), one);
        v128 dg = wasm_i16x8_add(wasm_v128_and(wasm_u16x8_shr(d, 3), green_bits), one);
        v128 db = wasm_i16x8_add(wasm_v128_and(wasm_i16x8_shl(d, 3), red_bits), one);
        // The products are at most 248 (252 for green): with the dither they stay below
        // 256, so no channel needs holding at its top.
        v128 r = wasm_i16x8_add(wasm_u16x8_shr(wasm_i16x8_mul(colour[0], dr), 8), d5);
        v128 g = wasm_i16x8_add(wasm_u16x8_shr(wasm_i16x8_mul(colour[1], dg), 8), d6);
        v128 b = wasm_i16x8_add(wasm_u16x8_shr(wasm_i16x8_mul(colour[2], db), 8), d5);
        v128 pixels = wasm_v128_or(wasm_v128_and(wasm_i16x8_shl(r, 8), red_field),
                                   wasm_v128_or(wasm_v128_and(wasm_i16x8_shl(g, 3), green_field),
                                                wasm_u16x8_shr(b, 3)));
        store_first(out, pixels, n);
    }
}

template <bool WRAP>
void span_light_wasm(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    LightTriangle lt;
    light_triangle<WRAP>(tri, c, &lt);
    light_span<WRAP>(lt, tri, j, i_lo, i_hi, row);
}

// A triangle's rows (as board_draw_rows), what its spans share worked out once.
template <bool WRAP>
uint64_t rows_light_wasm(const Triangle& tri, const SpanContext& c, int32_t j_lo, int32_t j_hi, int32_t owner,
                         int32_t owners, uint16_t* buffer)
{
    LightTriangle lt;
    light_triangle<WRAP>(tri, c, &lt);
    return walk_rows(tri, j_lo, j_hi, owner, owners, [&](int32_t j, int32_t i_lo, int32_t i_hi) {
        light_span<WRAP>(lt, tri, j, i_lo, i_hi, buffer + (int64_t)j * BOARD_STRIDE);
    });
}

}  // namespace

SpanFunction board_pick_light_wasm(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (palette || fog || lod || blend != BLEND_MULTIPLY)
        return nullptr;
    return wrap ? span_light_wasm<true> : span_light_wasm<false>;
}

RowsFunction board_pick_light_rows_wasm(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (!board_pick_light_wasm(palette, wrap, fog, lod, blend))
        return nullptr;
    return wrap ? rows_light_wasm<true> : rows_light_wasm<false>;
}
