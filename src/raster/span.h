#pragma once
// Perspective-correct span drawers: one horizontal run of pixels from a face's cached
// surface. Every drawer divides exactly every 16 pixels and steps linearly in 16.16 fixed
// point in between. Every texel read is kept inside the surface (width x height texels), so
// no read leaves the surface's lump; spans whose reads lie inside it anyway are unchanged.

#include <cstdint>

// A span given by its two ends (single precision); used for ordinary faces.
struct SpanEnds {
    float inv_z, u_over_z, v_over_z;                    // at the left end (u, v in surface texels)
    float right_inv_z, right_u_over_z, right_v_over_z;  // at the right end (one pixel past the last)
    int32_t count;                                      // pixels, at least 1
    uint16_t* destination;                              // first frame-buffer pixel of the span
    const uint16_t* surface;                            // the face's surface
    int32_t width;                                      // texels per surface row
    int32_t height;                                     // surface rows
};

// A span given by its left end and per-pixel steps (double-precision accumulation); used
// for sky and translucent faces.
struct SpanStep {
    float inv_z, u_over_z, v_over_z;                    // at the left end
    float step_inv_z, step_u_over_z, step_v_over_z;     // per pixel
    int32_t count;
    uint16_t* destination;
    const uint16_t* surface;
    int32_t width;
    int32_t height;
};

void draw_surface_span(const SpanEnds* span);          // copies texels; ordinary faces, 32-bit float
void scanline_draw(const SpanStep* span);              // copies texels, index modulo 16384, checks denominators; sky faces
void draw_translucent_span_565(const SpanStep* span);  // half the old 5-6-5 pixel plus the texel; translucent faces
void draw_translucent_span_555(const SpanStep* span);  // the same for a 5-5-5 frame buffer
