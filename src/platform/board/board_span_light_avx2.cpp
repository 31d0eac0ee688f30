// The light-map pass on AVX2: a 5-6-5 texture of one level, bilinear (or point sampled),
// no fog, multiplied over the frame, sixteen pixels per step with the arithmetic of
// board_local.h's pipeline, so that every pixel comes out as the other loops draw it.
// Compiled with -mavx2; chosen at run time only where the processor has AVX2. The same
// loop on AVX-512 (at the end of the file, its functions compiled for it alone) is chosen
// instead where the processor has that too.
//
// Per step: the front end of two groups of eight pixels in 32-bit lanes (1/w, s/w, t/w
// from their 64-bit iterators, w from the reciprocal table and its refinement, the texel
// positions straight on the level); then the rest on one 16-bit lane per pixel. A light
// map is magnified many times, so the sixteen pixels mostly lie under one set of four
// texels, or two where a texel edge crosses the step: each set is widened into the
// filter's constants once and kept per drawing thread by its raw texels, blended per lane
// between the two; any other step reads every lane's texels. The loops walk a triangle's
// rows themselves: what its spans share is worked out once, and the sets its spans looked
// up are kept by where they lie on the level, as the next row mostly needs them again. The filter takes top = 256 c00 + (c10 - c00) fs (exact modulo 2^16,
// as top is 0 .. 65280), less 32768 so that it is a signed lane, then top and bottom
// with their weights by one multiply-add per pair of lanes; the multiply and the dither
// follow on 16-bit lanes again.
//
// Where the pixels of a step share 1/w's top bit (most steps), the shifts by it are
// counts for the whole step and the reciprocal table's entries come from a window of
// sixteen by two permutes: 1/w is linear along the row, so the step's table indices lie
// between those of its first and last pixels, found on scalars.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_light_quads.h"
#include "platform/board/board_local.h"
#include "platform/board/board_rows.h"
#include "platform/board/board_span.h"
#include "platform/board/board_span_light.h"
#include "platform/board/board_tail.h"

namespace {

constexpr int32_t STEP = 16;  // pixels per step

// The per-pixel values (bits 24..55) of eight 64-bit iterators: the even pixels of the
// group in even, the odd ones in odd, so that they come out in order.
[[gnu::always_inline]] inline __m256i pixel_values(__m256i even, __m256i odd)
{
    return _mm256_blend_epi32(_mm256_srli_epi64(even, ITER_EXTRA), _mm256_slli_epi64(odd, 32 - ITER_EXTRA), 0xAA);
}

// The table's first guesses r0 at mantissas m refined by one step, eight lanes.
[[gnu::always_inline]] inline __m256i refined_reciprocals(__m256i m, __m256i r0)
{
    const __m256i two = _mm256_set1_epi64x(1ll << 61);
    auto refine = [&](__m256i mm, __m256i rr) {  // on the even lanes
        __m256i d = _mm256_srli_epi64(_mm256_sub_epi64(two, _mm256_mul_epu32(mm, rr)), 30);
        return _mm256_srli_epi64(_mm256_mul_epu32(rr, d), 30);
    };
    __m256i even = refine(m, r0);
    __m256i odd = refine(_mm256_srli_epi64(m, 32), _mm256_srli_epi64(r0, 32));
    return _mm256_max_epu32(_mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA), _mm256_set1_epi32(1 << 29));
}

// reciprocal() of eight lanes: r, and the top bit p of 1/w in *p_out.
[[gnu::always_inline]] inline __m256i reciprocals(__m256i oow, __m256i* p_out)
{
    __m256i o = _mm256_max_epi32(oow, _mm256_set1_epi32(OOW_LOW));
    // The top bit: the exponent of o as a float, once the bit below the top is cleared so
    // that rounding cannot carry past it.
    __m256i kept = _mm256_andnot_si256(_mm256_srli_epi32(o, 1), o);
    __m256i p = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(kept)), 23),
                                 _mm256_set1_epi32(127));
    __m256i m = _mm256_sllv_epi32(o, _mm256_sub_epi32(_mm256_set1_epi32(30), p));
    __m256i index = _mm256_and_si256(_mm256_srli_epi32(m, 22), _mm256_set1_epi32(255));
    // The gather instruction: measured here a little faster than eight plain loads.
    __m256i r0 = _mm256_i32gather_epi32((const int*)RECIPROCAL.r, index, 4);
    *p_out = p;
    return refined_reciprocals(m, r0);
}

// texel_position() of eight lanes, then >> level, in one shift: with h held, (h << (24 -
// p)) >> level and (h >> (p - 24)) >> level are both h shifted by 24 - p - level (the
// left shifts lose no bit, the right ones floor once). For p >= 24 the hold is never
// reached (|h| < 2^29).
[[gnu::always_inline]] inline __m256i level_positions(__m256i sow, __m256i r, __m256i p, __m256i net)
{
    __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(sow, r), 32);
    __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(sow, 32), _mm256_srli_epi64(r, 32));
    __m256i h = _mm256_blend_epi32(even, odd, 0xAA);
    const __m256i zero = _mm256_setzero_si256();
    __m256i limit = _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_min_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(6)),
                                                                            _mm256_set1_epi32(30)));
    h = _mm256_min_epi32(_mm256_max_epi32(h, _mm256_sub_epi32(zero, limit)), limit);
    __m256i shift = _mm256_sub_epi32(net, p);
    return _mm256_srav_epi32(_mm256_sllv_epi32(h, _mm256_max_epi32(shift, zero)),
                             _mm256_max_epi32(_mm256_sub_epi32(zero, shift), zero));
}

// The reciprocal table with sixteen entries more (the last repeated), so that sixteen can
// be read from any of its places.
struct PaddedReciprocals {
    alignas(32) uint32_t r[256 + 16];
};
constexpr PaddedReciprocals make_padded_reciprocals()
{
    PaddedReciprocals t{};
    for (int k = 0; k < 256 + 16; k++)
        t.r[k] = RECIPROCAL.r[std::min(k, 255)];
    return t;
}
constexpr PaddedReciprocals PADDED_RECIPROCAL = make_padded_reciprocals();

// What the pixels of a step share when 1/w keeps its top bit p over the step (it changes
// only now and then along a span): the shifts by p as counts, the hold of the texel
// positions, and where its table entries lie.
struct SharedTop {
    __m128i to_mantissa;         // 30 - p: M = O << (30 - p)
    __m128i to_index;            // p - 8: O >> (p - 8) is 256 + the table index
    __m128i left, right;         // the texel positions' shift 24 - p - level, as a left and a right shift
    __m256i limit, low_limit;    // h held within +-2^(p + 6) (p < 24 only)
    bool held;                   // p < 24
    bool window;                 // every table index of the step within sixteen of `first`
    __m256i first;               // 256 + the smallest table index of the step
    __m256i entries[2];          // the sixteen table entries from there
};

