// The board's span loops: the pixel pipeline described in board_local.h over one row of a
// triangle. The state the engine uses (texture passed through, replace / add / multiply
// blending, table fog) has specialised loops; every other state goes through one general
// loop. board_make_context takes the state a triangle is drawn with and picks its loop.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/board/board_local.h"
#include "platform/board/board_span.h"
#include "platform/board/board_span_light.h"
#include "platform/board/board_tail.h"
#include "platform/board/glide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- texels ----

// A texel widened to red << 32 | green << 16 | blue, as the filter takes it.
using Texel = uint64_t;

template <bool PALETTE>
[[gnu::always_inline]] inline Texel fetch(const LevelInfo& level, int32_t i, int32_t j, const SpanContext& c)
{
    int32_t k = (j << level.shift) + i;
    if constexpr (PALETTE) {
        return c.palette_wide[level.base[k]];
    } else {
        const uint8_t* p = level.base + 2 * k;
        uint32_t rgb = texel_565_rgb((uint32_t)(p[0] | (p[1] << 8)));
        return (uint64_t)(rgb >> 16) << 32 | (uint64_t)((rgb >> 8) & 255) << 16 | (rgb & 255);
    }
}

// The four texels a span's last filtered pixel used: neighbouring pixels of a magnified
// texture (a light map above all) mostly need the same four again.
struct QuadMemo {
    int32_t level = -1;
    int32_t s0 = 0, t0 = 0;
    Texel q[4] = {};
};

// The texels and weights of a texel position on a level (S, T in 1/256 texels of the
// level), filtered or point sampled, into lane k of a batch; false when the memo did not
// hold them. WRAP: both axes are known to wrap (the usual case for a wall's texture),
// which spares the test of each index.
template <bool PALETTE, bool MEMO = true, bool WRAP = false>
[[gnu::always_inline]] inline bool gather_quad(const SpanContext& c, int32_t level_number, int32_t S, int32_t T,
                                               bool bilinear, QuadMemo* memo, QuadBatch* out, int32_t k)
{
    const LevelInfo& level = c.levels[level_number];
    auto across = [&](int32_t i) { return WRAP ? i & (level.width - 1) : texel_index(i, level.width, c.s_clamped); };
    auto down = [&](int32_t j) { return WRAP ? j & (level.height - 1) : texel_index(j, level.height, c.t_clamped); };
    if (!bilinear) {
        Texel x = fetch<PALETTE>(level, across(S >> 8), down(T >> 8), c);
        out->q[0][k] = out->q[1][k] = out->q[2][k] = out->q[3][k] = x;
        out->weights[k] = 0;
        return false;
    }
    S -= 128;  // texel centres
    T -= 128;
    int32_t s0 = S >> 8, t0 = T >> 8;
    out->weights[k] = (uint64_t)(S & 255) | (uint64_t)(T & 255) << 16;
    if constexpr (!MEMO) {  // straight into the lane
        int32_t i0 = across(s0), i1 = across(s0 + 1), j0 = down(t0), j1 = down(t0 + 1);
        out->q[0][k] = fetch<PALETTE>(level, i0, j0, c);
        out->q[1][k] = fetch<PALETTE>(level, i1, j0, c);
        out->q[2][k] = fetch<PALETTE>(level, i0, j1, c);
        out->q[3][k] = fetch<PALETTE>(level, i1, j1, c);
        return false;
    }
    bool held = MEMO && __builtin_expect(s0 == memo->s0 && t0 == memo->t0 && level_number == memo->level, 1);
    if (!held) {
        int32_t i0 = across(s0), i1 = across(s0 + 1), j0 = down(t0), j1 = down(t0 + 1);
        memo->q[0] = fetch<PALETTE>(level, i0, j0, c);
        memo->q[1] = fetch<PALETTE>(level, i1, j0, c);
        memo->q[2] = fetch<PALETTE>(level, i0, j1, c);
        memo->q[3] = fetch<PALETTE>(level, i1, j1, c);
        memo->s0 = s0;
        memo->t0 = t0;
        memo->level = level_number;
    }
    for (int corner = 0; corner < 4; corner++)
        out->q[corner][k] = memo->q[corner];
    return held;
}

// Colour 0x00RRGGBB of one pixel at texel position S, T (1/256 texel of the 256 level) on a level.
template <bool PALETTE>
inline uint32_t sample(const SpanContext& c, int32_t level_number, int32_t S, int32_t T, bool bilinear)
{
    QuadBatch quad;
    QuadMemo memo;
    gather_quad<PALETTE, false>(c, level_number, S >> level_number, T >> level_number, bilinear, &memo, &quad, 0);
    uint32_t rgb = 0;
    for (int shift = 0; shift <= 32; shift += 16) {
        auto at = [&](int corner) { return (int32_t)((quad.q[corner][0] >> shift) & 0xFFFF); };
        rgb |= (uint32_t)bilinear_channel(at(0), at(1), at(2), at(3), (int32_t)(quad.weights[0] & 255),
                                          (int32_t)(quad.weights[0] >> 16)) << (shift / 2);
    }
    return rgb;
}

