#pragma once
// Inside the emulated board: its one instance of state, and the per-pixel formulas shared
// by the span loops. Not seen outside the board's own files.
//
// The pixel pipeline, per covered pixel (i, j) with centre (i + 0.5, j + 0.5), in integers
// from the triangle's set-up on, as a board of its kind does it in hardware:
//  1. coverage: edge functions on vertices snapped to 1/16 pixel, top-left rule;
//  2. set-up: each attribute's plane through vertex 0 (doubles), its value at the centre
//     of the reference pixel (i0, j0) = (floor(x0), floor(y0)) and its x and y gradients,
//     each rounded to a 64-bit iterator, a(i, j) = a00 + (i - i0) gx + (j - j0) gy modulo
//     2^64 (so stepped by integer adds): 1/w with 54 fraction bits, s/w and t/w with 40,
//     colours with 32; vertex values are first held at |1/w| <= 1.99, |s/w|, |t/w| <=
//     32000, colours within +-2^20, so that no pixel inside the triangle wraps;
//  3. per pixel: O = 1/w in 2.30 (iterator bits 24..55), held within [2^13, 2^31 - 1]
//     (w from just over 1/2 to 2^17); SW, TW = s/w, t/w in 16.16 (bits 24..55 likewise);
//  4. w from the reciprocal: p = top bit of O, M = O << (30 - p) (1.30), R0 from a
//     256-entry table by the 8 bits below M's top bit, one refinement step R = R0 (2^61 -
//     M R0 >> 30) >> 30, held at 2^29 or more; then w = R 2^-p, R in [2^29, 2^30], within
//     2^-17 of 1/(1/w);
//  5. S, T = s, t in 1/256 texel of the 256 level: H = SW R >> 32 (floor), S = H << (24 -
//     p) with H first held within +-2^(p + 6), or H >> (p - 24); so |S| <= 2^30;
//  6. level of detail from the footprint's larger side in texels of the 256 level, N w^2,
//     N the largest of |ds/dx|, |dt/dx|, |ds/dy|, |dt/dy| over w^2: the x ones are
//     linear in j only, the y ones in i only, set up as 32-bit iterators scaled by 2^q
//     (q per triangle, the largest value at a vertex below 2^22); log2 in 1/16 by the
//     leading-one position and a 16-entry table of the next four bits, L(x) = 16 top(x)
//     + 16 log2(1 + (bits + 1/2) / 16) rounded;
//     e = (2 L(N) - 32 q + 4 L(R) - 64 p) >> 4; level = (e + 1) >> 1 (a pixel covers
//     about 4^level texels), held to the texture's levels; magnified when e < 2 largeLod;
//  7. texels: S >> level in 1/256 texel of the level; bilinear takes texels floor((S -
//     128) / 256) and the next, weights from the low 8 bits, top = c00 (256 - fs) + c10
//     fs, likewise bottom, colour = (top (256 - ft) + bottom ft) >> 16; wrap masks the
//     index, clamp limits it; palette lookup before filtering; 5-6-5 texels widen by bit
//     replication;
//  8. texture combine, colour combine; iterated colour = the iterator >> 32, held 0..255;
//  9. fog from the 64-entry table by w (entry i at w = 2^(3 + i/4) / (8 - i%4)): w's
//     octave e = top(R) - p and mantissa m = R normalised to 1.30; within an octave the
//     entries sit at m = 1, 8/7, 8/6, 8/5 (compared with their 1.30 values rounded up),
//     entry 4 e + f, fraction ((m - start of f) >> 14) * scale[f] >> 16, at most 255
//     (scale 1792, 1344, 960, 640: 256 over each gap in 2^-14 steps); w below 1 is entry
//     0, from the last entry on entry 63, both fraction 0; f = t[i] + ((t[i+1] - t[i])
//     frac >> 8); a = f + f / 128, c = (c (256 - a) + fog a) >> 8;
// 10. blend with the frame-buffer colour d (5-6-5 widened with zero low bits): each term
//     is 0, x, or x (d + 1) >> 8 by its factor, the sum held at 255;
// 11. 4 x 4 ordered dither into 5-6-5: r5 = min(31, (r + m / 2) >> 3), g6 = min(63,
//     (g + m / 4) >> 2), m the Bayer threshold 0..15 of (i & 3, j & 3).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/rgb565.h"
#include "platform/board/board.h"
#include "platform/board/glide.h"

