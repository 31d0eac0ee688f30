#pragma once
// The portal renderer's public face: the frame entry, the clip records shared with the
// rasterisers, and the last frame's counters.

#include <cstdint>

#include "geom/camera.h"
#include "world/level.h"

// Capacity of every clip buffer and clip region. A face or region whose clip would need
// more is dropped (the clip stops and reports nothing drawn) rather than overflow.
constexpr int MAX_CLIP_VERTICES = 32;

// One vertex through the clip and projection stages: view space after the near clip,
// screen space after projection.
struct ClipVertex {
    double x;          // view x, then screen x (pixels)
    double y;          // view y, then screen y (pixels, growing downwards)
    double z;          // view depth
    double u;          // texture u (texels), view-space stages only
    double v;          // texture v
    double inv_z;      // 1 / z
    double u_over_z;   // u / z
    double v_over_z;   // v / z
};

// A convex clip region on the screen, clockwise with y growing downwards.
struct ScreenPolygon {
    int32_t point_count;
    double points[MAX_CLIP_VERTICES][2];
};

void render_view(Level* level, Camera* camera);                  // draws one frame of the level from the camera (both rasterisers)
int32_t locate_camera_cell(const Vec3* position, const Level* level); // the camera's cell, or two packed as (first << 16) + second
void render_stats(int32_t* cells, int32_t* portals, int32_t* faces, int32_t* rejects); // the last frame's C, P, F, E
