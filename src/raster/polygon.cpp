#include "raster/polygon.h"

#include <algorithm>
#include <cstddef>

#include "raster/span.h"

int64_t pixels_drawn;

namespace {

// Far outside any screen; conversions saturate here (NaN goes to the low end) so that
// they stay defined and sums of two stay inside int32.
constexpr int32_t COORD_LIMIT = 1 << 29;

inline int32_t to_int(double value)
{
    if (!(value > -COORD_LIMIT))
        return -COORD_LIMIT;
    if (value > COORD_LIMIT)
        return COORD_LIMIT;
    return static_cast<int32_t>(value);
}

// trunc(ceil(v)), saturating as to_int does. A float of magnitude 2^24 or more is a whole
// number, so the truncated value converts back exactly and one comparison finds the
// ceiling; this is much quicker than a ceiling taken in double precision.
inline int32_t ceil_int(float value)
{
    if (!(value > -COORD_LIMIT))
        return -COORD_LIMIT;
    if (value > COORD_LIMIT)
        return COORD_LIMIT;
    const int32_t t = static_cast<int32_t>(value);
    return t + (static_cast<float>(t) < value);
}

enum Side { LEFT, RIGHT };

// Walks one side of the polygon from the top vertex to the bottom vertex (towards lower
// indices for the left side, higher for the right) and stores each covered line's edge
// values in that side's half of the table, for the lines in [lo, hi) only.
void walk_side(const RasterVertex* vertices, int32_t count, int32_t top, int32_t bottom, Side side,
               EdgeLine* table, int32_t lo, int32_t hi)
{
    for (int32_t p = top; p != bottom;) {
        int32_t q = side == LEFT ? (p == 0 ? count - 1 : p - 1) : (p == count - 1 ? 0 : p + 1);
        const RasterVertex& from = vertices[p];
        const RasterVertex& to = vertices[q];
        p = q;

        const int32_t y_from = ceil_int(from.y);
        const int32_t y_to = ceil_int(to.y);
        if (y_to - y_from < 1)
            continue;  // horizontal or rising: covers no line

        const float r = 1.0f / (to.y - from.y);
        const float dx = (to.x - from.x) * r;
        const float d_inv_z = (to.inv_z - from.inv_z) * r;
        const float d_u = (to.u_over_z - from.u_over_z) * r;
        const float d_v = (to.v_over_z - from.v_over_z) * r;

        // Pre-step to the first line drawn (the edge's own first line unless it starts
        // above the screen).
        const int32_t first = std::max(y_from, lo);
        const int32_t last = std::min(y_to, hi);
        const float s = static_cast<float>(first) - from.y;
        float x = from.x + dx * s;
        float inv_z = from.inv_z + d_inv_z * s;
        float u = from.u_over_z + d_u * s;
        float v = from.v_over_z + d_v * s;
        for (int32_t y = first; y < last; y++) {
            EdgeLine& line = table[y];
            if (side == LEFT) {
                line.x_left = x;
                line.inv_z_left = inv_z;
                line.u_over_z_left = u;
                line.v_over_z_left = v;
            } else {
                line.x_right = x;
                line.inv_z_right = inv_z;
                line.u_over_z_right = u;
                line.v_over_z_right = v;
            }
            x += dx;
            inv_z += d_inv_z;
            u += d_u;
            v += d_v;
        }
    }
}

enum Drawer { SURFACE, SKY, TRANSLUCENT_565, TRANSLUCENT_555 };

}  // namespace