// The front end of one pixel from its 64-bit iterated 1/w, s/w, t/w: the texel position
// and w = r 2^-p.
struct Front {
    int32_t S, T;
    uint32_t r;
    int32_t p;
};

[[gnu::always_inline]] inline Front front_of(int64_t oow, int64_t sow, int64_t tow)
{
    Front f;
    f.r = reciprocal(pixel_value(oow), &f.p);
    f.S = texel_position(pixel_value(sow), f.r, f.p);
    f.T = texel_position(pixel_value(tow), f.r, f.p);
    return f;
}

// The front end of a batch of pixels: texel positions, r and p of each (w = r 2^-p), from
// the 64-bit iterators at the first pixel and their x steps; the iterators are left at
// the pixel after the batch.
struct FrontBatch {
    int32_t S[8], T[8];
    uint32_t r[8];
    int32_t p[8];
};

#if defined(__SSE2__)

// A 64-bit iterator at four neighbouring pixels: lanes k, k + 1 in lo, k + 2, k + 3 in hi.
struct Iterator4 {
    __m128i lo, hi, step;
};

inline Iterator4 iterator4(uint64_t at, uint64_t gx)
{
    return {_mm_set_epi64x((int64_t)(at + gx), (int64_t)at), _mm_set_epi64x((int64_t)(at + 3 * gx), (int64_t)(at + 2 * gx)),
            _mm_set1_epi64x((int64_t)(4 * gx))};
}

// The per-pixel values (bits 24..55) of the four pixels, then the step to the next four.
[[gnu::always_inline]] inline __m128i pixel_values4(Iterator4* a)
{
    __m128i lo = _mm_shuffle_epi32(_mm_srli_epi64(a->lo, ITER_EXTRA), _MM_SHUFFLE(3, 1, 2, 0));
    __m128i hi = _mm_shuffle_epi32(_mm_srli_epi64(a->hi, ITER_EXTRA), _MM_SHUFFLE(3, 1, 2, 0));
    a->lo = _mm_add_epi64(a->lo, a->step);
    a->hi = _mm_add_epi64(a->hi, a->step);
    return _mm_unpacklo_epi64(lo, hi);
}

// Where mask is set, a; elsewhere b.
inline __m128i select4(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The top set bit of each lane (0 < x < 2^31): the exponent of x as a float, once the bit
// below the top is cleared so that rounding cannot carry past the top.
inline __m128i top_bits4(__m128i x)
{
    __m128i kept = _mm_andnot_si128(_mm_srli_epi32(x, 1), x);
    __m128i bits = _mm_castps_si128(_mm_cvtepi32_ps(kept));
    return _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
}

// The products of the even 32-bit lanes of a and b (unsigned) and those of the odd lanes,
// each pair as two 64-bit lanes.
inline void products4(__m128i a, __m128i b, __m128i* even, __m128i* odd)
{
    *even = _mm_mul_epu32(a, b);
    *odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
}

// front_of() of four pixels into lanes k .. k + 3 of a batch. The shifts are by the one
// top bit p the four share (1/w changes octave only now and then along a span); where
// they do not share it, the pixels go one at a time.
[[gnu::always_inline]] inline void front4(Iterator4* o, Iterator4* s, Iterator4* t, FrontBatch* out, int32_t k)
{
    __m128i oow = pixel_values4(o), sow = pixel_values4(s), tow = pixel_values4(t);
    const __m128i low = _mm_set1_epi32(OOW_LOW);
    oow = select4(_mm_cmpgt_epi32(oow, low), oow, low);
    __m128i p = top_bits4(oow);
    int32_t P = _mm_cvtsi128_si32(p);
    if (__builtin_expect(_mm_movemask_epi8(_mm_cmpeq_epi32(p, _mm_set1_epi32(P))) != 0xFFFF, 0)) {
        alignas(16) int32_t ov[4], sv[4], tv[4];
        _mm_store_si128((__m128i*)ov, oow);
        _mm_store_si128((__m128i*)sv, sow);
        _mm_store_si128((__m128i*)tv, tow);
        for (int32_t q = 0; q < 4; q++) {
            out->r[k + q] = reciprocal(ov[q], &out->p[k + q]);
            out->S[k + q] = texel_position(sv[q], out->r[k + q], out->p[k + q]);
            out->T[k + q] = texel_position(tv[q], out->r[k + q], out->p[k + q]);
        }
        return;
    }
    // The reciprocal: the table's start by the 8 bits below the mantissa's top, one step.
    __m128i m = _mm_sll_epi32(oow, _mm_cvtsi32_si128(30 - P));
    alignas(16) int32_t index[4];
    _mm_store_si128((__m128i*)index, _mm_and_si128(_mm_srli_epi32(m, 22), _mm_set1_epi32(255)));
    __m128i r0 = _mm_set_epi32((int32_t)RECIPROCAL.r[index[3]], (int32_t)RECIPROCAL.r[index[2]],
                               (int32_t)RECIPROCAL.r[index[1]], (int32_t)RECIPROCAL.r[index[0]]);
    const __m128i two = _mm_set1_epi64x(1ll << 61);
    __m128i me, mo;
    products4(m, r0, &me, &mo);
    __m128i de = _mm_srli_epi64(_mm_sub_epi64(two, me), 30), dodd = _mm_srli_epi64(_mm_sub_epi64(two, mo), 30);
    __m128i re = _mm_srli_epi64(_mm_mul_epu32(r0, de), 30);
    __m128i ro = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(r0, 32), dodd), 30);
    __m128i r = _mm_or_si128(re, _mm_slli_epi64(ro, 32));
    const __m128i least = _mm_set1_epi32(1 << 29);
    r = select4(_mm_cmpgt_epi32(r, least), r, least);  // r < 2^31: a signed compare holds
    _mm_storeu_si128((__m128i*)(out->r + k), r);
    _mm_storeu_si128((__m128i*)(out->p + k), p);
    // texel_position: the high half of the signed product (r is below 2^31), then the shift.
    const __m128i high = _mm_set_epi32(-1, 0, -1, 0);
    auto position = [&](__m128i v) {
        __m128i e, d;
        products4(v, r, &e, &d);
        __m128i h = _mm_or_si128(_mm_srli_epi64(e, 32), _mm_and_si128(d, high));
        h = _mm_sub_epi32(h, _mm_and_si128(_mm_srai_epi32(v, 31), r));
        if (P >= 24)
            return _mm_sra_epi32(h, _mm_cvtsi32_si128(P - 24));
        __m128i limit = _mm_set1_epi32(1 << (P + 6)), below = _mm_sub_epi32(_mm_setzero_si128(), limit);
        h = select4(_mm_cmpgt_epi32(h, limit), limit, h);
        h = select4(_mm_cmpgt_epi32(below, h), below, h);
        return _mm_sll_epi32(h, _mm_cvtsi32_si128(24 - P));
    };
    _mm_storeu_si128((__m128i*)(out->S + k), position(sow));
    _mm_storeu_si128((__m128i*)(out->T + k), position(tow));
}