// reciprocals() where the lanes share the top bit p: the table's entries from its window
// where the step's indices lie within sixteen (most steps), else by a gather.
[[gnu::always_inline]] inline __m256i shared_reciprocals(__m256i oow, const SharedTop& top)
{
    __m256i o = _mm256_max_epi32(oow, _mm256_set1_epi32(OOW_LOW));
    __m256i m = _mm256_sll_epi32(o, top.to_mantissa);
    __m256i index = _mm256_srl_epi32(o, top.to_index);
    __m256i r0;
    if (top.window) {
        // Entry k of the window from the first eight or the second by bit 3 of k (the
        // permute reads only the low three bits).
        __m256i k = _mm256_sub_epi32(index, top.first);
        r0 = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(top.entries[0], k)),
                                                  _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(top.entries[1], k)),
                                                  _mm256_castsi256_ps(_mm256_slli_epi32(k, 28))));
    } else {
        r0 = _mm256_i32gather_epi32((const int*)RECIPROCAL.r, _mm256_and_si256(index, _mm256_set1_epi32(255)), 4);
    }
    return refined_reciprocals(m, r0);
}

// level_positions() where the lanes share the top bit p, with s/w straight from the
// iterators of the even and the odd pixels (each pixel's value in the low half of its
// 64-bit lane once shifted) and r_odd = r >> 32.
[[gnu::always_inline]] inline __m256i shared_level_positions(__m256i sow_even, __m256i sow_odd, __m256i r, __m256i r_odd,
                                                             const SharedTop& top)
{
    __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(sow_even, ITER_EXTRA), r), 32);
    __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(sow_odd, ITER_EXTRA), r_odd);
    __m256i h = _mm256_blend_epi32(even, odd, 0xAA);
    if (top.held)
        h = _mm256_min_epi32(_mm256_max_epi32(h, top.low_limit), top.limit);
    return _mm256_sra_epi32(_mm256_sll_epi32(h, top.left), top.right);
}

// Sixteen 32-bit lanes of two groups (each 0..65535) as sixteen 16-bit lanes in order.
[[gnu::always_inline]] inline __m256i narrow16(__m256i a, __m256i b)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

// Two groups' lane masks (0 or -1 in 32 bits) as one mask of 16-bit lanes.
[[gnu::always_inline]] inline __m256i narrow_mask(__m256i a, __m256i b)
{
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

// The filter's constants for one set of four texels, per channel (red, green, blue) and
// row (top, bottom): base = 256 c_left - 32768 and slope = c_right - c_left, in every
// lane (so that top - 32768 = base + slope fs is a signed 16-bit lane).
struct QuadLanes {
    __m256i base[2][3], slope[2][3];
};

using CachedQuad = LightQuad<QuadLanes>;
using QuadMemos = LightQuadMemos<QuadLanes>;

thread_local LightQuadCache<QuadLanes> quad_cache;

void widen_quad(uint64_t texels, CachedQuad* q)
{
    // The four texels in lanes 0 .. 3, each channel widened by bit replication.
    __m128i k = _mm_cvtsi64_si128((long long)texels);
    __m128i r = _mm_srli_epi16(k, 11);
    __m128i g = _mm_and_si128(_mm_srli_epi16(k, 5), _mm_set1_epi16(63));
    __m128i b = _mm_and_si128(k, _mm_set1_epi16(31));
    __m128i channel[3] = {_mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2)),
                          _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4)),
                          _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2))};
    for (int ch = 0; ch < 3; ch++) {
        // base, slope of the top row, then of the bottom row, in lanes 0 .. 3.
        __m128i x = channel[ch];
        __m128i y = _mm_blend_epi16(_mm_slli_epi16(x, 8), _mm_sub_epi16(x, _mm_slli_si128(x, 2)), 0xA);
        const __m256i half = _mm256_set1_epi16((short)0x8000);
        q->lanes.base[0][ch] = _mm256_xor_si256(_mm256_broadcastw_epi16(y), half);
        q->lanes.slope[0][ch] = _mm256_broadcastw_epi16(_mm_srli_si128(y, 2));
        q->lanes.base[1][ch] = _mm256_xor_si256(_mm256_broadcastw_epi16(_mm_srli_si128(y, 4)), half);
        q->lanes.slope[1][ch] = _mm256_broadcastw_epi16(_mm_srli_si128(y, 6));
    }
    q->texels = texels;
}

[[gnu::always_inline]] inline const CachedQuad& quad_at(const LightLevel& level, QuadMemos& memos, int32_t s0, int32_t t0,
                                                       const CachedQuad* keep, CachedQuad* spare)
{
    return light_quad_kept<widen_quad>(quad_cache, level, memos, s0, t0, keep, spare);
}

// The 4-byte words at byte offsets of a level, one per lane: the texel in the low half,
// the next texel of the row in the high half (the memory is padded past its end).
[[gnu::always_inline]] inline __m256i words_at(const uint8_t* base, __m256i offsets)
{
    return _mm256_i32gather_epi32((const int*)base, offsets, 1);
}

// The texels of one group of eight lanes: left and right texel of the top row in the low
// and high halves of top, likewise bottom.
[[gnu::always_inline]] inline void group_texels(const LightLevel& level, __m256i s0, __m256i t0, __m256i* top, __m256i* bottom)
{
    const __m256i one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const __m256i wmask = _mm256_set1_epi32(level.width_mask), hmask = _mm256_set1_epi32(level.height_mask);
    auto across = [&](__m256i i) {
        return level.s_clamped ? _mm256_min_epi32(_mm256_max_epi32(i, zero), wmask) : _mm256_and_si256(i, wmask);
    };
    auto down = [&](__m256i j) {
        return level.t_clamped ? _mm256_min_epi32(_mm256_max_epi32(j, zero), hmask) : _mm256_and_si256(j, hmask);
    };
    const __m128i shift = _mm_cvtsi32_si128(level.shift + 1);  // rows of 2-byte texels
    __m256i i0 = across(s0), i1 = across(_mm256_add_epi32(s0, one));
    __m256i row0 = _mm256_sll_epi32(down(t0), shift), row1 = _mm256_sll_epi32(down(_mm256_add_epi32(t0, one)), shift);
    __m256i left = _mm256_add_epi32(i0, i0), right = _mm256_add_epi32(i1, i1);
    *top = words_at(level.base, _mm256_add_epi32(row0, left));
    *bottom = words_at(level.base, _mm256_add_epi32(row1, left));
    __m256i apart = _mm256_cmpeq_epi32(_mm256_cmpeq_epi32(i1, _mm256_add_epi32(i0, one)), zero);
    if (!_mm256_testz_si256(apart, apart)) {  // the right texel is not the next one (a wrap or a clamp)
        __m256i t = _mm256_slli_epi32(words_at(level.base, _mm256_add_epi32(row0, right)), 16);
        __m256i b = _mm256_slli_epi32(words_at(level.base, _mm256_add_epi32(row1, right)), 16);
        *top = _mm256_blendv_epi8(*top, _mm256_blend_epi16(*top, t, 0xAA), apart);
        *bottom = _mm256_blendv_epi8(*bottom, _mm256_blend_epi16(*bottom, b, 0xAA), apart);
    }
}

