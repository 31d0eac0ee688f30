// The board's specialised span loops on AVX2: eight pixels at a time through the whole
// pipeline of board_local.h, with the same integer arithmetic as the loops of
// board_span.cpp, so that every pixel comes out the same. Compiled with -mavx2; chosen at
// run time only where the processor has AVX2.
//
// Per batch of eight pixels in 32-bit lanes, first for each batch of a run, two batches
// side by side: 1/w, s/w, t/w from their 64-bit iterators (two registers of four each,
// stepped by adds); w from the reciprocal table (one gather) and its refinement; the texel
// positions; the footprint's exponent (its y terms' log kept per column) and the nearest
// level; the fog amount; the four texel addresses and the filter weights. Then for each
// batch of the run: the four texels of each pixel read by plain loads, one per lane
// (palette index, then palette entry, or a 5-6-5 texel widened by bit replication); the
// bilinear filter, one pixel per lane and a register per channel; then board_tail.h's
// tail (fog, blend, dither) on the same lanes.
//
// A triangle's rows are walked here (board_rows.h), so that the iterators' lane offsets and
// steps are worked out once per triangle, not per span.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_local.h"
#include "platform/board/board_pick.h"
#include "platform/board/board_rows.h"
#include "platform/board/board_span.h"
#include "platform/board/board_span_light.h"
#include "platform/board/board_tail.h"
#include "platform/board/glide.h"

namespace {

// The per-pixel values (bits 24..55) of eight 64-bit iterators: pixels 0, 2, 4, 6 in the
// four 64-bit lanes of even, 1, 3, 5, 7 in odd, so that each value lands in its own lane.
[[gnu::always_inline]] inline __m256i pixel_values8(__m256i even, __m256i odd)
{
    return _mm256_blend_epi32(_mm256_srli_epi64(even, ITER_EXTRA), _mm256_slli_epi64(odd, 32 - ITER_EXTRA), 0xAA);
}

// The top set bit of each lane (0 < x < 2^31): the exponent of x as a float, once the bit
// below the top is cleared so that rounding cannot carry past the top.
[[gnu::always_inline]] inline __m256i top_bits8(__m256i x)
{
    __m256i kept = _mm256_andnot_si256(_mm256_srli_epi32(x, 1), x);
    __m256i bits = _mm256_castps_si256(_mm256_cvtepi32_ps(kept));
    return _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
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
    auto refine_high = [&](__m256i mm, __m256i rr) {  // the same, into the high halves (the product is below 2^62)
        __m256i d = _mm256_srli_epi64(_mm256_sub_epi64(two, _mm256_mul_epu32(mm, rr)), 30);
        return _mm256_slli_epi64(_mm256_mul_epu32(rr, d), 2);
    };
    __m256i even = refine(m, r0);
    __m256i odd = refine_high(_mm256_srli_epi64(m, 32), _mm256_srli_epi64(r0, 32));
    *p_out = p;
    return _mm256_max_epu32(_mm256_blend_epi32(even, odd, 0xAA), _mm256_set1_epi32(1 << 29));
}

// texel_position() of eight lanes, s/w or t/w from its iterators' two registers (as
// pixel_values8): each value already sits in the low half of a 64-bit lane once shifted,
// where the multiply takes it.
[[gnu::always_inline]] inline __m256i texel_positions8(__m256i even, __m256i odd, __m256i r, __m256i p)
{
    __m256i low = _mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(even, ITER_EXTRA), r), 32);
    __m256i high = _mm256_mul_epi32(_mm256_srli_epi64(odd, ITER_EXTRA), _mm256_srli_epi64(r, 32));
    __m256i h = _mm256_blend_epi32(low, high, 0xAA);
    const __m256i top = _mm256_set1_epi32(24), zero = _mm256_setzero_si256();
    __m256i limit = _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_min_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(6)),
                                                                            _mm256_set1_epi32(30)));
    h = _mm256_min_epi32(_mm256_max_epi32(h, _mm256_sub_epi32(zero, limit)), limit);
    __m256i left = _mm256_max_epi32(_mm256_sub_epi32(top, p), zero), right = _mm256_max_epi32(_mm256_sub_epi32(p, top), zero);
    return _mm256_srav_epi32(_mm256_sllv_epi32(h, left), right);
}

// 16 log2(1 + (k + 1/2) / 16) rounded less k: what LOG16_STEP adds to the four bits below
// the top, as a byte table for a shuffle.
constexpr uint8_t LOG16_EXTRA[16] = {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1};

// LOG16_EXTRA of the low four bits of each lane.
[[gnu::always_inline]] inline __m256i log16_extra8(__m256i bits)
{
    __m128i extra;
    std::memcpy(&extra, LOG16_EXTRA, sizeof extra);
    __m256i index = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(15)), _mm256_set1_epi32((int32_t)0x80808000u));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(extra), index);  // the other three bytes select nothing
}

// log16() of eight lanes (each below 2^31). As a float, x holds 16 top(x) + the four bits
// below the top in its exponent and the top of its mantissa, once the bit five below the
// top is cleared so that rounding cannot carry into them.
[[gnu::always_inline]] inline __m256i log16_8(__m256i x)
{
    __m256i kept = _mm256_andnot_si256(_mm256_srli_epi32(x, 5), x);
    __m256i bits = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(kept)), 19);
    __m256i log = _mm256_add_epi32(_mm256_sub_epi32(bits, _mm256_set1_epi32(127 * 16)), log16_extra8(bits));
    return _mm256_blendv_epi8(log, _mm256_set1_epi32(LOG_ZERO), _mm256_cmpeq_epi32(x, _mm256_setzero_si256()));
}

