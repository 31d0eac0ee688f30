// Screen-space clip of a projected face against the convex region it is seen through:
// Sutherland-Hodgman over the region's edges, with one-coordinate tests for edges that are
// (nearly) horizontal or vertical and a final clamp against rounding.

#include <cmath>

#include "diag/diag.h"
#include "render/render_local.h"

namespace {

enum EdgeKind { EDGE_GENERAL, EDGE_HORIZONTAL, EDGE_VERTICAL };

struct Edge {
    EdgeKind kind;
    double px, py;  // start point P
    double dx, dy;  // dx = Q.x - P.x, dy = P.y - Q.y
};

struct Box {
    double x_min, x_max, y_min, y_max;
};

// A point updates the minimum when strictly smaller, otherwise the maximum when strictly larger.
void extend(Box* box, double x, double y)
{
    if (x < box->x_min)
        box->x_min = x;
    else if (x > box->x_max)
        box->x_max = x;
    if (y < box->y_min)
        box->y_min = y;
    else if (y > box->y_max)
        box->y_max = y;
}

// Signed distance-like value of the general test; positive is inside.
double side(const Edge* e, const ClipVertex* v)
{
    return (v->x - e->px) * e->dy + (v->y - e->py) * e->dx;
}

// Strict tests: a point on the edge line is outside.
bool inside(const Edge* e, const ClipVertex* v)
{
    switch (e->kind) {
    case EDGE_HORIZONTAL:
        return e->dx > 0.0 ? v->y > e->py : v->y < e->py;
    case EDGE_VERTICAL:
        return e->dy > 0.0 ? v->x > e->px : v->x < e->px;
    default:
        return side(e, v) > 0.0;
    }
}

// The intersection of cur -> nxt with the edge into *out; false when the segment is too
// nearly parallel to the edge to cut it.
bool intersect(const Edge* e, const ClipVertex* cur, const ClipVertex* nxt, ClipVertex* out)
{
    double denom, t;
    switch (e->kind) {
    case EDGE_HORIZONTAL:
        denom = nxt->y - cur->y;
        if (!(std::fabs(denom) > AXIS_EPSILON))
            return false;
        t = (cur->y - e->py) / denom;
        break;
    case EDGE_VERTICAL:
        denom = nxt->x - cur->x;
        if (!(std::fabs(denom) > AXIS_EPSILON))
            return false;
        t = (cur->x - e->px) / denom;
        break;
    default:
        denom = (nxt->x - cur->x) * e->dy + (nxt->y - cur->y) * e->dx;
        if (!(std::fabs(denom) > AXIS_EPSILON))
            return false;
        t = side(e, cur) / denom;
        break;
    }
    out->x = cur->x - (nxt->x - cur->x) * t;
    out->y = cur->y - (nxt->y - cur->y) * t;
    out->inv_z = cur->inv_z - (nxt->inv_z - cur->inv_z) * t;
    out->u_over_z = cur->u_over_z - (nxt->u_over_z - cur->u_over_z) * t;
    out->v_over_z = cur->v_over_z - (nxt->v_over_z - cur->v_over_z) * t;
    if (e->kind == EDGE_HORIZONTAL)
        out->y = e->py;
    else if (e->kind == EDGE_VERTICAL)
        out->x = e->px;
    return true;
}

// One pass of the clip: the part of w (n entries) inside the edge into o. Returns the
// count, or -1 when it would need more than MAX_CLIP_VERTICES entries. When every vertex
// is inside, the pass would copy w unchanged: *unchanged is set instead and o not written.
int32_t clip_to_edge(const Edge* e, const ClipVertex* w, int32_t n, ClipVertex* o, bool* unchanged)
{
    bool in[MAX_CLIP_VERTICES];
    bool all_in = true;
    for (int32_t j = 0; j < n; j++) {
        in[j] = inside(e, &w[j]);
        all_in = all_in && in[j];
    }
    *unchanged = all_in;
    if (all_in)
        return n;

    int32_t m = 0;
    int32_t cur = 0;
    bool state = in[0];
    for (int32_t j = 1; j <= n; j++) {
        int32_t nxt = j == n ? 0 : j;
        if (state) {
            if (m == MAX_CLIP_VERTICES)
                return -1;
            o[m++] = w[cur];
        }
        // Too small a denominator appends nothing and keeps the old state.
        if (in[nxt] != state) {
            ClipVertex cut = {};
            if (intersect(e, &w[cur], &w[nxt], &cut)) {
                if (m == MAX_CLIP_VERTICES)
                    return -1;
                o[m++] = cut;
                state = in[nxt];
            }
        }
        cur = nxt;
    }
    return m;
}

}  // namespace