// The filter's constants of sixteen lanes each with texels of its own.
[[gnu::always_inline]] inline void lane_quads(const LightLevel& level, __m256i s0a, __m256i t0a, __m256i s0b, __m256i t0b,
                                              QuadLanes* out)
{
    __m256i top_a, bottom_a, top_b, bottom_b;
    group_texels(level, s0a, t0a, &top_a, &bottom_a);
    group_texels(level, s0b, t0b, &top_b, &bottom_b);
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    __m256i texel[2][2] = {
        {narrow16(_mm256_and_si256(top_a, low), _mm256_and_si256(top_b, low)),
         narrow16(_mm256_srli_epi32(top_a, 16), _mm256_srli_epi32(top_b, 16))},
        {narrow16(_mm256_and_si256(bottom_a, low), _mm256_and_si256(bottom_b, low)),
         narrow16(_mm256_srli_epi32(bottom_a, 16), _mm256_srli_epi32(bottom_b, 16))},
    };
    auto channels = [](__m256i k, __m256i* rgb) {
        __m256i r = _mm256_srli_epi16(k, 11);
        __m256i g = _mm256_and_si256(_mm256_srli_epi16(k, 5), _mm256_set1_epi16(63));
        __m256i b = _mm256_and_si256(k, _mm256_set1_epi16(31));
        rgb[0] = _mm256_or_si256(_mm256_slli_epi16(r, 3), _mm256_srli_epi16(r, 2));
        rgb[1] = _mm256_or_si256(_mm256_slli_epi16(g, 2), _mm256_srli_epi16(g, 4));
        rgb[2] = _mm256_or_si256(_mm256_slli_epi16(b, 3), _mm256_srli_epi16(b, 2));
    };
    for (int row = 0; row < 2; row++) {
        __m256i left[3], right[3];
        channels(texel[row][0], left);
        channels(texel[row][1], right);
        for (int ch = 0; ch < 3; ch++) {
            out->base[row][ch] = _mm256_xor_si256(_mm256_slli_epi16(left[ch], 8), _mm256_set1_epi16((short)0x8000));
            out->slope[row][ch] = _mm256_sub_epi16(right[ch], left[ch]);
        }
    }
}

// The multiply with the frame d and the dither into 5-6-5 of sixteen filtered colours.
[[gnu::always_inline]] inline __m256i light_blend(const __m256i* colour, __m256i d, __m256i d5, __m256i d6)
{
    const __m256i one = _mm256_set1_epi16(1);
    // Each frame channel widened with zero low bits, plus one.
    __m256i dr = _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi16(d, 8), _mm256_set1_epi16(0xF8)), one);
    __m256i dg = _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi16(d, 3), _mm256_set1_epi16(0xFC)), one);
    __m256i db = _mm256_add_epi16(_mm256_and_si256(_mm256_slli_epi16(d, 3), _mm256_set1_epi16(0xF8)), one);
    // The products are at most 248 (252 for green): with the dither they stay below 256, so
    // no channel needs holding at its top.
    __m256i r = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(colour[0], dr), 8), d5);
    __m256i g = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(colour[1], dg), 8), d6);
    __m256i b = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(colour[2], db), 8), d5);
    return _mm256_or_si256(
        _mm256_and_si256(_mm256_slli_epi16(r, 8), _mm256_set1_epi16((short)0xF800)),
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(g, 3), _mm256_set1_epi16(0x07E0)), _mm256_srli_epi16(b, 3)));
}

// The filter, the multiply with the frame d and the dither into 5-6-5 of sixteen pixels
// with weights fs, ft. With top and bottom less 32768 (signed lanes) and the weights paired,
// one multiply-add gives top (256 - ft) + bottom ft - 2^23 in 32 bits; its high half is the
// colour less 128. The pairs of pixels 0-3, 8-11 and 4-7, 12-15 pack back in order.
[[gnu::always_inline]] inline __m256i light_pixels(const QuadLanes& quads, __m256i fs, __m256i ft, __m256i d, __m256i d5,
                                                   __m256i d6)
{
    const __m256i ft_rest = _mm256_sub_epi16(_mm256_set1_epi16(256), ft);
    const __m256i weights_lo = _mm256_unpacklo_epi16(ft_rest, ft);
    const __m256i weights_hi = _mm256_unpackhi_epi16(ft_rest, ft);
    __m256i colour[3];
#pragma GCC unroll 3
    for (int ch = 0; ch < 3; ch++) {
        __m256i top = _mm256_add_epi16(quads.base[0][ch], _mm256_mullo_epi16(quads.slope[0][ch], fs));
        __m256i bottom = _mm256_add_epi16(quads.base[1][ch], _mm256_mullo_epi16(quads.slope[1][ch], fs));
        __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(top, bottom), weights_lo);
        __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(top, bottom), weights_hi);
        colour[ch] = _mm256_add_epi16(_mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16)),
                                      _mm256_set1_epi16(128));
    }
    return light_blend(colour, d, d5, d6);
}

constexpr LightDitherSteps<STEP> DITHER_STEPS = make_light_dither_steps<STEP>();

// The one level a light map is drawn from (its largest in use), as both loop widths read
// it; number is the level's number.
template <bool WRAP>
[[gnu::always_inline]] inline LightLevel light_level(const SpanContext& c, int32_t* number)
{
    const BoardTexture& tx = *c.texture;
    *number = tx.level_used[tx.large_lod];
    const LevelInfo& info = c.levels[*number];
    return {info.base, info.width - 1, info.height - 1, info.shift, !WRAP && c.s_clamped, !WRAP && c.t_clamped};
}

// What the spans of one triangle share, worked out once for all its rows: its level, the
// iterators' offsets for a group of eight, the constants of the filter; and the sets of
// texels its spans looked up.
struct LightTriangle {
    __m256i o_kg, s_kg, t_kg;    // k gx for the even pixels k = 0, 2, 4, 6
    __m256i o_gx, s_gx, t_gx;    // gx: from an even pixel to the next odd one
    __m256i net, bias, weight_mask;
    LightLevel level;
    int32_t number;              // the level's number
    SharedTop top;
    int32_t top_p;               // the top bit top was made for, or -1
    QuadMemos memos;
    CachedQuad spare;
};

template <bool WRAP>
[[gnu::always_inline]] inline void light_triangle(const Triangle& tri, const SpanContext& c, LightTriangle* lt)
{
    // k gx modulo 2^64 for k = 0, 2, 4, 6 from the products of k with gx's two halves.
    const __m256i k_even = _mm256_setr_epi64x(0, 2, 4, 6);
    auto offsets = [&](const Iterator& it, __m256i* gx, __m256i* kg) {
        *gx = _mm256_set1_epi64x(it.gx);
        *kg = _mm256_add_epi64(_mm256_mul_epu32(*gx, k_even),
                               _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(*gx, 32), k_even), 32));
    };
    offsets(tri.oow, &lt->o_gx, &lt->o_kg);
    offsets(tri.sow, &lt->s_gx, &lt->s_kg);
    offsets(tri.tow, &lt->t_gx, &lt->t_kg);
    lt->level = light_level<WRAP>(c, &lt->number);
    const bool bilinear = c.min_bilinear;
    lt->net = _mm256_set1_epi32(24 - lt->number);
    lt->bias = _mm256_set1_epi32(bilinear ? 128 : 0);
    lt->weight_mask = _mm256_set1_epi32(bilinear ? 255 : 0);
    lt->top_p = -1;
    lt->memos.clear();
}

