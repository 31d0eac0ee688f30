#pragma once
// Inside the emulated board: a set-up triangle, the drawing state its spans are drawn
// with, and the span loops. The state is taken from the board once each time it changes
// (board_queue.cpp keeps the records), so a triangle can be drawn later, on any thread,
// exactly as it would have been drawn at once.

#include <cstdint>

#include "platform/board/board_local.h"
#include "platform/board/glide.h"

// An attribute's plane through vertex 0: a = (a0 + (yc - y0) gy) + (xc - x0) gx.
struct Plane {
    double a0;   // value at vertex 0
    double gx;   // change per pixel across
    double gy;   // change per pixel down
};

// Inside where dx * (py - ya) - dy * (px - xa) - bias >= 0, in 1/16 pixel units.
struct Edge {
    int64_t xa, ya, dx, dy, bias;
};

struct Triangle {
    double x0, y0;               // vertex 0 in pixels
    Plane oow, sow, tow;
    Plane red, green, blue;      // iterated colour (general loop only)
    Edge edge[3];
};

// One held level of the texture in force.
struct LevelInfo {
    const uint8_t* base;         // its first texel in texture memory
    int32_t width, height;
    int32_t shift;               // log2 of the width
};

struct SpanContext;
using SpanFunction = void (*)(const Triangle&, const SpanContext&, int32_t, int32_t, int32_t, uint16_t*);

// Everything the span loops read, taken from the board state once per change.
struct SpanContext {
    SpanFunction span;           // the loop for this state
    BoardTexture texture_state;  // the texture source in force
    const BoardTexture* texture; // &texture_state, or null when no sound source is set
    LevelInfo levels[BOARD_LODS];
    const uint64_t* palette_wide;            // 256 widened palette entries (kept by the queue)
    uint8_t fog_table[GR_FOG_TABLE_SIZE + 1];
    bool fog_rising;             // no entry of the fog table below the one before it
    int32_t fog_r, fog_g, fog_b;
    bool min_bilinear, mag_bilinear;
    bool clamp_s, clamp_t;
    bool mipmap;                 // nearest level chosen per pixel
    bool levels_held;            // every level from large to small is held, so each is drawn from itself
    // The combine units and blend, for the general loop.
    int32_t tc_function;
    bool tc_invert;
    int32_t cc_function, cc_factor, cc_local, cc_other;
    bool cc_invert;
    uint32_t constant_colour;
    bool fog;
    int32_t blend_src, blend_dst;
};

// Fills a context from the board state in force; palette_wide is where the palette is
// kept for it. The context must not move afterwards (it points into itself).
void board_make_context(SpanContext* c, const uint64_t* palette_wide);

// Sets a triangle up; false when it covers nothing (degenerate, culled or off the rows).
bool board_setup_triangle(const GrVertex* a, const GrVertex* b, const GrVertex* c, Triangle* tri, int32_t* j_lo,
                          int32_t* j_hi);

// Draws the rows j_lo .. j_hi of a set-up triangle whose strip (j / BOARD_STRIP_ROWS) is
// owner modulo owners, into a colour buffer; returns the pixels written.
uint64_t board_draw_rows(const Triangle& tri, const SpanContext& c, int32_t j_lo, int32_t j_hi, int32_t owner,
                         int32_t owners, uint16_t* buffer);

constexpr int32_t BOARD_STRIP_ROWS = 4;  // rows per strip: each drawing thread owns every n-th strip

// The drawing queue (board_queue.cpp).
void board_queue_triangle(const GrVertex* a, const GrVertex* b, const GrVertex* c);  // draws now or queues
void board_finish();                 // draws everything queued; returns when every pixel is written
void board_texture_written(uint32_t start, uint32_t bytes);  // called before texture memory changes
void board_state_changed();          // the drawing state changed: the next triangle records it anew
void board_palette_changed();        // likewise the palette
void board_stop_threads();           // draws what is queued and ends the drawing threads
