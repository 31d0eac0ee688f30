#pragma once
// The board's pixel pipeline for a batch of up to 8 pixels of one row from the bilinear
// filter on: the filter, fog, blend with the frame buffer and the ordered dither into
// 5-6-5, eight pixels at a time on 16-bit lanes where the processor has them. Every lane
// stays within 16 bits: the filter, fog and blend terms are convex or bounded sums of
// 8-bit values, at most 255 * 256. Each batch routine has a plain form, always compiled,
// that the tests hold the lane form to.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/board/board_local.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Internal to each file that includes it, as the formulas in board_local.h.
namespace {

enum BlendKind { BLEND_REPLACE, BLEND_ADD, BLEND_MULTIPLY };

// Colours of a batch before the tail, one array per component, and the fog weights
// a = f + f / 128 (0..256).
struct TailBatch {
    alignas(16) uint16_t r[8];
    alignas(16) uint16_t g[8];
    alignas(16) uint16_t b[8];
    alignas(16) uint16_t fog[8];
};

// out[k] = v[k] for 8 lanes (each 0..65535), written as one vector where there are vectors.
inline void pack_lanes(const int32_t* v, uint16_t* out)
{
#if defined(__SSE2__)
    _mm_store_si128((__m128i*)out, _mm_set_epi16((short)v[7], (short)v[6], (short)v[5], (short)v[4], (short)v[3],
                                                 (short)v[2], (short)v[1], (short)v[0]));
#else
    for (int k = 0; k < 8; k++)
        out[k] = (uint16_t)v[k];
#endif
}

// The four texels under each pixel of a batch, c00, c10, c01, c11, each widened to
// red << 32 | green << 16 | blue, and the filter weights fs | ft << 16 (each 0..255, in
// 1/256 texel). A point-sampled pixel is its texel with both weights 0. The lanes are
// filled one 64-bit word at a time and read back the same way (a wider read of narrower
// writes waits for them to reach the cache).
struct QuadBatch {
    alignas(16) uint64_t q[4][8];
    alignas(16) uint64_t weights[8];
};

// One channel of the bilinear filter: top = c00 (256 - fs) + c10 fs, likewise bottom,
// (top (256 - ft) + bottom ft) >> 16.
inline int32_t bilinear_channel(int32_t c00, int32_t c10, int32_t c01, int32_t c11, int32_t fs, int32_t ft)
{
    int32_t top = c00 * (256 - fs) + c10 * fs, bottom = c01 * (256 - fs) + c11 * fs;
    return (top * (256 - ft) + bottom * ft) >> 16;
}

// The filtered colours of all 8 lanes, one pixel at a time.
inline void filter_batch_plain(const QuadBatch& in, TailBatch* out)
{
    for (int k = 0; k < 8; k++) {
        uint16_t* channel[3] = {out->b, out->g, out->r};
        for (int c = 0; c < 3; c++) {
            auto at = [&](int corner) { return (int32_t)((in.q[corner][k] >> (16 * c)) & 0xFFFF); };
            int32_t fs = (int32_t)(in.weights[k] & 0xFFFF), ft = (int32_t)(in.weights[k] >> 16 & 0xFFFF);
            channel[c][k] = (uint16_t)bilinear_channel(at(0), at(1), at(2), at(3), fs, ft);
        }
    }
}

#if defined(__SSE2__)
// Eight words of 16-bit fields as three vectors of 16-bit lanes: field 0, 1, 2 of word k
// in lane k (blue, green, red of a widened texel).
inline void split_texels(const uint64_t* q, __m128i* blue, __m128i* green, __m128i* red)
{
    auto word = [q](int k) { return _mm_loadl_epi64((const __m128i*)(q + k)); };
    __m128i t0 = _mm_unpacklo_epi16(word(0), word(2)), t1 = _mm_unpacklo_epi16(word(1), word(3));  // b0 b2 g0 g2 ..
    __m128i t2 = _mm_unpacklo_epi16(word(4), word(6)), t3 = _mm_unpacklo_epi16(word(5), word(7));
    __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);  // b0 .. b3 g0 .. g3, r0 .. r3
    __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    *blue = _mm_unpacklo_epi64(u0, u2);
    *green = _mm_unpackhi_epi64(u0, u2);
    *red = _mm_unpacklo_epi64(u1, u3);
}
#endif

