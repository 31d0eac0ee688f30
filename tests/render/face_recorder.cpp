/*
 * Turns each face handed over by the traversal into a DrawnFace appended to a global list, which
 * tests then read back in call order.
 */
#include "face_recorder.h"

std::vector<DrawnFace> drawn_faces;
std::function<void(const DrawnFace&)> on_draw;

void record_face(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices, Camera* camera,
                 const uint8_t* light_map)
{
    DrawnFace d;
    d.face = face;
    d.index = face_index;
    d.vertices.assign(vertices, vertices + count);
    d.camera = camera;
    // The pointer above follows the live camera, so the cell and its flags are copied now: in a
    // two-cell frame they change between faces.
    d.cell = camera->cell;
    d.cell_flags = camera->cell_flags;
    d.light_map = light_map;
    int32_t c, p, e;
    render_stats(&c, &p, &d.faces_drawn, &e);
    camera->software_hits++;
    drawn_faces.push_back(d);
    if (on_draw)
        on_draw(drawn_faces.back());
}

std::vector<int32_t> drawn_indices()
{
    std::vector<int32_t> out;
    for (const DrawnFace& d : drawn_faces)
        out.push_back(d.index);
    return out;
}

void clear_drawn()
{
    drawn_faces.clear();
    on_draw = nullptr;
}
