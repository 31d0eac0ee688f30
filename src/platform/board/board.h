#pragma once
// Test hooks of the emulated board: its counters, its memories and buffers as they stand,
// the state a polygon is drawn with, and observers around each polygon draw. Used by the
// board's tests and benchmarks only; the program talks to the board through glide.h.

#include <cstdint>

#include "platform/board/glide.h"

constexpr int32_t BOARD_STRIDE_PIXELS = 1024;   // frame-buffer row stride (2048 bytes)

// The drawing state set through the library's calls, as the board holds it: one record,
// kept in the board, in each queued state and in what the test hooks report.
struct BoardDrawing {
    int32_t cc_function, cc_factor, cc_local, cc_other;
    bool cc_invert;
    int32_t tc_function, tc_factor;
    bool tc_invert;
    int32_t mipmap_mode, min_filter, mag_filter, clamp_s, clamp_t, cull_mode;
    int32_t blend_src, blend_dst;
    int32_t fog_mode;
    uint32_t fog_colour;                // 0x00RRGGBB, converted from the window's colour format
    // The last entry repeated, so that entry i + 1 always exists, then zeros, so that 4
    // bytes can be read from any entry.
    uint8_t fog_table[GR_FOG_TABLE_SIZE + 4];
    uint32_t constant_colour;           // 0x00RRGGBB
};

// The state one polygon is drawn with: everything a reference drawing needs.
struct BoardDrawState {
    int32_t height;                     // window height (480 or 400)
    BoardDrawing draw;
    const uint32_t* palette;            // 256 entries 0x00RRGGBB
    bool texture_valid;                 // a texture source lying inside texture memory is set
    uint32_t texture_start;
    int32_t texture_large_lod, texture_small_lod, texture_aspect, texture_format;
    uint32_t texture_mask;
    const uint8_t* texture_memory;      // the whole 2 MiB
};

using BoardDrawObserver = void (*)(const BoardDrawState* state, int32_t count, const GrVertex* vertices,
                                   uint16_t* back_buffer);

int32_t board_glide_init_count();       // grGlideInit calls since the process started
int32_t board_present_count();          // frames handed to the presenter by grBufferSwap
uint64_t board_pixels_written();        // pixels the polygon drawing has written since start
bool board_window_is_open();            // grSstWinOpen succeeded and no close since
bool board_is_active();                 // frames are presented (not deactivated)
int32_t board_window_height();          // 480, 400, or 0 while closed
const uint8_t* board_texture_memory();  // the 2 MiB texture memory
uint16_t* board_back_buffer();          // the buffer being drawn (stride BOARD_STRIDE_PIXELS)
uint16_t* board_front_buffer();         // the buffer shown
void board_draw_state(BoardDrawState* state);  // the state the next polygon would be drawn with
void board_set_draw_observers(BoardDrawObserver before, BoardDrawObserver after); // called around each grDrawPolygonVertexList (null: none)
void board_set_clear_colour(int32_t colour); // after each swap the new back buffer is filled with this 5-6-5 colour (-1: not), to find pixels a frame leaves unwritten
void board_set_threads(int32_t count); // drawing threads from now on: 1 draws on the calling thread, 0 the default (QUARNEL_BOARD_THREADS, else one fewer than the processors, at least 2 where there are 2, up to 8)
int32_t board_thread_count();           // drawing threads in use (or that the next frame will use)
void board_use_avx2(bool allowed);      // the AVX2 span loops where the processor has them (default), or the SSE2 ones
bool board_uses_avx2();                 // whether the AVX2 span loops draw
const char* board_loop_name();          // the span loops that draw: "AVX2", "SSE2" or, in the page, "WASM-SIMD"
void board_power_on();                  // back to the state at process start, counters kept (between tests)
