// The light-map pass for processors without AVX2: a 5-6-5 texture of one level, bilinear
// (or point sampled), no fog, multiplied over the frame, with the arithmetic of
// board_local.h's pipeline, so that every pixel comes out as the other loops draw it.
//
// Eight pixels per step: the front end four pixels at a time on SSE2 where the four share
// the top bit of 1/w, else one at a time (the 64-bit iterators, the reciprocal, the texel
// positions straight on the level), then the filter, the multiply and the dither on one
// 16-bit lane per pixel. As in the AVX2 form, the pixels of a step mostly lie under one
// set of four texels, or two where a texel edge crosses it: each set is widened once into
// the filter's constants (base = 256 c_left, slope = c_right - c_left per row, so that
// top = base + slope fs modulo 2^16) and kept per drawing thread by its raw texels,
// blended per lane between the two; any other step takes each lane's own texels. Without
// SSE2, the same arithmetic one pixel at a time.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_light_quads.h"
#include "platform/board/board_local.h"
#include "platform/board/board_span.h"
#include "platform/board/board_span_light.h"
#include "platform/board/board_tail.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t STEP = 8;  // pixels per step



// The filter's constants of the four texels whose top left is (s0, t0): per row (top,
// bottom) and channel (red, green, blue).
struct QuadValues {
    int16_t base[2][3], slope[2][3];
};

inline QuadValues quad_values(const LightLevel& level, int32_t s0, int32_t t0)
{
    int32_t i[2] = {texel_at(s0, level.width_mask, level.s_clamped), texel_at(s0 + 1, level.width_mask, level.s_clamped)};
    int32_t j[2] = {texel_at(t0, level.height_mask, level.t_clamped), texel_at(t0 + 1, level.height_mask, level.t_clamped)};
    QuadValues q;
    for (int row = 0; row < 2; row++) {
        const uint8_t* line = level.base + 2 * (j[row] << level.shift);
        uint32_t left = texel_565_rgb((uint32_t)(line[2 * i[0]] | line[2 * i[0] + 1] << 8));
        uint32_t right = texel_565_rgb((uint32_t)(line[2 * i[1]] | line[2 * i[1] + 1] << 8));
        for (int ch = 0; ch < 3; ch++) {
            int32_t l = (int32_t)(left >> (16 - 8 * ch) & 255), r = (int32_t)(right >> (16 - 8 * ch) & 255);
            q.base[row][ch] = (int16_t)(uint16_t)(l << 8);
            q.slope[row][ch] = (int16_t)(r - l);
        }
    }
    return q;
}

// The front end of one pixel: its texel position on the level (in 1/256 texel, less the
// filter's half texel) from the 64-bit iterated 1/w, s/w, t/w.
[[gnu::always_inline]] inline void level_position(int64_t oow, int64_t sow, int64_t tow, int32_t number, int32_t bias,
                                                  int32_t* S, int32_t* T)
{
    int32_t p;
    uint32_t r = reciprocal(pixel_value(oow), &p);
    *S = (texel_position(pixel_value(sow), r, p) >> number) - bias;
    *T = (texel_position(pixel_value(tow), r, p) >> number) - bias;
}

#if defined(__SSE2__)

// A set of four texels' constants in every lane.
struct QuadLanes {
    __m128i base[2][3], slope[2][3];
};

using CachedQuad = LightQuad<QuadLanes>;
using QuadMemo = LightQuadMemo<QuadLanes>;

thread_local LightQuadCache<QuadLanes> quad_cache;

void widen_quad(uint64_t texels, CachedQuad* q)
{
    // The four texels in lanes 0 .. 3, each channel widened by bit replication.
    __m128i k = _mm_loadl_epi64((const __m128i*)&texels);
    __m128i r = _mm_srli_epi16(k, 11);
    __m128i g = _mm_and_si128(_mm_srli_epi16(k, 5), _mm_set1_epi16(63));
    __m128i b = _mm_and_si128(k, _mm_set1_epi16(31));
    __m128i channel[3] = {_mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2)),
                          _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4)),
                          _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2))};
    const __m128i left = _mm_set_epi16(0, 0, 0, 0, 0, -1, 0, -1);
    auto spread = [](__m128i v) { return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0); };
    for (int ch = 0; ch < 3; ch++) {
        // base, slope of the top row, then of the bottom row, in lanes 0 .. 3.
        __m128i x = channel[ch];
        __m128i y = _mm_or_si128(_mm_and_si128(left, _mm_slli_epi16(x, 8)),
                                 _mm_andnot_si128(left, _mm_sub_epi16(x, _mm_slli_si128(x, 2))));
        q->lanes.base[0][ch] = spread(y);
        q->lanes.slope[0][ch] = spread(_mm_srli_si128(y, 2));
        q->lanes.base[1][ch] = spread(_mm_srli_si128(y, 4));
        q->lanes.slope[1][ch] = spread(_mm_srli_si128(y, 6));
    }
    q->texels = texels;
}