// log16() of four lanes (each below 2^31): the float of x (of x >> 8 where x has more bits
// than a float holds, so that none is rounded) holds 16 top(x) + the next four bits in its
// exponent and mantissa's top; the table's entry for bits k is k + 1, and one more for k
// from 3 to 11.
inline __m128i log16_4(__m128i x)
{
    __m128i big = _mm_cmpgt_epi32(x, _mm_set1_epi32((1 << 24) - 1));
    __m128i v = select4(big, _mm_srli_epi32(x, 8), x);
    __m128i bits = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(v)), 19);
    __m128i next = _mm_and_si128(bits, _mm_set1_epi32(15));
    __m128i log = _mm_add_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(127 * 16 - 1)), _mm_and_si128(big, _mm_set1_epi32(128)));
    log = _mm_sub_epi32(log, _mm_cmpgt_epi32(next, _mm_set1_epi32(2)));
    log = _mm_add_epi32(log, _mm_cmpgt_epi32(next, _mm_set1_epi32(11)));
    return select4(_mm_cmpeq_epi32(x, _mm_setzero_si128()), _mm_set1_epi32(LOG_ZERO), log);
}

// log16() of four reciprocals (2^29 <= r <= 2^30): r >> 25 is 16 + the four bits k below
// the top bit 29, or 32 for 2^30 alone (top bit 30, those bits 0); the table's entry for k
// is k + 1, and one more for k from 3 to 11.
inline __m128i log16_reciprocal4(__m128i r)
{
    __m128i bits = _mm_srli_epi32(r, 25), next = _mm_and_si128(bits, _mm_set1_epi32(15));
    __m128i log = _mm_add_epi32(bits, _mm_set1_epi32(16 * 29 - 16 + 1));
    log = _mm_sub_epi32(log, _mm_cmpgt_epi32(next, _mm_set1_epi32(2)));
    return _mm_add_epi32(log, _mm_cmpgt_epi32(next, _mm_set1_epi32(11)));
}

// magnitude() of four lanes.
inline __m128i magnitude4(__m128i x)
{
    __m128i a = _mm_sub_epi32(_mm_xor_si128(x, _mm_srai_epi32(x, 31)), _mm_srai_epi32(x, 31));
    return _mm_xor_si128(a, _mm_srai_epi32(a, 31));  // 2^31 becomes 2^31 - 1
}

inline __m128i max4(__m128i a, __m128i b)
{
    return select4(_mm_cmpgt_epi32(a, b), a, b);
}

// The footprint's exponent of the four pixels at lanes k .. k + 3 of a batch: dsdy, dtdy
// their y terms (stepped on to the next four), row_n the row's largest x term.
[[gnu::always_inline]] inline __m128i footprint4(__m128i* dsdy, __m128i* dtdy, __m128i step_s, __m128i step_t,
                                                 uint32_t row_n, int32_t q, const FrontBatch& front, int32_t k)
{
    __m128i n = max4(_mm_set1_epi32((int32_t)row_n), max4(magnitude4(*dsdy), magnitude4(*dtdy)));
    *dsdy = _mm_add_epi32(*dsdy, step_s);
    *dtdy = _mm_add_epi32(*dtdy, step_t);
    __m128i r = _mm_loadu_si128((const __m128i*)(front.r + k)), p = _mm_loadu_si128((const __m128i*)(front.p + k));
    __m128i sum = _mm_add_epi32(_mm_slli_epi32(log16_4(n), 1), _mm_slli_epi32(log16_reciprocal4(r), 2));
    sum = _mm_sub_epi32(sum, _mm_add_epi32(_mm_set1_epi32(32 * q), _mm_slli_epi32(p, 6)));
    return _mm_srai_epi32(sum, 4);
}

