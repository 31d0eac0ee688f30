// Projection of a near-clipped face to the screen, with its texture animation and the
// perspective-correct texture terms the rasterisers take.

#include <cmath>
#include <utility>

#include "display/display.h"
#include "render/render_local.h"

namespace {

// Texture offset of an animated face at the frame's time; false when the face has none.
bool animation_offset(int32_t flags, int32_t time_ms, double* du, double* dv)
{
    double t_ms = static_cast<double>(time_ms);
    if (flags & FACE_WOBBLE) {
        double t = t_ms * 0.002;
        *du = 2.0 * (std::sin(t) + 1.0);
        *dv = 2.0 * (std::cos(t) + 1.0);
        return true;
    }
    if (flags & FACE_SCROLL) {
        *du = *dv = std::fmod(t_ms * 0.01, 128.0);
        return true;
    }
    return false;
}

void to_screen(const ClipVertex* in, ClipVertex* out)
{
    const Camera& c = render_state.camera_copy;
    double w = 1.0 / in->z;
    out->x = c.x_centre + c.x_scale * (in->x * w);
    out->y = c.y_centre + c.y_scale * (in->y * w);
    out->z = in->z;
    out->inv_z = w;
}

}  // namespace

void project_face(int32_t count, ClipVertex* in, ClipVertex* out, const Face* face, int32_t mirrored)
{
    RenderState& rs = render_state;
    const Camera& c = rs.camera_copy;
    bool unclipped = count == -1;
    int32_t n = unclipped ? face->corner_count : count;

    double du, dv;
    if (animation_offset(face->flags, c.time_ms, &du, &dv)) {
        for (int32_t k = 0; k < n; k++) {
            in[k].u += du;
            in[k].v += dv;
        }
    }

    if (unclipped) {
        // The face's outputs match its corners one to one, so the projection is cached per vertex.
        const VertInfo* info = &rs.vert_infos[face->first_corner];
        for (int32_t k = 0; k < n; k++) {
            int32_t vi = info[k].vertex;
            if (mirrored) {
                to_screen(&in[k], &out[k]);
                rs.projected_valid[vi] = 0;
            } else if (rs.projected_valid[vi] == rs.frame_stamp) {
                const double* p = rs.projected[vi];
                out[k].x = p[0];
                out[k].y = p[1];
                out[k].z = p[2];
                out[k].inv_z = p[3];
            } else {
                to_screen(&in[k], &out[k]);
                double* p = rs.projected[vi];
                p[0] = out[k].x;
                p[1] = out[k].y;
                p[2] = out[k].z;
                p[3] = out[k].inv_z;
                rs.projected_valid[vi] = rs.frame_stamp;
            }
        }
    } else {
        for (int32_t k = 0; k < n; k++)
            to_screen(&in[k], &out[k]);
    }

    if (c.rasteriser == RASTERISER_SOFTWARE) {
        for (int32_t k = 0; k < n; k++) {
            out[k].u_over_z = in[k].u * out[k].inv_z;
            out[k].v_over_z = in[k].v * out[k].inv_z;
        }
    } else if (c.rasteriser == RASTERISER_VOODOO) {
        // The board path takes coordinates that include the face's texture origin.
        double u0 = static_cast<double>(face->texture_u_origin);
        double v0 = static_cast<double>(face->texture_v_origin);
        for (int32_t k = 0; k < n; k++) {
            out[k].u_over_z = (u0 + in[k].u) * out[k].inv_z;
            out[k].v_over_z = (v0 + in[k].v) * out[k].inv_z;
        }
    }

    // A reflection turns the winding over; reversing restores clockwise.
    if (mirrored && n >= 2) {
        for (int32_t k = 0; k < n / 2; k++)
            std::swap(out[k], out[n - 1 - k]);
    }
}
