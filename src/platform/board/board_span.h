#pragma once
// Inside the emulated board: a set-up triangle, the drawing state its spans are drawn
// with, and the span loops. The state is taken from the board once each time it changes
// (board_queue.cpp keeps the records), so a triangle can be drawn later, on any thread,
// exactly as it would have been drawn at once.

#include <cstdint>

#include "platform/board/board_local.h"
#include "platform/board/glide.h"

// An attribute over the triangle: its value at pixel (i, j) is start + (i - i0) gx +
// (j - j0) gy modulo 2^64, (i0, j0) the triangle's reference pixel.
struct Iterator {
    int64_t start, gx, gy;
};

// A footprint term along one axis only: start + (k - k0) g modulo 2^32.
struct AxisIterator {
    int32_t start, g;
};

// Inside where dx * (py - ya) - dy * (px - xa) - bias >= 0, in 1/16 pixel units.
struct Edge {
    int64_t xa, ya, dx, dy, bias;
};

struct Triangle {
    int32_t i0, j0;              // the reference pixel
    Iterator oow, sow, tow;      // 1/w, s/w, t/w
    Iterator red, green, blue;   // iterated colour (general loop only)
    AxisIterator dsdx, dtdx;     // the footprint's x terms, along j
    AxisIterator dsdy, dtdy;     // its y terms, along i
    int32_t lod_scale;           // q: the footprint terms are scaled by 2^q
    Edge edge[3];
};

// Internal to each file that includes them, as the formulas in board_local.h (the vector
// loops are compiled for more than one processor).
namespace {

// The 64-bit iterated value at pixel (i, j).
inline int64_t iterate(const Iterator& a, int32_t i, int32_t j, int32_t i0, int32_t j0)
{
    return (int64_t)((uint64_t)a.start + (uint64_t)(int64_t)(i - i0) * (uint64_t)a.gx +
                     (uint64_t)(int64_t)(j - j0) * (uint64_t)a.gy);
}

inline int32_t iterate_axis(const AxisIterator& a, int32_t k, int32_t k0)
{
    return (int32_t)((uint32_t)a.start + (uint32_t)(k - k0) * (uint32_t)a.g);
}

}  // namespace

// One held level of the texture in force.
struct LevelInfo {
    const uint8_t* base;         // its first texel in texture memory
    int32_t width, height;
    int32_t shift;               // log2 of the width
};

struct SpanContext;
using SpanFunction = void (*)(const Triangle&, const SpanContext&, int32_t, int32_t, int32_t, uint16_t*);
// Draws a triangle's rows as board_draw_rows does (the same arguments), each by the
// context's span loop, for loops with values of the whole triangle to work out once.
using RowsFunction = uint64_t (*)(const Triangle&, const SpanContext&, int32_t, int32_t, int32_t, int32_t, uint16_t*);

// Everything the span loops read, taken from the board state once per change.
struct SpanContext {
    SpanFunction span;           // the loop for this state
    RowsFunction rows;           // its rows loop, or null: board_draw_rows calls span row by row
    BoardTexture texture_state;  // the texture source in force
    const BoardTexture* texture; // &texture_state, or null when no sound source is set
    LevelInfo levels[BOARD_LODS];
    const uint64_t* palette_wide;            // 256 widened palette entries (kept by the queue)
    const uint32_t* palette;                 // the same 256 as 0x00RRGGBB
    // Each level's byte offset in texture memory, width and height less one, log2 of the
    // width and the held level drawn for it, for the vector loops to look up per pixel;
    // padded so that eight entries can be read from any level.
    int32_t level_offset[16], level_width_mask[16], level_height_mask[16], level_shift[16], level_used[16];
    bool fog_rising;             // no entry of the fog table below the one before it
    int32_t fog_pairs[GR_FOG_TABLE_SIZE + 8];  // fog entry i | entry i + 1 << 8 (the last entry's next is itself), padded for reads of eight
    int32_t fog_r, fog_g, fog_b;
    bool min_bilinear, mag_bilinear;
    bool s_clamped, t_clamped;
    bool mipmap;                 // nearest level chosen per pixel
    bool levels_held;            // every level from large to small is held, so each is drawn from itself
    bool fog;                    // table fog on
    BoardDrawing draw;           // the state as set; the combine units and blend for the general loop
};

// The palette as the span loops read it, kept by the queue while a triangle may use it.
struct BoardPalette {
    uint64_t wide[256];          // red << 32 | green << 16 | blue
    uint32_t rgb[256];           // 0x00RRGGBB
};

// Fills a context from the board state in force; palette is where the palette is kept
// for it. The context must not move afterwards (it points into itself).
void board_make_context(SpanContext* c, const BoardPalette* palette);

