// The board's specialised span loops on AVX-512 (its F, VL, BW and DQ parts): the loops of
// board_span_avx2.cpp with sixteen pixels in one register of 32-bit lanes, the same
// integer arithmetic as board_local.h's pipeline, so that every pixel comes out the same.
// Compiled with those flags; chosen at run time by board_pick_fast_avx2 only where the
// processor has them and they are allowed.
//
// Per batch of sixteen pixels, first for each batch of a run, two batches side by side:
// 1/w, s/w, t/w from their 64-bit iterators (eight even and eight odd pixels in two
// registers, stepped by adds); w from the reciprocal table and its refinement; the texel
// positions; the footprint's exponent and the nearest level, whose offset, masks and
// shift come from the context's tables of sixteen levels by one permute each; the fog
// amount; the four texel addresses and the filter weights. Where a run's pixels share
// 1/w's top bit, the shifts by it are counts for the whole run and the reciprocal table's
// entries come from a window of sixteen by one permute (1/w is linear along the row, so
// the run's table indices lie between those of its ends). Then for each batch: the four
// texels of each pixel (palette index, then palette entry, or a 5-6-5 texel widened by
// bit replication), the bilinear filter, fog, blend and dither on the same lanes, and a
// masked store of the batch's own pixels at a span's end.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_local.h"
#include "platform/board/board_pick.h"
#include "platform/board/board_rows.h"
#include "platform/board/board_span.h"
#include "platform/board/board_tail.h"
#include "platform/board/glide.h"

// GCC 12's AVX-512 shift and compare intrinsics start from a deliberately undefined
// register and warn about it once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

constexpr __mmask16 ODD_LANES = 0xAAAA;

// The per-pixel values (bits 24..55) of sixteen 64-bit iterators: pixels 0, 2, .. 14 in
// the eight 64-bit lanes of even, 1, 3, .. 15 in odd, so that each lands in its own lane.
[[gnu::always_inline]] inline __m512i pixel_values16(__m512i even, __m512i odd)
{
    return _mm512_mask_blend_epi32(ODD_LANES, _mm512_srli_epi64(even, ITER_EXTRA), _mm512_slli_epi64(odd, 32 - ITER_EXTRA));
}

// The top set bit of each lane (0 < x < 2^31): the exponent of x as a float, once the bit
// below the top is cleared so that rounding cannot carry past the top.
[[gnu::always_inline]] inline __m512i top_bits16(__m512i x)
{
    __m512i kept = _mm512_andnot_si512(_mm512_srli_epi32(x, 1), x);
    __m512i bits = _mm512_castps_si512(_mm512_cvtepi32_ps(kept));
    return _mm512_sub_epi32(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(127));
}

// The refinement step of reciprocal(): R = R0 (2^61 - M R0 >> 30) >> 30 per lane, held at 2^29.
[[gnu::always_inline]] inline __m512i refine16(__m512i m, __m512i r0)
{
    const __m512i two = _mm512_set1_epi64(1ll << 61);
    __m512i d = _mm512_srli_epi64(_mm512_sub_epi64(two, _mm512_mul_epu32(m, r0)), 30);
    __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(r0, d), 30);
    __m512i mh = _mm512_srli_epi64(m, 32), rh = _mm512_srli_epi64(r0, 32);
    __m512i dh = _mm512_srli_epi64(_mm512_sub_epi64(two, _mm512_mul_epu32(mh, rh)), 30);
    __m512i odd = _mm512_slli_epi64(_mm512_mul_epu32(rh, dh), 2);  // into the high halves (the product is below 2^62)
    return _mm512_max_epu32(_mm512_mask_blend_epi32(ODD_LANES, even, odd), _mm512_set1_epi32(1 << 29));
}

// reciprocal() of sixteen lanes: r, and p in *p.
[[gnu::always_inline]] inline __m512i reciprocal16(__m512i oow, __m512i* p_out)
{
    __m512i o = _mm512_max_epi32(oow, _mm512_set1_epi32(OOW_LOW));
    __m512i p = top_bits16(o);
    __m512i m = _mm512_sllv_epi32(o, _mm512_sub_epi32(_mm512_set1_epi32(30), p));
    __m512i index = _mm512_and_si512(_mm512_srli_epi32(m, 22), _mm512_set1_epi32(255));
    *p_out = p;
    return refine16(m, _mm512_i32gather_epi32(index, (const int*)RECIPROCAL.r, 4));
}

// texel_position() of sixteen lanes, s/w or t/w from its iterators' two registers (as
// pixel_values16): each value sits in the low half of a 64-bit lane once shifted, where
// the multiply takes it.
[[gnu::always_inline]] inline __m512i products16(__m512i even, __m512i odd, __m512i r)
{
    __m512i low = _mm512_srli_epi64(_mm512_mul_epi32(_mm512_srli_epi64(even, ITER_EXTRA), r), 32);
    __m512i high = _mm512_mul_epi32(_mm512_srli_epi64(odd, ITER_EXTRA), _mm512_srli_epi64(r, 32));
    return _mm512_mask_blend_epi32(ODD_LANES, low, high);
}

[[gnu::always_inline]] inline __m512i texel_positions16(__m512i even, __m512i odd, __m512i r, __m512i p)
{
    __m512i h = products16(even, odd, r);
    const __m512i top = _mm512_set1_epi32(24), zero = _mm512_setzero_si512();
    __m512i limit = _mm512_sllv_epi32(_mm512_set1_epi32(1), _mm512_min_epi32(_mm512_add_epi32(p, _mm512_set1_epi32(6)),
                                                                            _mm512_set1_epi32(30)));
    h = _mm512_min_epi32(_mm512_max_epi32(h, _mm512_sub_epi32(zero, limit)), limit);
    __m512i left = _mm512_max_epi32(_mm512_sub_epi32(top, p), zero), right = _mm512_max_epi32(_mm512_sub_epi32(p, top), zero);
    return _mm512_srav_epi32(_mm512_sllv_epi32(h, left), right);
}

// 16 log2(1 + (k + 1/2) / 16) rounded less k, as a byte table for a shuffle.
constexpr uint8_t LOG16_EXTRA[16] = {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1};

