// The board's specialised span loops on AVX2: eight pixels at a time through the whole
// pipeline of board_local.h, with the same integer arithmetic as the loops of
// board_span.cpp, so that every pixel comes out the same. Compiled with -mavx2; chosen at
// run time only where the processor has AVX2.
//
// Per batch of eight pixels in 32-bit lanes: 1/w, s/w, t/w from their 64-bit iterators
// (two registers of four each, stepped by adds); w from the reciprocal table and its
// refinement; the texel positions; the footprint's exponent and the nearest level; the
// four texels of each pixel read by plain loads, one per lane (palette index, then
// palette entry, or a 5-6-5 texel widened by bit replication); the bilinear filter on
// 16-bit lanes; the fog amount looked up per pixel; then the common tail (fog, blend,
// dither) of board_tail.h.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_local.h"
#include "platform/board/board_span.h"
#include "platform/board/board_span_light.h"
#include "platform/board/board_tail.h"
#include "platform/board/glide.h"

namespace {

// Eight 32-bit lanes from two halves of four.
inline __m256i join(__m128i lo, __m128i hi)
{
    return _mm256_set_m128i(hi, lo);
}

// The per-pixel values (bits 24..55) of eight 64-bit iterators, four in each half.
[[gnu::always_inline]] inline __m256i pixel_values8(__m256i lo, __m256i hi)
{
    __m256i both = _mm256_blend_epi32(_mm256_srli_epi64(lo, ITER_EXTRA), _mm256_slli_epi64(hi, 32 - ITER_EXTRA), 0xAA);
    return _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// The top set bit of each lane (0 < x < 2^31): the exponent of x as a float, once the bit
// below the top is cleared so that rounding cannot carry past the top.
[[gnu::always_inline]] inline __m256i top_bits8(__m256i x)
{
    __m256i kept = _mm256_andnot_si256(_mm256_srli_epi32(x, 1), x);
    __m256i bits = _mm256_castps_si256(_mm256_cvtepi32_ps(kept));
    return _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
}

// The high halves of the signed 64-bit products of each lane pair, in place.
[[gnu::always_inline]] inline __m256i mul_high8(__m256i a, __m256i b)
{
    __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 32);
    __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// reciprocal() of eight lanes: r, and p in *p.
[[gnu::always_inline]] inline __m256i reciprocal8(__m256i oow, __m256i* p_out)
{
    __m256i o = _mm256_max_epi32(oow, _mm256_set1_epi32(OOW_LOW));
    __m256i p = top_bits8(o);
    __m256i m = _mm256_sllv_epi32(o, _mm256_sub_epi32(_mm256_set1_epi32(30), p));
    __m256i index = _mm256_and_si256(_mm256_srli_epi32(m, 22), _mm256_set1_epi32(255));
    __m256i r0 = _mm256_i32gather_epi32((const int*)RECIPROCAL.r, index, 4);
    const __m256i two = _mm256_set1_epi64x(1ll << 61);
    auto refine = [&](__m256i mm, __m256i rr) {  // on the even lanes
        __m256i d = _mm256_srli_epi64(_mm256_sub_epi64(two, _mm256_mul_epu32(mm, rr)), 30);
        return _mm256_srli_epi64(_mm256_mul_epu32(rr, d), 30);
    };
    __m256i even = refine(m, r0);
    __m256i odd = refine(_mm256_srli_epi64(m, 32), _mm256_srli_epi64(r0, 32));
    *p_out = p;
    return _mm256_max_epu32(_mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA), _mm256_set1_epi32(1 << 29));
}

// texel_position() of eight lanes.
[[gnu::always_inline]] inline __m256i texel_positions8(__m256i sow, __m256i r, __m256i p)
{
    __m256i h = mul_high8(sow, r);
    const __m256i top = _mm256_set1_epi32(24), zero = _mm256_setzero_si256();
    __m256i limit = _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_min_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(6)),
                                                                            _mm256_set1_epi32(30)));
    h = _mm256_min_epi32(_mm256_max_epi32(h, _mm256_sub_epi32(zero, limit)), limit);
    __m256i left = _mm256_max_epi32(_mm256_sub_epi32(top, p), zero), right = _mm256_max_epi32(_mm256_sub_epi32(p, top), zero);
    return _mm256_srav_epi32(_mm256_sllv_epi32(h, left), right);
}