// filter_batch_plain on 16-bit lanes. The second step splits top and bottom into high
// and low bytes, so that no product leaves 16 bits: with top = 256 th + tl, bottom =
// 256 bh + bl, H = th (256 - ft) + bh ft and L = tl (256 - ft) + bl ft (both convex,
// at most 255 * 256), the sum is 256 H + L and its >> 16 is exactly (H + (L >> 8)) >> 8.
#if defined(__SSE2__)
inline void filter_lanes(const __m128i (&c)[4][3], const uint64_t* weights, TailBatch* out)
{
    const __m128i full = _mm_set1_epi16(256), low_byte = _mm_set1_epi16(255);
    __m128i fs, ft, unused;
    split_texels(weights, &fs, &ft, &unused);
    __m128i fs_rest = _mm_sub_epi16(full, fs), ft_rest = _mm_sub_epi16(full, ft);
    uint16_t* channel[3] = {out->b, out->g, out->r};
    for (int k = 0; k < 3; k++) {
        __m128i top = _mm_add_epi16(_mm_mullo_epi16(c[0][k], fs_rest), _mm_mullo_epi16(c[1][k], fs));
        __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(c[2][k], fs_rest), _mm_mullo_epi16(c[3][k], fs));
        __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(top, 8), ft_rest),
                                     _mm_mullo_epi16(_mm_srli_epi16(bottom, 8), ft));
        __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(top, low_byte), ft_rest),
                                    _mm_mullo_epi16(_mm_and_si128(bottom, low_byte), ft));
        __m128i colour = _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 8)), 8);
        _mm_store_si128((__m128i*)channel[k], colour);
    }
}
#endif

inline void filter_batch(const QuadBatch& in, TailBatch* out)
{
#if defined(__SSE2__)
    __m128i c[4][3];
    for (int corner = 0; corner < 4; corner++)
        split_texels(in.q[corner], &c[corner][0], &c[corner][1], &c[corner][2]);
    filter_lanes(c, in.weights, out);
#else
    filter_batch_plain(in, out);
#endif
}

// filter_batch where every lane has the same four texels q (a magnified texture):
// only the weights differ.
inline void filter_batch_same_quad(const uint64_t* q, const uint64_t* weights, TailBatch* out)
{
#if defined(__SSE2__)
    __m128i c[4][3];
    for (int corner = 0; corner < 4; corner++) {
        __m128i x = _mm_loadl_epi64((const __m128i*)(q + corner));
        c[corner][0] = _mm_shuffle_epi32(_mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 0, 0, 0)), 0);
        c[corner][1] = _mm_shuffle_epi32(_mm_shufflelo_epi16(x, _MM_SHUFFLE(1, 1, 1, 1)), 0);
        c[corner][2] = _mm_shuffle_epi32(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 2, 2, 2)), 0);
    }
    filter_lanes(c, weights, out);
#else
    QuadBatch in;
    for (int k = 0; k < 8; k++) {
        for (int corner = 0; corner < 4; corner++)
            in.q[corner][k] = q[corner];
        in.weights[k] = weights[k];
    }
    filter_batch_plain(in, out);
#endif
}

// Dither additions for row y & 3 and pixel x & 3 onwards, repeated so that 8 can be read
// from any of the first 4 places: red and blue get threshold / 2, green threshold / 4.
struct DitherRows {
    uint16_t red_blue[4][12];
    uint16_t green[4][12];
};

constexpr DitherRows make_dither_rows()
{
    DitherRows rows{};
    for (int y = 0; y < 4; y++)
        for (int k = 0; k < 12; k++) {
            rows.red_blue[y][k] = (uint16_t)(DITHER_MATRIX[y][k & 3] >> 1);
            rows.green[y][k] = (uint16_t)(DITHER_MATRIX[y][k & 3] >> 2);
        }
    return rows;
}

inline constexpr DitherRows DITHER_ROWS = make_dither_rows();

