// The traversal trace: the last recorded frame's tree of visits as text, one line a visit,
// indented by depth under the frame's counters.

#include <cstdio>

#include "render/render_local.h"

namespace {

// The region's bounding box: x min, x max, y min, y max.
void region_box(const ScreenPolygon* region, double box[4])
{
    box[0] = box[1] = region->points[0][0];
    box[2] = box[3] = region->points[0][1];
    for (int32_t k = 1; k < region->point_count; k++) {
        double x = region->points[k][0], y = region->points[k][1];
        if (x < box[0])
            box[0] = x;
        if (x > box[1])
            box[1] = x;
        if (y < box[2])
            box[2] = y;
        if (y > box[3])
            box[3] = y;
    }
}

}  // namespace

void write_traversal_trace(FILE* out, uint32_t frame)
{
    const TraversalRecord* record = traversal_record();
    const RenderState& rs = render_state;
    std::fprintf(out, "trace %u C %d P %d F %d E %d entries %d dropped %d\n", frame, rs.cells_visited,
                 rs.portals_passed, rs.faces_drawn, rs.bound_rejects, record->count, record->dropped);
    for (int32_t i = 0; i < record->count; i++) {
        const TraversalEntry& e = record->entries[i];
        double box[4];
        region_box(&e.region, box);
        std::fprintf(out, "%*scell %d depth %d ", 2 * (e.depth + 1), "", e.cell, e.depth);
        if (e.parent < 0)
            std::fprintf(out, "root");
        else
            std::fprintf(out, "portal %d%s%s", e.portal_face, e.portal_flags & FACE_MIRROR ? " mirror" : "",
                         e.portal_flags & FACE_TRANSLUCENT ? " translucent" : "");
        std::fprintf(out, " region %d box %.2f..%.2f %.2f..%.2f faces %d portals %d rejects %d\n",
                     e.region.point_count, box[0], box[1], box[2], box[3], e.faces, e.portals, e.rejects);
    }
}