// log16() of eight lanes (each below 2^31).
[[gnu::always_inline]] inline __m256i log16_8(__m256i x)
{
    const __m256i four = _mm256_set1_epi32(4), zero = _mm256_setzero_si256();
    __m256i p = top_bits8(x);
    __m256i next = _mm256_srlv_epi32(x, _mm256_max_epi32(_mm256_sub_epi32(p, four), zero));
    next = _mm256_and_si256(_mm256_sllv_epi32(next, _mm256_max_epi32(_mm256_sub_epi32(four, p), zero)), _mm256_set1_epi32(15));
    // The table by byte shuffle: the other three bytes of each lane select nothing.
    __m128i steps;
    std::memcpy(&steps, LOG16_STEP, sizeof steps);
    __m256i step = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(steps),
                                       _mm256_or_si256(next, _mm256_set1_epi32((int32_t)0x80808000u)));
    __m256i log = _mm256_add_epi32(_mm256_slli_epi32(p, 4), step);
    return _mm256_blendv_epi8(log, _mm256_set1_epi32(LOG_ZERO), _mm256_cmpeq_epi32(x, zero));
}

// The fog weight a = f + f / 128 of eight pixels (fog_position, then the table).
[[gnu::always_inline]] inline __m256i fog_weights8(__m256i r, __m256i p, const uint8_t* table)
{
    __m256i high = _mm256_cmpgt_epi32(r, _mm256_set1_epi32((1 << 30) - 1));
    __m256i top = _mm256_sub_epi32(_mm256_set1_epi32(29), high);  // 29, or 30 where r >= 2^30
    __m256i e = _mm256_sub_epi32(top, p);
    __m256i m = _mm256_sllv_epi32(r, _mm256_sub_epi32(_mm256_set1_epi32(30), top));
    __m256i f = _mm256_setzero_si256();
    for (int q = 1; q < 4; q++)
        f = _mm256_sub_epi32(f, _mm256_cmpgt_epi32(m, _mm256_set1_epi32((int32_t)FOG_STEP_START[q] - 1)));
    const __m256i starts = _mm256_setr_epi32((int32_t)FOG_STEP_START[0], (int32_t)FOG_STEP_START[1],
                                             (int32_t)FOG_STEP_START[2], (int32_t)FOG_STEP_START[3], 0, 0, 0, 0);
    const __m256i scales = _mm256_setr_epi32((int32_t)FOG_STEP_SCALE[0], (int32_t)FOG_STEP_SCALE[1],
                                             (int32_t)FOG_STEP_SCALE[2], (int32_t)FOG_STEP_SCALE[3], 0, 0, 0, 0);
    __m256i offset = _mm256_srli_epi32(_mm256_sub_epi32(m, _mm256_permutevar8x32_epi32(starts, f)), 14);
    __m256i fraction = _mm256_srli_epi32(_mm256_mullo_epi32(offset, _mm256_permutevar8x32_epi32(scales, f)), 16);
    fraction = _mm256_min_epi32(fraction, _mm256_set1_epi32(255));
    __m256i entry = _mm256_add_epi32(_mm256_slli_epi32(e, 2), f);
    __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), e);
    __m256i beyond = _mm256_cmpgt_epi32(entry, _mm256_set1_epi32(GR_FOG_TABLE_SIZE - 2));
    entry = _mm256_blendv_epi8(entry, _mm256_set1_epi32(GR_FOG_TABLE_SIZE - 1), beyond);
    entry = _mm256_andnot_si256(below, entry);
    fraction = _mm256_andnot_si256(_mm256_or_si256(below, beyond), fraction);
    // Entry i and i + 1 of each lane: mostly the same entry for the whole batch.
    __m256i pair;
    int32_t first = _mm256_cvtsi256_si32(entry);
    __m256i same = _mm256_cmpeq_epi32(entry, _mm256_set1_epi32(first));
    if (_mm256_movemask_epi8(same) == -1)
        pair = _mm256_set1_epi32(table[first] | table[first + 1] << 8);
    else
        pair = _mm256_i32gather_epi32((const int*)table, entry, 1);
    __m256i t0 = _mm256_and_si256(pair, _mm256_set1_epi32(255));
    __m256i t1 = _mm256_and_si256(_mm256_srli_epi32(pair, 8), _mm256_set1_epi32(255));
    __m256i amount = _mm256_add_epi32(t0, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(t1, t0), fraction), 8));
    return _mm256_add_epi32(amount, _mm256_srai_epi32(amount, 7));
}