[[gnu::always_inline]] inline __m512i log16_extra16(__m512i bits)
{
    __m128i extra;
    std::memcpy(&extra, LOG16_EXTRA, sizeof extra);
    __m512i index = _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi32(15)), _mm512_set1_epi32((int32_t)0x80808000u));
    return _mm512_shuffle_epi8(_mm512_broadcast_i32x4(extra), index);  // the other three bytes select nothing
}

// log16() of reciprocals (2^29 <= r <= 2^30): r >> 25 is 16 + the four bits below the
// top bit 29, or 32 for 2^30 alone.
[[gnu::always_inline]] inline __m512i log16_reciprocal16(__m512i r)
{
    __m512i bits = _mm512_srli_epi32(r, 25);
    return _mm512_add_epi32(_mm512_add_epi32(bits, _mm512_set1_epi32(16 * 29 - 16)), log16_extra16(bits));
}

// log16() of eight lanes (each below 2^31), as board_span_avx2.cpp's log16_8: for the
// footprint's column logs.
[[gnu::always_inline]] inline __m256i log16_8(__m256i x)
{
    __m256i kept = _mm256_andnot_si256(_mm256_srli_epi32(x, 5), x);
    __m256i bits = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(kept)), 19);
    __m128i extra;
    std::memcpy(&extra, LOG16_EXTRA, sizeof extra);
    __m256i index = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(15)), _mm256_set1_epi32((int32_t)0x80808000u));
    __m256i step = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(extra), index);
    __m256i log = _mm256_add_epi32(_mm256_sub_epi32(bits, _mm256_set1_epi32(127 * 16)), step);
    return _mm256_mask_blend_epi32(_mm256_cmpeq_epi32_mask(x, _mm256_setzero_si256()), log, _mm256_set1_epi32(LOG_ZERO));
}

// The fog weight a = f + f / 128 of sixteen pixels (fog_position, then the table).
[[gnu::always_inline]] inline __m512i fog_weights16(__m512i r, __m512i p, const SpanContext& c)
{
    // w's octave e and mantissa m in 1.30: r below 2^30 has its top bit at 29, 2^30 at 30.
    const __mmask16 high = _mm512_cmpgt_epi32_mask(r, _mm512_set1_epi32((1 << 30) - 1));
    const __m512i e_low = _mm512_sub_epi32(_mm512_set1_epi32(29), p);
    __m512i e = _mm512_mask_add_epi32(e_low, high, e_low, _mm512_set1_epi32(1));
    __m512i m = _mm512_mask_add_epi32(_mm512_add_epi32(r, r), high, r, _mm512_setzero_si512());
    __m512i f = _mm512_setzero_si512();
    for (int q = 1; q < 4; q++)
        f = _mm512_mask_add_epi32(f, _mm512_cmpge_epu32_mask(m, _mm512_set1_epi32((int32_t)FOG_STEP_START[q])), f,
                                  _mm512_set1_epi32(1));
    const __m512i starts = _mm512_setr_epi32((int32_t)FOG_STEP_START[0], (int32_t)FOG_STEP_START[1],
                                             (int32_t)FOG_STEP_START[2], (int32_t)FOG_STEP_START[3], 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0);
    const __m512i scales = _mm512_setr_epi32((int32_t)FOG_STEP_SCALE[0], (int32_t)FOG_STEP_SCALE[1],
                                             (int32_t)FOG_STEP_SCALE[2], (int32_t)FOG_STEP_SCALE[3], 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0);
    __m512i offset = _mm512_srli_epi32(_mm512_sub_epi32(m, _mm512_permutexvar_epi32(f, starts)), 14);
    __m512i fraction = _mm512_srli_epi32(_mm512_mullo_epi32(offset, _mm512_permutexvar_epi32(f, scales)), 16);
    fraction = _mm512_min_epi32(fraction, _mm512_set1_epi32(255));
    // Below w = 1 entry 0 with fraction 0; from the last entry on, entry 63, whose next
    // entry is itself, so that its fraction does not count.
    __m512i entry = _mm512_add_epi32(_mm512_slli_epi32(e, 2), f);
    fraction = _mm512_maskz_mov_epi32(_mm512_cmpge_epi32_mask(entry, _mm512_setzero_si512()), fraction);
    entry = _mm512_min_epi32(_mm512_max_epi32(entry, _mm512_setzero_si512()), _mm512_set1_epi32(GR_FOG_TABLE_SIZE - 1));
    // Entries i and i + 1 of each lane from sixteen pairs of the table in a register: w
    // goes one way along a span, so the batch's lowest entry is at one end of it.
    constexpr int32_t LAST_WINDOW = GR_FOG_TABLE_SIZE + 8 - 16;  // the table holds sixteen pairs from here
    const int32_t base = std::min({_mm_cvtsi128_si32(_mm512_castsi512_si128(entry)),
                                   _mm_extract_epi32(_mm512_extracti32x4_epi32(entry, 3), 3), LAST_WINDOW});
    __m512i k = _mm512_sub_epi32(entry, _mm512_set1_epi32(base));
    __m512i pair;
    if (__builtin_expect(_mm512_cmpgt_epu32_mask(k, _mm512_set1_epi32(15)) == 0, 1))
        pair = _mm512_permutexvar_epi32(k, _mm512_loadu_si512((const void*)(c.fog_pairs + base)));
    else
        pair = _mm512_i32gather_epi32(entry, c.fog_pairs, 4);
    __m512i t0 = _mm512_and_si512(pair, _mm512_set1_epi32(255));
    __m512i t1 = _mm512_srli_epi32(pair, 8);
    __m512i amount = _mm512_add_epi32(t0, _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(t1, t0), fraction), 8));
    return _mm512_add_epi32(amount, _mm512_srai_epi32(amount, 7));
}

// What a run of pixels shares when its 1/w keeps one top bit p throughout and its fog
// stays within one entry of the table (or beyond either end): as board_span_avx2.cpp's.
struct RunShared16 {
    __m512i p;                   // p in every lane
    __m128i to_mantissa;         // 30 - p, a shift count
    __m128i left, right;         // texel_position's shifts: 24 - p or p - 24, the other 0
    __m512i limit, low_limit;    // texel_position's hold, +-2^min(p + 6, 30)
    __m512i index_base;          // 256 + the first of the sixteen table entries
    __m512i table;               // the sixteen entries
    __m512i fog_start, fog_scale, fog_base, fog_step;  // the fog entry's start, scale, value and rise to the next
    bool window;                 // the table indices lie within the sixteen entries
};

