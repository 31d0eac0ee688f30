// The board's triangle drawing: set-up of edges and attribute planes, then the exact span
// of each row, handed to the span loop of the triangle's state (board_span.cpp).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/board/board_local.h"
#include "platform/board/board_rows.h"
#include "platform/board/board_span.h"
#include "platform/board/glide.h"

uint64_t board_pixel_count;

namespace {

constexpr float VERTEX_LIMIT = 8192.0f;  // vertex coordinates are held within +-8192 pixels

int32_t snap(float v)
{
    float held = std::min(std::max(-VERTEX_LIMIT, v), VERTEX_LIMIT);  // NaN is held at the low end
    return (int32_t)floor_to_int((double)held * 16.0 + 0.5);
}

int64_t floor_div(int64_t n, int64_t d)  // d > 0
{
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// An attribute's plane through vertex 0: value a0 there, gradients (gx, gy) per pixel.
struct Plane {
    double a0, gx, gy;
};

Plane make_plane(double a0, double a1, double a2, double dx1, double dy1, double dx2, double dy2, double det)
{
    double d1 = a1 - a0, d2 = a2 - a0;
    return {a0, (d1 * dy2 - d2 * dy1) / det, (d2 * dx1 - d1 * dx2) / det};
}

double held(double v, double limit)  // NaN is held at the low end
{
    return !(v >= -limit) ? -limit : v > limit ? limit : v;
}

// to_iterator's value without its two library calls (the set-up's largest cost): v times
// 2^frac is exact as a product with the power of two (both round once, and only results
// that round to 0 anyway are not exact), and rounding half away from zero is the
// truncation moved by the exact remainder.
int64_t iterator_value(double v, int32_t frac)  // -1022 <= frac <= 1023
{
    uint64_t power_bits = (uint64_t)(frac + 1023) << 52;
    double power;
    std::memcpy(&power, &power_bits, sizeof power);
    double x = v * power;
    constexpr double LIMIT = 4611686018427387904.0;  // 2^62
    if (!(x >= -LIMIT))
        x = -LIMIT;
    if (x > LIMIT)
        x = LIMIT;
    int64_t i = (int64_t)x;
    double rest = x - (double)i;
    return i + (rest >= 0.5) - (rest <= -0.5);
}

int32_t held_int32(int64_t v)
{
    return (int32_t)std::min<int64_t>(std::max<int64_t>(v, -(1ll << 30)), 1ll << 30);
}

// A footprint term a + g k along one axis (k pixels from the reference), scaled by 2^q.
AxisIterator axis_iterator(double a, double g, int32_t q)
{
    return {held_int32(iterator_value(a, q)), held_int32(iterator_value(g, q))};
}

}  // namespace

bool board_setup_triangle(const GrVertex* a, const GrVertex* b, const GrVertex* c, Triangle* tri, int32_t* j_lo,
                          int32_t* j_hi)
{
    const GrVertex* v[3] = {a, b, c};
    int64_t X[3], Y[3];
    for (int k = 0; k < 3; k++) {
        X[k] = snap(v[k]->x);
        Y[k] = snap(v[k]->y);
    }
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0)
        return false;
    if ((board.draw.cull_mode == GR_CULL_NEGATIVE && area < 0) || (board.draw.cull_mode == GR_CULL_POSITIVE && area > 0))
        return false;
    if (area < 0) {  // clockwise on the screen from here on
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }

    for (int k = 0; k < 3; k++) {
        int n = (k + 1) % 3;
        Edge& e = tri->edge[k];
        e.xa = X[k];
        e.ya = Y[k];
        e.dx = X[n] - X[k];
        e.dy = Y[n] - Y[k];
        bool top_left = e.dy < 0 || (e.dy == 0 && e.dx > 0);
        e.bias = top_left ? 0 : 1;
    }
    double x0 = X[0] / 16.0, y0 = Y[0] / 16.0;
    double dx1 = (X[1] - X[0]) / 16.0, dy1 = (Y[1] - Y[0]) / 16.0;
    double dx2 = (X[2] - X[0]) / 16.0, dy2 = (Y[2] - Y[0]) / 16.0;
    double det = dx1 * dy2 - dx2 * dy1;
    auto plane = [&](float a0, float a1, float a2, double limit) {
        return make_plane(held(a0, limit), held(a1, limit), held(a2, limit), dx1, dy1, dx2, dy2, det);
    };
    Plane oow = plane(v[0]->oow, v[1]->oow, v[2]->oow, OOW_HELD);
    Plane sow = plane(v[0]->tmuvtx[0].sow, v[1]->tmuvtx[0].sow, v[2]->tmuvtx[0].sow, ST_HELD);
    Plane tow = plane(v[0]->tmuvtx[0].tow, v[1]->tmuvtx[0].tow, v[2]->tmuvtx[0].tow, ST_HELD);
    Plane red = plane(v[0]->r, v[1]->r, v[2]->r, COLOUR_HELD);
    Plane green = plane(v[0]->g, v[1]->g, v[2]->g, COLOUR_HELD);
    Plane blue = plane(v[0]->b, v[1]->b, v[2]->b, COLOUR_HELD);