// Eight 32-bit lanes (each 0..65535) as eight 16-bit lanes.
inline __m128i narrow(__m256i x)
{
    return _mm_packus_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
}

// Eight 4-byte reads at base + at[k] * scale, one per lane. Plain loads: on the processor
// these loops were measured on (an AMD EPYC), they drew the face pass some 20 % faster than
// the gather instruction, which some processors run as a long microcoded sequence.
[[gnu::always_inline]] inline __m256i gather8(const uint8_t* base, __m256i at, int scale)
{
    alignas(32) int32_t k[8];
    _mm256_store_si256((__m256i*)k, at);
    int32_t v[8];
    for (int i = 0; i < 8; i++)
        std::memcpy(&v[i], base + (size_t)k[i] * scale, 4);
    return _mm256_setr_epi32(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// Texel words at byte offsets of texture memory, the texel (palette index or 5-6-5
// value) in the low bits and the next texel of the row above it.
[[gnu::always_inline]] inline __m256i texel_words(__m256i at)
{
    return gather8(board_texture_memory_bytes, at, 1);
}

// The texel in the low bits of a word (from texel_words) as 0x00RRGGBB.
template <bool PALETTE>
inline __m256i texel_rgb(const SpanContext& c, __m256i word)
{
    if constexpr (PALETTE) {
        return gather8((const uint8_t*)c.palette, _mm256_and_si256(word, _mm256_set1_epi32(255)), 4);
    } else {
        __m256i r = _mm256_and_si256(_mm256_srli_epi32(word, 11), _mm256_set1_epi32(31));
        __m256i g = _mm256_and_si256(_mm256_srli_epi32(word, 5), _mm256_set1_epi32(63));
        __m256i b = _mm256_and_si256(word, _mm256_set1_epi32(31));
        r = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
        g = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
        b = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)), b);
    }
}

// The two texels of a row under each pixel, at texel offsets k0 and k1 of their level:
// where k1 is k0 + 1 (all but the last texel of a row) one read gets both.
template <bool PALETTE>
[[gnu::always_inline]] inline void texel_pair(const SpanContext& c, __m256i level_offset, __m256i k0, __m256i k1, __m256i* t0, __m256i* t1)
{
    constexpr int bytes = PALETTE ? 1 : 2;
    auto at = [&](__m256i k) { return _mm256_add_epi32(level_offset, bytes == 1 ? k : _mm256_add_epi32(k, k)); };
    __m256i apart = _mm256_cmpeq_epi32(_mm256_cmpeq_epi32(k1, _mm256_add_epi32(k0, _mm256_set1_epi32(1))),
                                       _mm256_setzero_si256());
    if constexpr (PALETTE) {
        // Each lane's two indices by one 16-bit read, and their palette entries straight
        // from it, with no trip of the indices through a vector.
        alignas(32) int32_t a0[8], a1[8];
        _mm256_store_si256((__m256i*)a0, at(k0));
        _mm256_store_si256((__m256i*)a1, at(k1));
        const uint32_t apart_lanes = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(apart));
        uint32_t p0[8], p1[8];
#pragma GCC unroll 8  // in registers: a vector read of eight narrow writes would wait for them
        for (int i = 0; i < 8; i++) {
            uint16_t w;
            std::memcpy(&w, board_texture_memory_bytes + a0[i], 2);
            p0[i] = c.palette[w & 255];
            p1[i] = c.palette[w >> 8];
        }
        if (apart_lanes != 0)
            for (int i = 0; i < 8; i++)
                if (apart_lanes >> i & 1)
                    p1[i] = c.palette[board_texture_memory_bytes[a1[i]]];
        *t0 = _mm256_setr_epi32((int32_t)p0[0], (int32_t)p0[1], (int32_t)p0[2], (int32_t)p0[3], (int32_t)p0[4],
                                (int32_t)p0[5], (int32_t)p0[6], (int32_t)p0[7]);
        *t1 = _mm256_setr_epi32((int32_t)p1[0], (int32_t)p1[1], (int32_t)p1[2], (int32_t)p1[3], (int32_t)p1[4],
                                (int32_t)p1[5], (int32_t)p1[6], (int32_t)p1[7]);
        return;
    }
    __m256i word = texel_words(at(k0));
    __m256i next = _mm256_srli_epi32(word, 8 * bytes);
    if (!_mm256_testz_si256(apart, apart))
        next = _mm256_blendv_epi8(next, texel_words(at(k1)), apart);
    *t0 = texel_rgb<PALETTE>(c, word);
    *t1 = texel_rgb<PALETTE>(c, next);
}