// One span of a triangle set up by light_triangle.
[[gnu::always_inline]] inline void light_span(LightTriangle& lt, const Triangle& tri, int32_t j, int32_t i_lo, int32_t i_hi,
                                              uint16_t* row)
{
    // The iterators of a group of eight: its even pixels in one register, its odd ones in
    // the other, stepped by eight pixels a group.
    const uint64_t o_start = (uint64_t)iterate(tri.oow, i_lo, j, tri.i0, tri.j0);
    __m256i o_even = _mm256_add_epi64(_mm256_set1_epi64x((int64_t)o_start), lt.o_kg);
    __m256i s_even = _mm256_add_epi64(_mm256_set1_epi64x(iterate(tri.sow, i_lo, j, tri.i0, tri.j0)), lt.s_kg);
    __m256i t_even = _mm256_add_epi64(_mm256_set1_epi64x(iterate(tri.tow, i_lo, j, tri.i0, tri.j0)), lt.t_kg);
    __m256i o_odd = _mm256_add_epi64(o_even, lt.o_gx);
    __m256i s_odd = _mm256_add_epi64(s_even, lt.s_gx);
    __m256i t_odd = _mm256_add_epi64(t_even, lt.t_gx);
    const __m256i o_step = _mm256_slli_epi64(lt.o_gx, 3), s_step = _mm256_slli_epi64(lt.s_gx, 3),
                  t_step = _mm256_slli_epi64(lt.t_gx, 3);

    const LightLevel& level = lt.level;
    const int32_t number = lt.number;
    const __m256i net = lt.net, bias = lt.bias, weight_mask = lt.weight_mask;
    const __m256i k8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), eight = _mm256_set1_epi32(8);
    const __m256i d5 = _mm256_load_si256((const __m256i*)DITHER_STEPS.red_blue[j & 3][i_lo & 3]);
    const __m256i d6 = _mm256_load_si256((const __m256i*)DITHER_STEPS.green[j & 3][i_lo & 3]);
    // The next row's pixels under this span, asked for now: the triangle's next span is
    // mostly there, and the frame's rows are too far apart for the processor to fetch
    // them ahead by itself. Not past the strip, which may be another thread's.
    if ((j + 1) % BOARD_STRIP_ROWS != 0) {
        _mm_prefetch((const char*)(row + BOARD_STRIDE + i_lo), _MM_HINT_T0);
        _mm_prefetch((const char*)(row + BOARD_STRIDE + i_hi), _MM_HINT_T0);
    }
    // 1/w at a step's first pixel, to find whether the step's pixels share its top bit.
    uint64_t o_first = o_start;
    const uint64_t o_gx = (uint64_t)tri.oow.gx;

    // A span is drawn in runs of up to RUN steps: first the front end of each step of the
    // run (chains of dependent results, independent from step to step, which the
    // processor overlaps), then the texels, filter and tail of each.
    constexpr int32_t RUN = 4;
    struct StepFront {
        __m256i s0[2], t0[2];    // each pixel's top-left texel, groups of eight
        __m256i fs, ft;          // its weights, sixteen 16-bit lanes
    };
    StepFront fronts[RUN];
    for (int32_t run = i_lo; run <= i_hi; run += STEP * RUN) {
        const int32_t steps = std::min(RUN, (i_hi - run) / STEP + 1);
        for (int32_t k = 0; k < steps; k++) {
            const int32_t n = std::min(STEP, i_hi - (run + STEP * k) + 1);
            __m256i* s0 = fronts[k].s0;
            __m256i* t0 = fronts[k].t0;
            // The front end of both groups: the top-left texel and the weights of each pixel.
            // 1/w is linear along the row, so its top bit at every pixel of the step lies
            // between those at its first and last pixels (and the table index likewise).
            const int32_t o_a = std::max(pixel_value((int64_t)o_first), OOW_LOW);
            const int32_t o_b = std::max(pixel_value((int64_t)(o_first + (uint64_t)(n - 1) * o_gx)), OOW_LOW);
            o_first += (uint64_t)STEP * o_gx;
            const int32_t p = top_bit((uint32_t)o_a);
            __m256i fs32[2], ft32[2];
            // A group's texel and weights from its texel positions S and T, and the
            // iterators stepped to the next group.
            auto keep_group = [&](int g, __m256i S, __m256i T) __attribute__((always_inline)) {
                S = _mm256_sub_epi32(S, bias);
                T = _mm256_sub_epi32(T, bias);
                s0[g] = _mm256_srai_epi32(S, 8);
                t0[g] = _mm256_srai_epi32(T, 8);
                fs32[g] = _mm256_and_si256(S, weight_mask);
                ft32[g] = _mm256_and_si256(T, weight_mask);
                o_even = _mm256_add_epi64(o_even, o_step);
                o_odd = _mm256_add_epi64(o_odd, o_step);
                s_even = _mm256_add_epi64(s_even, s_step);
                s_odd = _mm256_add_epi64(s_odd, s_step);
                t_even = _mm256_add_epi64(t_even, t_step);
                t_odd = _mm256_add_epi64(t_odd, t_step);
            };
            if (__builtin_expect(p == top_bit((uint32_t)o_b), 1)) {
                SharedTop& top = lt.top;
                if (p != lt.top_p) {  // what follows from p alone, kept while it holds
                    lt.top_p = p;
                    top.to_mantissa = _mm_cvtsi32_si128(30 - p);
                    top.to_index = _mm_cvtsi32_si128(p - 8);
                    const int32_t shift = 24 - number - p;
                    top.left = _mm_cvtsi32_si128(std::max(shift, 0));
                    top.right = _mm_cvtsi32_si128(std::max(-shift, 0));
                    top.held = p < 24;
                    top.limit = _mm256_set1_epi32(1 << std::min(p + 6, 30));
                    top.low_limit = _mm256_set1_epi32(-(1 << std::min(p + 6, 30)));
                }
                const int32_t index_a = o_a >> (p - 8), index_b = o_b >> (p - 8);
                const int32_t least = std::min(index_a, index_b);
                top.window = std::max(index_a, index_b) - least < 16;
                top.first = _mm256_set1_epi32(least);
                top.entries[0] = _mm256_loadu_si256((const __m256i*)(PADDED_RECIPROCAL.r + (least - 256)));
                top.entries[1] = _mm256_loadu_si256((const __m256i*)(PADDED_RECIPROCAL.r + (least - 256 + 8)));
#pragma GCC unroll 2
                for (int g = 0; g < 2; g++) {
                    __m256i r = shared_reciprocals(pixel_values(o_even, o_odd), top);
                    const __m256i r_odd = _mm256_srli_epi64(r, 32);
                    keep_group(g, shared_level_positions(s_even, s_odd, r, r_odd, top),
                               shared_level_positions(t_even, t_odd, r, r_odd, top));
                }
            } else {
#pragma GCC unroll 2
                for (int g = 0; g < 2; g++) {
                    __m256i pp;
                    __m256i r = reciprocals(pixel_values(o_even, o_odd), &pp);
                    keep_group(g, level_positions(pixel_values(s_even, s_odd), r, pp, net),
                               level_positions(pixel_values(t_even, t_odd), r, pp, net));
                }
            }
            fronts[k].fs = narrow16(fs32[0], fs32[1]);
            fronts[k].ft = narrow16(ft32[0], ft32[1]);
        }

        for (int32_t k = 0; k < steps; k++) {
            const int32_t first = run + STEP * k, n = std::min(STEP, i_hi - first + 1);
            const __m256i* s0 = fronts[k].s0;
            const __m256i* t0 = fronts[k].t0;
            const __m256i fs = fronts[k].fs, ft = fronts[k].ft;

            // Which texels: those of the first pixel, of the last, or each lane's own. Lanes past
            // the span's end count as either.
            __m256i past[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
            if (n < STEP) {
                const __m256i end = _mm256_set1_epi32(n - 1);
                past[0] = _mm256_cmpgt_epi32(k8, end);
                past[1] = _mm256_cmpgt_epi32(_mm256_add_epi32(k8, eight), end);
            }
            const int32_t sa = _mm256_cvtsi256_si32(s0[0]), ta = _mm256_cvtsi256_si32(t0[0]);
            const __m256i sa8 = _mm256_set1_epi32(sa), ta8 = _mm256_set1_epi32(ta);
            __m256i is_a[2], covered[2];
            for (int g = 0; g < 2; g++) {
                is_a[g] = _mm256_and_si256(_mm256_cmpeq_epi32(s0[g], sa8), _mm256_cmpeq_epi32(t0[g], ta8));
                covered[g] = _mm256_or_si256(is_a[g], past[g]);
            }
            const QuadLanes* quads;
            QuadLanes mixed;
            if (_mm256_movemask_epi8(_mm256_and_si256(covered[0], covered[1])) == -1) {
                quads = &quad_at(level, lt.memos, sa, ta, nullptr, &lt.spare).lanes;
            } else {
                const __m256i last_at = _mm256_set1_epi32((n - 1) & 7);
                const int g_last = n > 8 ? 1 : 0;
                const int32_t sb = _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(s0[g_last], last_at));
                const int32_t tb = _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(t0[g_last], last_at));
                const __m256i sb8 = _mm256_set1_epi32(sb), tb8 = _mm256_set1_epi32(tb);
                for (int g = 0; g < 2; g++)
                    covered[g] = _mm256_or_si256(covered[g], _mm256_and_si256(_mm256_cmpeq_epi32(s0[g], sb8),
                                                                              _mm256_cmpeq_epi32(t0[g], tb8)));
                if (_mm256_movemask_epi8(_mm256_and_si256(covered[0], covered[1])) == -1) {
                    // A texel edge within the step: the first pixel's texels where they are the
                    // lane's, elsewhere the last pixel's.
                    const CachedQuad& qa = quad_at(level, lt.memos, sa, ta, nullptr, &lt.spare);
                    const CachedQuad& qb = quad_at(level, lt.memos, sb, tb, &qa, &lt.spare);
                    const __m256i mask = narrow_mask(is_a[0], is_a[1]);
                    for (int rw = 0; rw < 2; rw++)
                        for (int ch = 0; ch < 3; ch++) {
                            mixed.base[rw][ch] = _mm256_blendv_epi8(qb.lanes.base[rw][ch], qa.lanes.base[rw][ch], mask);
                            mixed.slope[rw][ch] =
                                _mm256_blendv_epi8(qb.lanes.slope[rw][ch], qa.lanes.slope[rw][ch], mask);
                        }
                    quads = &mixed;
                } else {
                    lane_quads(level, s0[0], t0[0], s0[1], t0[1], &mixed);
                    quads = &mixed;
                }
            }

            uint16_t* out = row + first;
            const __m256i d = _mm256_loadu_si256((const __m256i*)out);  // rows are 1024 pixels, the window 640
            __m256i pixels = light_pixels(*quads, fs, ft, d, d5, d6);
            // Past the span's end the frame's own pixels go back as they were read (the row is
            // this thread's while it draws the span).
            if (n < STEP)
                pixels = _mm256_blendv_epi8(pixels, d, narrow_mask(past[0], past[1]));
            _mm256_storeu_si256((__m256i*)out, pixels);
        }
    }
}