constexpr int32_t BOARD_WIDTH = 640;
constexpr int32_t BOARD_MAX_HEIGHT = 480;
constexpr int32_t BOARD_STRIDE = 1024;                     // pixels per frame-buffer row (2048 bytes)
// The span loops read and write back whole vectors of up to 16 pixels past a span's end:
// they must stay inside the row, which is the drawing thread's own.
static_assert(BOARD_WIDTH + 16 <= BOARD_STRIDE, "a span's last vector must stay inside its row");
constexpr uint32_t BOARD_TEXTURE_BYTES = 2u * 1024 * 1024; // texture memory of the one texture unit
constexpr int32_t BOARD_LODS = 9;                          // GR_LOD_256 .. GR_LOD_1

// The texture source in force, with its levels' places in texture memory.
struct BoardTexture {
    bool valid;                  // a source was set and lies wholly inside texture memory
    uint32_t start;
    int32_t large_lod, small_lod;
    int32_t aspect;
    int32_t format;
    uint32_t mask;               // which levels are held (even, odd, both)
    uint32_t level_offset[BOARD_LODS];   // byte address of each held level
    int32_t level_width[BOARD_LODS];     // texels
    int32_t level_height[BOARD_LODS];
    int32_t level_used[BOARD_LODS];      // the held level drawn for each level from large to small
    int32_t level_shift[BOARD_LODS];     // log2 of each level's width
};

struct BoardState {
    bool initialised;            // grGlideInit done, not shut down
    bool selected;               // grSstSelect done
    bool window_open;
    bool active;                 // frames are presented (grSstControl)
    int32_t height;              // 480 or 400 while the window is open
    int32_t colour_format;       // GR_COLORFORMAT_ABGR or _ARGB
    int32_t front;               // which colour buffer is shown
    bool lfb_locked;

    BoardDrawing draw;           // what the library's calls set
    uint32_t palette[256];       // 0x00RRGGBB
    uint64_t palette_wide[256];  // the same as red << 32 | green << 16 | blue, for filtering all at once
    BoardTexture texture;
};

extern BoardState board;
constexpr uint32_t BOARD_TEXTURE_PADDING = 8;              // past the end, so that a 4-byte read of the last texel stays inside
extern uint8_t board_texture_memory_bytes[BOARD_TEXTURE_BYTES + BOARD_TEXTURE_PADDING];
extern uint16_t board_colour_buffers[2][BOARD_STRIDE * BOARD_MAX_HEIGHT];
extern uint16_t board_depth_buffer[BOARD_STRIDE * BOARD_MAX_HEIGHT];

// Texture state (board_texture.cpp).
void board_texture_reset();                          // power-on texture state
int32_t board_level_width(int32_t aspect, int32_t lod);   // texels across at a level
int32_t board_level_height(int32_t aspect, int32_t lod);  // texels down at a level
bool board_level_held(uint32_t mask, int32_t lod);   // whether the even/odd mask keeps a level

// Fog (board_fog.cpp).
double fog_index_to_w(int32_t i);                    // 2^(3 + (i >> 2)) / (8 - (i & 3))

// Colour in the window's format (ABGR or ARGB) as 0x00RRGGBB.
uint32_t board_colour_rgb(GrColor_t colour);

// Pixels written since power-on (board_raster.cpp), counted as triangles are drawn.
extern uint64_t board_pixel_count;