// Fills u for the run whose ends' 1/w (held) are oa and ob, with w = ra 2^-pa and rb 2^-pb
// there: false where p or the fog entry differ between the ends.
[[gnu::always_inline]] inline bool run_shared16(int32_t oa, int32_t ob, uint32_t ra, int32_t pa, uint32_t rb, int32_t pb,
                                                bool fog, const SpanContext& c, RunShared16* u)
{
    if (pa != pb)
        return false;
    const int32_t p = pa;
    if (fog) {
        int32_t ea, eb, fa, fb;
        fog_position(ra, pa, &ea, &fa);
        fog_position(rb, pb, &eb, &fb);
        // One entry throughout, or beyond either end throughout (fraction 0 there): the
        // entry of each pixel between lies between, the entries following w's order.
        auto beyond = [p](uint32_t r) {
            int32_t top = r >= (1u << 30) ? 30 : 29, e = top - p;
            uint32_t m = r << (30 - top);
            return e < 0 || e > 15 || (e == 15 && m >= FOG_STEP_START[3]);
        };
        const bool beyond_a = beyond(ra);
        if (ea != eb || beyond_a != beyond(rb))
            return false;
        const int32_t pair = c.fog_pairs[ea];
        const int32_t f = ea & 3;
        u->fog_start = _mm512_set1_epi32((int32_t)FOG_STEP_START[f]);
        u->fog_scale = _mm512_set1_epi32(beyond_a ? 0 : (int32_t)FOG_STEP_SCALE[f]);
        u->fog_base = _mm512_set1_epi32(pair & 255);
        u->fog_step = _mm512_set1_epi32(beyond_a ? 0 : (pair >> 8) - (pair & 255));
    }
    const uint32_t lo = (uint32_t)std::max(std::min(oa, ob), OOW_LOW), hi = (uint32_t)std::max(std::max(oa, ob), OOW_LOW);
    int32_t first = (int32_t)((lo << (30 - p)) >> 22), last = (int32_t)((hi << (30 - p)) >> 22);  // 256 + index
    u->window = last - first <= 15;
    first = std::min(first, 512 - 16);
    const int32_t limit = 1 << std::min(p + 6, 30);
    u->p = _mm512_set1_epi32(p);
    u->to_mantissa = _mm_cvtsi32_si128(30 - p);
    u->left = _mm_cvtsi32_si128(std::max(24 - p, 0));
    u->right = _mm_cvtsi32_si128(std::max(p - 24, 0));
    u->limit = _mm512_set1_epi32(limit);
    u->low_limit = _mm512_set1_epi32(-limit);
    u->index_base = _mm512_set1_epi32(first);
    u->table = _mm512_loadu_si512((const void*)(RECIPROCAL.r + (first - 256)));
    return true;
}

// reciprocal16 within a run sharing p.
[[gnu::always_inline]] inline __m512i reciprocal16_shared(__m512i oow, const RunShared16& u)
{
    __m512i o = _mm512_max_epi32(oow, _mm512_set1_epi32(OOW_LOW));
    __m512i m = _mm512_sll_epi32(o, u.to_mantissa);
    __m512i r0;
    if (u.window) {
        r0 = _mm512_permutexvar_epi32(_mm512_sub_epi32(_mm512_srli_epi32(m, 22), u.index_base), u.table);
    } else {
        __m512i index = _mm512_and_si512(_mm512_srli_epi32(m, 22), _mm512_set1_epi32(255));
        r0 = _mm512_i32gather_epi32(index, (const int*)RECIPROCAL.r, 4);
    }
    return refine16(m, r0);
}

// texel_positions16 within a run sharing p.
[[gnu::always_inline]] inline __m512i texel_positions16_shared(__m512i even, __m512i odd, __m512i r, const RunShared16& u)
{
    __m512i h = _mm512_min_epi32(_mm512_max_epi32(products16(even, odd, r), u.low_limit), u.limit);
    return _mm512_sra_epi32(_mm512_sll_epi32(h, u.left), u.right);
}

// fog_weights16 within a run whose pixels share one fog entry.
[[gnu::always_inline]] inline __m512i fog_weights16_shared(__m512i r, const RunShared16& u)
{
    const __mmask16 high = _mm512_cmpgt_epi32_mask(r, _mm512_set1_epi32((1 << 30) - 1));
    __m512i m = _mm512_mask_add_epi32(_mm512_add_epi32(r, r), high, r, _mm512_setzero_si512());
    __m512i offset = _mm512_srli_epi32(_mm512_sub_epi32(m, u.fog_start), 14);
    __m512i fraction = _mm512_min_epi32(_mm512_srli_epi32(_mm512_mullo_epi32(offset, u.fog_scale), 16), _mm512_set1_epi32(255));
    __m512i amount = _mm512_add_epi32(u.fog_base, _mm512_srai_epi32(_mm512_mullo_epi32(u.fog_step, fraction), 8));
    return _mm512_add_epi32(amount, _mm512_srai_epi32(amount, 7));
}

// Sixteen 4-byte reads at base + at[k] * scale, one per lane, by plain loads (as
// board_span_avx2.cpp's gather8, for the same reason).
[[gnu::always_inline]] inline __m512i gather16(const uint8_t* base, const int32_t* at, int scale)
{
    int32_t v[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++)
        std::memcpy(&v[i], base + (size_t)(uint32_t)at[i] * scale, 4);
    return _mm512_setr_epi32(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                             v[14], v[15]);
}