// The fog weight a = f + f / 128 (fog_amount) of the four pixels at lanes k .. k + 3.
[[gnu::always_inline]] inline __m128i fog_weights4(const FrontBatch& front, int32_t k, const SpanContext& c)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i r = _mm_loadu_si128((const __m128i*)(front.r + k)), p = _mm_loadu_si128((const __m128i*)(front.p + k));
    // w's octave e and mantissa m in 1.30: r below 2^30 has its top bit at 29, 2^30 at 30.
    __m128i high = _mm_cmpgt_epi32(r, _mm_set1_epi32((1 << 30) - 1));
    __m128i e = _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(29), p), high);
    __m128i m = _mm_add_epi32(r, _mm_andnot_si128(high, r));
    // The step f within the octave, with its start and scale (the starts rise).
    __m128i f = zero, start = _mm_set1_epi32((int32_t)FOG_STEP_START[0]), scale = _mm_set1_epi32((int32_t)FOG_STEP_SCALE[0]);
    for (int q = 1; q < 4; q++) {
        __m128i past = _mm_cmpgt_epi32(m, _mm_set1_epi32((int32_t)FOG_STEP_START[q] - 1));
        f = _mm_sub_epi32(f, past);
        start = _mm_add_epi32(start, _mm_and_si128(past, _mm_set1_epi32((int32_t)(FOG_STEP_START[q] - FOG_STEP_START[q - 1]))));
        scale = _mm_add_epi32(scale, _mm_and_si128(past, _mm_set1_epi32((int32_t)(FOG_STEP_SCALE[q] - FOG_STEP_SCALE[q - 1]))));
    }
    // Both below 2^15, so that one multiply-add is their product.
    __m128i offset = _mm_srli_epi32(_mm_sub_epi32(m, start), 14);
    __m128i fraction = _mm_min_epi16(_mm_srli_epi32(_mm_madd_epi16(offset, scale), 16), _mm_set1_epi32(255));
    // Below w = 1 entry 0 with fraction 0; from the last entry on, entry 63, whose next
    // entry is itself, so that its fraction does not count.
    __m128i entry = _mm_add_epi32(_mm_slli_epi32(e, 2), f);
    __m128i below = _mm_cmpgt_epi32(zero, entry);
    fraction = _mm_andnot_si128(below, fraction);
    entry = _mm_andnot_si128(below, entry);
    const __m128i last = _mm_set1_epi32(GR_FOG_TABLE_SIZE - 1);
    entry = select4(_mm_cmpgt_epi32(entry, last), last, entry);
    alignas(16) int32_t at[4];
    _mm_store_si128((__m128i*)at, entry);
    __m128i pair = _mm_set_epi32(c.fog_pairs[at[3]], c.fog_pairs[at[2]], c.fog_pairs[at[1]], c.fog_pairs[at[0]]);
    __m128i t0 = _mm_and_si128(pair, _mm_set1_epi32(255)), t1 = _mm_srli_epi32(pair, 8);
    // The difference's upper half meets the fraction's zero one: the product of the two.
    __m128i amount = _mm_add_epi32(t0, _mm_srai_epi32(_mm_madd_epi16(_mm_sub_epi32(t1, t0), fraction), 8));
    return _mm_add_epi32(amount, _mm_srai_epi32(amount, 7));
}
#endif

// The largest footprint term of row j along x (the y terms come per pixel).
inline uint32_t row_footprint(const Triangle& tri, int32_t j)
{
    return std::max(magnitude(iterate_axis(tri.dsdx, j, tri.j0)), magnitude(iterate_axis(tri.dtdx, j, tri.j0)));
}

// The footprint's exponent at pixel i of a row whose x terms' largest is row_n.
inline int32_t pixel_footprint(const Triangle& tri, uint32_t row_n, int32_t i, const Front& f)
{
    uint32_t n = std::max({row_n, magnitude(iterate_axis(tri.dsdy, i, tri.i0)),
                           magnitude(iterate_axis(tri.dtdy, i, tri.i0))});
    return footprint_exponent(n, tri.lod_scale, f.r, f.p);
}

// Level and filter from the footprint's exponent: a pixel covers about 4^n texels at level n.
inline void level_of(const SpanContext& c, int32_t e, int32_t* level, bool* bilinear)
{
    const BoardTexture& tx = *c.texture;
    int32_t n = tx.large_lod;
    if (c.mipmap)
        n = std::min(std::max((e + 1) >> 1, tx.large_lod), tx.small_lod);
    *level = tx.level_used[n];
    *bilinear = e < 2 * tx.large_lod ? c.mag_bilinear : c.min_bilinear;
}