// log16() of reciprocals (2^29 <= r <= 2^30): r >> 25 is 16 + the four bits below the
// top bit 29, or 32 for 2^30 alone (top bit 30, those bits 0).
[[gnu::always_inline]] inline __m256i log16_reciprocal8(__m256i r)
{
    __m256i bits = _mm256_srli_epi32(r, 25);
    return _mm256_add_epi32(_mm256_add_epi32(bits, _mm256_set1_epi32(16 * 29 - 16)), log16_extra8(bits));
}

// The fog weight a = f + f / 128 of eight pixels (fog_position, then the table).
[[gnu::always_inline]] inline __m256i fog_weights8(__m256i r, __m256i p, const SpanContext& c)
{
    // w's octave e and mantissa m in 1.30: r below 2^30 has its top bit at 29, 2^30 at 30.
    __m256i high = _mm256_cmpgt_epi32(r, _mm256_set1_epi32((1 << 30) - 1));
    __m256i e = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(29), p), high);
    __m256i m = _mm256_add_epi32(r, _mm256_andnot_si256(high, r));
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
    // Below w = 1 entry 0 with fraction 0; from the last entry on, entry 63, whose next
    // entry is itself, so that its fraction does not count.
    __m256i entry = _mm256_add_epi32(_mm256_slli_epi32(e, 2), f);
    fraction = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), entry), fraction);
    entry = _mm256_min_epi32(_mm256_max_epi32(entry, _mm256_setzero_si256()), _mm256_set1_epi32(GR_FOG_TABLE_SIZE - 1));
    // Entries i and i + 1 of each lane from eight pairs of the table in a register: w goes
    // one way along a span, so the batch's lowest entry is at one end of it.
    int32_t base = std::min(_mm256_cvtsi256_si32(entry), _mm256_extract_epi32(entry, 7));
    __m256i k = _mm256_sub_epi32(entry, _mm256_set1_epi32(base));
    __m256i pair;
    const __m256i seven = _mm256_set1_epi32(7);
    if (__builtin_expect(_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(k, seven), seven)) == -1, 1))
        pair = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(c.fog_pairs + base)), k);
    else
        pair = _mm256_i32gather_epi32(c.fog_pairs, entry, 4);
    __m256i t0 = _mm256_and_si256(pair, _mm256_set1_epi32(255));
    __m256i t1 = _mm256_srli_epi32(pair, 8);
    __m256i amount = _mm256_add_epi32(t0, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(t1, t0), fraction), 8));
    return _mm256_add_epi32(amount, _mm256_srai_epi32(amount, 7));
}

// What a run of pixels shares when its 1/w keeps one top bit p throughout and its fog
// stays within one entry of the table (or beyond either end): then the front end takes p,
// the fog entry and, where the reciprocal table indices lie within sixteen entries,
// those entries from here, not per pixel.
struct RunShared {
    __m256i p;                   // p in every lane
    __m128i to_mantissa;         // 30 - p, a shift count
    __m128i left, right;         // texel_position's shifts: 24 - p or p - 24, the other 0
    __m256i limit;               // texel_position's hold, 2^min(p + 6, 30)
    __m256i index_base;          // 256 + the first of the sixteen table entries
    __m256i table_low, table_high;   // the sixteen entries
    __m256i fog_start, fog_scale, fog_base, fog_step;  // the fog entry's start, scale, value and rise to the next
    bool window;                 // the table indices lie within the sixteen entries
};

// Fills u for the run whose ends' 1/w (held) are oa and ob, with w = ra 2^-pa and rb 2^-pb
// there: false where p or the fog entry differ between the ends. Where the table indices
// lie more than sixteen apart, they are read by a gather still.
[[gnu::always_inline]] inline bool run_shared(int32_t oa, int32_t ob, uint32_t ra, int32_t pa, uint32_t rb, int32_t pb, bool fog,
                       const SpanContext& c, RunShared* u)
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
        u->fog_start = _mm256_set1_epi32((int32_t)FOG_STEP_START[f]);
        u->fog_scale = _mm256_set1_epi32(beyond_a ? 0 : (int32_t)FOG_STEP_SCALE[f]);
        u->fog_base = _mm256_set1_epi32(pair & 255);
        u->fog_step = _mm256_set1_epi32(beyond_a ? 0 : (pair >> 8) - (pair & 255));
    }
    const uint32_t lo = (uint32_t)std::max(std::min(oa, ob), OOW_LOW), hi = (uint32_t)std::max(std::max(oa, ob), OOW_LOW);
    int32_t first = (int32_t)((lo << (30 - p)) >> 22), last = (int32_t)((hi << (30 - p)) >> 22);  // 256 + index
    u->window = last - first <= 15;
    first = std::min(first, 512 - 16);
    u->p = _mm256_set1_epi32(p);
    u->to_mantissa = _mm_cvtsi32_si128(30 - p);
    u->left = _mm_cvtsi32_si128(std::max(24 - p, 0));
    u->right = _mm_cvtsi32_si128(std::max(p - 24, 0));
    u->limit = _mm256_set1_epi32(1 << std::min(p + 6, 30));
    u->index_base = _mm256_set1_epi32(first);
    u->table_low = _mm256_loadu_si256((const __m256i*)(RECIPROCAL.r + (first - 256)));
    u->table_high = _mm256_loadu_si256((const __m256i*)(RECIPROCAL.r + (first - 256 + 8)));
    return true;
}

