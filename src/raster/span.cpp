#include "raster/span.h"

#include "diag/diag.h"

namespace {

constexpr int BLOCK_SHIFT = 4;                 // 16-pixel blocks between exact divisions
constexpr int BLOCK = 1 << BLOCK_SHIFT;
constexpr uint32_t FRACTION = 0xFFFF;          // 16.16 fixed point
constexpr int32_t SKY_INDEX_MASK = 16384 - 1;  // the sky drawer stays in the first 16384 texels

// Largest 16.16 coordinate inside a surface dimension: the last texel's last fraction.
// Dimensions beyond 32767 texels cannot be addressed in 16.16 and are cut there.
inline int32_t fixed_limit(int32_t texels)
{
    int64_t limit = static_cast<int64_t>(texels) * 65536 - 1;
    if (limit < 0)
        return 0;
    return limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
}

// trunc(t * 65536), held inside [0, limit]. Inside the range this is the plain conversion;
// outside it (rounding past an edge, wild coordinates, infinities, NaN) it is the nearest
// edge, which also keeps the conversion defined.
template <typename Real>
inline int32_t to_fixed(Real t, int32_t limit)
{
    const Real p = t * Real(65536);
    if (!(p >= Real(0)))
        return 0;
    if (static_cast<double>(p) > static_cast<double>(limit))
        return limit;
    return static_cast<int32_t>(p);
}

// Per-pixel step across a 16-pixel block. Rounding the step down can leave pixel 15 of a
// falling coordinate a few units below the block's end; when that end is the surface's
// first texel the step is eased so that pixel 15 stays on it. Coordinates that stay inside
// the surface never meet this case.
inline int32_t block_step(int32_t start, int32_t end)
{
    int32_t step = (end - start) >> BLOCK_SHIFT;
    if (start + (BLOCK - 1) * step < 0)
        step = -(start / (BLOCK - 1));
    return step;
}

// Texel walks: `count` pixels from (u, v) in 16.16 with steps (du, dv), incrementally, with
// the fractions' carries moving the index by one texel or one row.
struct Copy {
    static void put(uint16_t* pixel, uint16_t texel) { *pixel = texel; }
};
template <uint16_t MASK>
struct Blend {
    static void put(uint16_t* pixel, uint16_t texel)
    {
        *pixel = static_cast<uint16_t>(((*pixel >> 1) & MASK) + texel);
    }
};

template <class Write, bool WRAP>
inline void walk(uint16_t* dest, const uint16_t* surface, int32_t width, int32_t u, int32_t v, int32_t du,
                 int32_t dv, int count)
{
    int32_t index = (v >> 16) * width + (u >> 16);
    const int32_t whole = (du >> 16) + (dv >> 16) * width;
    const uint32_t step_fu = static_cast<uint32_t>(du) & FRACTION;
    const uint32_t step_fv = static_cast<uint32_t>(dv) & FRACTION;
    uint32_t fu = static_cast<uint32_t>(u) & FRACTION;
    uint32_t fv = static_cast<uint32_t>(v) & FRACTION;
    for (int k = 0; k < count; k++) {
        Write::put(dest + k, surface[WRAP ? (index & SKY_INDEX_MASK) : index]);
        index += whole;
        fu += step_fu;
        if (fu > FRACTION) {
            fu -= 0x10000;
            index += 1;
        }
        fv += step_fv;
        if (fv > FRACTION) {
            fv -= 0x10000;
            index += width;
        }
    }
}

// The drawers of SpanStep records: double-precision accumulation of the exact points. The
// sky drawer (CHECKED) guards its divisors and the tail's u extent and wraps its index.
template <class Write, bool CHECKED>
void step_span(const SpanStep* s)
{
    const int32_t u_limit = fixed_limit(s->width);
    const int32_t v_limit = fixed_limit(s->height);
    const int32_t n = s->count;
    uint16_t* dest = s->destination;

    double inv_z = s->inv_z;
    double u_over_z = s->u_over_z;
    double v_over_z = s->v_over_z;
    if (CHECKED)
        check_denominator("render (invz)", inv_z);
    double r = 1.0 / inv_z;
    int32_t u = to_fixed(u_over_z * r, u_limit);
    int32_t v = to_fixed(v_over_z * r, v_limit);

    const double block_inv_z = BLOCK * static_cast<double>(s->step_inv_z);
    const double block_u_over_z = BLOCK * static_cast<double>(s->step_u_over_z);
    const double block_v_over_z = BLOCK * static_cast<double>(s->step_v_over_z);
    for (int32_t b = n >> BLOCK_SHIFT; b > 0; b--) {
        inv_z += block_inv_z;
        u_over_z += block_u_over_z;
        v_over_z += block_v_over_z;
        if (CHECKED)
            check_denominator("render (next_invz)", inv_z);
        r = 1.0 / inv_z;
        const int32_t u_end = to_fixed(u_over_z * r, u_limit);
        const int32_t v_end = to_fixed(v_over_z * r, v_limit);
        walk<Write, CHECKED>(dest, s->surface, s->width, u, v, block_step(u, u_end), block_step(v, v_end), BLOCK);
        dest += BLOCK;
        u = u_end;
        v = v_end;
    }

    const int32_t tail = n & (BLOCK - 1);
    if (tail == 0)
        return;
    inv_z += tail * static_cast<double>(s->step_inv_z);
    u_over_z += tail * static_cast<double>(s->step_u_over_z);
    v_over_z += tail * static_cast<double>(s->step_v_over_z);
    if (CHECKED)
        check_denominator("render (last_bit next_invz)", inv_z);
    r = 1.0 / inv_z;
    const double u_tail = u_over_z * r;
    if (CHECKED && u_tail > 65535.0)
        fatal_error("scanline_draw", "u extent error");
    const int32_t u_end = to_fixed(u_tail, u_limit);
    const int32_t v_end = to_fixed(v_over_z * r, v_limit);
    walk<Write, CHECKED>(dest, s->surface, s->width, u, v, (u_end - u) / tail, (v_end - v) / tail, tail);
}

}  // namespace