// ---- span loops ----

// Pixels of a span are taken in batches: first the front end of the whole batch
// (independent work the processor overlaps), then the texels and colours.
constexpr int32_t BATCH = 8;
static_assert(BATCH == 8, "the tail works on 8 pixels");

template <bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
void span_fast(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    // The iterators at the span's first pixel, then stepped by their x gradients.
    uint64_t o = (uint64_t)iterate(tri.oow, i_lo, j, tri.i0, tri.j0);
    uint64_t s = (uint64_t)iterate(tri.sow, i_lo, j, tri.i0, tri.j0);
    uint64_t t = (uint64_t)iterate(tri.tow, i_lo, j, tri.i0, tri.j0);
#if defined(__SSE2__)
    Iterator4 o4 = iterator4(o, (uint64_t)tri.oow.gx), s4 = iterator4(s, (uint64_t)tri.sow.gx),
              t4 = iterator4(t, (uint64_t)tri.tow.gx);
#endif
    const uint32_t row_n = LOD ? row_footprint(tri, j) : 0;
    uint32_t dsdy = (uint32_t)iterate_axis(tri.dsdy, i_lo, tri.i0), dtdy = (uint32_t)iterate_axis(tri.dtdy, i_lo, tri.i0);
#if defined(__SSE2__)
    const uint32_t gs = (uint32_t)tri.dsdy.g, gt = (uint32_t)tri.dtdy.g;
    __m128i dsdy4 = _mm_set_epi32((int32_t)(dsdy + 3 * gs), (int32_t)(dsdy + 2 * gs), (int32_t)(dsdy + gs), (int32_t)dsdy);
    __m128i dtdy4 = _mm_set_epi32((int32_t)(dtdy + 3 * gt), (int32_t)(dtdy + 2 * gt), (int32_t)(dtdy + gt), (int32_t)dtdy);
    const __m128i step_s = _mm_set1_epi32((int32_t)(4 * gs)), step_t = _mm_set1_epi32((int32_t)(4 * gt));
#endif
    const int32_t large = c.texture->level_used[c.texture->large_lod];
    alignas(16) int32_t numbers[BATCH], magnified[BATCH];  // level chosen and magnification (-1) of each pixel
    QuadMemo memo;
    for (int32_t first = i_lo; first <= i_hi; first += BATCH) {
        const int32_t n = std::min(BATCH, i_hi - first + 1);
        TailBatch tail;
        // The whole batch, even past the span's end, so that the loop has a fixed length;
        // the values past the end are not used.
        FrontBatch front;
#if defined(__SSE2__)
        if constexpr (LOD) {
            front4(&o4, &s4, &t4, &front, 0);
            front4(&o4, &s4, &t4, &front, 4);
            const BoardTexture& tx = *c.texture;
            const __m128i large_v = _mm_set1_epi32(tx.large_lod), twice_large = _mm_set1_epi32(2 * tx.large_lod);
            const __m128i small_v = _mm_set1_epi32(c.mipmap ? tx.small_lod : tx.large_lod);
            for (int32_t k = 0; k < BATCH; k += 4) {
                __m128i e = footprint4(&dsdy4, &dtdy4, step_s, step_t, row_n, tri.lod_scale, front, k);
                __m128i number = _mm_srai_epi32(_mm_add_epi32(e, _mm_set1_epi32(1)), 1);
                number = select4(_mm_cmpgt_epi32(large_v, number), large_v, number);
                number = select4(_mm_cmpgt_epi32(number, small_v), small_v, number);
                _mm_store_si128((__m128i*)(numbers + k), number);
                _mm_store_si128((__m128i*)(magnified + k), _mm_cmpgt_epi32(twice_large, e));
            }
        } else
#endif
        for (int32_t k = 0; k < BATCH; k++) {
            Front f = front_of((int64_t)o, (int64_t)s, (int64_t)t);
            o += (uint64_t)tri.oow.gx;
            s += (uint64_t)tri.sow.gx;
            t += (uint64_t)tri.tow.gx;
            front.S[k] = f.S;
            front.T[k] = f.T;
            front.r[k] = f.r;
            front.p[k] = f.p;
        }
#if !defined(__SSE2__)
        int32_t weights[BATCH];
#endif
#if !defined(__SSE2__)
        for (int32_t k = 0; k < BATCH; k++) {
            Front f = {front.S[k], front.T[k], front.r[k], front.p[k]};
            if constexpr (LOD) {
                const BoardTexture& tx = *c.texture;
                uint32_t largest = std::max({row_n, magnitude((int32_t)dsdy), magnitude((int32_t)dtdy)});
                dsdy += (uint32_t)tri.dsdy.g;
                dtdy += (uint32_t)tri.dtdy.g;
                int32_t e = footprint_exponent(largest, tri.lod_scale, f.r, f.p);
                numbers[k] = std::min(std::max((e + 1) >> 1, tx.large_lod), c.mipmap ? tx.small_lod : tx.large_lod);
                magnified[k] = e < 2 * tx.large_lod ? -1 : 0;
            }
            if constexpr (FOG) {
                int32_t amount = fog_amount(c.draw.fog_table, f.r, f.p);
                weights[k] = amount + (amount >> 7);
            }
        }
#endif
#if defined(__SSE2__)
        if constexpr (FOG)
            _mm_store_si128((__m128i*)tail.fog, _mm_packs_epi32(fog_weights4(front, 0, c), fog_weights4(front, 4, c)));
#else
        if constexpr (FOG)
            pack_lanes(weights, tail.fog);
#endif
        QuadBatch quads;
        // Without levels, whether every lane after the first found the memo's four texels
        // (a magnified texture, a light map above all): then they are spread to the lanes once.
        bool same_quad = c.min_bilinear;
        for (int32_t k = 0; k < n; k++) {
            if constexpr (LOD) {
                // A chain of levels is mostly drawn minified, where the four texels change
                // from pixel to pixel: there the memo would only cost its test.
                int32_t level = c.levels_held ? numbers[k] : c.texture->level_used[numbers[k]];
                bool bilinear = magnified[k] ? c.mag_bilinear : c.min_bilinear;
                gather_quad<PALETTE, false, WRAP>(c, level, front.S[k] >> level, front.T[k] >> level, bilinear, &memo, &quads,
                                                  k);
            } else {
                bool held = gather_quad<PALETTE, true, WRAP>(c, large, front.S[k] >> large, front.T[k] >> large,
                                                             c.min_bilinear, &memo, &quads, k);
                if (!held && k > 0)
                    same_quad = false;
            }
        }
        for (int32_t k = n; k < BATCH; k++) {  // lanes past the span: written to nothing, kept defined
            quads.q[0][k] = quads.q[1][k] = quads.q[2][k] = quads.q[3][k] = 0;
            quads.weights[k] = 0;
        }
        if (!LOD && same_quad)
            filter_batch_same_quad(memo.q, quads.weights, &tail);
        else
            filter_batch(quads, &tail);
        finish_batch<FOG, BLEND>(tail, n, first, j, c.fog_r, c.fog_g, c.fog_b, row + first);
    }
}