// reciprocal8 within a run sharing p.
[[gnu::always_inline]] inline __m256i reciprocal8_shared(__m256i oow, const RunShared& u)
{
    __m256i o = _mm256_max_epi32(oow, _mm256_set1_epi32(OOW_LOW));
    __m256i m = _mm256_sll_epi32(o, u.to_mantissa);
    __m256i r0;
    if (u.window) {
        __m256i k = _mm256_sub_epi32(_mm256_srli_epi32(m, 22), u.index_base);
        r0 = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(u.table_low, k), _mm256_permutevar8x32_epi32(u.table_high, k),
                                _mm256_cmpgt_epi32(k, _mm256_set1_epi32(7)));
    } else {
        __m256i index = _mm256_and_si256(_mm256_srli_epi32(m, 22), _mm256_set1_epi32(255));
        r0 = _mm256_i32gather_epi32((const int*)RECIPROCAL.r, index, 4);
    }
    const __m256i two = _mm256_set1_epi64x(1ll << 61);
    __m256i d = _mm256_srli_epi64(_mm256_sub_epi64(two, _mm256_mul_epu32(m, r0)), 30);
    __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(r0, d), 30);
    __m256i mh = _mm256_srli_epi64(m, 32), rh = _mm256_srli_epi64(r0, 32);
    __m256i dh = _mm256_srli_epi64(_mm256_sub_epi64(two, _mm256_mul_epu32(mh, rh)), 30);
    __m256i odd = _mm256_slli_epi64(_mm256_mul_epu32(rh, dh), 2);
    return _mm256_max_epu32(_mm256_blend_epi32(even, odd, 0xAA), _mm256_set1_epi32(1 << 29));
}

// texel_positions8 within a run sharing p.
[[gnu::always_inline]] inline __m256i texel_positions8_shared(__m256i even, __m256i odd, __m256i r, const RunShared& u)
{
    __m256i low = _mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(even, ITER_EXTRA), r), 32);
    __m256i high = _mm256_mul_epi32(_mm256_srli_epi64(odd, ITER_EXTRA), _mm256_srli_epi64(r, 32));
    __m256i h = _mm256_blend_epi32(low, high, 0xAA);
    h = _mm256_min_epi32(_mm256_max_epi32(h, _mm256_sub_epi32(_mm256_setzero_si256(), u.limit)), u.limit);
    return _mm256_sra_epi32(_mm256_sll_epi32(h, u.left), u.right);
}

// fog_weights8 within a run whose pixels share one fog entry.
[[gnu::always_inline]] inline __m256i fog_weights8_shared(__m256i r, const RunShared& u)
{
    __m256i high = _mm256_cmpgt_epi32(r, _mm256_set1_epi32((1 << 30) - 1));
    __m256i m = _mm256_add_epi32(r, _mm256_andnot_si256(high, r));
    __m256i offset = _mm256_srli_epi32(_mm256_sub_epi32(m, u.fog_start), 14);
    __m256i fraction = _mm256_min_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(offset, u.fog_scale), 16), _mm256_set1_epi32(255));
    __m256i amount = _mm256_add_epi32(u.fog_base, _mm256_srai_epi32(_mm256_mullo_epi32(u.fog_step, fraction), 8));
    return _mm256_add_epi32(amount, _mm256_srai_epi32(amount, 7));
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

// The two texels of a row under each pixel, at byte addresses at0 and at1 of texture
// memory (both also in memory, a0 and a1, eight lanes each): 5-6-5 texels where at1 is
// the texel after at0 (all but the last texel of a row) by one read for both, palette
// indices each by its own read (a branch on the wrapped lanes costs more than the reads).
template <bool PALETTE>
[[gnu::always_inline]] inline void texel_pair(const SpanContext& c, const __m256i* a0, const __m256i* a1, __m256i* t0,
                                              __m256i* t1)
{
    constexpr int bytes = PALETTE ? 1 : 2;
    const __m256i at0 = _mm256_load_si256(a0), at1 = _mm256_load_si256(a1);
    __m256i apart = _mm256_cmpeq_epi32(_mm256_cmpeq_epi32(at1, _mm256_add_epi32(at0, _mm256_set1_epi32(bytes))),
                                       _mm256_setzero_si256());
    if constexpr (PALETTE) {
        // Each lane's two indices read as bytes at their own addresses, and their palette
        // entries straight from them, with no trip of the indices through a vector. The
        // addresses are read back from memory one by one: the processor reads several a
        // cycle, where taking each lane out of a register costs two steps.
        const uint32_t* first = (const uint32_t*)a0;
        const uint32_t* second = (const uint32_t*)a1;
        const uint32_t* palette = c.palette;
        uint32_t p0[8], p1[8];
#pragma GCC unroll 8  // in registers: a vector read of eight narrow writes would wait for them
        for (int i = 0; i < 8; i++) {
            p0[i] = palette[board_texture_memory_bytes[first[i]]];
            p1[i] = palette[board_texture_memory_bytes[second[i]]];
        }
        // Lane by lane, each entry read straight into its lane of a half, then the halves joined.
        auto lanes = [](const uint32_t* v) {
            return _mm256_setr_epi32((int32_t)v[0], (int32_t)v[1], (int32_t)v[2], (int32_t)v[3], (int32_t)v[4],
                                     (int32_t)v[5], (int32_t)v[6], (int32_t)v[7]);
        };
        *t0 = lanes(p0);
        *t1 = lanes(p1);
        return;
    }
    __m256i word = texel_words(at0);
    __m256i next = _mm256_srli_epi32(word, 8 * bytes);
    if (!_mm256_testz_si256(apart, apart))
        next = _mm256_blendv_epi8(next, texel_words(at1), apart);
    *t0 = texel_rgb<PALETTE>(c, word);
    *t1 = texel_rgb<PALETTE>(c, next);
}