// Whether every lane has the same texel offsets as lane 0 (the texels of lanes past a
// span's end count too: they come from the same plane).
inline bool same_texels(__m256i k00, __m256i k10, __m256i k01, __m256i k11)
{
    auto same = [](__m256i k) {
        return _mm256_cmpeq_epi32(k, _mm256_permutevar8x32_epi32(k, _mm256_setzero_si256()));
    };
    __m256i all = _mm256_and_si256(_mm256_and_si256(same(k00), same(k10)), _mm256_and_si256(same(k01), same(k11)));
    return _mm256_movemask_epi8(all) == -1;
}

// The four texels of lane 0 as 0x00RRGGBB, in every lane.
template <bool PALETTE>
[[gnu::always_inline]] inline void quad_of_lane0(const SpanContext& c, __m256i level_offset, __m256i k00, __m256i k10,
                                                 __m256i k01, __m256i k11, __m256i* c00, __m256i* c10, __m256i* c01,
                                                 __m256i* c11)
{
    const uint8_t* base = board_texture_memory_bytes + _mm256_cvtsi256_si32(level_offset);
    auto one = [&](__m256i k) {
        int32_t at = _mm256_cvtsi256_si32(k);
        if constexpr (PALETTE)
            return _mm256_set1_epi32((int32_t)c.palette[base[at]]);
        else
            return texel_rgb<false>(c, _mm256_set1_epi32(base[2 * at] | base[2 * at + 1] << 8));
    };
    *c00 = one(k00);
    *c10 = one(k10);
    *c01 = one(k01);
    *c11 = one(k11);
}

// The bilinear filter of eight pixels (board_tail.h's filter_lanes, on twice the lanes):
// corners 0x00RRGGBB, weights fs, ft 0..255 per pixel; the colours into the tail.
[[gnu::always_inline]] inline void filter8(__m256i c00, __m256i c10, __m256i c01, __m256i c11, __m256i fs, __m256i ft, TailBatch* out)
{
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(256), low_byte = _mm256_set1_epi16(255);
    // Each weight in both halves of its 32-bit lane, then over the four channels of its pixel.
    __m256i fs2 = _mm256_or_si256(fs, _mm256_slli_epi32(fs, 16)), ft2 = _mm256_or_si256(ft, _mm256_slli_epi32(ft, 16));
    __m256i result[2];
    for (int half = 0; half < 2; half++) {
        auto widen = [&](__m256i x) { return half ? _mm256_unpackhi_epi8(x, zero) : _mm256_unpacklo_epi8(x, zero); };
        __m256i ws = half ? _mm256_unpackhi_epi32(fs2, fs2) : _mm256_unpacklo_epi32(fs2, fs2);
        __m256i wt = half ? _mm256_unpackhi_epi32(ft2, ft2) : _mm256_unpacklo_epi32(ft2, ft2);
        __m256i ws_rest = _mm256_sub_epi16(full, ws), wt_rest = _mm256_sub_epi16(full, wt);
        __m256i top = _mm256_add_epi16(_mm256_mullo_epi16(widen(c00), ws_rest), _mm256_mullo_epi16(widen(c10), ws));
        __m256i bottom = _mm256_add_epi16(_mm256_mullo_epi16(widen(c01), ws_rest), _mm256_mullo_epi16(widen(c11), ws));
        __m256i high = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(top, 8), wt_rest),
                                        _mm256_mullo_epi16(_mm256_srli_epi16(bottom, 8), wt));
        __m256i low = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(top, low_byte), wt_rest),
                                       _mm256_mullo_epi16(_mm256_and_si256(bottom, low_byte), wt));
        result[half] = _mm256_srli_epi16(_mm256_add_epi16(high, _mm256_srli_epi16(low, 8)), 8);
    }
    // Back to 0x00RRGGBB in pixel order, then one 16-bit lane per pixel for each component.
    __m256i rgb = _mm256_packus_epi16(result[0], result[1]);
    const __m256i byte = _mm256_set1_epi32(255);
    _mm_store_si128((__m128i*)out->b, narrow(_mm256_and_si256(rgb, byte)));
    _mm_store_si128((__m128i*)out->g, narrow(_mm256_and_si256(_mm256_srli_epi32(rgb, 8), byte)));
    _mm_store_si128((__m128i*)out->r, narrow(_mm256_and_si256(_mm256_srli_epi32(rgb, 16), byte)));
}