// A 5-6-5 texel in the low bits of each lane as 0x00RRGGBB (bit replication).
[[gnu::always_inline]] inline __m512i widen_565(__m512i word)
{
    __m512i r = _mm512_and_si512(_mm512_srli_epi32(word, 11), _mm512_set1_epi32(31));
    __m512i g = _mm512_and_si512(_mm512_srli_epi32(word, 5), _mm512_set1_epi32(63));
    __m512i b = _mm512_and_si512(word, _mm512_set1_epi32(31));
    r = _mm512_or_si512(_mm512_slli_epi32(r, 3), _mm512_srli_epi32(r, 2));
    g = _mm512_or_si512(_mm512_slli_epi32(g, 2), _mm512_srli_epi32(g, 4));
    b = _mm512_or_si512(_mm512_slli_epi32(b, 3), _mm512_srli_epi32(b, 2));
    return _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(r, 16), _mm512_slli_epi32(g, 8)), b);
}

// The two texels of a row under each pixel, at byte addresses a0 and a1 of texture memory
// (sixteen lanes each, in memory): palette indices each by its own read and its entry
// straight from it (by plain loads: the gather instruction, tried for both, drew the face
// pass some 14 % slower on the processor these loops were measured on); 5-6-5 texels
// where a1 is the texel after a0 by one read for both.
template <bool PALETTE>
[[gnu::always_inline]] inline void texel_pair16(const SpanContext& c, const __m512i* a0, const __m512i* a1, __m512i* t0,
                                                __m512i* t1)
{
    const int32_t* first = (const int32_t*)a0;
    const int32_t* second = (const int32_t*)a1;
    if constexpr (PALETTE) {
        // Eight entries at a time, each read straight into its lane of a half, then the
        // halves joined: with the indices of more in flight at once the compiler runs out
        // of registers and parks them in vectors (the face loop took some 20 % longer).
        auto half = [&](const int32_t* at) __attribute__((always_inline)) {
            const uint32_t* palette = c.palette;
            uint32_t v[8];
#pragma GCC unroll 8
            for (int i = 0; i < 8; i++)
                v[i] = palette[board_texture_memory_bytes[(uint32_t)at[i]]];
            return _mm256_setr_epi32((int32_t)v[0], (int32_t)v[1], (int32_t)v[2], (int32_t)v[3], (int32_t)v[4],
                                     (int32_t)v[5], (int32_t)v[6], (int32_t)v[7]);
        };
        auto lanes = [&](const int32_t* at) __attribute__((always_inline)) {
            return _mm512_inserti64x4(_mm512_castsi256_si512(half(at)), half(at + 8), 1);
        };
        *t0 = lanes(first);
        *t1 = lanes(second);
    } else {
        const __m512i at0 = _mm512_load_si512((const void*)a0), at1 = _mm512_load_si512((const void*)a1);
        const __mmask16 apart = _mm512_cmpneq_epi32_mask(at1, _mm512_add_epi32(at0, _mm512_set1_epi32(2)));
        __m512i word = gather16(board_texture_memory_bytes, first, 1);
        __m512i next = _mm512_srli_epi32(word, 16);
        if (apart)
            next = _mm512_mask_mov_epi32(next, apart, gather16(board_texture_memory_bytes, second, 1));
        *t0 = widen_565(word);
        *t1 = widen_565(next);
    }
}

// Whether every lane has the same texel addresses as lane 0.
[[gnu::always_inline]] inline bool same_texels16(const __m512i* at)
{
    __mmask16 same = 0xFFFF;
    for (int k = 0; k < 4; k++)
        same &= _mm512_cmpeq_epi32_mask(at[k], _mm512_broadcastd_epi32(_mm512_castsi512_si128(at[k])));
    return same == 0xFFFF;
}

// The four texels of lane 0 (at its addresses at[0 .. 3]) as 0x00RRGGBB, in every lane.
template <bool PALETTE>
[[gnu::always_inline]] inline void quad_of_lane0_16(const SpanContext& c, const __m512i* at, __m512i* q)
{
    for (int k = 0; k < 4; k++) {
        const uint8_t* texel = board_texture_memory_bytes + (uint32_t)_mm_cvtsi128_si32(_mm512_castsi512_si128(at[k]));
        if constexpr (PALETTE)
            q[k] = _mm512_set1_epi32((int32_t)c.palette[texel[0]]);
        else
            q[k] = widen_565(_mm512_set1_epi32(texel[0] | texel[1] << 8));
    }
}

// The bilinear filter of sixteen pixels, as board_span_avx2.cpp's filter8: a row's two
// texels paired per channel in the 16-bit halves of each lane for one multiply-add.
[[gnu::always_inline]] inline void filter16(__m512i c00, __m512i c10, __m512i c01, __m512i c11, __m512i fs, __m512i ft,
                                            __m512i* r, __m512i* g, __m512i* b)
{
    const __m512i low_bytes = _mm512_set1_epi32(0x00FF00FF), full = _mm512_set1_epi32(256);
    const __mmask32 odd16 = 0xAAAAAAAAu;
    const __m512i ws = _mm512_or_si512(_mm512_sub_epi32(full, fs), _mm512_slli_epi32(fs, 16));
    auto row = [&](__m512i left, __m512i right, __m512i* rr, __m512i* gg, __m512i* bb) __attribute__((always_inline)) {
        __m512i low = _mm512_mask_blend_epi16(odd16, left, _mm512_slli_epi32(right, 16));    // GGBB, GGBB
        __m512i high = _mm512_mask_blend_epi16(odd16, _mm512_srli_epi32(left, 16), right);  // 00RR, 00RR
        *bb = _mm512_madd_epi16(_mm512_and_si512(low, low_bytes), ws);
        *gg = _mm512_madd_epi16(_mm512_srli_epi16(low, 8), ws);
        *rr = _mm512_madd_epi16(high, ws);
    };
    __m512i tr, tg, tb, br, bg, bb;
    row(c00, c10, &tr, &tg, &tb);
    row(c01, c11, &br, &bg, &bb);
    const __m512i wt = _mm512_sub_epi32(full, ft);
    auto down = [&](__m512i top, __m512i bottom) __attribute__((always_inline)) {
        return _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(top, wt), _mm512_mullo_epi32(bottom, ft)), 16);
    };
    *r = down(tr, br);
    *g = down(tg, bg);
    *b = down(tb, bb);
}

// Dither additions on 32-bit lanes: sixteen can be read from any of the first four places of a row.
struct DitherRows16 {
    int32_t red_blue[4][20];
    int32_t green[4][20];
};