template <bool WRAP>
void span_light_avx2(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    LightTriangle lt;
    light_triangle<WRAP>(tri, c, &lt);
    light_span(lt, tri, j, i_lo, i_hi, row);
}

// A triangle's rows (as board_draw_rows), set up once for them all.
template <bool WRAP>
uint64_t rows_light_avx2(const Triangle& tri, const SpanContext& c, int32_t j_lo, int32_t j_hi, int32_t owner,
                         int32_t owners, uint16_t* buffer)
{
    LightTriangle lt;
    light_triangle<WRAP>(tri, c, &lt);
    return walk_rows(tri, j_lo, j_hi, owner, owners, [&](int32_t j, int32_t i_lo, int32_t i_hi) {
        light_span(lt, tri, j, i_lo, i_hi, buffer + (int64_t)j * BOARD_STRIDE);
    });
}


// ---- the same loop with AVX-512 (its VL, BW and DQ parts), where the processor has them ----
// The front end of a step's sixteen pixels in one register of sixteen 32-bit lanes (its
// iterators as eight even and eight odd 64-bit lanes), the reciprocal table's window of
// sixteen read by one permute, and the weights narrowed to 16-bit lanes by one move. The
// texel sets are kept with both rows of a channel in one register, so that the filter makes
// both rows at once; the first and last pixel's sets are blended by a mask without a branch
// between one set and two; the tail's blend is light_blend() as above, and the last step of
// a span stores only its own pixels. Chosen at run time by board_pick_light_avx2.
#define LIGHT_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))
// GCC 12's AVX-512 shift and compare intrinsics start from a deliberately undefined
// register and warn about it once inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// pixel_values() of sixteen pixels.
[[gnu::always_inline]] LIGHT_AVX512 inline __m512i pixel_values16(__m512i even, __m512i odd)
{
    return _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, ITER_EXTRA), _mm512_slli_epi64(odd, 32 - ITER_EXTRA));
}