// ---- per-pixel formulas ----
// Internal to each file that includes them: the vector loops are compiled for more than
// one processor, and no file may end up calling another file's copy.
namespace {

// Exact floor for |x| < 2^62.
inline int64_t floor_to_int(double x)
{
    int64_t i = (int64_t)x;
    return i - (int64_t)((double)i > x);
}

// ---- the fixed-point front end (steps 2 to 6 and 9 of the pipeline) ----

constexpr int32_t ITER_EXTRA = 24;       // iterator fraction bits beyond the per-pixel value
constexpr int32_t OOW_FRAC = 30;         // 1/w per pixel: 2.30
constexpr int32_t ST_FRAC = 16;          // s/w, t/w per pixel: 16.16
constexpr int32_t COLOUR_FRAC = 32;      // iterated colour
constexpr int32_t OOW_LOW = 1 << 13;     // 1/w per pixel is held within OOW_LOW .. 2^31 - 1
constexpr double OOW_HELD = 1.99;        // vertex 1/w held within +-this
constexpr double ST_HELD = 32000.0;      // vertex s/w, t/w likewise
constexpr double COLOUR_HELD = 1048576.0;
constexpr int32_t LOD_SCALE_TOP = 22;    // the footprint iterators' largest vertex value is below 2^22
constexpr int32_t LOG_ZERO = -4096;      // L(0): below every level

// Iterator value rounded from a real value times 2^frac, held within +-2^62 (NaN low).
inline int64_t to_iterator(double v, int32_t frac)
{
    double x = std::ldexp(v, frac);
    constexpr double LIMIT = 4611686018427387904.0;  // 2^62
    if (!(x >= -LIMIT))
        x = -LIMIT;
    if (x > LIMIT)
        x = LIMIT;
    return (int64_t)std::llround(x);
}

// The per-pixel 32-bit value of a 64-bit iterator: its bits 24..55.
inline int32_t pixel_value(int64_t iterated)
{
    return (int32_t)(uint32_t)((uint64_t)iterated >> ITER_EXTRA);
}

// Position of the top set bit of x > 0.
inline int32_t top_bit(uint32_t x)
{
    return 31 - __builtin_clz(x);
}

// 2^60 / (the middle of each of the 256 mantissa steps of 1.30), rounded.
struct ReciprocalTable {
    uint32_t r[256];
};
constexpr ReciprocalTable make_reciprocal_table()
{
    ReciprocalTable t{};
    for (int k = 0; k < 256; k++)
        t.r[k] = (uint32_t)(((1ull << 40) / (uint64_t)(513 + 2 * k) + 1) / 2);
    return t;
}
inline constexpr ReciprocalTable RECIPROCAL = make_reciprocal_table();

// O (1/w in 2.30) held, its top bit p and the reciprocal R of its mantissa: w = R 2^-p.
[[gnu::always_inline]] inline uint32_t reciprocal(int32_t oow, int32_t* p_out)
{
    uint32_t o = (uint32_t)std::max(oow, OOW_LOW);
    int32_t p = top_bit(o);
    uint32_t m = o << (30 - p);
    uint64_t r0 = RECIPROCAL.r[(m >> 22) & 255];
    uint64_t d = ((1ull << 61) - (uint64_t)m * r0) >> 30;
    *p_out = p;
    return std::max((uint32_t)((r0 * d) >> 30), 1u << 29);  // the top of a step can round just below
}

// s or t in 1/256 texel of the 256 level from s/w or t/w (16.16) and w = r 2^-p.
[[gnu::always_inline]] inline int32_t texel_position(int32_t sow, uint32_t r, int32_t p)
{
    int32_t h = (int32_t)(((int64_t)sow * (int64_t)r) >> 32);
    if (p >= 24)
        return h >> (p - 24);
    int32_t limit = 1 << (p + 6);
    return std::min(std::max(h, -limit), limit) * (1 << (24 - p));
}

// 16 log2(1 + (k + 1/2) / 16) rounded: the log of the middle of each sixteenth of an octave.
constexpr uint8_t LOG16_STEP[16] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13, 14, 15, 16};

// log2 in 1/16: 16 times the top bit's position plus the table's entry for the next four
// bits; LOG_ZERO for 0.
inline int32_t log16(uint32_t x)
{
    if (x == 0)
        return LOG_ZERO;
    int32_t p = top_bit(x);
    uint32_t next = p >= 4 ? x >> (p - 4) : x << (4 - p);
    return 16 * p + LOG16_STEP[next & 15];
}