void draw_polygon(const Face* face, const uint16_t* surface, int32_t surface_width, int32_t surface_height,
                  int32_t count, const RasterVertex* vertices, const Camera* camera)
{
    if (count < 3)
        return;

    int32_t top = 0, bottom = 0;
    for (int32_t i = 1; i < count; i++) {
        if (vertices[i].y < vertices[top].y)
            top = i;
        if (vertices[i].y > vertices[bottom].y)
            bottom = i;
    }
    const int32_t first_line = ceil_int(vertices[top].y);
    const int32_t end_line = ceil_int(vertices[bottom].y);
    if (first_line == end_line)
        return;

    // Only lines inside both the table and the screen are drawn.
    const int32_t lo = std::max(first_line, 0);
    const int32_t hi = std::min({end_line, EDGE_TABLE_LINES, camera->screen_height});
    if (lo >= hi)
        return;

    // Every line in [lo, hi) is reached by both walks: each side runs from the topmost to
    // the bottommost vertex, so whatever the shape some edge of it spans each line.
    EdgeLine table[EDGE_TABLE_LINES];
    walk_side(vertices, count, top, bottom, LEFT, table, lo, hi);
    walk_side(vertices, count, top, bottom, RIGHT, table, lo, hi);

    Drawer drawer = SURFACE;
    if (face->flags & FACE_TRANSLUCENT)
        drawer = camera->bits_per_pixel == 15 ? TRANSLUCENT_555 : TRANSLUCENT_565;
    else if (face->flags & FACE_SKY)
        drawer = SKY;

    const int32_t screen_width = camera->screen_width;
    const int32_t row_pixels = camera->frame_pitch / 2;
    SpanEnds ends;
    SpanStep step;
    ends.surface = step.surface = surface;
    ends.width = step.width = surface_width;
    ends.height = step.height = surface_height;

    for (int32_t y = lo; y < hi; y++) {
        const EdgeLine& line = table[y];
        int32_t xs = ceil_int(line.x_left);
        int32_t n = to_int(line.x_right - static_cast<float>(xs)) + 1;
        if (n <= 0)
            continue;

        uint16_t* row = camera->frame_buffer + static_cast<ptrdiff_t>(row_pixels) * y;
        const bool inside_screen = xs >= 0 && xs + n <= screen_width;
        if (drawer == SURFACE && inside_screen) {
            // The common case: the span's two ends as they are, no per-pixel steps needed.
            pixels_drawn += n;
            ends.inv_z = line.inv_z_left;
            ends.u_over_z = line.u_over_z_left;
            ends.v_over_z = line.v_over_z_left;
            ends.right_inv_z = line.inv_z_right;
            ends.right_u_over_z = line.u_over_z_right;
            ends.right_v_over_z = line.v_over_z_right;
            ends.count = n;
            ends.destination = row + xs;
            draw_surface_span(&ends);
            continue;
        }

        const float rn = 1.0f / static_cast<float>(n);
        const float d_inv_z = (line.inv_z_right - line.inv_z_left) * rn;
        const float d_u = (line.u_over_z_right - line.u_over_z_left) * rn;
        const float d_v = (line.v_over_z_right - line.v_over_z_left) * rn;
        float inv_z = line.inv_z_left, u = line.u_over_z_left, v = line.v_over_z_left;
        float inv_z_end = line.inv_z_right, u_end = line.u_over_z_right, v_end = line.v_over_z_right;

        // Pixels off the screen's sides are not drawn; the span's values move with its ends.
        if (!inside_screen) {
            const int32_t from = std::max(xs, 0);
            const int32_t to = std::min(xs + n, screen_width);
            if (from >= to)
                continue;
            const float skip = static_cast<float>(from - xs);
            const float kept = static_cast<float>(to - xs);
            inv_z_end = inv_z + d_inv_z * kept;
            u_end = u + d_u * kept;
            v_end = v + d_v * kept;
            inv_z += d_inv_z * skip;
            u += d_u * skip;
            v += d_v * skip;
            xs = from;
            n = to - from;
        }

        pixels_drawn += n;
        if (drawer == SURFACE) {
            ends.inv_z = inv_z;
            ends.u_over_z = u;
            ends.v_over_z = v;
            ends.right_inv_z = inv_z_end;
            ends.right_u_over_z = u_end;
            ends.right_v_over_z = v_end;
            ends.count = n;
            ends.destination = row + xs;
            draw_surface_span(&ends);
            continue;
        }
        step.inv_z = inv_z;
        step.u_over_z = u;
        step.v_over_z = v;
        step.step_inv_z = d_inv_z;
        step.step_u_over_z = d_u;
        step.step_v_over_z = d_v;
        step.count = n;
        step.destination = row + xs;
        if (drawer == SKY)
            scanline_draw(&step);
        else if (drawer == TRANSLUCENT_565)
            draw_translucent_span_565(&step);
        else
            draw_translucent_span_555(&step);
    }
}