// refined_reciprocals() of sixteen lanes.
[[gnu::always_inline]] LIGHT_AVX512 inline __m512i refined_reciprocals16(__m512i m, __m512i r0)
{
    const __m512i two = _mm512_set1_epi64(1ll << 61);
    auto refine = [&](__m512i mm, __m512i rr) LIGHT_AVX512 {  // on the even lanes
        __m512i d = _mm512_srli_epi64(_mm512_sub_epi64(two, _mm512_mul_epu32(mm, rr)), 30);
        return _mm512_srli_epi64(_mm512_mul_epu32(rr, d), 30);
    };
    __m512i even = refine(m, r0);
    __m512i odd = refine(_mm512_srli_epi64(m, 32), _mm512_srli_epi64(r0, 32));
    return _mm512_max_epu32(_mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32)),
                            _mm512_set1_epi32(1 << 29));
}

// reciprocals() of sixteen lanes.
[[gnu::always_inline]] LIGHT_AVX512 inline __m512i reciprocals16(__m512i oow, __m512i* p_out)
{
    __m512i o = _mm512_max_epi32(oow, _mm512_set1_epi32(OOW_LOW));
    __m512i kept = _mm512_andnot_si512(_mm512_srli_epi32(o, 1), o);
    __m512i p = _mm512_sub_epi32(_mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(kept)), 23),
                                 _mm512_set1_epi32(127));
    __m512i m = _mm512_sllv_epi32(o, _mm512_sub_epi32(_mm512_set1_epi32(30), p));
    __m512i index = _mm512_and_si512(_mm512_srli_epi32(m, 22), _mm512_set1_epi32(255));
    __m512i r0 = _mm512_i32gather_epi32(index, (const int*)RECIPROCAL.r, 4);
    *p_out = p;
    return refined_reciprocals16(m, r0);
}

// level_positions() of sixteen lanes.
[[gnu::always_inline]] LIGHT_AVX512 inline __m512i level_positions16(__m512i sow, __m512i r, __m512i p, __m512i net)
{
    __m512i even = _mm512_srli_epi64(_mm512_mul_epi32(sow, r), 32);
    __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(sow, 32), _mm512_srli_epi64(r, 32));
    __m512i h = _mm512_mask_blend_epi32(0xAAAA, even, odd);
    const __m512i zero = _mm512_setzero_si512();
    __m512i limit = _mm512_sllv_epi32(_mm512_set1_epi32(1), _mm512_min_epi32(_mm512_add_epi32(p, _mm512_set1_epi32(6)),
                                                                            _mm512_set1_epi32(30)));
    h = _mm512_min_epi32(_mm512_max_epi32(h, _mm512_sub_epi32(zero, limit)), limit);
    __m512i shift = _mm512_sub_epi32(net, p);
    return _mm512_srav_epi32(_mm512_sllv_epi32(h, _mm512_max_epi32(shift, zero)),
                             _mm512_max_epi32(_mm512_sub_epi32(zero, shift), zero));
}

// SharedTop for sixteen lanes: the window's sixteen entries in one register.
struct SharedTop16 {
    __m128i to_mantissa, to_index, left, right;
    __m512i limit, low_limit;
    bool held, window;
    __m512i first, entries;
};

[[gnu::always_inline]] LIGHT_AVX512 inline __m512i shared_reciprocals16(__m512i oow, const SharedTop16& top)
{
    __m512i o = _mm512_max_epi32(oow, _mm512_set1_epi32(OOW_LOW));
    __m512i m = _mm512_sll_epi32(o, top.to_mantissa);
    __m512i index = _mm512_srl_epi32(o, top.to_index);
    __m512i r0 = top.window ? _mm512_permutexvar_epi32(_mm512_sub_epi32(index, top.first), top.entries)
                            : _mm512_i32gather_epi32(_mm512_and_si512(index, _mm512_set1_epi32(255)),
                                                     (const int*)RECIPROCAL.r, 4);
    return refined_reciprocals16(m, r0);
}

[[gnu::always_inline]] LIGHT_AVX512 inline __m512i shared_level_positions16(__m512i sow_even, __m512i sow_odd, __m512i r,
                                                                         __m512i r_odd, const SharedTop16& top)
{
    __m512i even = _mm512_srli_epi64(_mm512_mul_epi32(_mm512_srli_epi64(sow_even, ITER_EXTRA), r), 32);
    __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(sow_odd, ITER_EXTRA), r_odd);
    __m512i h = _mm512_mask_blend_epi32(0xAAAA, even, odd);
    if (top.held)
        h = _mm512_min_epi32(_mm512_max_epi32(h, top.low_limit), top.limit);
    return _mm512_sra_epi32(_mm512_sll_epi32(h, top.left), top.right);
}

// The filter's constants of one set of four texels for the AVX-512 loop: per channel, base
// and slope of each pixel's top row in its 32-bit lane's low half and of its bottom row in
// the high half, so that one multiply and add make both rows, and one multiply-add with
// the pixel's weights the filtered colour.
struct QuadLanes16 {
    __m512i base[3], slope[3];
};

using CachedQuad16 = LightQuad<QuadLanes16>;
using QuadMemos16 = LightQuadMemos<QuadLanes16>;

thread_local LightQuadCache<QuadLanes16> quad_cache16;

// Word k of the pairs (top, bottom) of each pixel from the top rows in words 0 .. 15 and
// the bottom rows in 16 .. 31: the pixel's top row word for even k, its bottom row word
// for odd k.
constexpr struct {
    alignas(64) uint16_t k[32];
} ROW_PAIRS = {{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23,
                8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31}};

// QuadLanes as QuadLanes16.
[[gnu::always_inline]] LIGHT_AVX512 inline void join_rows(const QuadLanes& q, QuadLanes16* out)
{
    const __m512i pairs = _mm512_load_si512((const void*)ROW_PAIRS.k);
    for (int ch = 0; ch < 3; ch++) {
        out->base[ch] = _mm512_permutexvar_epi16(pairs, _mm512_inserti64x4(_mm512_castsi256_si512(q.base[0][ch]), q.base[1][ch], 1));
        out->slope[ch] =
            _mm512_permutexvar_epi16(pairs, _mm512_inserti64x4(_mm512_castsi256_si512(q.slope[0][ch]), q.slope[1][ch], 1));
    }
}

LIGHT_AVX512 void widen_quad16(uint64_t texels, CachedQuad16* q)
{
    CachedQuad rows;
    widen_quad(texels, &rows);
    join_rows(rows.lanes, &q->lanes);
    q->texels = texels;
}

[[gnu::always_inline]] LIGHT_AVX512 inline const CachedQuad16& quad_at16(const LightLevel& level, QuadMemos16& memos,
                                                                        int32_t s0, int32_t t0, const CachedQuad16* keep,
                                                                        CachedQuad16* spare)
{
    return light_quad_kept<widen_quad16>(quad_cache16, level, memos, s0, t0, keep, spare);
}