inline int32_t channel(uint32_t rgb, int shift)
{
    return (int32_t)((rgb >> shift) & 255);
}

// Iterated colour channel at pixel (i, j), held 0..255.
inline int32_t iterated(const Iterator& a, int32_t i, int32_t j, const Triangle& tri)
{
    int64_t v = iterate(a, i, j, tri.i0, tri.j0) >> COLOUR_FRAC;
    return (int32_t)std::min<int64_t>(std::max<int64_t>(v, 0), 255);
}

inline uint32_t combine_scaled(uint32_t other, uint32_t local, int32_t factor)
{
    switch (factor) {
    case GR_COMBINE_FACTOR_ONE: return other;
    case GR_COMBINE_FACTOR_LOCAL: {
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= (uint32_t)((channel(other, shift) * (channel(local, shift) + 1)) >> 8) << shift;
        return out;
    }
    default: return 0;
    }
}

// Every state: the combine units, iterated colour and any blend factors, decided per pixel.
template <bool PALETTE>
void span_general(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    const bool textured = c.texture != nullptr;
    const uint32_t row_n = textured ? row_footprint(tri, j) : 0;
    for (int32_t i = i_lo; i <= i_hi; i++) {
        Front f = front_of(iterate(tri.oow, i, j, tri.i0, tri.j0), iterate(tri.sow, i, j, tri.i0, tri.j0),
                           iterate(tri.tow, i, j, tri.i0, tri.j0));
        uint32_t texel = 0;
        if (textured) {
            int32_t level;
            bool bilinear;
            level_of(c, pixel_footprint(tri, row_n, i, f), &level, &bilinear);
            texel = sample<PALETTE>(c, level, f.S, f.T, bilinear);
        }
        uint32_t tex;
        switch (c.draw.tc_function) {
        case GR_COMBINE_FUNCTION_LOCAL: tex = texel; break;
        case GR_COMBINE_FUNCTION_LOCAL_ALPHA: tex = 0xFFFFFF; break;  // texels are opaque
        default: tex = 0; break;                                      // no texture unit upstream
        }
        if (c.draw.tc_invert)
            tex ^= 0xFFFFFF;

        uint32_t iter = ((uint32_t)iterated(tri.red, i, j, tri) << 16) | ((uint32_t)iterated(tri.green, i, j, tri) << 8) |
                        (uint32_t)iterated(tri.blue, i, j, tri);
        uint32_t local = c.draw.cc_local == GR_COMBINE_LOCAL_CONSTANT ? c.draw.constant_colour : iter;
        uint32_t other = c.draw.cc_other == GR_COMBINE_OTHER_TEXTURE    ? tex
                         : c.draw.cc_other == GR_COMBINE_OTHER_CONSTANT ? c.draw.constant_colour
                                                                       : iter;
        uint32_t colour;
        switch (c.draw.cc_function) {
        case GR_COMBINE_FUNCTION_LOCAL: colour = local; break;
        case GR_COMBINE_FUNCTION_LOCAL_ALPHA: colour = 0xFFFFFF; break;
        case GR_COMBINE_FUNCTION_SCALE_OTHER: colour = combine_scaled(other, local, c.draw.cc_factor); break;
        default: colour = 0; break;
        }
        if (c.draw.cc_invert)
            colour ^= 0xFFFFFF;

        int32_t r = channel(colour, 16), g = channel(colour, 8), b = channel(colour, 0);
        if (c.fog) {
            int32_t amount = fog_amount(c.draw.fog_table, f.r, f.p);
            r = fog_channel(r, c.fog_r, amount);
            g = fog_channel(g, c.fog_g, amount);
            b = fog_channel(b, c.fog_b, amount);
        }
        uint32_t d = row[i];
        int32_t dr = (int32_t)((d >> 11) << 3), dg = (int32_t)(((d >> 5) & 63) << 2), db = (int32_t)((d & 31) << 3);
        r = std::min(255, blend_term(c.draw.blend_src, r, dr) + blend_term(c.draw.blend_dst, dr, dr));
        g = std::min(255, blend_term(c.draw.blend_src, g, dg) + blend_term(c.draw.blend_dst, dg, dg));
        b = std::min(255, blend_term(c.draw.blend_src, b, db) + blend_term(c.draw.blend_dst, db, db));
        row[i] = dither_565(r, g, b, i, j);
    }
}