// Texel index along an axis per lane: wrapped by the mask, or clamped to 0 .. mask.
template <bool WRAP>
inline __m256i texel_index8(__m256i i, __m256i mask, bool clamp)
{
    if (!WRAP && clamp)
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), mask);
    return _mm256_and_si256(i, mask);
}

template <bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
void span_avx2(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    // The iterators at each lane's pixel of the first batch, and their step per batch.
    auto lanes = [&](const Iterator& it, __m256i* lo, __m256i* hi, __m256i* step) {
        int64_t start = iterate(it, i_lo, j, tri.i0, tri.j0);
        auto at = [&](int k) { return (int64_t)((uint64_t)start + (uint64_t)k * (uint64_t)it.gx); };
        *lo = _mm256_setr_epi64x(at(0), at(1), at(2), at(3));
        *hi = _mm256_setr_epi64x(at(4), at(5), at(6), at(7));
        *step = _mm256_set1_epi64x((int64_t)(8 * (uint64_t)it.gx));
    };
    __m256i o_lo, o_hi, o_step, s_lo, s_hi, s_step, t_lo, t_hi, t_step;
    lanes(tri.oow, &o_lo, &o_hi, &o_step);
    lanes(tri.sow, &s_lo, &s_hi, &s_step);
    lanes(tri.tow, &t_lo, &t_hi, &t_step);
    // The footprint: the row's x terms, and the y terms of each lane's column.
    const __m256i row_n = _mm256_set1_epi32(LOD ? (int32_t)std::max(magnitude(iterate_axis(tri.dsdx, j, tri.j0)),
                                                                       magnitude(iterate_axis(tri.dtdx, j, tri.j0)))
                                                : 0);
    const __m256i k8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i dsdy = _mm256_add_epi32(_mm256_set1_epi32(iterate_axis(tri.dsdy, i_lo, tri.i0)),
                                    _mm256_mullo_epi32(k8, _mm256_set1_epi32(tri.dsdy.g)));
    __m256i dtdy = _mm256_add_epi32(_mm256_set1_epi32(iterate_axis(tri.dtdy, i_lo, tri.i0)),
                                    _mm256_mullo_epi32(k8, _mm256_set1_epi32(tri.dtdy.g)));
    const __m256i dsdy_step = _mm256_set1_epi32((int32_t)(8u * (uint32_t)tri.dsdy.g));
    const __m256i dtdy_step = _mm256_set1_epi32((int32_t)(8u * (uint32_t)tri.dtdy.g));
    const __m256i lod_scale = _mm256_set1_epi32(32 * tri.lod_scale);
    const __m256i held_top = _mm256_set1_epi32(INT32_MAX);
    const BoardTexture& tx = *c.texture;
    const int32_t large = tx.level_used[tx.large_lod];
    const __m256i large_v = _mm256_set1_epi32(tx.large_lod), small_v = _mm256_set1_epi32(c.mipmap ? tx.small_lod : tx.large_lod);
    const __m256i twice_large = _mm256_set1_epi32(2 * tx.large_lod);
    const __m256i bias = _mm256_set1_epi32(128), byte = _mm256_set1_epi32(255), one_i = _mm256_set1_epi32(1);
    // Without levels, the offset, masks and shift of the one level drawn; with them, the
    // same of the levels from the largest on, eight to a register.
    const __m256i offset_fixed = _mm256_set1_epi32(c.level_offset[large]);
    const __m256i width_fixed = _mm256_set1_epi32(c.level_width_mask[large]);
    const __m256i height_fixed = _mm256_set1_epi32(c.level_height_mask[large]);
    const __m256i shift_fixed = _mm256_set1_epi32(c.level_shift[large]);
    const __m256i level_fixed = _mm256_set1_epi32(large);
    const __m256i min_bilinear = _mm256_set1_epi32(c.min_bilinear ? -1 : 0);
    const __m256i mag_bilinear = _mm256_set1_epi32(c.mag_bilinear ? -1 : 0);
    const bool few_levels = tx.small_lod - tx.large_lod < 8;
    auto table = [&](const int32_t* entries) { return _mm256_loadu_si256((const __m256i*)(entries + tx.large_lod)); };
    const __m256i offset_table = table(c.level_offset), width_table = table(c.level_width_mask);
    const __m256i height_table = table(c.level_height_mask), shift_table = table(c.level_shift);
    const __m256i used_table = table(c.level_used);

    for (int32_t first = i_lo; first <= i_hi; first += 8) {
        const int32_t n = std::min(8, i_hi - first + 1);
        __m256i p;
        __m256i r = reciprocal8(pixel_values8(o_lo, o_hi), &p);
        __m256i S = texel_positions8(pixel_values8(s_lo, s_hi), r, p);
        __m256i T = texel_positions8(pixel_values8(t_lo, t_hi), r, p);
        __m256i e;
        if constexpr (LOD) {
            __m256i dn = _mm256_max_epu32(_mm256_min_epu32(_mm256_abs_epi32(dsdy), held_top),
                                          _mm256_min_epu32(_mm256_abs_epi32(dtdy), held_top));
            __m256i lambda = _mm256_sub_epi32(_mm256_slli_epi32(log16_8(_mm256_max_epu32(dn, row_n)), 1), lod_scale);
            lambda = _mm256_add_epi32(lambda, _mm256_sub_epi32(_mm256_slli_epi32(log16_8(r), 2), _mm256_slli_epi32(p, 6)));
            e = _mm256_srai_epi32(lambda, 4);
            dsdy = _mm256_add_epi32(dsdy, dsdy_step);
            dtdy = _mm256_add_epi32(dtdy, dtdy_step);
        }
        __m256i fog8;
        if constexpr (FOG)
            fog8 = fog_weights8(r, p, c.draw.fog_table);
        o_lo = _mm256_add_epi64(o_lo, o_step);
        o_hi = _mm256_add_epi64(o_hi, o_step);
        s_lo = _mm256_add_epi64(s_lo, s_step);
        s_hi = _mm256_add_epi64(s_hi, s_step);
        t_lo = _mm256_add_epi64(t_lo, t_step);
        t_hi = _mm256_add_epi64(t_hi, t_step);

        // The level of each pixel, with its offset, masks and shift.
        __m256i offset = offset_fixed, width_mask = width_fixed, height_mask = height_fixed;
        __m256i bilinear = min_bilinear, number = level_fixed;
        __m256i shift = shift_fixed;
        if constexpr (LOD) {
            number = _mm256_srai_epi32(_mm256_add_epi32(e, one_i), 1);
            number = _mm256_min_epi32(_mm256_max_epi32(number, large_v), small_v);
            __m256i magnified = _mm256_cmpgt_epi32(twice_large, e);
            bilinear = _mm256_blendv_epi8(min_bilinear, mag_bilinear, magnified);
            if (few_levels) {  // at most eight levels: look them up in registers
                __m256i k = _mm256_sub_epi32(number, large_v);
                if (!c.levels_held)
                    k = _mm256_sub_epi32(_mm256_permutevar8x32_epi32(used_table, k), large_v);
                number = _mm256_add_epi32(k, large_v);
                offset = _mm256_permutevar8x32_epi32(offset_table, k);
                width_mask = _mm256_permutevar8x32_epi32(width_table, k);
                height_mask = _mm256_permutevar8x32_epi32(height_table, k);
                shift = _mm256_permutevar8x32_epi32(shift_table, k);
            } else {
                if (!c.levels_held)
                    number = _mm256_i32gather_epi32(c.level_used, number, 4);
                offset = _mm256_i32gather_epi32(c.level_offset, number, 4);
                width_mask = _mm256_i32gather_epi32(c.level_width_mask, number, 4);
                height_mask = _mm256_i32gather_epi32(c.level_height_mask, number, 4);
                shift = _mm256_i32gather_epi32(c.level_shift, number, 4);
            }
        }
        S = _mm256_srav_epi32(S, number);
        T = _mm256_srav_epi32(T, number);
        // Texel positions: bilinear lanes from the texel centres, point lanes as they are.
        __m256i Sb = _mm256_sub_epi32(S, _mm256_and_si256(bias, bilinear));
        __m256i Tb = _mm256_sub_epi32(T, _mm256_and_si256(bias, bilinear));
        __m256i s0 = _mm256_srai_epi32(Sb, 8), t0 = _mm256_srai_epi32(Tb, 8);
        __m256i fs = _mm256_and_si256(_mm256_and_si256(Sb, byte), bilinear);
        __m256i ft = _mm256_and_si256(_mm256_and_si256(Tb, byte), bilinear);
        __m256i i0 = texel_index8<WRAP>(s0, width_mask, c.s_clamped);
        __m256i i1 = texel_index8<WRAP>(_mm256_add_epi32(s0, one_i), width_mask, c.s_clamped);
        __m256i j0 = _mm256_sllv_epi32(texel_index8<WRAP>(t0, height_mask, c.t_clamped), shift);
        __m256i j1 = _mm256_sllv_epi32(texel_index8<WRAP>(_mm256_add_epi32(t0, one_i), height_mask, c.t_clamped), shift);
        __m256i c00, c10, c01, c11;
        __m256i k00 = _mm256_add_epi32(j0, i0), k10 = _mm256_add_epi32(j0, i1);
        __m256i k01 = _mm256_add_epi32(j1, i0), k11 = _mm256_add_epi32(j1, i1);
        if (!LOD && same_texels(k00, k10, k01, k11)) {
            // A magnified texture (a light map above all): every pixel of the batch has the
            // same four texels, read once and spread to the lanes.
            quad_of_lane0<PALETTE>(c, offset, k00, k10, k01, k11, &c00, &c10, &c01, &c11);
        } else {
            texel_pair<PALETTE>(c, offset, k00, k10, &c00, &c10);
            texel_pair<PALETTE>(c, offset, k01, k11, &c01, &c11);
        }
        TailBatch tail;
        filter8(c00, c10, c01, c11, fs, ft, &tail);
        if constexpr (FOG)
            _mm_store_si128((__m128i*)tail.fog, narrow(fog8));
        finish_batch<FOG, BLEND>(tail, n, first, j, c.fog_r, c.fog_g, c.fog_b, row + first);
    }
}