// light_pixels() from QuadLanes16 and the weights fs, ft of sixteen pixels in 32-bit
// lanes: both rows by one multiply and add (fs in both halves of its lane), one
// multiply-add with the weights (256 - ft, ft), narrowed in order.
[[gnu::always_inline]] LIGHT_AVX512 inline __m256i light_pixels16(const QuadLanes16& quads, __m512i fs, __m512i ft,
                                                                 __m256i d, __m256i d5, __m256i d6)
{
    const __m512i fs2 = _mm512_or_si512(fs, _mm512_slli_epi32(fs, 16));
    const __m512i weights = _mm512_or_si512(_mm512_sub_epi32(_mm512_set1_epi32(256), ft), _mm512_slli_epi32(ft, 16));
    __m256i colour[3];
#pragma GCC unroll 3
    for (int ch = 0; ch < 3; ch++) {
        __m512i rows = _mm512_add_epi16(quads.base[ch], _mm512_mullo_epi16(quads.slope[ch], fs2));
        __m512i sum = _mm512_madd_epi16(rows, weights);
        colour[ch] = _mm256_add_epi16(_mm512_cvtepi32_epi16(_mm512_srai_epi32(sum, 16)), _mm256_set1_epi16(128));
    }
    return light_blend(colour, d, d5, d6);
}

// Lane k of sixteen.
[[gnu::always_inline]] LIGHT_AVX512 inline int32_t lane16(__m512i v, int32_t k)
{
    return _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi32(_mm512_set1_epi32(k), v)));
}

// What the spans of one triangle share, worked out once for all its rows: its level, the
// iterators' offsets for sixteen pixels, the constants of the filter; and what its spans
// keep from one to the next (the shared top bit's values, the sets of texels looked up).
struct LightTriangle16 {
    __m512i o_kg, s_kg, t_kg;    // k gx for the even pixels k = 0, 2, .. 14
    __m512i o_gx, s_gx, t_gx;    // gx: from an even pixel to the next odd one
    __m512i net, bias, weight_mask;
    LightLevel level;
    int32_t number;              // the level's number
    SharedTop16 top;
    int32_t top_p;               // the top bit top was made for, or -1
    QuadMemos16 memos;
    CachedQuad16 spare;
};

template <bool WRAP>
[[gnu::always_inline]] LIGHT_AVX512 inline void light_triangle16(const Triangle& tri, const SpanContext& c,
                                                                LightTriangle16* lt)
{
    const __m512i k_even = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    lt->o_gx = _mm512_set1_epi64(tri.oow.gx);
    lt->s_gx = _mm512_set1_epi64(tri.sow.gx);
    lt->t_gx = _mm512_set1_epi64(tri.tow.gx);
    lt->o_kg = _mm512_mullo_epi64(lt->o_gx, k_even);
    lt->s_kg = _mm512_mullo_epi64(lt->s_gx, k_even);
    lt->t_kg = _mm512_mullo_epi64(lt->t_gx, k_even);
    lt->level = light_level<WRAP>(c, &lt->number);
    const bool bilinear = c.min_bilinear;
    lt->net = _mm512_set1_epi32(24 - lt->number);
    lt->bias = _mm512_set1_epi32(bilinear ? 128 : 0);
    lt->weight_mask = _mm512_set1_epi32(bilinear ? 255 : 0);
    lt->top_p = -1;
    lt->memos.clear();
}

