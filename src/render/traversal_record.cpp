// The record of one frame's traversal: an entry per visit of a cell, with the region it
// was drawn in, the portal it came through and what the visit itself counted. The counts
// of a visit exclude those of the visits made from it, so the entries add up to the
// frame's C, P, F and E.

#include "render/render_local.h"

bool traversal_recording = false;

namespace {

TraversalRecord record;
int32_t current_entry = -1;  // the visit under way, the parent of the next one

}  // namespace

const TraversalRecord* traversal_record()
{
    return &record;
}

void record_start()
{
    record.count = 0;
    record.dropped = 0;
    current_entry = -1;
}

int32_t record_enter(int32_t cell, const ScreenPolygon* region, int32_t mirrored, int32_t portal_face,
                     int32_t portal_flags)
{
    if (!traversal_recording)
        return -1;
    if (record.count >= MAX_TRAVERSAL_ENTRIES) {
        record.dropped++;
        return -1;
    }
    const RenderState& rs = render_state;
    int32_t index = record.count++;
    TraversalEntry& e = record.entries[index];
    e.cell = cell;
    e.parent = current_entry;
    e.depth = rs.portal_depth;
    e.portal_face = portal_face;
    e.portal_flags = portal_flags;
    e.mirrored = mirrored;
    e.faces = e.portals = e.rejects = 0;
    e.region.point_count = region->point_count;
    for (int32_t k = 0; k < region->point_count; k++) {
        e.region.points[k][0] = region->points[k][0];
        e.region.points[k][1] = region->points[k][1];
    }
    e.start[0] = rs.faces_drawn;
    e.start[1] = rs.portals_passed;
    e.start[2] = rs.bound_rejects;
    e.nested[0] = e.nested[1] = e.nested[2] = 0;
    current_entry = index;
    return index;
}

void record_leave(int32_t entry)
{
    if (entry < 0)
        return;
    const RenderState& rs = render_state;
    TraversalEntry& e = record.entries[entry];
    int32_t total[3] = {rs.faces_drawn - e.start[0], rs.portals_passed - e.start[1], rs.bound_rejects - e.start[2]};
    e.faces = total[0] - e.nested[0];
    e.portals = total[1] - e.nested[1];
    e.rejects = total[2] - e.nested[2];
    if (e.parent >= 0) {
        TraversalEntry& p = record.entries[e.parent];
        for (int k = 0; k < 3; k++)
            p.nested[k] += total[k];
    }
    current_entry = e.parent;
}

void record_cut()
{
    if (traversal_recording)
        record.dropped++;
}
