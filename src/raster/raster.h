#pragma once
// Face rasterisation: one visible, clipped, projected face into pixels on the active
// rasteriser.

#include <cstdint>

#include "geom/camera.h"
#include "render/render.h"
#include "world/level.h"

// Draws one solid (or translucent portal) face: software path from a cached lit surface,
// board path through the board's library. The frame driver hands it to render_view as the
// face drawer (a FaceDraw), which calls it once per visible face.
void render_face(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices, Camera* camera,
                 const uint8_t* light_map);

// The board half of render_face, with the same arguments.
void render_face_voodoo(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices,
                        Camera* camera, const uint8_t* light_map);
