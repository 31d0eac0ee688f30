#pragma once
// Software polygon set-up: scan-converts one convex, clockwise screen polygon into spans
// of its face's cached surface, through the span drawer the face's flags call for.

#include <cstdint>

#include "geom/camera.h"
#include "world/level.h"

// The software rasteriser's vertex, u and v counting texels of the surface's mip level.
struct RasterVertex {
    float x, y;                  // screen pixels, y growing downwards
    float inv_z;                 // 1 / depth
    float u_over_z, v_over_z;    // texel coordinates over depth
};

// The two edges' values on one scan line.
struct EdgeLine {
    float x_left, x_right;
    float inv_z_left, inv_z_right;
    float u_over_z_left, u_over_z_right;
    float v_over_z_left, v_over_z_right;
};

// Scan lines of the edge table: the tallest display mode (1600 x 1200) with room to spare.
// Lines at or past it, like lines outside the screen, are not drawn.
constexpr int EDGE_TABLE_LINES = 2048;

// Pixels handed to the span drawers since start-up (overdraw included); a statistic read by
// benchmarks. Written on the frame thread only.
extern int64_t pixels_drawn;

// Draws the polygon from the surface (width x height texels) into the camera's frame
// buffer; only lines and pixels inside the screen are written. Called by render_face.
void draw_polygon(const Face* face, const uint16_t* surface, int32_t surface_width, int32_t surface_height,
                  int32_t count, const RasterVertex* vertices, const Camera* camera);