template <bool PALETTE, bool WRAP, bool FOG, bool LOD>
SpanFunction pick_blend(int blend)
{
    switch (blend) {
    case BLEND_ADD: return span_fast<PALETTE, WRAP, FOG, LOD, BLEND_ADD>;
    case BLEND_MULTIPLY: return span_fast<PALETTE, WRAP, FOG, LOD, BLEND_MULTIPLY>;
    default: return span_fast<PALETTE, WRAP, FOG, LOD, BLEND_REPLACE>;
    }
}

template <bool PALETTE, bool WRAP>
SpanFunction pick_fast(bool fog, bool lod, int blend)
{
    if (fog)
        return lod ? pick_blend<PALETTE, WRAP, true, true>(blend) : pick_blend<PALETTE, WRAP, true, false>(blend);
    return lod ? pick_blend<PALETTE, WRAP, false, true>(blend) : pick_blend<PALETTE, WRAP, false, false>(blend);
}

// The loop for the state in force, and its rows loop where it has one (else null).
SpanFunction pick_span(const SpanContext* c, RowsFunction* rows)
{
    *rows = nullptr;
    const BoardTexture& tx = c->texture_state;
    bool texture_used = (c->draw.cc_other == GR_COMBINE_OTHER_TEXTURE && c->draw.cc_function == GR_COMBINE_FUNCTION_SCALE_OTHER) &&
                        c->draw.tc_function == GR_COMBINE_FUNCTION_LOCAL;
    bool palette = tx.format == GR_TEXFMT_P_8;
    int blend = -1;
    if (c->draw.blend_src == GR_BLEND_ONE && c->draw.blend_dst == GR_BLEND_ZERO)
        blend = BLEND_REPLACE;
    else if (c->draw.blend_src == GR_BLEND_ONE && c->draw.blend_dst == GR_BLEND_ONE)
        blend = BLEND_ADD;
    else if (c->draw.blend_src == GR_BLEND_DST_COLOR && c->draw.blend_dst == GR_BLEND_ZERO)
        blend = BLEND_MULTIPLY;
    bool fast = texture_used && tx.valid && c->draw.cc_factor == GR_COMBINE_FACTOR_ONE && !c->draw.cc_invert && !c->draw.tc_invert &&
                blend >= 0;
    if (!fast)
        return palette ? span_general<true> : span_general<false>;
    bool lod = (c->mipmap && tx.small_lod > tx.large_lod) || c->min_bilinear != c->mag_bilinear;
    bool wrap = !c->s_clamped && !c->t_clamped;
#if defined(__x86_64__) || defined(__i386__)
    if (board_avx2_in_use())
        if (SpanFunction f = board_pick_fast_avx2(palette, wrap, c->fog, lod, blend)) {
            *rows = board_pick_rows_avx2(palette, wrap, c->fog, lod, blend);
            return f;
        }
#endif
#if defined(__wasm_simd128__)
    if (SpanFunction f = board_pick_fast_wasm(palette, wrap, c->fog, lod, blend)) {
        *rows = board_pick_rows_wasm(palette, wrap, c->fog, lod, blend);
        return f;
    }
#endif
    if (SpanFunction f = board_pick_light(palette, wrap, c->fog, lod, blend))  // the light-map pass's own loop
        return f;
    if (palette)
        return wrap ? pick_fast<true, true>(c->fog, lod, blend) : pick_fast<true, false>(c->fog, lod, blend);
    return wrap ? pick_fast<false, true>(c->fog, lod, blend) : pick_fast<false, false>(c->fog, lod, blend);
}

int32_t avx2_choice = -1;  // -1: not decided yet; then 0 or 1

}  // namespace