int32_t bound_clip(int32_t count, const ClipVertex* in, ClipVertex* out, const ScreenPolygon* region)
{
    int32_t n = count;
    int32_t k = region->point_count;
    // More than the buffers hold (never produced by the stages before): drop the face.
    if (n < 1 || n > MAX_CLIP_VERTICES || k < 1 || k > MAX_CLIP_VERTICES)
        return 0;

    Box face_box = {in[0].x, in[0].x, in[0].y, in[0].y};
    for (int32_t i = 1; i < n; i++)
        extend(&face_box, in[i].x, in[i].y);
    Box region_box = {region->points[0][0], region->points[0][0], region->points[0][1], region->points[0][1]};
    for (int32_t i = 1; i < k; i++)
        extend(&region_box, region->points[i][0], region->points[i][1]);

    // The only counted rejection; boxes that just touch go on.
    if (face_box.x_max < region_box.x_min || face_box.x_min > region_box.x_max || face_box.y_max < region_box.y_min ||
        face_box.y_min > region_box.y_max) {
        render_state.bound_rejects++;
        return 0;
    }

    // The current polygon starts as the input; each edge that cuts it writes the next one
    // into the buffer it is not in.
    ClipVertex buffers[2][MAX_CLIP_VERTICES];
    const ClipVertex* w = in;
    int32_t next_buffer = 0;
    int32_t m = 0;
    for (int32_t e = 0; e < k; e++) {
        const double* p = region->points[e];
        const double* q = region->points[e + 1 < k ? e + 1 : 0];
        Edge edge;
        edge.px = p[0];
        edge.py = p[1];
        edge.dy = p[1] - q[1];
        edge.dx = q[0] - p[0];
        if (std::fabs(edge.dx) < MIN_REGION_EDGE && std::fabs(edge.dy) < MIN_REGION_EDGE)
            continue;
        if (std::fabs(edge.dy) < AXIS_EPSILON)
            edge.kind = EDGE_HORIZONTAL;
        else if (std::fabs(edge.dx) < AXIS_EPSILON)
            edge.kind = EDGE_VERTICAL;
        else
            edge.kind = EDGE_GENERAL;

        bool unchanged;
        ClipVertex* o = buffers[next_buffer];
        m = clip_to_edge(&edge, w, n, o, &unchanged);
        if (m < 3)
            return 0;  // cut away (or over capacity): nothing drawn, nothing counted
        if (!unchanged) {
            w = o;
            next_buffer ^= 1;
            n = m;
        }
    }
    if (m == 0)
        return 0;  // the region had no usable edge

    for (int32_t i = 0; i < m; i++) {
        ClipVertex* v = &out[i];
        *v = w[i];
        // Rounding can leave an intersection a hair outside the region's box.
        if (v->y > region_box.y_max)
            v->y = region_box.y_max;
        else if (v->y < region_box.y_min)
            v->y = region_box.y_min;
        if (v->x > region_box.x_max)
            v->x = region_box.x_max;
        else if (v->x < region_box.x_min)
            v->x = region_box.x_min;
        if (v->y > region_box.y_max)
            fatal_error("bound_clip", "y max failure");
        if (v->y < region_box.y_min)
            fatal_error("bound_clip", "y min failure");
        if (v->x > region_box.x_max)
            fatal_error("bound_clip", "x max failure");
        if (v->x < region_box.x_min)
            fatal_error("bound_clip", "x min failure");
    }
    return m;
}