template <bool PALETTE, bool WRAP, bool FOG, bool LOD>
SpanFunction pick_blend(int blend)
{
    switch (blend) {
    case BLEND_ADD: return span_avx2<PALETTE, WRAP, FOG, LOD, BLEND_ADD>;
    case BLEND_MULTIPLY: return span_avx2<PALETTE, WRAP, FOG, LOD, BLEND_MULTIPLY>;
    default: return span_avx2<PALETTE, WRAP, FOG, LOD, BLEND_REPLACE>;
    }
}

template <bool PALETTE, bool WRAP>
SpanFunction pick_fast(bool fog, bool lod, int blend)
{
    if (fog)
        return lod ? pick_blend<PALETTE, WRAP, true, true>(blend) : pick_blend<PALETTE, WRAP, true, false>(blend);
    return lod ? pick_blend<PALETTE, WRAP, false, true>(blend) : pick_blend<PALETTE, WRAP, false, false>(blend);
}

}  // namespace

SpanFunction board_pick_fast_avx2(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (SpanFunction f = board_pick_light_avx2(palette, wrap, fog, lod, blend))  // the light-map pass's own loop
        return f;
    if (palette)
        return wrap ? pick_fast<true, true>(fog, lod, blend) : pick_fast<true, false>(fog, lod, blend);
    return wrap ? pick_fast<false, true>(fog, lod, blend) : pick_fast<false, false>(fog, lod, blend);
}