// Whether every lane has the same texel addresses as lane 0 (the texels of lanes past a
// span's end count too: they come from the same plane).
inline bool same_texels(const __m256i* at)
{
    auto same = [](__m256i k) {
        return _mm256_cmpeq_epi32(k, _mm256_permutevar8x32_epi32(k, _mm256_setzero_si256()));
    };
    __m256i all = _mm256_and_si256(_mm256_and_si256(same(at[0]), same(at[1])), _mm256_and_si256(same(at[2]), same(at[3])));
    return _mm256_movemask_epi8(all) == -1;
}

// The four texels of lane 0 (at its addresses at[0 .. 3]) as 0x00RRGGBB, in every lane.
template <bool PALETTE>
[[gnu::always_inline]] inline void quad_of_lane0(const SpanContext& c, const __m256i* at, __m256i* c00, __m256i* c10,
                                                 __m256i* c01, __m256i* c11)
{
    auto one = [&](__m256i a) {
        const uint8_t* texel = board_texture_memory_bytes + (uint32_t)_mm256_cvtsi256_si32(a);
        if constexpr (PALETTE)
            return _mm256_set1_epi32((int32_t)c.palette[texel[0]]);
        else
            return texel_rgb<false>(c, _mm256_set1_epi32(texel[0] | texel[1] << 8));
    };
    *c00 = one(at[0]);
    *c10 = one(at[1]);
    *c01 = one(at[2]);
    *c11 = one(at[3]);
}

// The bilinear filter of eight pixels, one pixel per 32-bit lane: corners 0x00RRGGBB,
// weights fs, ft 0..255 per pixel; each channel's colour (0..255) in its own register.
// A row's two texels are paired per channel in the 16-bit halves of each lane, so that one
// multiply-add gives top = left (256 - fs) + right fs (at most 255 * 256); the second step
// takes 32-bit products (at most 255 * 256 * 256).
[[gnu::always_inline]] inline void filter8(__m256i c00, __m256i c10, __m256i c01, __m256i c11, __m256i fs, __m256i ft,
                                           __m256i* r, __m256i* g, __m256i* b)
{
    const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF), full = _mm256_set1_epi32(256);
    const __m256i ws = _mm256_or_si256(_mm256_sub_epi32(full, fs), _mm256_slli_epi32(fs, 16));
    auto row = [&](__m256i left, __m256i right, __m256i* rr, __m256i* gg, __m256i* bb) {
        __m256i low = _mm256_blend_epi16(left, _mm256_slli_epi32(right, 16), 0xAA);    // GGBB, GGBB
        __m256i high = _mm256_blend_epi16(_mm256_srli_epi32(left, 16), right, 0xAA);  // 00RR, 00RR
        *bb = _mm256_madd_epi16(_mm256_and_si256(low, low_bytes), ws);
        *gg = _mm256_madd_epi16(_mm256_srli_epi16(low, 8), ws);
        *rr = _mm256_madd_epi16(high, ws);
    };
    __m256i tr, tg, tb, br, bg, bb;
    row(c00, c10, &tr, &tg, &tb);
    row(c01, c11, &br, &bg, &bb);
    const __m256i wt = _mm256_sub_epi32(full, ft);
    auto down = [&](__m256i top, __m256i bottom) {
        return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, wt), _mm256_mullo_epi32(bottom, ft)), 16);
    };
    *r = down(tr, br);
    *g = down(tg, bg);
    *b = down(tb, bb);
}

// Dither additions on 32-bit lanes, as board_tail.h's DITHER_ROWS: eight can be read from
// any of the first four places of a row.
struct DitherRows32 {
    int32_t red_blue[4][12];
    int32_t green[4][12];
};

constexpr DitherRows32 make_dither_rows32()
{
    DitherRows32 rows{};
    for (int y = 0; y < 4; y++)
        for (int k = 0; k < 12; k++) {
            rows.red_blue[y][k] = DITHER_MATRIX[y][k & 3] >> 1;
            rows.green[y][k] = DITHER_MATRIX[y][k & 3] >> 2;
        }
    return rows;
}

inline constexpr DitherRows32 DITHER_ROWS32 = make_dither_rows32();