    // Each plane at the centre of the reference pixel, in fixed point.
    tri->i0 = (int32_t)(X[0] >> 4);
    tri->j0 = (int32_t)(Y[0] >> 4);
    double cx = (tri->i0 + 0.5) - x0, cy = (tri->j0 + 0.5) - y0;
    auto centre = [&](const Plane& p) { return (p.a0 + cy * p.gy) + cx * p.gx; };
    auto iterator = [&](const Plane& p, int32_t frac) {
        return Iterator{iterator_value(centre(p), frac), iterator_value(p.gx, frac), iterator_value(p.gy, frac)};
    };
    tri->oow = iterator(oow, OOW_FRAC + ITER_EXTRA);
    tri->sow = iterator(sow, ST_FRAC + ITER_EXTRA);
    tri->tow = iterator(tow, ST_FRAC + ITER_EXTRA);
    tri->red = iterator(red, COLOUR_FRAC);
    tri->green = iterator(green, COLOUR_FRAC);
    tri->blue = iterator(blue, COLOUR_FRAC);

    // The footprint terms, ds/dx w^-2 = gsx (1/w) - gox (s/w) and so on: each linear in
    // one axis only (the other's terms cancel), scaled so that the largest at a vertex is
    // below 2^LOD_SCALE_TOP.
    double o = centre(oow), so = centre(sow), to = centre(tow);
    double terms[4][2] = {{sow.gx * o - oow.gx * so, sow.gx * oow.gy - oow.gx * sow.gy},
                          {tow.gx * o - oow.gx * to, tow.gx * oow.gy - oow.gx * tow.gy},
                          {sow.gy * o - oow.gy * so, sow.gy * oow.gx - oow.gy * sow.gx},
                          {tow.gy * o - oow.gy * to, tow.gy * oow.gx - oow.gy * tow.gx}};
    double largest = 0.0;
    for (int k = 0; k < 3; k++) {
        double along_j = Y[k] / 16.0 - (tri->j0 + 0.5), along_i = X[k] / 16.0 - (tri->i0 + 0.5);
        for (int n = 0; n < 4; n++)
            largest = std::max(largest, std::fabs(terms[n][0] + terms[n][1] * (n < 2 ? along_j : along_i)));
    }
    int32_t q = 0;
    if (largest > 0.0 && largest < 1e300)
        q = std::min(std::max(LOD_SCALE_TOP - 1 - std::ilogb(largest), -1000), 1000);
    else
        for (auto& term : terms)
            term[0] = term[1] = 0.0;
    tri->lod_scale = q;
    tri->dsdx = axis_iterator(terms[0][0], terms[0][1], q);
    tri->dtdx = axis_iterator(terms[1][0], terms[1][1], q);
    tri->dsdy = axis_iterator(terms[2][0], terms[2][1], q);
    tri->dtdy = axis_iterator(terms[3][0], terms[3][1], q);

    // Rows whose centre (16 j + 8 in sixteenths) lies within the triangle's height.
    int64_t min_y = std::min({Y[0], Y[1], Y[2]}), max_y = std::max({Y[0], Y[1], Y[2]});
    int64_t lo = std::max<int64_t>(-floor_div(-(min_y - 8), 16), 0);
    int64_t hi = std::min<int64_t>(floor_div(max_y - 8, 16), board.height - 1);
    if (lo > hi)
        return false;
    *j_lo = (int32_t)lo;
    *j_hi = (int32_t)hi;
    return true;
}

uint64_t board_draw_rows(const Triangle& tri, const SpanContext& c, int32_t j_lo, int32_t j_hi, int32_t owner,
                         int32_t owners, uint16_t* buffer)
{
    if (c.rows)  // a loop that walks the rows itself, with the triangle's own values taken once
        return c.rows(tri, c, j_lo, j_hi, owner, owners, buffer);
    return walk_rows(tri, j_lo, j_hi, owner, owners, [&](int32_t j, int32_t i_lo, int32_t i_hi) {
        c.span(tri, c, j, i_lo, i_hi, buffer + (int64_t)j * BOARD_STRIDE);
    });
}
