// View transform and back-face test of one face, with the reflection used while a mirror
// is being looked through.

#include "diag/diag.h"
#include "render/render_local.h"

void reflect_point(const Vec3* point, Vec3* out)
{
    Vec3 offset;
    vec_sub(point, &render_state.mirror_point, &offset);
    double d = vec_dot(&offset, &render_state.mirror_normal);
    Vec3 shift;
    vec_scale(&render_state.mirror_normal, -2.0 * d, &shift);
    vec_add(point, &shift, out);
}

void reflect_direction(const Vec3* direction, Vec3* out)
{
    double d = vec_dot(direction, &render_state.mirror_normal);
    Vec3 shift;
    vec_scale(&render_state.mirror_normal, -2.0 * d, &shift);
    vec_add(direction, &shift, out);
}

int32_t back_facing(int32_t face_index, int32_t mirrored)
{
    RenderState& rs = render_state;
    check_face_index("back_facing", face_index);
    const Face* face = &rs.faces[face_index];
    int32_t vi = rs.vert_infos[face->first_corner].vertex;
    check_vertex_index("back_facing", vi);

    const Vec3* eye = &rs.camera_copy.position;
    double d;
    if (!mirrored) {
        d = vec_dot(eye, &face->normal) - face->distance;
    } else {
        // Reflect the plane through two of its points: a corner and the corner plus the normal.
        const Vec3* p = &rs.vertices[vi].position;
        Vec3 q;
        vec_add(p, &face->normal, &q);
        Vec3 p_reflected, q_reflected, normal_reflected, offset;
        reflect_point(p, &p_reflected);
        reflect_point(&q, &q_reflected);
        vec_sub(&q_reflected, &p_reflected, &normal_reflected);
        vec_sub(eye, &p_reflected, &offset);
        d = vec_dot(&offset, &normal_reflected);
    }
    // Written so that a NaN distance also counts as turned away.
    return d >= BACK_FACE_EPSILON ? 0 : 1;
}

void xform_face_to_view(int32_t face_index, int32_t mirrored)
{
    RenderState& rs = render_state;
    check_face_index("xform_face_to_view", face_index);
    const Face* face = &rs.faces[face_index];

    // Sky faces turn with the camera but never move relative to it.
    Vec3 origin = {0.0, 0.0, 0.0};
    if (!(face->flags & FACE_SKY))
        origin = rs.camera_copy.position;

    for (int32_t k = 0; k < face->corner_count; k++) {
        int32_t vi = rs.vert_infos[face->first_corner + k].vertex;
        check_vertex_index("xform_face_to_view", vi);
        Vec3 relative;
        if (mirrored) {
            // Reflected positions share the slots but never count as cached. A sky corner
            // stands for a direction, not a place: it is reflected through the mirror's
            // normal alone, so the reflected sky turns with the reflected camera and never
            // moves with it.
            Vec3 reflected;
            if (face->flags & FACE_SKY)
                reflect_direction(&rs.vertices[vi].position, &reflected);
            else
                reflect_point(&rs.vertices[vi].position, &reflected);
            vec_sub(&reflected, &origin, &relative);
            vec_transform(&relative, &rs.view_matrix, &rs.view_positions[vi]);
            rs.view_valid[vi] = 0;
        } else if (rs.view_valid[vi] != rs.frame_stamp) {
            vec_sub(&rs.vertices[vi].position, &origin, &relative);
            vec_transform(&relative, &rs.view_matrix, &rs.view_positions[vi]);
            rs.view_valid[vi] = rs.frame_stamp;
        }
    }
}
