// Cell traversal: draws the faces of one cell inside its screen region and recurses
// through every portal whose clipped outline is not empty.

#include "diag/diag.h"
#include "render/render_local.h"

namespace {

void draw_face(int32_t face_index, const Face* face, int32_t count, const ClipVertex* vertices)
{
    render_state.faces_drawn++;
    render_state.draw_face(face, face_index, count, vertices, &render_state.camera_copy,
                           render_state.light_maps + face->light_map_offset);
}

}  // namespace

void draw_cell(int32_t cell, ScreenPolygon region, int32_t mirrored)
{
    RenderState& rs = render_state;
    // A receives the near-clipped face and later the region-clipped screen polygon; B the
    // projected face. Both are reused for every face of this cell.
    ClipVertex a[MAX_CLIP_VERTICES];
    ClipVertex b[MAX_CLIP_VERTICES];

    rs.cells_visited++;
    check_cell_index("draw_cell", cell);

    int32_t first = rs.cells[cell].first_face;
    int32_t end = first + rs.cells[cell].face_count;
    for (int32_t i = first; i < end; i++) {
        check_face_index("draw_cell", i);
        const Face* face = &rs.faces[i];

        if (!(face->flags & FACE_SKY) && back_facing(i, mirrored))
            continue;
        xform_face_to_view(i, mirrored);

        int32_t n = front_clip(i, a);
        if (n == 0)
            continue;
        project_face(n, a, b, face, mirrored);
        if (n == -1)
            n = face->corner_count;

        int32_t m = bound_clip(n, b, a, &region);
        if (m == 0)
            continue;

        if (face->portal_cell == -1) {
            draw_face(i, face, m, a);
            continue;
        }

        // Beyond the deepest allowed chain the portal is treated as closed.
        if (rs.portal_depth >= MAX_PORTAL_DEPTH)
            continue;

        rs.portals_passed++;
        ScreenPolygon portal;
        portal.point_count = m;
        for (int32_t k = 0; k < m; k++) {
            portal.points[k][0] = a[k].x;
            portal.points[k][1] = a[k].y;
        }

        rs.portal_depth++;
        if (face->flags & FACE_MIRROR) {
            // One level of reflection only: a mirror seen in a mirror shows nothing behind it.
            if (!mirrored) {
                rs.mirror_normal = face->normal;
                rs.mirror_point = rs.vertices[rs.vert_infos[face->first_corner].vertex].position;
                int32_t entry = record_enter(face->portal_cell, &portal, 1, i, face->flags);
                draw_cell(face->portal_cell, portal, 1);
                record_leave(entry);
            }
        } else {
            int32_t entry = record_enter(face->portal_cell, &portal, mirrored, i, face->flags);
            draw_cell(face->portal_cell, portal, mirrored);
            record_leave(entry);
        }
        rs.portal_depth--;

        // A translucent portal is painted over the finished cell behind it.
        if (face->flags & FACE_TRANSLUCENT)
            draw_face(i, face, m, a);
    }
}