constexpr DitherRows16 make_dither_rows16()
{
    DitherRows16 rows{};
    for (int y = 0; y < 4; y++)
        for (int k = 0; k < 20; k++) {
            rows.red_blue[y][k] = DITHER_MATRIX[y][k & 3] >> 1;
            rows.green[y][k] = DITHER_MATRIX[y][k & 3] >> 2;
        }
    return rows;
}

inline constexpr DitherRows16 DITHER_ROWS16 = make_dither_rows16();

// board_tail.h's finish_batch on sixteen 32-bit lanes: fog by weight a (0..256), blend
// with the frame buffer, dither into 5-6-5; writes n (1..16) pixels from x onwards of row
// y, out the row's pixel x (the frame buffer may be read up to 16 pixels from x).
template <bool FOG, int BLEND>
[[gnu::always_inline]] inline void finish16(__m512i r, __m512i g, __m512i b, __m512i a, int32_t n, int32_t x, int32_t y,
                                            const SpanContext& c, uint16_t* out)
{
    if constexpr (FOG) {
        // (c (256 - a) + fog a) >> 8 by one multiply-add of (c, fog) with (256 - a, a).
        __m512i wa = _mm512_or_si512(_mm512_sub_epi32(_mm512_set1_epi32(256), a), _mm512_slli_epi32(a, 16));
        r = _mm512_srli_epi32(_mm512_madd_epi16(_mm512_or_si512(r, _mm512_set1_epi32(c.fog_r << 16)), wa), 8);
        g = _mm512_srli_epi32(_mm512_madd_epi16(_mm512_or_si512(g, _mm512_set1_epi32(c.fog_g << 16)), wa), 8);
        b = _mm512_srli_epi32(_mm512_madd_epi16(_mm512_or_si512(b, _mm512_set1_epi32(c.fog_b << 16)), wa), 8);
    }
    if constexpr (BLEND != BLEND_REPLACE) {
        __m512i d = _mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i*)out));
        __m512i dr = _mm512_and_si512(_mm512_srli_epi32(d, 8), _mm512_set1_epi32(0xF8));
        __m512i dg = _mm512_and_si512(_mm512_srli_epi32(d, 3), _mm512_set1_epi32(0xFC));
        __m512i db = _mm512_and_si512(_mm512_slli_epi32(d, 3), _mm512_set1_epi32(0xF8));
        if constexpr (BLEND == BLEND_ADD) {
            const __m512i top = _mm512_set1_epi32(255);
            r = _mm512_min_epi32(_mm512_add_epi32(r, dr), top);
            g = _mm512_min_epi32(_mm512_add_epi32(g, dg), top);
            b = _mm512_min_epi32(_mm512_add_epi32(b, db), top);
        } else {
            const __m512i one = _mm512_set1_epi32(1);  // both below 2^15: one multiply-add is the product
            r = _mm512_srli_epi32(_mm512_madd_epi16(r, _mm512_add_epi32(dr, one)), 8);
            g = _mm512_srli_epi32(_mm512_madd_epi16(g, _mm512_add_epi32(dg, one)), 8);
            b = _mm512_srli_epi32(_mm512_madd_epi16(b, _mm512_add_epi32(db, one)), 8);
        }
    }
    __m512i d5 = _mm512_loadu_si512((const void*)&DITHER_ROWS16.red_blue[y & 3][x & 3]);
    __m512i d6 = _mm512_loadu_si512((const void*)&DITHER_ROWS16.green[y & 3][x & 3]);
    __m512i r5 = _mm512_min_epi32(_mm512_srli_epi32(_mm512_add_epi32(r, d5), 3), _mm512_set1_epi32(31));
    __m512i g6 = _mm512_min_epi32(_mm512_srli_epi32(_mm512_add_epi32(g, d6), 2), _mm512_set1_epi32(63));
    __m512i b5 = _mm512_min_epi32(_mm512_srli_epi32(_mm512_add_epi32(b, d5), 3), _mm512_set1_epi32(31));
    __m512i pixels = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(r5, 11), _mm512_slli_epi32(g6, 5)), b5);
    _mm256_mask_storeu_epi16(out, (__mmask16)(0xFFFFu >> (16 - n)), _mm512_cvtepi32_epi16(pixels));
}

// Texel index along an axis per lane: wrapped by the mask, or clamped to 0 .. mask.
template <bool WRAP>
[[gnu::always_inline]] inline __m512i texel_index16(__m512i i, __m512i mask, bool clamp)
{
    if (!WRAP && clamp)
        return _mm512_min_epi32(_mm512_max_epi32(i, _mm512_setzero_si512()), mask);
    return _mm512_and_si512(i, mask);
}

// The footprint's y terms' log per column, as board_span_avx2.cpp keeps it (its own copy
// per drawing thread for these loops).
struct FootprintColumns {
    int32_t key[5];              // dsdy.start, dsdy.g, dtdy.start, dtdy.g, i0
    int32_t lo, hi;              // the columns held, or lo > hi
    alignas(64) int32_t log[BOARD_WIDTH + 16];  // a batch of sixteen from a span's last pixel reads 15 columns past the window
};
thread_local FootprintColumns footprint_columns = {{0, 0, 0, 0, 0}, 1, 0, {}};