[[gnu::always_inline]] inline const CachedQuad& quad_at(const LightLevel& level, QuadMemo* memo, int32_t s0, int32_t t0,
                                                       const CachedQuad* keep, CachedQuad* spare)
{
    return light_quad<widen_quad>(quad_cache, level, memo, s0, t0, keep, spare);
}

inline __m128i select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The 64-bit iterators of a group of four pixels: pixels 0 and 2 in even, 1 and 3 in odd.
struct Iterator4 {
    __m128i even, odd, step;
};

inline Iterator4 iterator4(uint64_t at, uint64_t gx)
{
    return {_mm_set_epi64x((int64_t)(at + 2 * gx), (int64_t)at), _mm_set_epi64x((int64_t)(at + 3 * gx), (int64_t)(at + gx)),
            _mm_set1_epi64x((int64_t)(4 * gx))};
}

// The per-pixel values (bits 24..55) of the four, in order.
[[gnu::always_inline]] inline __m128i pixel_values4(const Iterator4& a)
{
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi64(a.even, ITER_EXTRA), low),
                        _mm_andnot_si128(low, _mm_slli_epi64(a.odd, 32 - ITER_EXTRA)));
}

inline void step4(Iterator4* a)
{
    a->even = _mm_add_epi64(a->even, a->step);
    a->odd = _mm_add_epi64(a->odd, a->step);
}

// The top set bit of each lane (0 < x < 2^31): the exponent of x as a float, once the bit
// below the top is cleared so that rounding cannot carry past it.
inline __m128i top_bits4(__m128i x)
{
    __m128i kept = _mm_andnot_si128(_mm_srli_epi32(x, 1), x);
    return _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(kept)), 23), _mm_set1_epi32(127));
}

// The high halves of the products of each lane of v (signed) and r (0 < r < 2^31).
inline __m128i mul_high4(__m128i v, __m128i r)
{
    __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, r), 32);
    __m128i odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), _mm_srli_epi64(r, 32));
    __m128i h = _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    return _mm_sub_epi32(h, _mm_and_si128(_mm_srai_epi32(v, 31), r));  // the unsigned product less r 2^32 where v < 0
}