// board_tail.h's finish_batch on 32-bit lanes: fog by weight a (0..256), blend with the
// frame buffer, dither into 5-6-5; writes n (1..8) pixels from x onwards of row y, out the
// row's pixel x (the frame buffer may be read up to 8 pixels from x).
template <bool FOG, int BLEND>
[[gnu::always_inline]] inline void finish8(__m256i r, __m256i g, __m256i b, __m256i a, int32_t n, int32_t x, int32_t y,
                                           const SpanContext& c, uint16_t* out)
{
    if constexpr (FOG) {
        // (c (256 - a) + fog a) >> 8 by one multiply-add of (c, fog) with (256 - a, a).
        __m256i wa = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), a), _mm256_slli_epi32(a, 16));
        auto fogged = [&](__m256i ch, int32_t fog_c) {
            return _mm256_srli_epi32(_mm256_madd_epi16(_mm256_or_si256(ch, _mm256_set1_epi32(fog_c << 16)), wa), 8);
        };
        r = fogged(r, c.fog_r);
        g = fogged(g, c.fog_g);
        b = fogged(b, c.fog_b);
    }
    if constexpr (BLEND != BLEND_REPLACE) {
        __m256i d = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i*)out));
        __m256i dr = _mm256_and_si256(_mm256_srli_epi32(d, 8), _mm256_set1_epi32(0xF8));
        __m256i dg = _mm256_and_si256(_mm256_srli_epi32(d, 3), _mm256_set1_epi32(0xFC));
        __m256i db = _mm256_and_si256(_mm256_slli_epi32(d, 3), _mm256_set1_epi32(0xF8));
        if constexpr (BLEND == BLEND_ADD) {
            const __m256i top = _mm256_set1_epi32(255);
            r = _mm256_min_epi32(_mm256_add_epi32(r, dr), top);
            g = _mm256_min_epi32(_mm256_add_epi32(g, dg), top);
            b = _mm256_min_epi32(_mm256_add_epi32(b, db), top);
        } else {
            const __m256i one = _mm256_set1_epi32(1);  // both below 2^15: one multiply-add is the product
            r = _mm256_srli_epi32(_mm256_madd_epi16(r, _mm256_add_epi32(dr, one)), 8);
            g = _mm256_srli_epi32(_mm256_madd_epi16(g, _mm256_add_epi32(dg, one)), 8);
            b = _mm256_srli_epi32(_mm256_madd_epi16(b, _mm256_add_epi32(db, one)), 8);
        }
    }
    __m256i d5 = _mm256_loadu_si256((const __m256i*)&DITHER_ROWS32.red_blue[y & 3][x & 3]);
    __m256i d6 = _mm256_loadu_si256((const __m256i*)&DITHER_ROWS32.green[y & 3][x & 3]);
    __m256i r5 = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(r, d5), 3), _mm256_set1_epi32(31));
    __m256i g6 = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(g, d6), 2), _mm256_set1_epi32(63));
    __m256i b5 = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(b, d5), 3), _mm256_set1_epi32(31));
    __m256i pixels = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r5, 11), _mm256_slli_epi32(g6, 5)), b5);
    __m128i packed = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(pixels, pixels), 0x08));
    if (n == 8) {
        _mm_storeu_si128((__m128i*)out, packed);
    } else {
        alignas(16) uint16_t done[8];
        _mm_store_si128((__m128i*)done, packed);
        std::memcpy(out, done, (size_t)n * 2);
    }
}

// Texel index along an axis per lane: wrapped by the mask, or clamped to 0 .. mask.
template <bool WRAP>
inline __m256i texel_index8(__m256i i, __m256i mask, bool clamp)
{
    if (!WRAP && clamp)
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), mask);
    return _mm256_and_si256(i, mask);
}

// The footprint's y terms depend on the column alone, so their log (log16 of the larger
// of |ds/dy| and |dt/dy|, held at 2^31 - 1) is kept per column for the rows after the
// first of a triangle: log16(max(a, b)) is the larger of the two logs, log16 being
// monotonic, so a pixel's log is the larger of its column's and its row's. The columns
// are those of one pair of y terms (the key) on each drawing thread, from lo to hi.
struct FootprintColumns {
    int32_t key[5];              // dsdy.start, dsdy.g, dtdy.start, dtdy.g, i0
    int32_t lo, hi;              // the columns held, or lo > hi
    alignas(32) int32_t log[BOARD_WIDTH + 16];  // the batch worked out past a span's last reads 15 columns past the window
};
thread_local FootprintColumns footprint_columns = {{0, 0, 0, 0, 0}, 1, 0, {}};