void board_allow_avx2(bool allowed)
{
#if defined(__x86_64__) || defined(__i386__)
    avx2_choice = allowed && __builtin_cpu_supports("avx2") ? 1 : 0;
#else
    (void)allowed;
    avx2_choice = 0;  // AVX2 is x86's (the web build has the SSE2 loops only)
#endif
}

bool board_processor_has_avx512()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq");
#else
    return false;
#endif
}

bool board_avx2_in_use()
{
    if (avx2_choice < 0) {
        // 0 turns the AVX2 loops off, 1 (or nothing) leaves them on where the processor has
        // them; any other value is named on standard error and the default is used.
        const char* text = std::getenv("QUARNEL_BOARD_AVX2");
        bool off = text && std::strcmp(text, "0") == 0;
        if (text && *text && !off && std::strcmp(text, "1") != 0)
            std::fprintf(stderr, "quarnel: QUARNEL_BOARD_AVX2 is 0 or 1, not \"%.40s\"; the default is used\n", text);
        board_allow_avx2(!off);
    }
    return avx2_choice == 1;
}

void board_front_lanes(bool avx2, const SpanContext& c, FrontLanes* lanes)
{
#if defined(__x86_64__) || defined(__i386__)
    if (avx2) {
        board_front_lanes_avx2(c, lanes);
        return;
    }
#else
    (void)avx2;
#endif
#if defined(__SSE2__)
    FrontBatch front;
    for (int32_t k = 0; k < 8; k++) {
        front.r[k] = lanes->r[k];
        front.p[k] = lanes->p[k];
    }
    for (int32_t k = 0; k < 8; k += 4) {
        _mm_storeu_si128((__m128i*)(lanes->log_x + k), log16_4(_mm_loadu_si128((const __m128i*)(lanes->x + k))));
        _mm_storeu_si128((__m128i*)(lanes->log_r + k), log16_reciprocal4(_mm_loadu_si128((const __m128i*)(lanes->r + k))));
        _mm_storeu_si128((__m128i*)(lanes->fog + k), fog_weights4(front, k, c));
    }
#else
    for (int32_t k = 0; k < 8; k++) {
        lanes->log_x[k] = log16(lanes->x[k]);
        lanes->log_r[k] = log16(lanes->r[k]);
        int32_t amount = fog_amount(c.draw.fog_table, lanes->r[k], lanes->p[k]);
        lanes->fog[k] = amount + (amount >> 7);
    }
#endif
}

void board_make_context(SpanContext* c, const BoardPalette* palette)
{
    c->texture_state = board.texture;
    const BoardTexture& tx = c->texture_state;
    c->texture = tx.valid ? &tx : nullptr;
    if (tx.valid)
        for (int32_t lod = tx.large_lod; lod <= tx.small_lod; lod++)
            c->levels[lod] = {board_texture_memory_bytes + tx.level_offset[lod], tx.level_width[lod],
                              tx.level_height[lod], tx.level_shift[lod]};
    for (int32_t lod = 0; lod < 16; lod++) {
        bool level = lod < BOARD_LODS;
        c->level_offset[lod] = level ? (int32_t)tx.level_offset[lod] : 0;
        c->level_width_mask[lod] = level ? tx.level_width[lod] - 1 : 0;
        c->level_height_mask[lod] = level ? tx.level_height[lod] - 1 : 0;
        c->level_shift[lod] = level ? tx.level_shift[lod] : 0;
        c->level_used[lod] = level ? tx.level_used[lod] : 0;
    }
    c->palette_wide = palette->wide;
    c->palette = palette->rgb;
    c->draw = board.draw;
    c->fog_rising = std::is_sorted(c->draw.fog_table, c->draw.fog_table + GR_FOG_TABLE_SIZE + 1);
    for (int32_t i = 0; i < GR_FOG_TABLE_SIZE + 8; i++) {
        int32_t k = std::min(i, GR_FOG_TABLE_SIZE - 1), next = std::min(i + 1, GR_FOG_TABLE_SIZE - 1);
        c->fog_pairs[i] = c->draw.fog_table[k] | c->draw.fog_table[next] << 8;
    }
    c->fog_r = channel(board.draw.fog_colour, 16);
    c->fog_g = channel(board.draw.fog_colour, 8);
    c->fog_b = channel(board.draw.fog_colour, 0);
    c->min_bilinear = board.draw.min_filter == GR_TEXTUREFILTER_BILINEAR;
    c->mag_bilinear = board.draw.mag_filter == GR_TEXTUREFILTER_BILINEAR;
    c->s_clamped = board.draw.clamp_s == GR_TEXTURECLAMP_CLAMP;
    c->t_clamped = board.draw.clamp_t == GR_TEXTURECLAMP_CLAMP;
    c->mipmap = board.draw.mipmap_mode == GR_MIPMAP_NEAREST;
    c->levels_held = true;
    for (int32_t lod = tx.large_lod; lod <= tx.small_lod; lod++)
        c->levels_held = c->levels_held && tx.level_used[lod] == lod;
    c->fog = board.draw.fog_mode == GR_FOG_WITH_TABLE;
    c->span = pick_span(c, &c->rows);
}
