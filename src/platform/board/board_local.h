#pragma once
// Inside the emulated board: its one instance of state, and the per-pixel formulas shared
// by the span loops. Not seen outside the board's own files.
//
// The pixel pipeline, per covered pixel (i, j) with centre (i + 0.5, j + 0.5):
//  1. coverage: edge functions on vertices snapped to 1/16 pixel, top-left rule;
//  2. each triangle attribute a (1/w, s/w, t/w; colours) from its plane through vertex 0:
//     a = (a0 + (yc - y0) * gy) + (xc - x0) * gx, in doubles, in this order;
//  3. w = 1 / (1/w), s = (s/w) * w, t = (t/w) * w, s and t limited to +-COORD_LIMIT;
//  4. level of detail from the texel footprint (texels of the 256 level):
//     ds/dx = w (g_sx - s g_ox) and likewise for t and y; rho2 = max(|d/dx|^2, |d/dy|^2);
//     e = binary exponent of rho2; level = (e + 1) >> 1 (the nearest level: a pixel covers
//     about 4^level texels), clamped to the texture's levels; magnified when e < 2 largeLod;
//  5. texel coordinates in 1/256 texel of the level: S = floor(s * 2^(8 - level)), taken as
//     floor(s * 256) >> level; bilinear takes texels floor((S - 128) / 256) and the next,
//     weights from the low 8 bits, top = c00 (256 - fs) + c10 fs, likewise bottom, colour
//     = (top (256 - ft) + bottom ft) >> 16; wrap masks the index, clamp limits it; palette
//     lookup before filtering; 5-6-5 texels widen by bit replication;
//  6. texture combine, colour combine;
//  7. fog from the 64-entry table by w (entry i at w = 2^(3 + i/4) / (8 - i%4)), linear
//     between entries with an 8-bit fraction, f = t[i] + ((t[i+1] - t[i]) frac >> 8);
//     a = f + f / 128, c = (c (256 - a) + fog a) >> 8;
//  8. blend with the frame-buffer colour d (5-6-5 widened with zero low bits): each term
//     is 0, x, or x (d + 1) >> 8 by its factor, the sum held at 255;
//  9. 4 x 4 ordered dither into 5-6-5: r5 = min(31, (r + m / 2) >> 3), g6 = min(63,
//     (g + m / 4) >> 2), m the Bayer threshold 0..15 of (i & 3, j & 3).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "image/rgb565.h"
#include "platform/board/glide.h"

constexpr int32_t BOARD_WIDTH = 640;
constexpr int32_t BOARD_MAX_HEIGHT = 480;
constexpr int32_t BOARD_STRIDE = 1024;                     // pixels per frame-buffer row (2048 bytes)
constexpr uint32_t BOARD_TEXTURE_BYTES = 2u * 1024 * 1024; // texture memory of the one texture unit
constexpr int32_t BOARD_LODS = 9;                          // GR_LOD_256 .. GR_LOD_1
constexpr double COORD_LIMIT = 4194304.0;                  // |s|, |t| beyond this are held at it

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

    int32_t cc_function, cc_factor, cc_local, cc_other;
    bool cc_invert;
    int32_t tc_function, tc_factor;
    bool tc_invert;
    int32_t mipmap_mode;
    int32_t min_filter, mag_filter;
    int32_t clamp_s, clamp_t;
    int32_t cull_mode;
    int32_t blend_src, blend_dst;
    int32_t fog_mode;
    uint32_t fog_colour;         // 0x00RRGGBB, converted from the window's colour format
    uint8_t fog_table[GR_FOG_TABLE_SIZE + 1]; // the last entry repeated, so entry i + 1 always exists
    uint32_t constant_colour;    // 0x00RRGGBB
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
extern const std::array<double, GR_FOG_TABLE_SIZE> fog_entry_w;     // w that each entry stands for
extern const std::array<double, GR_FOG_TABLE_SIZE> fog_entry_scale; // 256 / (w[i + 1] - w[i]); 0 for the last
double fog_index_to_w(int32_t i);                    // 2^(3 + (i >> 2)) / (8 - (i & 3))

// Colour in the window's format (ABGR or ARGB) as 0x00RRGGBB.
uint32_t board_colour_rgb(GrColor_t colour);

// Pixels written since power-on (board_raster.cpp), counted as triangles are drawn.
extern uint64_t board_pixel_count;

// ---- per-pixel formulas ----
// Internal to each file that includes them: the vector loops are compiled for more than
// one processor, and no file may end up calling another file's copy.
namespace {

inline double clamp_coord(double x) { return std::min(std::max(-COORD_LIMIT, x), COORD_LIMIT); }

// Exact floor for |x| < 2^62.
inline int64_t floor_to_int(double x)
{
    int64_t i = (int64_t)x;
    return i - (int64_t)((double)i > x);
}

// Exact floor for |x| < 2^31.
inline int32_t floor_to_int32(double x)
{
    int32_t i = (int32_t)x;
    return i - (int32_t)((double)i > x);
}

// Binary exponent of a double (its biased exponent field less 1023): -1023 for zero,
// 1024 for infinities and NaN; the sign is ignored.
inline int32_t double_exponent(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (int32_t)((bits >> 52) & 0x7FF) - 1023;
}

// Where w lies among the fog entries: entry i (so that w[i] <= w < w[i + 1]) and the
// fraction of the way to the next, in 256ths. w below the first entry counts as the
// first, beyond the last as the last. Within each doubling [2^e, 2^(e+1)) the entries
// sit at 2^e times 1, 8/7, 8/6 and 8/5, so the mantissa alone places w; its offsets and
// scales are those of the entries scaled by 2^-e, exactly.
[[gnu::always_inline]] inline void fog_position(double w, int32_t* entry, int32_t* fraction)
{
    w = std::min(std::max(1.0, w), fog_entry_w[GR_FOG_TABLE_SIZE - 1]);  // NaN counts as 1
    uint64_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    int32_t e = (int32_t)(bits >> 52) - 1023;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    int32_t f = (m >= fog_entry_w[1]) + (m >= fog_entry_w[2]) + (m >= fog_entry_w[3]);
    *entry = 4 * e + f;
    // Not negative, so truncation is the floor; rounding can reach 256 at the very top.
    *fraction = std::min((int32_t)((m - fog_entry_w[f]) * fog_entry_scale[f]), 255);
}

// Fog amount 0..255 from a table of GR_FOG_TABLE_SIZE + 1 entries (the last repeated).
[[gnu::always_inline]] inline int32_t fog_amount(const uint8_t* table, double w)
{
    int32_t i, frac;
    fog_position(w, &i, &frac);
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