// The column logs from i_lo on in batches of eight to at least i_hi (within the window).
// Lanes of a batch past a span's end read the columns beyond it as they are: those lanes
// are never written.
[[gnu::always_inline]] inline const int32_t* footprint_logs(const Triangle& tri, int32_t i_lo, int32_t i_hi)
{
    FootprintColumns& f = footprint_columns;
    const int32_t last = i_lo + ((i_hi - i_lo) / 8) * 8 + 7;
    const int32_t key[5] = {tri.dsdy.start, tri.dsdy.g, tri.dtdy.start, tri.dtdy.g, tri.i0};
    const bool same = std::memcmp(key, f.key, sizeof key) == 0;
    if (same && i_lo >= f.lo && last <= f.hi)
        return f.log;
    auto fill = [&](int32_t a, int32_t b) {
        const __m256i k8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i dsdy = _mm256_add_epi32(_mm256_set1_epi32(iterate_axis(tri.dsdy, a, tri.i0)),
                                        _mm256_mullo_epi32(k8, _mm256_set1_epi32(tri.dsdy.g)));
        __m256i dtdy = _mm256_add_epi32(_mm256_set1_epi32(iterate_axis(tri.dtdy, a, tri.i0)),
                                        _mm256_mullo_epi32(k8, _mm256_set1_epi32(tri.dtdy.g)));
        const __m256i dsdy_step = _mm256_set1_epi32((int32_t)(8u * (uint32_t)tri.dsdy.g));
        const __m256i dtdy_step = _mm256_set1_epi32((int32_t)(8u * (uint32_t)tri.dtdy.g));
        const __m256i held_top = _mm256_set1_epi32(INT32_MAX);
        for (int32_t i = a; i <= b; i += 8) {
            __m256i dn = _mm256_min_epu32(_mm256_max_epu32(_mm256_abs_epi32(dsdy), _mm256_abs_epi32(dtdy)), held_top);
            _mm256_storeu_si256((__m256i*)(f.log + i), log16_8(dn));
            dsdy = _mm256_add_epi32(dsdy, dsdy_step);
            dtdy = _mm256_add_epi32(dtdy, dtdy_step);
        }
    };
    if (same && i_lo <= f.hi + 1 && last >= f.lo - 1) {  // touching what is held: only the columns beyond it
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

// What every span of a triangle shares: for 1/w, s/w and t/w, each lane's offset from the
// iterated value at a batch's first pixel (even and odd pixels apart) and the step from
// one batch to the next.
struct TriangleLanes16 {
    __m512i even[3], odd[3], step[3];  // 1/w, s/w, t/w
};

inline void triangle_lanes16(const Triangle& tri, TriangleLanes16* lanes)
{
    const Iterator* its[3] = {&tri.oow, &tri.sow, &tri.tow};
    const __m512i k_even = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    for (int n = 0; n < 3; n++) {
        const __m512i gx = _mm512_set1_epi64(its[n]->gx);
        lanes->even[n] = _mm512_mullo_epi64(gx, k_even);
        lanes->odd[n] = _mm512_add_epi64(lanes->even[n], gx);
        lanes->step[n] = _mm512_slli_epi64(gx, 4);
    }
}

// The front end of one batch: the four texel addresses, filter weights and fog weights.
struct BatchFront16 {
    __m512i at[4];               // byte addresses of texels 00, 10, 01, 11 in texture memory
    __m512i fs, ft, fog;
};

// One span of a triangle whose shared values are tl. Not inlined: its one copy serves both
// the span and the rows loop.
template <bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
[[gnu::noinline]] void span_lanes16(const TriangleLanes16& tl, const Triangle& tri, const SpanContext& c, int32_t j,
                                    int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    __m512i o_even, o_odd, s_even, s_odd, t_even, t_odd;
    const Iterator* its[3] = {&tri.oow, &tri.sow, &tri.tow};
    __m512i* evens[3] = {&o_even, &s_even, &t_even};
    __m512i* odds[3] = {&o_odd, &s_odd, &t_odd};
    for (int n = 0; n < 3; n++) {
        const __m512i start = _mm512_set1_epi64(iterate(*its[n], i_lo, j, tri.i0, tri.j0));
        *evens[n] = _mm512_add_epi64(start, tl.even[n]);
        *odds[n] = _mm512_add_epi64(start, tl.odd[n]);
    }
    const __m512i o_step = tl.step[0], s_step = tl.step[1], t_step = tl.step[2];
    // The footprint: the log of the row's x terms, and the logs of each column's y terms.
    const int32_t row_log_1 = LOD ? log16(std::max(magnitude(iterate_axis(tri.dsdx, j, tri.j0)),
                                                   magnitude(iterate_axis(tri.dtdx, j, tri.j0))))
                                  : 0;
    const __m512i row_log = _mm512_set1_epi32(row_log_1);
    const int32_t* column_log = LOD ? footprint_logs(tri, i_lo, i_hi) : nullptr;
    const __m512i lod_scale = _mm512_set1_epi32(32 * tri.lod_scale);
    const BoardTexture& tx = *c.texture;
    const int32_t large = tx.level_used[tx.large_lod];
    const __m512i large_v = _mm512_set1_epi32(tx.large_lod), small_v = _mm512_set1_epi32(c.mipmap ? tx.small_lod : tx.large_lod);
    const __m512i twice_large = _mm512_set1_epi32(2 * tx.large_lod);
    const __m512i bias = _mm512_set1_epi32(128), byte = _mm512_set1_epi32(255), one_i = _mm512_set1_epi32(1);
    // Without levels, the offset, masks and shift of the one level drawn; with them, the
    // same of every level, sixteen to a register.
    const __m512i offset_fixed = _mm512_set1_epi32(c.level_offset[large]);
    const __m512i width_fixed = _mm512_set1_epi32(c.level_width_mask[large]);
    const __m512i height_fixed = _mm512_set1_epi32(c.level_height_mask[large]);
    const __m512i shift_fixed = _mm512_set1_epi32(c.level_shift[large]);
    const __m512i level_fixed = _mm512_set1_epi32(large);
    const __mmask16 min_bilinear = c.min_bilinear ? 0xFFFF : 0, mag_bilinear = c.mag_bilinear ? 0xFFFF : 0;
    const __m512i offset_table = _mm512_loadu_si512((const void*)c.level_offset);
    const __m512i width_table = _mm512_loadu_si512((const void*)c.level_width_mask);
    const __m512i height_table = _mm512_loadu_si512((const void*)c.level_height_mask);
    const __m512i shift_table = _mm512_loadu_si512((const void*)c.level_shift);
    const __m512i used_table = _mm512_loadu_si512((const void*)c.level_used);
    const bool levels_held = c.levels_held, s_clamped = c.s_clamped, t_clamped = c.t_clamped;

    // A span is drawn in runs of batches: first the front end of each batch of the run,
    // then the texels, filter and tail of each.
    constexpr int32_t BATCH = 16;
    constexpr int32_t RUN = 8;   // batches
    constexpr int32_t SHORT_RUN = 1;  // runs of at most this many batches are not classified
    BatchFront16 fronts[RUN];
    const int64_t oow_start = iterate(tri.oow, i_lo, j, tri.i0, tri.j0);
    auto oow_at = [&](int32_t i) {
        return pixel_value((int64_t)((uint64_t)oow_start + (uint64_t)(int64_t)(i - i_lo) * (uint64_t)tri.oow.gx));
    };
    // Whether every pixel from a to b is magnified, by the largest its footprint's exponent
    // can be there (at an end, where 1/w is least: w = r 2^-p there).
    auto magnified_throughout = [&](int32_t a, int32_t b, uint32_t r, int32_t p) {
        int32_t log_n = std::max({row_log_1, column_log[a], column_log[b]});
        return (2 * log_n - 32 * tri.lod_scale + 4 * log16(r) - 64 * p) >> 4 < 2 * tx.large_lod;
    };
    RunShared16 shared;
    // The front end of K batches side by side, from the iterators on, into fronts[batch] on.
    auto front_step = [&]<bool LEVELS, bool SHARED, int K>(int32_t run, int32_t batch, __mmask16 bilinear_fixed)
                          __attribute__((always_inline)) {
        BatchFront16* front = &fronts[batch];
        __m512i o_at[K][2], s_at[K][2], t_at[K][2];
#pragma GCC unroll 2
        for (int h = 0; h < K; h++) {
            o_at[h][0] = o_even;
            o_at[h][1] = o_odd;
            s_at[h][0] = s_even;
            s_at[h][1] = s_odd;
            t_at[h][0] = t_even;
            t_at[h][1] = t_odd;
            o_even = _mm512_add_epi64(o_even, o_step);
            o_odd = _mm512_add_epi64(o_odd, o_step);
            s_even = _mm512_add_epi64(s_even, s_step);
            s_odd = _mm512_add_epi64(s_odd, s_step);
            t_even = _mm512_add_epi64(t_even, t_step);
            t_odd = _mm512_add_epi64(t_odd, t_step);
        }
        __m512i p[K], r[K], S[K], T[K], e[K];
#pragma GCC unroll 2
        for (int h = 0; h < K; h++) {
            if constexpr (SHARED) {
                p[h] = shared.p;
                r[h] = reciprocal16_shared(pixel_values16(o_at[h][0], o_at[h][1]), shared);
            } else {
                r[h] = reciprocal16(pixel_values16(o_at[h][0], o_at[h][1]), &p[h]);
            }
        }
#pragma GCC unroll 2
        for (int h = 0; h < K; h++) {
            if constexpr (SHARED) {
                S[h] = texel_positions16_shared(s_at[h][0], s_at[h][1], r[h], shared);
                T[h] = texel_positions16_shared(t_at[h][0], t_at[h][1], r[h], shared);
            } else {
                S[h] = texel_positions16(s_at[h][0], s_at[h][1], r[h], p[h]);
                T[h] = texel_positions16(t_at[h][0], t_at[h][1], r[h], p[h]);
            }
        }
        if constexpr (LEVELS) {
#pragma GCC unroll 2
            for (int h = 0; h < K; h++) {
                __m512i log_n = _mm512_loadu_si512((const void*)(column_log + run + BATCH * (batch + h)));
                __m512i lambda = _mm512_sub_epi32(_mm512_slli_epi32(_mm512_max_epi32(log_n, row_log), 1), lod_scale);
                lambda = _mm512_add_epi32(lambda, _mm512_sub_epi32(_mm512_slli_epi32(log16_reciprocal16(r[h]), 2),
                                                                   _mm512_slli_epi32(p[h], 6)));
                e[h] = _mm512_srai_epi32(lambda, 4);
            }
        }
#pragma GCC unroll 2
        for (int h = 0; h < K; h++)
            front[h].fog = !FOG ? _mm512_setzero_si512() : SHARED ? fog_weights16_shared(r[h], shared) : fog_weights16(r[h], p[h], c);
#pragma GCC unroll 2
        for (int h = 0; h < K; h++) {
            // The level of each pixel, with its offset, masks and shift.
            __m512i offset = offset_fixed, width_mask = width_fixed, height_mask = height_fixed;
            __m512i number = level_fixed, shift = shift_fixed;
            __mmask16 bilinear = bilinear_fixed;
            if constexpr (LEVELS) {
                number = _mm512_srai_epi32(_mm512_add_epi32(e[h], one_i), 1);
                number = _mm512_min_epi32(_mm512_max_epi32(number, large_v), small_v);
                const __mmask16 magnified = _mm512_cmpgt_epi32_mask(twice_large, e[h]);
                bilinear = (__mmask16)((magnified & mag_bilinear) | (~magnified & min_bilinear));
                if (!levels_held)
                    number = _mm512_permutexvar_epi32(number, used_table);
                offset = _mm512_permutexvar_epi32(number, offset_table);
                width_mask = _mm512_permutexvar_epi32(number, width_table);
                height_mask = _mm512_permutexvar_epi32(number, height_table);
                shift = _mm512_permutexvar_epi32(number, shift_table);
            }
            __m512i Sl = _mm512_srav_epi32(S[h], number);
            __m512i Tl = _mm512_srav_epi32(T[h], number);
            // Texel positions: bilinear lanes from the texel centres, point lanes as they are.
            __m512i Sb = _mm512_mask_sub_epi32(Sl, bilinear, Sl, bias);
            __m512i Tb = _mm512_mask_sub_epi32(Tl, bilinear, Tl, bias);
            __m512i s0 = _mm512_srai_epi32(Sb, 8), t0 = _mm512_srai_epi32(Tb, 8);
            front[h].fs = _mm512_maskz_and_epi32(bilinear, Sb, byte);
            front[h].ft = _mm512_maskz_and_epi32(bilinear, Tb, byte);
            __m512i i0 = texel_index16<WRAP>(s0, width_mask, s_clamped);
            __m512i i1 = texel_index16<WRAP>(_mm512_add_epi32(s0, one_i), width_mask, s_clamped);
            __m512i j0 = _mm512_sllv_epi32(texel_index16<WRAP>(t0, height_mask, t_clamped), shift);
            __m512i j1 = _mm512_sllv_epi32(texel_index16<WRAP>(_mm512_add_epi32(t0, one_i), height_mask, t_clamped), shift);
            if constexpr (!PALETTE) {
                i0 = _mm512_add_epi32(i0, i0);
                i1 = _mm512_add_epi32(i1, i1);
                j0 = _mm512_add_epi32(j0, j0);
                j1 = _mm512_add_epi32(j1, j1);
            }
            const __m512i row0 = _mm512_add_epi32(offset, j0), row1 = _mm512_add_epi32(offset, j1);
            front[h].at[0] = _mm512_add_epi32(row0, i0);
            front[h].at[1] = _mm512_add_epi32(row0, i1);
            front[h].at[2] = _mm512_add_epi32(row1, i0);
            front[h].at[3] = _mm512_add_epi32(row1, i1);
        }
    };
    // The front end of a run's batches into fronts, two batches at a time (two chains of
    // dependent steps side by side keep the processor's units busy); an odd last batch alone.
    auto front_run = [&]<bool LEVELS, bool SHARED>(int32_t run, int32_t batches, __mmask16 bilinear_fixed)
                         __attribute__((always_inline)) {
        int32_t batch = 0;
        for (; batch + 2 <= batches; batch += 2)
            front_step.template operator()<LEVELS, SHARED, 2>(run, batch, bilinear_fixed);
        if (batch < batches)
            front_step.template operator()<LEVELS, SHARED, 1>(run, batch, bilinear_fixed);
    };
    for (int32_t run = i_lo; run <= i_hi; run += BATCH * RUN) {
        const int32_t batches = std::min(RUN, (i_hi - run) / BATCH + 1);
        const int32_t run_end = std::min(run + BATCH * RUN - 1, i_hi);
        if (batches <= SHORT_RUN) {
            front_run.template operator()<LOD, false>(run, batches, min_bilinear);
        } else {
            const int32_t oow_a = oow_at(run), oow_b = oow_at(run_end);
            int32_t p_a, p_b;
            const uint32_t r_a = reciprocal(oow_a, &p_a), r_b = reciprocal(oow_b, &p_b);
            const bool magnified = LOD && (oow_a < oow_b ? magnified_throughout(run, run_end, r_a, p_a)
                                                         : magnified_throughout(run, run_end, r_b, p_b));
            if (run_shared16(oow_a, oow_b, r_a, p_a, r_b, p_b, FOG, c, &shared)) {
                if (magnified)
                    front_run.template operator()<false, true>(run, batches, mag_bilinear);
                else
                    front_run.template operator()<LOD, true>(run, batches, min_bilinear);
            } else {
                if (magnified)
                    front_run.template operator()<false, false>(run, batches, mag_bilinear);
                else
                    front_run.template operator()<LOD, false>(run, batches, min_bilinear);
            }
        }
        for (int32_t batch = 0; batch < batches; batch++) {
            const BatchFront16& front = fronts[batch];
            const int32_t first = run + BATCH * batch, n = std::min(BATCH, i_hi - first + 1);
            __m512i q[4];
            if (!LOD && same_texels16(front.at)) {
                // A magnified texture: every pixel of the batch has the same four texels.
                quad_of_lane0_16<PALETTE>(c, front.at, q);
            } else {
                texel_pair16<PALETTE>(c, &front.at[0], &front.at[1], &q[0], &q[1]);
                texel_pair16<PALETTE>(c, &front.at[2], &front.at[3], &q[2], &q[3]);
            }
            __m512i red, green, blue;
            filter16(q[0], q[1], q[2], q[3], front.fs, front.ft, &red, &green, &blue);
            finish16<FOG, BLEND>(red, green, blue, front.fog, n, first, j, c, row + first);
        }
    }
}

// One span, its triangle's shared values worked out for it alone.
template <bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
void span_avx512(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    TriangleLanes16 tl;
    triangle_lanes16(tri, &tl);
    span_lanes16<PALETTE, WRAP, FOG, LOD, BLEND>(tl, tri, c, j, i_lo, i_hi, row);
}

// A triangle's rows (as board_draw_rows), its shared values worked out once for them all.
template <bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
uint64_t rows_avx512(const Triangle& tri, const SpanContext& c, int32_t j_lo, int32_t j_hi, int32_t owner, int32_t owners,
                     uint16_t* buffer)
{
    TriangleLanes16 tl;
    triangle_lanes16(tri, &tl);
    return walk_rows(tri, j_lo, j_hi, owner, owners, [&](int32_t j, int32_t i_lo, int32_t i_hi) {
        span_lanes16<PALETTE, WRAP, FOG, LOD, BLEND>(tl, tri, c, j, i_lo, i_hi, buffer + (int64_t)j * BOARD_STRIDE);
    });
}

// The span loop (ROWS false) or rows loop (ROWS true) of a state, for board_pick.h.
struct Loops {
    template <bool ROWS, bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
    static constexpr auto loop()
    {
        if constexpr (ROWS)
            return rows_avx512<PALETTE, WRAP, FOG, LOD, BLEND>;
        else
            return span_avx512<PALETTE, WRAP, FOG, LOD, BLEND>;
    }
};

}  // namespace

void board_front_lanes_avx512(const SpanContext& c, FrontLanes* lanes)
{
    auto both = [](const void* v) {
        __m256i half = _mm256_loadu_si256((const __m256i*)v);
        return _mm512_inserti64x4(_mm512_castsi256_si512(half), half, 1);
    };
    _mm256_storeu_si256((__m256i*)lanes->log_x, log16_8(_mm256_loadu_si256((const __m256i*)lanes->x)));
    _mm256_storeu_si256((__m256i*)lanes->log_r, _mm512_castsi512_si256(log16_reciprocal16(both(lanes->r))));
    _mm256_storeu_si256((__m256i*)lanes->fog, _mm512_castsi512_si256(fog_weights16(both(lanes->r), both(lanes->p), c)));
}

SpanFunction board_pick_fast_avx512(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    return pick_family<Loops, false>(palette, wrap, fog, lod, blend);
}

RowsFunction board_pick_rows_avx512(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    return pick_family<Loops, true>(palette, wrap, fog, lod, blend);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
