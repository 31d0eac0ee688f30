// Near-plane clip of a face in view space, attaching each vertex's texture coordinates.

#include "diag/diag.h"
#include "render/render_local.h"

int32_t front_clip(int32_t face_index, ClipVertex* out)
{
    RenderState& rs = render_state;
    check_face_index("front_clip", face_index);
    const Face* face = &rs.faces[face_index];
    int32_t corners = face->corner_count;
    if (corners == 0)
        return 0;

    double near_z = face->portal_cell == -1 ? NEAR_Z_SOLID : NEAR_Z_PORTAL;
    const VertInfo* info = &rs.vert_infos[face->first_corner];

    int32_t vi = info[0].vertex;
    check_vertex_index("front_clip", vi);
    bool inside = rs.view_positions[vi].z >= near_z;
    bool all_in = true;
    int32_t count = 0;

    for (int32_t lp = 0; lp < corners; lp++) {
        const VertInfo* cur_info = &info[lp];
        const VertInfo* nxt_info = &info[lp + 1 < corners ? lp + 1 : 0];
        int32_t cur_vi = cur_info->vertex;
        int32_t nxt_vi = nxt_info->vertex;
        check_vertex_index("front_clip", cur_vi);
        check_vertex_index("front_clip", nxt_vi);
        const Vec3* cur = &rs.view_positions[cur_vi];
        const Vec3* nxt = &rs.view_positions[nxt_vi];

        if (inside) {
            // A face that would need more entries than the buffer holds is dropped.
            if (count == MAX_CLIP_VERTICES)
                return 0;
            ClipVertex* o = &out[count++];
            o->x = cur->x;
            o->y = cur->y;
            o->z = cur->z;
            o->u = cur_info->u;
            o->v = cur_info->v;
            // Reachable only through the near-parallel rule below; guards the projection's division.
            if (cur->z == 0.0)
                fatal_error("front_clip", "invalid z %f (lp=%d)", cur->z, lp);
        } else {
            all_in = false;
        }

        bool next_inside = nxt->z >= near_z;
        if (next_inside != inside) {
            double dz = nxt->z - cur->z;
            // An edge almost parallel to the plane adds nothing and the state stays as it was.
            if (dz > NEAR_PARALLEL_DZ || dz < -NEAR_PARALLEL_DZ) {
                if (count == MAX_CLIP_VERTICES)
                    return 0;
                double t = (near_z - cur->z) / dz;
                ClipVertex* o = &out[count++];
                o->x = cur->x + t * (nxt->x - cur->x);
                o->y = cur->y + t * (nxt->y - cur->y);
                o->z = near_z;
                o->u = cur_info->u + t * (nxt_info->u - cur_info->u);
                o->v = cur_info->v + t * (nxt_info->v - cur_info->v);
                inside = next_inside;
            }
        }
    }

    if (count < 3)
        return 0;
    if (all_in)
        return -1;
    return count;
}
