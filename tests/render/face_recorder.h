#pragma once
// The tests' own face drawer: record_face, handed to render_view, records every face
// the traversal hands over.

#include <cstdint>
#include <functional>
#include <vector>

#include "render/render.h"

struct DrawnFace {
    const Face* face;
    int32_t index;
    std::vector<ClipVertex> vertices;
    Camera* camera;
    int16_t cell;               // the camera's cell at the time of the call
    int32_t cell_flags;
    const uint8_t* light_map;
    int32_t faces_drawn;        // F at the time of the call
};

extern std::vector<DrawnFace> drawn_faces;                 // every call since the last clear
extern std::function<void(const DrawnFace&)> on_draw;      // called after recording (poisoning tests)

// The face drawer to hand render_view: records the call in drawn_faces, counts a software
// hit into the frame's camera, then calls on_draw.
void record_face(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices, Camera* camera,
                 const uint8_t* light_map);
std::vector<int32_t> drawn_indices();                      // the face indices in call order
void clear_drawn();                                        // forgets the calls and the hook
