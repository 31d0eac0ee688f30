#pragma once
// The portal renderer's public face: the frame entry and the face drawer it calls, the
// clip records shared with the rasterisers, and the last frame's counters.

#include <cstdint>
#include <cstdio>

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

// Draws one solid face (or translucent portal) the traversal found visible: the face, its
// index, its clipped and projected vertices, the frame's camera and the face's light map.
// The rasteriser's face dispatch (raster's render_face) is one; a test may hand its own.
using FaceDraw = void (*)(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices,
                          Camera* camera, const uint8_t* light_map);

void render_view(Level* level, Camera* camera, FaceDraw draw_face); // draws one frame of the level from the camera, each visible face through draw_face
int32_t locate_camera_cell(const Vec3* position, const Level* level); // the camera's cell, or two packed as (first << 16) + second
int32_t first_cell_holding(const Vec3* position, const Level* level); // the lowest-numbered cell holding the point by the same test, or -1 (no fallback)
void render_stats(int32_t* cells, int32_t* portals, int32_t* faces, int32_t* rejects); // the last frame's C, P, F, E

// What the last frame's traversal entered, one entry per visit of a cell in the order of
// the visits (a cell reached along two paths has two entries), for the portal view and the
// traversal trace. Recorded only while traversal_recording is set; what is drawn is the same
// either way.
constexpr int32_t MAX_TRAVERSAL_ENTRIES = 1024;  // later visits are drawn but not recorded (counted in dropped)

struct TraversalEntry {
    int32_t cell;
    int32_t parent;         // the entry it was entered from; -1 for a root (the camera's cell)
    int32_t depth;          // portals passed from the camera's cell
    int32_t portal_face;    // the portal face it was entered through; -1 for a root
    int32_t portal_flags;   // that face's flags (FACE_MIRROR, FACE_TRANSLUCENT); 0 for a root
    int32_t mirrored;       // 1 when drawn reflected in a mirror
    int32_t faces;          // face drawer calls of this visit: its solid faces and translucent portals (F)
    int32_t portals;        // portals this visit passed, entered or not (P)
    int32_t rejects;        // this visit's faces that missed the region's bounding box (E)
    ScreenPolygon region;   // the region the cell was drawn in
    // Working values while the visit is under way: the counters at its start and the
    // totals of the visits made from it.
    int32_t start[3];
    int32_t nested[3];
};

struct TraversalRecord {
    int32_t count;          // entries in use
    int32_t dropped;        // visits not recorded: beyond MAX_TRAVERSAL_ENTRIES (drawn), or cut off at the deepest chain of portals (not drawn)
    TraversalEntry entries[MAX_TRAVERSAL_ENTRIES];
};

extern bool traversal_recording;                 // set before render_view to record its traversal
const TraversalRecord* traversal_record();       // the last recorded frame's entries
// Writes the last recorded frame as text: a line "trace FRAME C c P p F f E e entries n
// dropped d", then one line per visit, indented two spaces per depth: "cell K depth D",
// "root" or "portal FACE" (with "mirror", "translucent"), "region N box X0..X1 Y0..Y1" (its
// vertex count and bounding box) and "faces f portals p rejects e" (the visit's own counts).
void write_traversal_trace(FILE* out, uint32_t frame);