// One span of a triangle set up by light_triangle16.
[[gnu::always_inline]] LIGHT_AVX512 inline void light_span16(LightTriangle16& lt, const Triangle& tri, int32_t j,
                                                            int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    // The iterators of sixteen pixels: the even ones in one register, the odd in the other,
    // stepped by sixteen pixels.
    const uint64_t o_start = (uint64_t)iterate(tri.oow, i_lo, j, tri.i0, tri.j0);
    __m512i o_even = _mm512_add_epi64(_mm512_set1_epi64((int64_t)o_start), lt.o_kg);
    __m512i s_even = _mm512_add_epi64(_mm512_set1_epi64(iterate(tri.sow, i_lo, j, tri.i0, tri.j0)), lt.s_kg);
    __m512i t_even = _mm512_add_epi64(_mm512_set1_epi64(iterate(tri.tow, i_lo, j, tri.i0, tri.j0)), lt.t_kg);
    __m512i o_odd = _mm512_add_epi64(o_even, lt.o_gx);
    __m512i s_odd = _mm512_add_epi64(s_even, lt.s_gx);
    __m512i t_odd = _mm512_add_epi64(t_even, lt.t_gx);
    const __m512i o_step = _mm512_slli_epi64(lt.o_gx, 4), s_step = _mm512_slli_epi64(lt.s_gx, 4),
                  t_step = _mm512_slli_epi64(lt.t_gx, 4);

    const LightLevel& level = lt.level;
    const int32_t number = lt.number;
    const __m512i net = lt.net, bias = lt.bias, weight_mask = lt.weight_mask;
    const __m256i d5 = _mm256_load_si256((const __m256i*)DITHER_STEPS.red_blue[j & 3][i_lo & 3]);
    const __m256i d6 = _mm256_load_si256((const __m256i*)DITHER_STEPS.green[j & 3][i_lo & 3]);
    if ((j + 1) % BOARD_STRIP_ROWS != 0) {  // as in span_light_avx2
        _mm_prefetch((const char*)(row + BOARD_STRIDE + i_lo), _MM_HINT_T0);
        _mm_prefetch((const char*)(row + BOARD_STRIDE + i_hi), _MM_HINT_T0);
    }
    uint64_t o_first = o_start;
    const uint64_t o_gx = (uint64_t)tri.oow.gx;

    // Runs of up to sixteen steps (most spans in one): measured 2 to 5 % faster here than
    // runs of four, where the AVX2 loop's runs gain nothing from more.
    constexpr int32_t RUN = 16;
    struct StepFront {
        __m512i s0, t0;          // each pixel's top-left texel
        __m512i fs, ft;          // its weights
    };
    StepFront fronts[RUN];
    SharedTop16& top = lt.top;
    for (int32_t run = i_lo; run <= i_hi; run += STEP * RUN) {
        const int32_t steps = std::min(RUN, (i_hi - run) / STEP + 1);
        for (int32_t k = 0; k < steps; k++) {
            const int32_t n = std::min(STEP, i_hi - (run + STEP * k) + 1);
            const int32_t o_a = std::max(pixel_value((int64_t)o_first), OOW_LOW);
            const int32_t o_b = std::max(pixel_value((int64_t)(o_first + (uint64_t)(n - 1) * o_gx)), OOW_LOW);
            o_first += (uint64_t)STEP * o_gx;
            const int32_t p = top_bit((uint32_t)o_a);
            __m512i S, T;
            if (__builtin_expect(p == top_bit((uint32_t)o_b), 1)) {
                if (p != lt.top_p) {  // what follows from p alone, kept while it holds
                    lt.top_p = p;
                    top.to_mantissa = _mm_cvtsi32_si128(30 - p);
                    top.to_index = _mm_cvtsi32_si128(p - 8);
                    const int32_t shift = 24 - number - p;
                    top.left = _mm_cvtsi32_si128(std::max(shift, 0));
                    top.right = _mm_cvtsi32_si128(std::max(-shift, 0));
                    top.held = p < 24;
                    top.limit = _mm512_set1_epi32(1 << std::min(p + 6, 30));
                    top.low_limit = _mm512_set1_epi32(-(1 << std::min(p + 6, 30)));
                }
                const int32_t index_a = o_a >> (p - 8), index_b = o_b >> (p - 8);
                const int32_t least = std::min(index_a, index_b);
                top.window = std::max(index_a, index_b) - least < 16;
                top.first = _mm512_set1_epi32(least);
                top.entries = _mm512_loadu_si512((const void*)(PADDED_RECIPROCAL.r + (least - 256)));
                const __m512i r = shared_reciprocals16(pixel_values16(o_even, o_odd), top);
                const __m512i r_odd = _mm512_srli_epi64(r, 32);
                S = shared_level_positions16(s_even, s_odd, r, r_odd, top);
                T = shared_level_positions16(t_even, t_odd, r, r_odd, top);
            } else {
                __m512i pp;
                const __m512i r = reciprocals16(pixel_values16(o_even, o_odd), &pp);
                S = level_positions16(pixel_values16(s_even, s_odd), r, pp, net);
                T = level_positions16(pixel_values16(t_even, t_odd), r, pp, net);
            }
            S = _mm512_sub_epi32(S, bias);
            T = _mm512_sub_epi32(T, bias);
            fronts[k].s0 = _mm512_srai_epi32(S, 8);
            fronts[k].t0 = _mm512_srai_epi32(T, 8);
            fronts[k].fs = _mm512_and_si512(S, weight_mask);
            fronts[k].ft = _mm512_and_si512(T, weight_mask);
            o_even = _mm512_add_epi64(o_even, o_step);
            o_odd = _mm512_add_epi64(o_odd, o_step);
            s_even = _mm512_add_epi64(s_even, s_step);
            s_odd = _mm512_add_epi64(s_odd, s_step);
            t_even = _mm512_add_epi64(t_even, t_step);
            t_odd = _mm512_add_epi64(t_odd, t_step);
        }

        for (int32_t k = 0; k < steps; k++) {
            const int32_t first = run + STEP * k, n = std::min(STEP, i_hi - first + 1);
            const __m512i s0 = fronts[k].s0, t0 = fronts[k].t0;
            // Which texels, as in span_light_avx2; lanes past the span's end count as either.
            const __mmask16 past = (__mmask16)(0xFFFF0000u >> (STEP - n));
            const int32_t sa = _mm_cvtsi128_si32(_mm512_castsi512_si128(s0));
            const int32_t ta = _mm_cvtsi128_si32(_mm512_castsi512_si128(t0));
            const __mmask16 is_a =
                _mm512_mask_cmpeq_epi32_mask(_mm512_cmpeq_epi32_mask(s0, _mm512_set1_epi32(sa)), t0, _mm512_set1_epi32(ta));
            const QuadLanes16* quads;
            QuadLanes16 mixed;
            {
                const int32_t sb = lane16(s0, n - 1), tb = lane16(t0, n - 1);
                const __mmask16 is_b = _mm512_mask_cmpeq_epi32_mask(_mm512_cmpeq_epi32_mask(s0, _mm512_set1_epi32(sb)), t0,
                                                                    _mm512_set1_epi32(tb));
                if (__builtin_expect((__mmask16)(is_a | is_b | past) == 0xFFFF, 1)) {
                    // The first pixel's texels where they are the lane's, elsewhere the last
                    // pixel's (the same set where no texel edge crosses the step).
                    const CachedQuad16& qa = quad_at16(level, lt.memos, sa, ta, nullptr, &lt.spare);
                    const CachedQuad16& qb = quad_at16(level, lt.memos, sb, tb, &qa, &lt.spare);
#pragma GCC unroll 3
                    for (int ch = 0; ch < 3; ch++) {
                        mixed.base[ch] = _mm512_mask_blend_epi32(is_a, qb.lanes.base[ch], qa.lanes.base[ch]);
                        mixed.slope[ch] = _mm512_mask_blend_epi32(is_a, qb.lanes.slope[ch], qa.lanes.slope[ch]);
                    }
                    quads = &mixed;
                } else {
                    QuadLanes own;
                    lane_quads(level, _mm512_castsi512_si256(s0), _mm512_castsi512_si256(t0),
                               _mm512_extracti64x4_epi64(s0, 1), _mm512_extracti64x4_epi64(t0, 1), &own);
                    join_rows(own, &mixed);
                    quads = &mixed;
                }
            }
            uint16_t* out = row + first;
            const __m256i d = _mm256_loadu_si256((const __m256i*)out);  // rows are 1024 pixels, the window 640
            _mm256_mask_storeu_epi16(out, (__mmask16)~past, light_pixels16(*quads, fronts[k].fs, fronts[k].ft, d, d5, d6));
        }
    }
}

template <bool WRAP>
LIGHT_AVX512 void span_light_avx512(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi,
                                    uint16_t* row)
{
    LightTriangle16 lt;
    light_triangle16<WRAP>(tri, c, &lt);
    light_span16(lt, tri, j, i_lo, i_hi, row);
}

// A triangle's rows (as board_draw_rows), set up once for them all.
template <bool WRAP>
LIGHT_AVX512 uint64_t rows_light_avx512(const Triangle& tri, const SpanContext& c, int32_t j_lo, int32_t j_hi,
                                        int32_t owner, int32_t owners, uint16_t* buffer)
{
    LightTriangle16 lt;
    light_triangle16<WRAP>(tri, c, &lt);
    return walk_rows(tri, j_lo, j_hi, owner, owners, [&](int32_t j, int32_t i_lo, int32_t i_hi) LIGHT_AVX512 {
        light_span16(lt, tri, j, i_lo, i_hi, buffer + (int64_t)j * BOARD_STRIDE);
    });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

int32_t avx512_choice = -1;  // -1: not decided yet; then 0 or 1

}  // namespace

SpanFunction board_pick_light_avx2(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (palette || fog || lod || blend != BLEND_MULTIPLY)
        return nullptr;
    if (avx512_choice < 0)
        board_light_allow_avx512(true);
    if (avx512_choice == 1)
        return wrap ? span_light_avx512<true> : span_light_avx512<false>;
    return wrap ? span_light_avx2<true> : span_light_avx2<false>;
}

RowsFunction board_pick_light_rows_avx2(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (!board_pick_light_avx2(palette, wrap, fog, lod, blend))
        return nullptr;
    if (avx512_choice == 1)
        return wrap ? rows_light_avx512<true> : rows_light_avx512<false>;
    return wrap ? rows_light_avx2<true> : rows_light_avx2<false>;
}

void board_light_allow_avx512(bool allowed)
{
    avx512_choice = allowed && board_processor_has_avx512() ? 1 : 0;
}

bool board_light_avx512_in_use()
{
    if (avx512_choice < 0)
        board_light_allow_avx512(true);
    return avx512_choice == 1;
}