// Whether the AVX2 span loops are used where the processor has them (on by default;
// QUARNEL_BOARD_AVX2=0 in the environment turns them off). Set before a frame is drawn.
void board_allow_avx2(bool allowed);
bool board_avx2_in_use();

// The AVX2 form of the specialised loops (board_span_avx2.cpp): null for a state they
// do not cover. Called only where the processor has AVX2.
SpanFunction board_pick_fast_avx2(bool palette, bool wrap, bool fog, bool lod, int blend);
// The rows loop of the AVX2 loop board_pick_fast_avx2 picks for the same state, or null.
RowsFunction board_pick_rows_avx2(bool palette, bool wrap, bool fog, bool lod, int blend);

// Whether the processor has the AVX-512 parts the AVX-512 loops use: F, VL, BW and DQ.
bool board_processor_has_avx512();

// Whether the AVX-512 form of the specialised loops (board_span_avx512.cpp) is used in
// place of the AVX2 one where the processor has AVX-512 F, VL, BW and DQ (on by default);
// the state must be set again for a change to reach the loop in force.
void board_allow_avx512(bool allowed);
bool board_avx512_in_use();

// The AVX-512 form of the specialised loops and their rows loops, for every state the
// AVX2 ones cover; called only where the processor has it.
SpanFunction board_pick_fast_avx512(bool palette, bool wrap, bool fog, bool lod, int blend);
RowsFunction board_pick_rows_avx512(bool palette, bool wrap, bool fog, bool lod, int blend);

// The WebAssembly SIMD form of the same loops (board_span_wasm.cpp, built for the page
// only); null where board_wasm_loops is false (their test compares them with the SSE2
// ones), which takes effect from the next change of state.
SpanFunction board_pick_fast_wasm(bool palette, bool wrap, bool fog, bool lod, int blend);
// The rows loop of the loop board_pick_fast_wasm picks for the same state, or null.
RowsFunction board_pick_rows_wasm(bool palette, bool wrap, bool fog, bool lod, int blend);
extern bool board_wasm_loops;
// Its light-map pass's own loop (board_span_light_wasm.cpp), taken first: null for any other state.
SpanFunction board_pick_light_wasm(bool palette, bool wrap, bool fog, bool lod, int blend);
// Its rows loop, or null where that loop does not take the state.
RowsFunction board_pick_light_rows_wasm(bool palette, bool wrap, bool fog, bool lod, int blend);

// The vector loops' lane forms of three front-end formulas, eight values at a time, for
// the tests to hold to the one-pixel formulas: log16 of x, log16 of reciprocals r (2^29
// to 2^30), and the fog weight a = f + f / 128 at w = r 2^-p by the context's fog table.
struct FrontLanes {
    uint32_t x[8], r[8];
    int32_t p[8];
    int32_t log_x[8], log_r[8], fog[8];
};

// avx2: the AVX2 loops' forms (called only where the processor has AVX2), else the others'.
void board_front_lanes(bool avx2, const SpanContext& c, FrontLanes* lanes);
void board_front_lanes_avx2(const SpanContext& c, FrontLanes* lanes);
// The AVX-512 loops' forms, the eight values in both halves of their sixteen lanes (called
// only where the processor has AVX-512).
void board_front_lanes_avx512(const SpanContext& c, FrontLanes* lanes);

// Sets a triangle up; false when it covers nothing (degenerate, culled or off the rows).
bool board_setup_triangle(const GrVertex* a, const GrVertex* b, const GrVertex* c, Triangle* tri, int32_t* j_lo,
                          int32_t* j_hi);

// Draws the rows j_lo .. j_hi of a set-up triangle whose strip (j / BOARD_STRIP_ROWS) is
// owner modulo owners, into a colour buffer; returns the pixels written.
uint64_t board_draw_rows(const Triangle& tri, const SpanContext& c, int32_t j_lo, int32_t j_hi, int32_t owner,
                         int32_t owners, uint16_t* buffer);

// Rows per strip: each drawing thread owns every n-th strip. Eight, not four: each strip
// costs at its start (the edge walks begin afresh; texel lines shared with the rows above,
// another thread's, are fetched again), and 8-row strips took about 5 % less processor
// time on 10 threads for the same frame time (16 rows: less still, but slower frames).
constexpr int32_t BOARD_STRIP_ROWS = 8;

// The drawing queue (board_queue.cpp).
void board_queue_triangle(const GrVertex* a, const GrVertex* b, const GrVertex* c);  // draws now or queues
void board_finish();                 // draws everything queued; returns when every pixel is written
void board_texture_written(uint32_t start, uint32_t bytes);  // called before texture memory changes
void board_state_changed();          // the drawing state changed: the next triangle records it anew
void board_palette_changed();        // likewise the palette
void board_stop_threads();           // draws what is queued and ends the drawing threads
void board_wake_workers();           // draws what is queued; the next frame follows: the drawing threads come up now