// finish_batch one pixel at a time.
template <bool FOG, int BLEND>
inline void finish_batch_plain(const TailBatch& t, int32_t n, int32_t x, int32_t y, int32_t fog_r, int32_t fog_g,
                               int32_t fog_b, uint16_t* out)
{
    for (int32_t k = 0; k < n; k++) {
        int32_t r = t.r[k], g = t.g[k], b = t.b[k];
        if constexpr (FOG) {
            int32_t a = t.fog[k];
            r = (r * (256 - a) + fog_r * a) >> 8;
            g = (g * (256 - a) + fog_g * a) >> 8;
            b = (b * (256 - a) + fog_b * a) >> 8;
        }
        if constexpr (BLEND != BLEND_REPLACE) {
            uint32_t d = out[k];
            int32_t dr = (int32_t)((d >> 11) << 3), dg = (int32_t)(((d >> 5) & 63) << 2), db = (int32_t)((d & 31) << 3);
            if constexpr (BLEND == BLEND_ADD) {
                r = std::min(255, r + dr);
                g = std::min(255, g + dg);
                b = std::min(255, b + db);
            } else {
                r = (r * (dr + 1)) >> 8;
                g = (g * (dg + 1)) >> 8;
                b = (b * (db + 1)) >> 8;
            }
        }
        out[k] = dither_565(r, g, b, x + k, y);
    }
}

// Writes n (1..8) pixels from x onwards of row y; out is the row's pixel x. The frame
// buffer may be read up to 8 pixels from x (rows are 1024 pixels, the window 640).
template <bool FOG, int BLEND>
inline void finish_batch(const TailBatch& t, int32_t n, int32_t x, int32_t y, int32_t fog_r, int32_t fog_g,
                         int32_t fog_b, uint16_t* out)
{
#if defined(__SSE2__)
    __m128i r = _mm_load_si128((const __m128i*)t.r);
    __m128i g = _mm_load_si128((const __m128i*)t.g);
    __m128i b = _mm_load_si128((const __m128i*)t.b);
    if constexpr (FOG) {
        __m128i a = _mm_load_si128((const __m128i*)t.fog);
        __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), a);
        r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(r, keep), _mm_mullo_epi16(_mm_set1_epi16((short)fog_r), a)), 8);
        g = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(g, keep), _mm_mullo_epi16(_mm_set1_epi16((short)fog_g), a)), 8);
        b = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(b, keep), _mm_mullo_epi16(_mm_set1_epi16((short)fog_b), a)), 8);
    }
    if constexpr (BLEND != BLEND_REPLACE) {
        __m128i d = _mm_loadu_si128((const __m128i*)out);
        __m128i dr = _mm_slli_epi16(_mm_srli_epi16(d, 11), 3);
        __m128i dg = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(d, 5), _mm_set1_epi16(63)), 2);
        __m128i db = _mm_slli_epi16(_mm_and_si128(d, _mm_set1_epi16(31)), 3);
        if constexpr (BLEND == BLEND_ADD) {
            __m128i top = _mm_set1_epi16(255);
            r = _mm_min_epi16(_mm_add_epi16(r, dr), top);
            g = _mm_min_epi16(_mm_add_epi16(g, dg), top);
            b = _mm_min_epi16(_mm_add_epi16(b, db), top);
        } else {
            __m128i one = _mm_set1_epi16(1);
            r = _mm_srli_epi16(_mm_mullo_epi16(r, _mm_add_epi16(dr, one)), 8);
            g = _mm_srli_epi16(_mm_mullo_epi16(g, _mm_add_epi16(dg, one)), 8);
            b = _mm_srli_epi16(_mm_mullo_epi16(b, _mm_add_epi16(db, one)), 8);
        }
    }
    __m128i d5 = _mm_loadu_si128((const __m128i*)&DITHER_ROWS.red_blue[y & 3][x & 3]);
    __m128i d6 = _mm_loadu_si128((const __m128i*)&DITHER_ROWS.green[y & 3][x & 3]);
    __m128i r5 = _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(r, d5), 3), _mm_set1_epi16(31));
    __m128i g6 = _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(g, d6), 2), _mm_set1_epi16(63));
    __m128i b5 = _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(b, d5), 3), _mm_set1_epi16(31));
    __m128i pixels = _mm_or_si128(_mm_slli_epi16(r5, 11), _mm_or_si128(_mm_slli_epi16(g6, 5), b5));
    if (n == 8) {
        _mm_storeu_si128((__m128i*)out, pixels);
    } else {
        alignas(16) uint16_t done[8];
        _mm_store_si128((__m128i*)done, pixels);
        std::memcpy(out, done, (size_t)n * 2);
    }
#else
    finish_batch_plain<FOG, BLEND>(t, n, x, y, fog_r, fog_g, fog_b, out);
#endif
}

}  // namespace