void draw_surface_span(const SpanEnds* s)
{
    const int32_t u_limit = fixed_limit(s->width);
    const int32_t v_limit = fixed_limit(s->height);
    const int32_t n = s->count;
    uint16_t* dest = s->destination;

    float inv_z = s->inv_z;
    float u_over_z = s->u_over_z;
    float v_over_z = s->v_over_z;
    float r = 1.0f / inv_z;
    int32_t u = to_fixed(u_over_z * r, u_limit);
    int32_t v = to_fixed(v_over_z * r, v_limit);

    int32_t blocks = n >> BLOCK_SHIFT;
    if (blocks > 0) {
        const float block_inv_z = (s->right_inv_z - inv_z) * BLOCK / n;
        const float block_u_over_z = (s->right_u_over_z - u_over_z) * BLOCK / n;
        const float block_v_over_z = (s->right_v_over_z - v_over_z) * BLOCK / n;
        for (; blocks > 0; blocks--) {
            inv_z += block_inv_z;
            u_over_z += block_u_over_z;
            v_over_z += block_v_over_z;
            r = 1.0f / inv_z;
            const int32_t u_end = to_fixed(u_over_z * r, u_limit);
            const int32_t v_end = to_fixed(v_over_z * r, v_limit);
            walk<Copy, false>(dest, s->surface, s->width, u, v, block_step(u, u_end), block_step(v, v_end), BLOCK);
            dest += BLOCK;
            u = u_end;
            v = v_end;
        }
    }

    // The tail ends exactly at the span's right end.
    const int32_t tail = n & (BLOCK - 1);
    if (tail == 0)
        return;
    r = 1.0f / s->right_inv_z;
    const int32_t u_end = to_fixed(s->right_u_over_z * r, u_limit);
    const int32_t v_end = to_fixed(s->right_v_over_z * r, v_limit);
    walk<Copy, false>(dest, s->surface, s->width, u, v, (u_end - u) / tail, (v_end - v) / tail, tail);
}

void scanline_draw(const SpanStep* span)
{
    step_span<Copy, true>(span);
}

void draw_translucent_span_565(const SpanStep* span)
{
    step_span<Blend<0x7BEF>, false>(span);
}

void draw_translucent_span_555(const SpanStep* span)
{
    step_span<Blend<0x3DEF>, false>(span);
}
