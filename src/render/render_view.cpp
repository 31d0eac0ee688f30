// The frame entry: snapshot the level and camera, build the view, find the camera's cell
// and start the traversal from it with the whole screen as the region.

#include <climits>
#include <cstring>

#include "diag/diag.h"
#include "render/render_local.h"

RenderState render_state;

namespace {

// Invalidates every per-vertex mark for the new frame. Normally this only advances the
// frame stamp, so the cost does not grow with the level; the marks themselves are cleared
// when they belong to a level not seen before (the loader leaves them undefined) and when
// the stamp is about to wrap.
void invalidate_vertex_marks(Level* level)
{
    RenderState& rs = render_state;
    bool new_level = rs.stamped_marks != level->view_valid || rs.stamped_projected_marks != level->projected_valid ||
                     rs.stamped_vertex_count != level->vertex_count;
    if (new_level || rs.frame_stamp >= INT32_MAX - 1 || rs.frame_stamp < 1) {
        for (int32_t i = 0; i < level->vertex_count; i++) {
            level->view_valid[i] = 0;
            level->projected_valid[i] = 0;
        }
        rs.stamped_marks = level->view_valid;
        rs.stamped_projected_marks = level->projected_valid;
        rs.stamped_vertex_count = level->vertex_count;
        rs.frame_stamp = 0;
    }
    rs.frame_stamp++;
}

void set_camera_cell(Camera* camera, int32_t cell)
{
    int16_t index = static_cast<int16_t>(cell);
    int32_t flags = render_state.cells[index].flags;
    camera->cell = index;
    camera->cell_flags = flags;
    render_state.camera_copy.cell = index;
    render_state.camera_copy.cell_flags = flags;
}

}  // namespace

void render_view(Level* level, Camera* camera, FaceDraw draw_face)
{
    RenderState& rs = render_state;
    rs.draw_face = draw_face;

    rs.vertex_count = level->vertex_count;
    rs.face_count = level->face_count;
    rs.cell_count = level->cell_count;
    rs.vert_info_count = level->vert_info_count;
    rs.vertices = level->vertices;
    rs.faces = level->faces;
    rs.cells = level->cells;
    rs.vert_infos = level->vert_infos;
    rs.view_positions = level->view_positions;
    rs.view_valid = level->view_valid;
    rs.projected = level->projected;
    rs.projected_valid = level->projected_valid;
    rs.light_maps = level->light_maps;
    set_index_limits(rs.vertex_count, rs.face_count, rs.cell_count);

    rs.camera_copy = *camera;
    invalidate_vertex_marks(level);
    make_view_matrix(rs.camera_copy.pitch, rs.camera_copy.yaw, rs.camera_copy.roll, &rs.view_matrix);

    // The whole screen, clockwise with y down. The right edge is W - 1, the bottom edge H.
    ScreenPolygon root;
    std::memset(&root, 0, sizeof root);
    double w = rs.camera_copy.screen_width;
    double h = rs.camera_copy.screen_height;
    root.point_count = 4;
    root.points[0][0] = 0.0;
    root.points[0][1] = 0.0;
    root.points[1][0] = w - 1.0;
    root.points[1][1] = 0.0;
    root.points[2][0] = w - 1.0;
    root.points[2][1] = h;
    root.points[3][0] = 0.0;
    root.points[3][1] = h;

    rs.cells_visited = 0;
    rs.portals_passed = 0;
    rs.faces_drawn = 0;
    rs.bound_rejects = 0;
    rs.portal_depth = 0;
    record_start();

    // A level without cells has nothing to stand in or draw.
    if (rs.cell_count > 0) {
        int32_t r = locate_camera_cell(&camera->position, level);
        // Upper half set: the camera stands in two cells; the lower-numbered is drawn first.
        if (static_cast<uint32_t>(r) >> 16) {
            int32_t hi = static_cast<int32_t>(static_cast<uint32_t>(r) >> 16);
            check_cell_index("draw_cell", hi);
            set_camera_cell(camera, hi);
            int32_t entry = record_enter(hi, &root, 0, -1, 0);
            draw_cell(hi, root, 0);
            record_leave(entry);
        }
        int32_t lo = static_cast<int16_t>(r & 0xFFFF);
        check_cell_index("draw_cell", lo);
        // One cell, but a portal of it too close to be drawn through: the cell behind it is
        // drawn first, from the camera, as if the camera stood on the plane.
        if (!(static_cast<uint32_t>(r) >> 16)) {
            int32_t behind = near_portal_cell(&camera->position, level, lo);
            if (behind >= 0) {
                set_camera_cell(camera, behind);
                int32_t entry = record_enter(behind, &root, 0, -1, 0);
                draw_cell(behind, root, 0);
                record_leave(entry);
            }
        }
        set_camera_cell(camera, lo);
        int32_t entry = record_enter(lo, &root, 0, -1, 0);
        draw_cell(lo, root, 0);
        record_leave(entry);
    }

    camera->software_hits = rs.camera_copy.software_hits;
    camera->software_misses = rs.camera_copy.software_misses;
    camera->voodoo_hits = rs.camera_copy.voodoo_hits;
    camera->voodoo_misses = rs.camera_copy.voodoo_misses;
}

void render_stats(int32_t* cells, int32_t* portals, int32_t* faces, int32_t* rejects)
{
    *cells = render_state.cells_visited;
    *portals = render_state.portals_passed;
    *faces = render_state.faces_drawn;
    *rejects = render_state.bound_rejects;
}