// level_position() of four pixels into lanes k .. k + 3, the iterators stepped on. The
// shifts are by the one top bit p of 1/w the four share (it changes only now and then
// along a span); where they do not share it, the pixels go one at a time.
[[gnu::always_inline]] inline void level_positions4(Iterator4* o, Iterator4* s, Iterator4* t, int32_t number, int32_t bias,
                                                    int32_t* S, int32_t* T)
{
    __m128i oow = pixel_values4(*o), sow = pixel_values4(*s), tow = pixel_values4(*t);
    const __m128i least = _mm_set1_epi32(OOW_LOW);
    __m128i above = _mm_cmpgt_epi32(oow, least);
    oow = _mm_or_si128(_mm_and_si128(above, oow), _mm_andnot_si128(above, least));
    __m128i p = top_bits4(oow);
    const int32_t P = _mm_cvtsi128_si32(p);
    if (__builtin_expect(_mm_movemask_epi8(_mm_cmpeq_epi32(p, _mm_set1_epi32(P))) != 0xFFFF, 0)) {
        alignas(16) int64_t oe[2], oo[2], se[2], so[2], te[2], to[2];
        _mm_store_si128((__m128i*)oe, o->even);
        _mm_store_si128((__m128i*)oo, o->odd);
        _mm_store_si128((__m128i*)se, s->even);
        _mm_store_si128((__m128i*)so, s->odd);
        _mm_store_si128((__m128i*)te, t->even);
        _mm_store_si128((__m128i*)to, t->odd);
        for (int q = 0; q < 4; q++) {
            const int64_t* ov = q & 1 ? oo : oe;
            const int64_t* sv = q & 1 ? so : se;
            const int64_t* tv = q & 1 ? to : te;
            level_position(ov[q >> 1], sv[q >> 1], tv[q >> 1], number, bias, S + q, T + q);
        }
    } else {
        // The reciprocal: the table's start by the 8 bits below the mantissa's top, one step.
        __m128i m = _mm_sll_epi32(oow, _mm_cvtsi32_si128(30 - P));
        alignas(16) int32_t index[4];
        _mm_store_si128((__m128i*)index, _mm_and_si128(_mm_srli_epi32(m, 22), _mm_set1_epi32(255)));
        __m128i r0 = _mm_set_epi32((int32_t)RECIPROCAL.r[index[3]], (int32_t)RECIPROCAL.r[index[2]],
                                   (int32_t)RECIPROCAL.r[index[1]], (int32_t)RECIPROCAL.r[index[0]]);
        const __m128i two = _mm_set1_epi64x(1ll << 61);
        auto refine = [&](__m128i mm, __m128i rr) {  // on the even lanes
            __m128i d = _mm_srli_epi64(_mm_sub_epi64(two, _mm_mul_epu32(mm, rr)), 30);
            return _mm_srli_epi64(_mm_mul_epu32(rr, d), 30);
        };
        __m128i r = _mm_or_si128(refine(m, r0), _mm_slli_epi64(refine(_mm_srli_epi64(m, 32), _mm_srli_epi64(r0, 32)), 32));
        const __m128i floor_r = _mm_set1_epi32(1 << 29);
        __m128i big = _mm_cmpgt_epi32(r, floor_r);  // r < 2^31: a signed compare holds
        r = _mm_or_si128(_mm_and_si128(big, r), _mm_andnot_si128(big, floor_r));
        // texel_position, then >> level, in one shift by 24 - p - level (see the AVX2 form).
        const int32_t net = 24 - P - number;
        const __m128i vbias = _mm_set1_epi32(bias);
        auto position = [&](__m128i v) {
            __m128i h = mul_high4(v, r);
            if (P < 24) {
                __m128i limit = _mm_set1_epi32(1 << (P + 6)), below = _mm_set1_epi32(-(1 << (P + 6)));
                __m128i over = _mm_cmpgt_epi32(h, limit), under = _mm_cmpgt_epi32(below, h);
                h = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(over, under), h),
                                 _mm_or_si128(_mm_and_si128(over, limit), _mm_and_si128(under, below)));
            }
            h = net >= 0 ? _mm_sll_epi32(h, _mm_cvtsi32_si128(net)) : _mm_sra_epi32(h, _mm_cvtsi32_si128(-net));
            return _mm_sub_epi32(h, vbias);
        };
        _mm_storeu_si128((__m128i*)S, position(sow));
        _mm_storeu_si128((__m128i*)T, position(tow));
    }
    step4(o);
    step4(s);
    step4(t);
}

constexpr LightDitherSteps<STEP> DITHER_STEPS = make_light_dither_steps<STEP>();

