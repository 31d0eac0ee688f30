#pragma once
// The portal renderer's working state and its per-face stages, shared by the files of
// src/render only. One frame: render_view -> draw_cell -> back_facing, xform_face_to_view,
// front_clip, project_face, bound_clip -> the face drawer or a visit of the cell behind a portal.

#include <cstdint>

#include "geom/camera.h"
#include "geom/vec.h"
#include "render/render.h"
#include "world/level.h"

// Deepest chain of portals one frame follows. A closed cell has at least four faces and
// face indices are 16-bit, so no level holds more than 8191 cells, and a chain through
// convex cells enters each at most once: only a damaged or self-referring level goes
// deeper. There the cell behind a portal that would lead deeper is counted as entered but
// drawn as nothing (the traversal record counts it as dropped). The chain's visits are
// held on the heap, about 2.6 KiB a level, allocated as deep as a frame has gone.
constexpr int32_t MAX_PORTAL_DEPTH = 8192;

// Thresholds of the stages, all in view or screen units.
constexpr double BACK_FACE_EPSILON = 0.001;  // a face needs the camera this far in front of its plane
constexpr double NEAR_Z_SOLID = 1.0;         // walls are cut one unit in front of the eye
constexpr double NEAR_Z_PORTAL = 0.001;      // portals stay open until the eye is almost in them
constexpr double NEAR_PARALLEL_DZ = 0.001;   // an edge crossing the near plane needs more depth change than this
constexpr double MIN_REGION_EDGE = 0.01;     // a region edge shorter than this in both x and y is ignored
constexpr double AXIS_EPSILON = 0.001;       // region edges flatter than this count as horizontal or vertical;
                                             // an intersection needs a denominator above it

struct RenderState {
    int32_t vertex_count;
    int32_t face_count;
    int32_t cell_count;
    int32_t vert_info_count;           // copied, never checked against
    const Vertex* vertices;
    const Face* faces;
    const Cell* cells;
    const VertInfo* vert_infos;
    Vec3* view_positions;              // per vertex: view-space position
    int32_t* view_valid;               // per vertex: == frame_stamp when view_positions is this frame's unreflected transform
    double (*projected)[4];            // per vertex: screen x, screen y, z, 1/z
    int32_t* projected_valid;          // per vertex: == frame_stamp when projected is this frame's
    const uint8_t* light_maps;
    Camera camera_copy;                // the frame's snapshot of the camera; the face drawer counts into it
    FaceDraw draw_face;                // the frame's face drawer, as handed to render_view
    Mat3 view_matrix;
    Vec3 mirror_normal;                // plane of the mirror being looked through; kept between frames
    Vec3 mirror_point;
    int32_t cells_visited;             // C: every entry to draw_cell
    int32_t portals_passed;            // P: portals whose clipped outline is not empty
    int32_t faces_drawn;               // F: calls of the face drawer
    int32_t bound_rejects;             // E: faces outside the region's bounding box
    int32_t last_camera_cell;          // the last cell found as the camera's only cell; starts at 0
    int32_t portal_depth;              // portals passed on the current path of the traversal
    // Frame stamp of the per-vertex marks: a mark equal to it is valid in this frame, any
    // other value is not, so a frame invalidates every mark without touching them.
    int32_t frame_stamp;
    const int32_t* stamped_marks;      // view_valid and projected_valid of the level the stamps were made for
    const int32_t* stamped_projected_marks;
    int32_t stamped_vertex_count;
};

extern RenderState render_state;  // the one working state, used on the frame thread only

void draw_cell(int32_t cell, ScreenPolygon region, int32_t mirrored); // draws a cell seen through region and the cells seen through its portals
int32_t back_facing(int32_t face, int32_t mirrored);                  // 1 when the face turns away from the viewer (skip it), else 0
void xform_face_to_view(int32_t face, int32_t mirrored);              // puts the face's corners into view space (cached per vertex)
void reflect_point(const Vec3* point, Vec3* out);                     // mirror image of a point in the current mirror plane
void reflect_direction(const Vec3* direction, Vec3* out);             // a direction mirrored by the current mirror plane's normal (a sky corner)
int32_t front_clip(int32_t face, ClipVertex* out);                    // near-plane clip: 0 (nothing left), -1 (no cut) or the count
void project_face(int32_t count, ClipVertex* in, ClipVertex* out, const Face* face, int32_t mirrored); // to screen with texture terms and animation
int32_t bound_clip(int32_t count, const ClipVertex* in, ClipVertex* out, const ScreenPolygon* region); // clips to the region: 0 or the count

// The cell behind a portal of the camera's cell when the camera stands in front of the
// portal's plane but closer than the back-face threshold, and inside that cell but for the
// plane; -1 when there is none. The frame is then drawn from both cells, as for a camera
// on the plane itself. Used when the cell search found one cell, it also finds cell 0 for
// a camera on the plane of a portal between cell 0 and another, which the packed pair of
// the cell search reads as the other cell alone.
int32_t near_portal_cell(const Vec3* position, const Level* level, int32_t cell);

// The traversal record (traversal_record.cpp). record_enter and record_leave bracket every
// call of draw_cell; they do nothing unless traversal_recording is set.
void record_start();                                   // empties the record for a new frame
int32_t record_enter(int32_t cell, const ScreenPolygon* region, int32_t mirrored, int32_t portal_face,
                     int32_t portal_flags);            // the new visit's entry, or -1 when not recorded
void record_leave(int32_t entry);                      // closes the visit: its own counts, then its parent's turn
void record_cut();                                     // a visit cut off at the deepest chain: counted as dropped
