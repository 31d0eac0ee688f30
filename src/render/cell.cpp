// Cell traversal: draws the faces of one cell inside its screen region and goes on through
// every portal whose clipped outline is not empty. The chain of visits under way is held
// in heap blocks, one record a level, so a long chain costs no machine stack.

#include <memory>

#include "diag/diag.h"
#include "render/render_local.h"

namespace {

// One visit of a cell: what it was entered with, how far its faces have gone, and the
// portal whose cell is being drawn from it (its clipped outline is kept in a, for the
// translucent surface painted after that cell is finished).
struct CellVisit {
    int32_t cell;
    int32_t mirrored;
    ScreenPolygon region;
    int32_t next_face, end_face;
    int32_t portal_face;   // the portal being looked through, -1 when none
    int32_t portal_count;  // its vertex count in a
    int32_t entry;         // its record entry (record_leave), -1 when not recorded
    // The near-clipped face, then the region-clipped screen polygon.
    ClipVertex a[MAX_CLIP_VERTICES];
};

// Visits are allocated a block at a time when the chain first gets that deep, and kept.
constexpr int32_t VISIT_BLOCK = 64;
constexpr int32_t VISIT_BLOCKS = (MAX_PORTAL_DEPTH + 1 + VISIT_BLOCK - 1) / VISIT_BLOCK;
std::unique_ptr<CellVisit[]> visit_blocks[VISIT_BLOCKS];

// The projected face, between projection and the region clip; no face needs it longer.
ClipVertex projected_face[MAX_CLIP_VERTICES];

CellVisit* visit_at(int32_t level)
{
    std::unique_ptr<CellVisit[]>& block = visit_blocks[level / VISIT_BLOCK];
    if (!block)
        block = std::make_unique<CellVisit[]>(VISIT_BLOCK);
    return &block[level % VISIT_BLOCK];
}

void start_visit(CellVisit* v, int32_t cell, int32_t mirrored)
{
    RenderState& rs = render_state;
    rs.cells_visited++;
    check_cell_index("draw_cell", cell);
    v->cell = cell;
    v->mirrored = mirrored;
    v->next_face = rs.cells[cell].first_face;
    v->end_face = v->next_face + rs.cells[cell].face_count;
    v->portal_face = -1;
    v->portal_count = 0;
    v->entry = -1;
}

void draw_face(int32_t face_index, const Face* face, int32_t count, const ClipVertex* vertices)
{
    render_state.faces_drawn++;
    render_state.draw_face(face, face_index, count, vertices, &render_state.camera_copy,
                           render_state.light_maps + face->light_map_offset);
}

// The next face of the visit through the stages: 0 when the face gave nothing (or was
// drawn), else the vertex count of a portal's clipped outline, left in v->a.
int32_t next_portal_outline(CellVisit* v, int32_t* face_index)
{
    RenderState& rs = render_state;
    int32_t i = v->next_face++;
    *face_index = i;
    check_face_index("draw_cell", i);
    const Face* face = &rs.faces[i];

    if (!(face->flags & FACE_SKY) && back_facing(i, v->mirrored))
        return 0;
    xform_face_to_view(i, v->mirrored);

    int32_t n = front_clip(i, v->a);
    if (n == 0)
        return 0;
    project_face(n, v->a, projected_face, face, v->mirrored);
    if (n == -1)
        n = face->corner_count;

    int32_t m = bound_clip(n, projected_face, v->a, &v->region);
    if (m == 0)
        return 0;
    if (face->portal_cell == -1) {
        draw_face(i, face, m, v->a);
        return 0;
    }
    rs.portals_passed++;
    return m;
}

}  // namespace

void draw_cell(int32_t cell, ScreenPolygon region, int32_t mirrored)
{
    RenderState& rs = render_state;
    int32_t level = 0;  // visits under way above this call's own
    CellVisit* v = visit_at(0);
    v->region = region;
    start_visit(v, cell, mirrored);

    for (;;) {
        // Back from the portal's cell: a translucent portal is painted over it.
        if (v->portal_face >= 0) {
            const Face* face = &rs.faces[v->portal_face];
            if (face->flags & FACE_TRANSLUCENT)
                draw_face(v->portal_face, face, v->portal_count, v->a);
            v->portal_face = -1;
        }

        CellVisit* next = nullptr;
        while (v->next_face < v->end_face) {
            int32_t i;
            int32_t m = next_portal_outline(v, &i);
            if (m == 0)
                continue;
            const Face* face = &rs.faces[i];
            // One level of reflection only: a mirror seen in a mirror shows nothing behind it.
            bool enter = !(face->flags & FACE_MIRROR) || !v->mirrored;
            if (enter && rs.portal_depth >= MAX_PORTAL_DEPTH) {
                // Past the deepest chain the cell is entered and left at once: counted,
                // drawn as nothing, and missing from the record.
                rs.cells_visited++;
                check_cell_index("draw_cell", face->portal_cell);
                record_cut();
                enter = false;
            }
            if (!enter) {
                if (face->flags & FACE_TRANSLUCENT)
                    draw_face(i, face, m, v->a);
                continue;
            }

            next = visit_at(level + 1);
            next->region.point_count = m;
            for (int32_t k = 0; k < m; k++) {
                next->region.points[k][0] = v->a[k].x;
                next->region.points[k][1] = v->a[k].y;
            }
            int32_t child_mirrored = v->mirrored;
            if (face->flags & FACE_MIRROR) {
                rs.mirror_normal = face->normal;
                rs.mirror_point = rs.vertices[rs.vert_infos[face->first_corner].vertex].position;
                child_mirrored = 1;
            }
            v->portal_face = i;
            v->portal_count = m;
            rs.portal_depth++;
            int32_t entry = record_enter(face->portal_cell, &next->region, child_mirrored, i, face->flags);
            start_visit(next, face->portal_cell, child_mirrored);
            next->entry = entry;
            break;
        }
        if (next) {
            level++;
            v = next;
            continue;
        }

        // This visit is finished: back to the one it was entered from.
        if (level == 0)
            return;
        record_leave(v->entry);
        rs.portal_depth--;
        level--;
        v = visit_at(level);
    }
}