template <bool WRAP>
void span_light(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    Iterator4 o = iterator4((uint64_t)iterate(tri.oow, i_lo, j, tri.i0, tri.j0), (uint64_t)tri.oow.gx);
    Iterator4 s = iterator4((uint64_t)iterate(tri.sow, i_lo, j, tri.i0, tri.j0), (uint64_t)tri.sow.gx);
    Iterator4 t = iterator4((uint64_t)iterate(tri.tow, i_lo, j, tri.i0, tri.j0), (uint64_t)tri.tow.gx);
    const BoardTexture& tx = *c.texture;
    const int32_t number = tx.level_used[tx.large_lod];
    const LevelInfo& info = c.levels[number];
    const LightLevel level = {info.base, info.width - 1, info.height - 1, info.shift, !WRAP && c.s_clamped,
                              !WRAP && c.t_clamped};
    const bool bilinear = c.min_bilinear;
    const int32_t bias = bilinear ? 128 : 0;
    const __m128i weight_mask = _mm_set1_epi32(bilinear ? 255 : 0);
    // A step is 8 pixels, so the dither's phase stays that of the span's first pixel.
    const __m128i d5 = _mm_load_si128((const __m128i*)DITHER_STEPS.red_blue[j & 3][i_lo & 3]);
    const __m128i d6 = _mm_load_si128((const __m128i*)DITHER_STEPS.green[j & 3][i_lo & 3]);
    QuadMemo memo;
    CachedQuad spare;

    for (int32_t first = i_lo; first <= i_hi; first += STEP) {
        const int32_t n = std::min(STEP, i_hi - first + 1);
        // The whole step, even past the span's end: the values past it are not used.
        alignas(16) int32_t S[STEP], T[STEP];
        level_positions4(&o, &s, &t, number, bias, S, T);
        level_positions4(&o, &s, &t, number, bias, S + 4, T + 4);
        __m128i sv[2], tv[2];
        alignas(16) int32_t s0[STEP], t0[STEP];
        for (int g = 0; g < 2; g++) {
            sv[g] = _mm_load_si128((const __m128i*)(S + 4 * g));
            tv[g] = _mm_load_si128((const __m128i*)(T + 4 * g));
            _mm_store_si128((__m128i*)(s0 + 4 * g), _mm_srai_epi32(sv[g], 8));
            _mm_store_si128((__m128i*)(t0 + 4 * g), _mm_srai_epi32(tv[g], 8));
        }
        const __m128i fs = _mm_packs_epi32(_mm_and_si128(sv[0], weight_mask), _mm_and_si128(sv[1], weight_mask));
        const __m128i ft = _mm_packs_epi32(_mm_and_si128(tv[0], weight_mask), _mm_and_si128(tv[1], weight_mask));
        // Which texels: those of the first pixel, of the last, or each lane's own. Lanes past
        // the span's end count as either.
        const __m128i k4 = _mm_set_epi32(3, 2, 1, 0), end = _mm_set1_epi32(n - 1);
        const __m128i past[2] = {_mm_cmpgt_epi32(k4, end), _mm_cmpgt_epi32(_mm_add_epi32(k4, _mm_set1_epi32(4)), end)};
        const __m128i sa = _mm_set1_epi32(s0[0]), ta = _mm_set1_epi32(t0[0]);
        const __m128i sb = _mm_set1_epi32(s0[n - 1]), tb = _mm_set1_epi32(t0[n - 1]);
        __m128i is_a[2], is_ab[2];
        for (int g = 0; g < 2; g++) {
            __m128i s_lane = _mm_load_si128((const __m128i*)(s0 + 4 * g)), t_lane = _mm_load_si128((const __m128i*)(t0 + 4 * g));
            is_a[g] = _mm_and_si128(_mm_cmpeq_epi32(s_lane, sa), _mm_cmpeq_epi32(t_lane, ta));
            is_ab[g] = _mm_or_si128(is_a[g], _mm_and_si128(_mm_cmpeq_epi32(s_lane, sb), _mm_cmpeq_epi32(t_lane, tb)));
        }
        const bool one = _mm_movemask_epi8(_mm_and_si128(_mm_or_si128(is_a[0], past[0]), _mm_or_si128(is_a[1], past[1]))) == 0xFFFF;
        const bool two = _mm_movemask_epi8(_mm_and_si128(_mm_or_si128(is_ab[0], past[0]), _mm_or_si128(is_ab[1], past[1]))) == 0xFFFF;
        const QuadLanes* quads;
        QuadLanes mixed;
        if (one) {
            quads = &quad_at(level, &memo, s0[0], t0[0], nullptr, &spare).lanes;
        } else if (two) {
            const CachedQuad& qa = quad_at(level, &memo, s0[0], t0[0], nullptr, &spare);
            const CachedQuad& qb = quad_at(level, &memo, s0[n - 1], t0[n - 1], &qa, &spare);
            const __m128i mask = _mm_packs_epi32(is_a[0], is_a[1]);
#pragma GCC unroll 2
            for (int rw = 0; rw < 2; rw++)
#pragma GCC unroll 3
                for (int ch = 0; ch < 3; ch++) {
                    mixed.base[rw][ch] = select(mask, qa.lanes.base[rw][ch], qb.lanes.base[rw][ch]);
                    mixed.slope[rw][ch] = select(mask, qa.lanes.slope[rw][ch], qb.lanes.slope[rw][ch]);
                }
            quads = &mixed;
        } else {
            alignas(16) int16_t lane_base[2][3][STEP] = {}, lane_slope[2][3][STEP] = {};
            QuadValues v{};
            for (int32_t k = 0; k < n; k++) {
                if (k == 0 || s0[k] != s0[k - 1] || t0[k] != t0[k - 1])
                    v = quad_values(level, s0[k], t0[k]);
                for (int rw = 0; rw < 2; rw++)
                    for (int ch = 0; ch < 3; ch++) {
                        lane_base[rw][ch][k] = v.base[rw][ch];
                        lane_slope[rw][ch][k] = v.slope[rw][ch];
                    }
            }
            for (int rw = 0; rw < 2; rw++)
                for (int ch = 0; ch < 3; ch++) {
                    mixed.base[rw][ch] = _mm_load_si128((const __m128i*)lane_base[rw][ch]);
                    mixed.slope[rw][ch] = _mm_load_si128((const __m128i*)lane_slope[rw][ch]);
                }
            quads = &mixed;
        }

        // The filter (board_tail.h's split of top and bottom into bytes), the multiply with
        // the frame and the dither into 5-6-5.
        const __m128i low_byte = _mm_set1_epi16(255), one_v = _mm_set1_epi16(1);
        const __m128i ft_rest = _mm_sub_epi16(_mm_set1_epi16(256), ft);
        __m128i colour[3];
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ch++) {
            __m128i top = _mm_add_epi16(quads->base[0][ch], _mm_mullo_epi16(quads->slope[0][ch], fs));
            __m128i bottom = _mm_add_epi16(quads->base[1][ch], _mm_mullo_epi16(quads->slope[1][ch], fs));
            __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(top, 8), ft_rest),
                                         _mm_mullo_epi16(_mm_srli_epi16(bottom, 8), ft));
            __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(top, low_byte), ft_rest),
                                        _mm_mullo_epi16(_mm_and_si128(bottom, low_byte), ft));
            colour[ch] = _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 8)), 8);
        }
        uint16_t* out = row + first;
        const __m128i d = _mm_loadu_si128((const __m128i*)out);  // rows are 1024 pixels, the window 640
        __m128i dr = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(d, 8), _mm_set1_epi16(0xF8)), one_v);
        __m128i dg = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(d, 3), _mm_set1_epi16(0xFC)), one_v);
        __m128i db = _mm_add_epi16(_mm_and_si128(_mm_slli_epi16(d, 3), _mm_set1_epi16(0xF8)), one_v);
        // The products are at most 248 (252 for green): with the dither they stay below
        // 256, so no channel needs holding at its top.
        __m128i r = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(colour[0], dr), 8), d5);
        __m128i g = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(colour[1], dg), 8), d6);
        __m128i b = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(colour[2], db), 8), d5);
        __m128i pixels = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(r, 8), _mm_set1_epi16((short)0xF800)),
                                      _mm_or_si128(_mm_and_si128(_mm_slli_epi16(g, 3), _mm_set1_epi16(0x07E0)),
                                                   _mm_srli_epi16(b, 3)));
        // Past the span's end the frame's own pixels go back as they were read (the row is
        // this thread's while it draws the span).
        _mm_storeu_si128((__m128i*)out, select(_mm_packs_epi32(past[0], past[1]), d, pixels));
    }
}