// The column logs from i_lo on in batches of eight to at least i_hi (within the window).
[[gnu::always_inline]] inline const int32_t* footprint_logs(const Triangle& tri, int32_t i_lo, int32_t i_hi)
{
    FootprintColumns& f = footprint_columns;
    const int32_t last = i_lo + ((i_hi - i_lo) / 8) * 8 + 7;
    const int32_t key[5] = {tri.dsdy.start, tri.dsdy.g, tri.dtdy.start, tri.dtdy.g, tri.i0};
    const bool same = std::memcmp(key, f.key, sizeof key) == 0;
    if (same && i_lo >= f.lo && last <= f.hi)
        return f.log;
    // Columns a to at least b (a <= b), eight at a time: each column's log depends on the
    // key and the column alone, so a batch running into the held ones rewrites them as they are.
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
            fill(f.hi + 1, last);  // writes at most 7 past last, within the window's slack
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
// iterated value at a batch's first pixel (even and odd pixels apart, as pixel_values8
// takes them) and the step from one batch to the next.
struct TriangleLanes {
    __m256i even[3], odd[3], step[3];  // 1/w, s/w, t/w
};

inline void triangle_lanes(const Triangle& tri, TriangleLanes* lanes)
{
    const Iterator* its[3] = {&tri.oow, &tri.sow, &tri.tow};
    for (int n = 0; n < 3; n++) {
        auto at = [&](int k) { return (int64_t)((uint64_t)k * (uint64_t)its[n]->gx); };
        lanes->even[n] = _mm256_setr_epi64x(at(0), at(2), at(4), at(6));
        lanes->odd[n] = _mm256_setr_epi64x(at(1), at(3), at(5), at(7));
        lanes->step[n] = _mm256_set1_epi64x(at(8));
    }
}

// One span of a triangle whose shared values are tl. Not inlined: its one copy serves both
// the span and the rows loop.
template <bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
[[gnu::noinline]] void span_lanes(const TriangleLanes& tl, const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo,
                                  int32_t i_hi, uint16_t* row)
{
    // The iterators at each lane's pixel of the first batch (even and odd pixels apart),
    // and their step per batch.
    auto lanes = [&](int n, const Iterator& it, __m256i* lo, __m256i* hi, __m256i* step) {
        const __m256i start = _mm256_set1_epi64x(iterate(it, i_lo, j, tri.i0, tri.j0));
        *lo = _mm256_add_epi64(start, tl.even[n]);
        *hi = _mm256_add_epi64(start, tl.odd[n]);
        *step = tl.step[n];
    };
    __m256i o_lo, o_hi, o_step, s_lo, s_hi, s_step, t_lo, t_hi, t_step;
    lanes(0, tri.oow, &o_lo, &o_hi, &o_step);
    lanes(1, tri.sow, &s_lo, &s_hi, &s_step);
    lanes(2, tri.tow, &t_lo, &t_hi, &t_step);
    // The footprint: the log of the row's x terms, and the logs of each column's y terms.
    const int32_t row_log_1 = LOD ? log16(std::max(magnitude(iterate_axis(tri.dsdx, j, tri.j0)),
                                                   magnitude(iterate_axis(tri.dtdx, j, tri.j0))))
                                  : 0;
    const __m256i row_log = _mm256_set1_epi32(row_log_1);
    const int32_t* column_log = LOD ? footprint_logs(tri, i_lo, i_hi) : nullptr;
    const __m256i lod_scale = _mm256_set1_epi32(32 * tri.lod_scale);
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

    // A span is drawn in runs of batches: first the front end of each batch of the run,
    // to its texel addresses, weights and fog (short independent pieces of work that the
    // processor overlaps), then the texels, filter and tail of each.
    struct BatchFront {
        __m256i at[4];           // byte addresses of texels 00, 10, 01, 11 in texture memory
        __m256i fs, ft, fog;
    };
    constexpr int32_t RUN = 8;   // batches
    constexpr int32_t SHORT_RUN = 1;  // runs of at most this many batches are not classified
    BatchFront fronts[RUN];
    // Whether every pixel from a to b (within the span) is magnified, by the largest its
    // footprint's exponent can be there: the footprint's log is largest at an end (each term
    // is linear along the row, and log16 monotonic), and 4 log16(r) - 64 p never grows with
    // 1/w, so it is largest where 1/w is least, again at an end: w = r 2^-p there.
    const int64_t oow_start = iterate(tri.oow, i_lo, j, tri.i0, tri.j0);
    auto oow_at = [&](int32_t i) {
        return pixel_value((int64_t)((uint64_t)oow_start + (uint64_t)(int64_t)(i - i_lo) * (uint64_t)tri.oow.gx));
    };
    auto magnified_throughout = [&](int32_t a, int32_t b, uint32_t r, int32_t p) {
        int32_t log_n = std::max({row_log_1, column_log[a], column_log[b]});
        return (2 * log_n - 32 * tri.lod_scale + 4 * log16(r) - 64 * p) >> 4 < 2 * tx.large_lod;
    };
    RunShared shared;
    // The front end of K batches side by side, from the iterators on, into fronts[batch] on.
    auto front_step = [&]<bool LEVELS, bool SHARED, int K>(int32_t run, int32_t batch, __m256i bilinear_fixed) __attribute__((always_inline)) {
        BatchFront* front = &fronts[batch];
        __m256i o_at[K][2], s_at[K][2], t_at[K][2];
#pragma GCC unroll 4
        for (int h = 0; h < K; h++) {
            o_at[h][0] = o_lo;
            o_at[h][1] = o_hi;
            s_at[h][0] = s_lo;
            s_at[h][1] = s_hi;
            t_at[h][0] = t_lo;
            t_at[h][1] = t_hi;
            o_lo = _mm256_add_epi64(o_lo, o_step);
            o_hi = _mm256_add_epi64(o_hi, o_step);
            s_lo = _mm256_add_epi64(s_lo, s_step);
            s_hi = _mm256_add_epi64(s_hi, s_step);
            t_lo = _mm256_add_epi64(t_lo, t_step);
            t_hi = _mm256_add_epi64(t_hi, t_step);
        }
        __m256i p[K], r[K], S[K], T[K], e[K];
#pragma GCC unroll 4
        for (int h = 0; h < K; h++) {
            if constexpr (SHARED) {
                p[h] = shared.p;
                r[h] = reciprocal8_shared(pixel_values8(o_at[h][0], o_at[h][1]), shared);
            } else {
                r[h] = reciprocal8(pixel_values8(o_at[h][0], o_at[h][1]), &p[h]);
            }
        }
#pragma GCC unroll 4
        for (int h = 0; h < K; h++) {
            if constexpr (SHARED) {
                S[h] = texel_positions8_shared(s_at[h][0], s_at[h][1], r[h], shared);
                T[h] = texel_positions8_shared(t_at[h][0], t_at[h][1], r[h], shared);
            } else {
                S[h] = texel_positions8(s_at[h][0], s_at[h][1], r[h], p[h]);
                T[h] = texel_positions8(t_at[h][0], t_at[h][1], r[h], p[h]);
            }
        }
        if constexpr (LEVELS) {
#pragma GCC unroll 4
            for (int h = 0; h < K; h++) {
                __m256i log_n = _mm256_loadu_si256((const __m256i*)(column_log + run + 8 * (batch + h)));
                __m256i lambda = _mm256_sub_epi32(_mm256_slli_epi32(_mm256_max_epi32(log_n, row_log), 1), lod_scale);
                lambda = _mm256_add_epi32(lambda, _mm256_sub_epi32(_mm256_slli_epi32(log16_reciprocal8(r[h]), 2),
                                                                   _mm256_slli_epi32(p[h], 6)));
                e[h] = _mm256_srai_epi32(lambda, 4);
            }
        }
#pragma GCC unroll 4
        for (int h = 0; h < K; h++)
            front[h].fog = !FOG ? _mm256_setzero_si256() : SHARED ? fog_weights8_shared(r[h], shared) : fog_weights8(r[h], p[h], c);

#pragma GCC unroll 4

        for (int h = 0; h < K; h++) {
            // The level of each pixel, with its offset, masks and shift.
            __m256i offset = offset_fixed, width_mask = width_fixed, height_mask = height_fixed;
            __m256i bilinear = bilinear_fixed, number = level_fixed;
            __m256i shift = shift_fixed;
            if constexpr (LEVELS) {
                number = _mm256_srai_epi32(_mm256_add_epi32(e[h], one_i), 1);
                number = _mm256_min_epi32(_mm256_max_epi32(number, large_v), small_v);
                __m256i magnified = _mm256_cmpgt_epi32(twice_large, e[h]);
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
            __m256i Sl = _mm256_srav_epi32(S[h], number);
            __m256i Tl = _mm256_srav_epi32(T[h], number);
            // Texel positions: bilinear lanes from the texel centres, point lanes as they are.
            __m256i Sb = _mm256_sub_epi32(Sl, _mm256_and_si256(bias, bilinear));
            __m256i Tb = _mm256_sub_epi32(Tl, _mm256_and_si256(bias, bilinear));
            __m256i s0 = _mm256_srai_epi32(Sb, 8), t0 = _mm256_srai_epi32(Tb, 8);
            front[h].fs = _mm256_and_si256(_mm256_and_si256(Sb, byte), bilinear);
            front[h].ft = _mm256_and_si256(_mm256_and_si256(Tb, byte), bilinear);
            __m256i i0 = texel_index8<WRAP>(s0, width_mask, c.s_clamped);
            __m256i i1 = texel_index8<WRAP>(_mm256_add_epi32(s0, one_i), width_mask, c.s_clamped);
            __m256i j0 = _mm256_sllv_epi32(texel_index8<WRAP>(t0, height_mask, c.t_clamped), shift);
            __m256i j1 = _mm256_sllv_epi32(texel_index8<WRAP>(_mm256_add_epi32(t0, one_i), height_mask, c.t_clamped), shift);
            auto address = [&](__m256i k) { return _mm256_add_epi32(offset, PALETTE ? k : _mm256_add_epi32(k, k)); };
            front[h].at[0] = address(_mm256_add_epi32(j0, i0));
            front[h].at[1] = address(_mm256_add_epi32(j0, i1));
            front[h].at[2] = address(_mm256_add_epi32(j1, i0));
            front[h].at[3] = address(_mm256_add_epi32(j1, i1));
        }
    };
    // The front end of a run's batches into fronts: LEVELS, the level of each pixel from
    // its footprint; else the largest level, filtered as bilinear_fixed says. Two batches
    // at a time, each step for both before the next: the steps of one batch form a long
    // chain of dependent results, and two chains side by side keep the processor's units
    // busy; a run's odd last batch alone.
    auto front_run = [&]<bool LEVELS, bool SHARED>(int32_t run, int32_t batches, __m256i bilinear_fixed) __attribute__((always_inline)) {
        int32_t batch = 0;
        for (; batch + 2 <= batches; batch += 2)
            front_step.template operator()<LEVELS, SHARED, 2>(run, batch, bilinear_fixed);
        if (batch < batches)
            front_step.template operator()<LEVELS, SHARED, 1>(run, batch, bilinear_fixed);
    };
    for (int32_t run = i_lo; run <= i_hi; run += 8 * RUN) {
        const int32_t batches = std::min(RUN, (i_hi - run) / 8 + 1);
        // Where every pixel of the run is magnified, each is drawn from the largest level:
        // then the level is not looked up per pixel.
        const int32_t run_end = std::min(run + 8 * RUN - 1, i_hi);
        if (batches <= SHORT_RUN) {
            // A short run costs less worked out pixel by pixel than classified first (the
            // classification's chain of scalar steps takes as long as a batch).
            front_run.template operator()<LOD, false>(run, batches, min_bilinear);
        } else {
            const int32_t oow_a = oow_at(run), oow_b = oow_at(run_end);
            int32_t p_a, p_b;
            const uint32_t r_a = reciprocal(oow_a, &p_a), r_b = reciprocal(oow_b, &p_b);
            const bool magnified = LOD && (oow_a < oow_b ? magnified_throughout(run, run_end, r_a, p_a)
                                                         : magnified_throughout(run, run_end, r_b, p_b));
            if (run_shared(oow_a, oow_b, r_a, p_a, r_b, p_b, FOG, c, &shared)) {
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
            const BatchFront& front = fronts[batch];
            const int32_t first = run + 8 * batch, n = std::min(8, i_hi - first + 1);
            __m256i c00, c10, c01, c11;
            if (!LOD && same_texels(front.at)) {
                // A magnified texture (a light map above all): every pixel of the batch has
                // the same four texels, read once and spread to the lanes.
                quad_of_lane0<PALETTE>(c, front.at, &c00, &c10, &c01, &c11);
            } else {
                texel_pair<PALETTE>(c, &front.at[0], &front.at[1], &c00, &c10);
                texel_pair<PALETTE>(c, &front.at[2], &front.at[3], &c01, &c11);
            }
            __m256i red, green, blue;
            filter8(c00, c10, c01, c11, front.fs, front.ft, &red, &green, &blue);
            finish8<FOG, BLEND>(red, green, blue, front.fog, n, first, j, c, row + first);
        }
    }
}

// One span, its triangle's shared values worked out for it alone.
template <bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
void span_avx2(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    TriangleLanes tl;
    triangle_lanes(tri, &tl);
    span_lanes<PALETTE, WRAP, FOG, LOD, BLEND>(tl, tri, c, j, i_lo, i_hi, row);
}

// A triangle's rows (as board_draw_rows), its shared values worked out once for them all.
template <bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
uint64_t rows_avx2(const Triangle& tri, const SpanContext& c, int32_t j_lo, int32_t j_hi, int32_t owner, int32_t owners,
                   uint16_t* buffer)
{
    TriangleLanes tl;
    triangle_lanes(tri, &tl);
    return walk_rows(tri, j_lo, j_hi, owner, owners, [&](int32_t j, int32_t i_lo, int32_t i_hi) {
        span_lanes<PALETTE, WRAP, FOG, LOD, BLEND>(tl, tri, c, j, i_lo, i_hi, buffer + (int64_t)j * BOARD_STRIDE);
    });
}

// The span loop (ROWS false) or rows loop (ROWS true) of a state, for board_pick.h.
struct Loops {
    template <bool ROWS, bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
    static constexpr auto loop()
    {
        if constexpr (ROWS)
            return rows_avx2<PALETTE, WRAP, FOG, LOD, BLEND>;
        else
            return span_avx2<PALETTE, WRAP, FOG, LOD, BLEND>;
    }
};

}  // namespace

void board_front_lanes_avx2(const SpanContext& c, FrontLanes* lanes)
{
    auto load = [](const void* v) { return _mm256_loadu_si256((const __m256i*)v); };
    _mm256_storeu_si256((__m256i*)lanes->log_x, log16_8(load(lanes->x)));
    _mm256_storeu_si256((__m256i*)lanes->log_r, log16_reciprocal8(load(lanes->r)));
    _mm256_storeu_si256((__m256i*)lanes->fog, fog_weights8(load(lanes->r), load(lanes->p), c));
}

namespace {
int32_t avx512_choice = -1;  // -1: not decided yet; then 0 or 1
}  // namespace

void board_allow_avx512(bool allowed)
{
    avx512_choice = allowed && board_processor_has_avx512() ? 1 : 0;
}

bool board_avx512_in_use()
{
    if (avx512_choice < 0)
        board_allow_avx512(true);
    return avx512_choice == 1;
}

SpanFunction board_pick_fast_avx2(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (SpanFunction f = board_pick_light_avx2(palette, wrap, fog, lod, blend))  // the light-map pass's own loop
        return f;
    if (board_avx512_in_use())
        return board_pick_fast_avx512(palette, wrap, fog, lod, blend);
    return pick_family<Loops, false>(palette, wrap, fog, lod, blend);
}

RowsFunction board_pick_rows_avx2(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (board_pick_light_avx2(palette, wrap, fog, lod, blend))  // the light-map pass's own rows loop
        return board_pick_light_rows_avx2(palette, wrap, fog, lod, blend);
    if (board_avx512_in_use())
        return board_pick_rows_avx512(palette, wrap, fog, lod, blend);
    return pick_family<Loops, true>(palette, wrap, fog, lod, blend);
}