// Binary exponent of the footprint squared: N the largest derivative scaled by 2^q.
inline int32_t footprint_exponent(uint32_t n, int32_t q, uint32_t r, int32_t p)
{
    return (2 * log16(n) - 32 * q + 4 * log16(r) - 64 * p) >> 4;
}

// |x|, held at 2^31 - 1.
inline uint32_t magnitude(int32_t x)
{
    return x == INT32_MIN ? (uint32_t)INT32_MAX : (uint32_t)(x < 0 ? -x : x);
}

// The fog entries within an octave in 1.30 (rounded up) and 256 over each gap in 2^-14.
constexpr uint32_t FOG_STEP_START[4] = {1u << 30, 1227133514u, 1431655766u, 1717986919u};
constexpr uint32_t FOG_STEP_SCALE[4] = {1792, 1344, 960, 640};

// Where w = r 2^-p lies among the fog entries: entry i and the fraction (0..255) of the way to the next.
[[gnu::always_inline]] inline void fog_position(uint32_t r, int32_t p, int32_t* entry, int32_t* fraction)
{
    int32_t top = r >= (1u << 30) ? 30 : 29;
    int32_t e = top - p;
    uint32_t m = r << (30 - top);
    int32_t f = (m >= FOG_STEP_START[1]) + (m >= FOG_STEP_START[2]) + (m >= FOG_STEP_START[3]);
    if (e < 0) {
        *entry = 0;
        *fraction = 0;
    } else if (e > 15 || (e == 15 && f == 3)) {
        *entry = GR_FOG_TABLE_SIZE - 1;
        *fraction = 0;
    } else {
        *entry = 4 * e + f;
        *fraction = std::min((int32_t)((((m - FOG_STEP_START[f]) >> 14) * FOG_STEP_SCALE[f]) >> 16), 255);
    }
}

// Fog amount 0..255 from a table of GR_FOG_TABLE_SIZE + 1 entries (the last repeated).
[[gnu::always_inline]] inline int32_t fog_amount(const uint8_t* table, uint32_t r, int32_t p)
{
    int32_t i, frac;
    fog_position(r, p, &i, &frac);
    return table[i] + (((table[i + 1] - table[i]) * frac) >> 8);
}

// Colour channel c moved towards the fog colour's channel by fog amount f.
inline int32_t fog_channel(int32_t c, int32_t fog_c, int32_t f)
{
    int32_t a = f + (f >> 7);
    return (c * (256 - a) + fog_c * a) >> 8;
}

// 4 x 4 ordered dither thresholds 0..15.
constexpr uint8_t DITHER_MATRIX[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

inline uint16_t dither_565(int32_t r, int32_t g, int32_t b, int32_t i, int32_t j)
{
    int32_t d = DITHER_MATRIX[j & 3][i & 3];
    int32_t r5 = std::min(31, (r + (d >> 1)) >> 3);
    int32_t g6 = std::min(63, (g + (d >> 2)) >> 2);
    int32_t b5 = std::min(31, (b + (d >> 1)) >> 3);
    return (uint16_t)((r5 << 11) | (g6 << 5) | b5);
}

// 5-6-5 texel widened to 0x00RRGGBB by bit replication (31 becomes 255), the shared rule.
inline uint32_t texel_565_rgb(uint32_t k)
{
    return xrgb_from_565(k);
}

// Texel index along one axis: wrapped into or clamped to 0 .. size - 1 (size a power of two).
inline int32_t texel_index(int32_t i, int32_t size, bool clamp)
{
    if (clamp)
        return std::min(std::max(i, 0), size - 1);
    return i & (size - 1);
}

// The blend factor applied to colour channel x: d is the frame buffer's channel.
inline int32_t blend_term(int32_t factor, int32_t x, int32_t d)
{
    switch (factor) {
    case GR_BLEND_ONE: return x;
    case GR_BLEND_DST_COLOR: return (x * (d + 1)) >> 8;
    case GR_BLEND_SRC_ALPHA: return x;  // source alpha is always 255 on this board's formats
    default: return 0;
    }
}

}  // namespace