#else

// Without vectors: the same arithmetic one pixel at a time.
template <bool WRAP>
void span_light(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    uint64_t o = (uint64_t)iterate(tri.oow, i_lo, j, tri.i0, tri.j0);
    uint64_t s = (uint64_t)iterate(tri.sow, i_lo, j, tri.i0, tri.j0);
    uint64_t t = (uint64_t)iterate(tri.tow, i_lo, j, tri.i0, tri.j0);
    const BoardTexture& tx = *c.texture;
    const int32_t number = tx.level_used[tx.large_lod];
    const LevelInfo& info = c.levels[number];
    const LightLevel level = {info.base, info.width - 1, info.height - 1, info.shift, !WRAP && c.s_clamped,
                              !WRAP && c.t_clamped};
    const int32_t bias = c.min_bilinear ? 128 : 0, weight_mask = c.min_bilinear ? 255 : 0;
    for (int32_t i = i_lo; i <= i_hi; i++) {
        int32_t S, T;
        level_position((int64_t)o, (int64_t)s, (int64_t)t, number, bias, &S, &T);
        o += (uint64_t)tri.oow.gx;
        s += (uint64_t)tri.sow.gx;
        t += (uint64_t)tri.tow.gx;
        QuadValues q = quad_values(level, S >> 8, T >> 8);
        int32_t fs = S & weight_mask, ft = T & weight_mask, colour[3];
        for (int ch = 0; ch < 3; ch++) {
            int32_t top = (uint16_t)(q.base[0][ch] + q.slope[0][ch] * fs);
            int32_t bottom = (uint16_t)(q.base[1][ch] + q.slope[1][ch] * fs);
            colour[ch] = (top * (256 - ft) + bottom * ft) >> 16;
        }
        uint32_t d = row[i];
        int32_t dr = (int32_t)((d >> 11) << 3), dg = (int32_t)(((d >> 5) & 63) << 2), db = (int32_t)((d & 31) << 3);
        row[i] = dither_565((colour[0] * (dr + 1)) >> 8, (colour[1] * (dg + 1)) >> 8, (colour[2] * (db + 1)) >> 8, i, j);
    }
}

#endif

}  // namespace

SpanFunction board_pick_light(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (palette || fog || lod || blend != BLEND_MULTIPLY)
        return nullptr;
    return wrap ? span_light<true> : span_light<false>;
}
