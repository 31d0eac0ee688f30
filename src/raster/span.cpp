#include "raster/span.h"

#include "diag/diag.h"

namespace {

constexpr int BLOCK_SHIFT = 4;                 // 16-pixel blocks between exact divisions
constexpr int BLOCK = 1 << BLOCK_SHIFT;
constexpr int32_t SKY_INDEX_MASK = 16384 - 1;  // the sky drawer stays in the first 16384 texels

// Exact points are converted to 16.16 in 64 bits, saturating far beyond any surface so
// that the conversion stays defined for infinities, NaN (taken as the low end) and wild
// depths. Inside that range this is the plain truncation.
constexpr int64_t FIXED_LIMIT = int64_t{1} << 40;

template <typename Real>
inline int64_t to_fixed(Real t)
{
    const Real p = t * Real(65536);
    if (!(p >= Real(-FIXED_LIMIT)))
        return -FIXED_LIMIT;
    if (p > Real(FIXED_LIMIT))
        return FIXED_LIMIT;
    return static_cast<int64_t>(p);
}

// Largest 16.16 coordinate inside a surface dimension: the last texel's last fraction.
inline int64_t fixed_max(int32_t texels)
{
    return static_cast<int64_t>(texels) * 65536 - 1;
}

// A point that is read (the start of a block or of the tail) held inside [0, max].
inline int64_t inside(int64_t point, int64_t max)
{
    return point < 0 ? 0 : point > max ? max : point;
}

// The walk reads start + k * step for k < count. When the last of those reads would leave
// [0, max] (rounding past an edge, or wild coordinates), the step is eased so that it
// lands on the edge instead. Wherever every read already lies inside, nothing changes.
inline int64_t keep_inside(int64_t start, int64_t step, int32_t count, int64_t max)
{
    if (count > 1) {
        const int64_t last = start + (count - 1) * step;
        if (last > max)
            step = (max - start) / (count - 1);
        else if (last < 0)
            step = -(start / (count - 1));
    }
    return step;
}

// The surface a span reads, with the largest coordinate inside it on each axis.
struct Source {
    const uint16_t* texels;
    int32_t width;
    int64_t u_max, v_max;
};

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

// Texel walk: `count` pixels from (u, v) in 16.16 with steps (du, dv), the index stepped
// incrementally and the fractions' carries moving it by one texel or one row. Each
// fraction sits in the top half of a 32-bit word, so that the add's overflow is exactly
// the carry past 0xFFFF (and the wrap the subtraction of 0x10000); the carries then
// select the index step without a branch.
template <class Write, bool WRAP>
inline void walk(uint16_t* dest, const Source& s, int64_t u, int64_t v, int64_t du, int64_t dv, int32_t count)
{
    const int32_t width = s.width;
    int32_t index = static_cast<int32_t>((v >> 16) * width + (u >> 16));
    const int32_t whole = static_cast<int32_t>((du >> 16) + (dv >> 16) * width);
    const uint32_t step_fu = static_cast<uint32_t>(du) << 16;
    const uint32_t step_fv = static_cast<uint32_t>(dv) << 16;
    uint32_t fu = static_cast<uint32_t>(u) << 16;
    uint32_t fv = static_cast<uint32_t>(v) << 16;
    const uint16_t* texels = s.texels;
    for (int32_t k = 0; k < count; k++) {
        Write::put(dest + k, texels[WRAP ? (index & SKY_INDEX_MASK) : index]);
        const uint32_t next_fu = fu + step_fu;
        const uint32_t next_fv = fv + step_fv;
        const int32_t carry_u = next_fu < fu;
        const int32_t carry_v = next_fv < fv;
        fu = next_fu;
        fv = next_fv;
        index += whole + carry_u + (-carry_v & width);
    }
}

// One block (16 pixels, steps rounded down by the shift) or the tail (steps truncated by
// division) from the read point (u, v) towards the exact end point; the end point, held
// inside the surface, becomes the next read point.
template <class Write, bool WRAP, bool BLOCK_RUN>
inline void run(uint16_t* dest, const Source& s, int64_t* u, int64_t* v, int64_t u_end, int64_t v_end, int32_t count)
{
    int64_t du = BLOCK_RUN ? (u_end - *u) >> BLOCK_SHIFT : (u_end - *u) / count;
    int64_t dv = BLOCK_RUN ? (v_end - *v) >> BLOCK_SHIFT : (v_end - *v) / count;
    du = keep_inside(*u, du, count, s.u_max);
    dv = keep_inside(*v, dv, count, s.v_max);
    walk<Write, WRAP>(dest, s, *u, *v, du, dv, count);
    *u = inside(u_end, s.u_max);
    *v = inside(v_end, s.v_max);
}

// The drawers of SpanStep records: double-precision accumulation of the exact points. The
// sky drawer (CHECKED) guards its divisors and the tail's u extent and wraps its index.
template <class Write, bool CHECKED>
void step_span(const SpanStep* span)
{
    if (span->width < 1 || span->height < 1)
        return;
    const Source s = {span->surface, span->width, fixed_max(span->width), fixed_max(span->height)};
    const int32_t n = span->count;
    uint16_t* dest = span->destination;

    double inv_z = span->inv_z;
    double u_over_z = span->u_over_z;
    double v_over_z = span->v_over_z;
    if (CHECKED)
        check_denominator("render (invz)", inv_z);
    double r = 1.0 / inv_z;
    int64_t u = inside(to_fixed(u_over_z * r), s.u_max);
    int64_t v = inside(to_fixed(v_over_z * r), s.v_max);

    const double block_inv_z = BLOCK * static_cast<double>(span->step_inv_z);
    const double block_u_over_z = BLOCK * static_cast<double>(span->step_u_over_z);
    const double block_v_over_z = BLOCK * static_cast<double>(span->step_v_over_z);
    for (int32_t b = n >> BLOCK_SHIFT; b > 0; b--) {
        inv_z += block_inv_z;
        u_over_z += block_u_over_z;
        v_over_z += block_v_over_z;
        if (CHECKED)
            check_denominator("render (next_invz)", inv_z);
        r = 1.0 / inv_z;
        run<Write, CHECKED, true>(dest, s, &u, &v, to_fixed(u_over_z * r), to_fixed(v_over_z * r), BLOCK);
        dest += BLOCK;
    }

    const int32_t tail = n & (BLOCK - 1);
    if (tail == 0)
        return;
    inv_z += tail * static_cast<double>(span->step_inv_z);
    u_over_z += tail * static_cast<double>(span->step_u_over_z);
    v_over_z += tail * static_cast<double>(span->step_v_over_z);
    if (CHECKED)
        check_denominator("render (last_bit next_invz)", inv_z);
    r = 1.0 / inv_z;
    const double u_tail = u_over_z * r;
    if (CHECKED && u_tail > 65535.0)
        fatal_error("scanline_draw", "u extent error");
    run<Write, CHECKED, false>(dest, s, &u, &v, to_fixed(u_tail), to_fixed(v_over_z * r), tail);
}

}  // namespace

void draw_surface_span(const SpanEnds* span)
{
    if (span->width < 1 || span->height < 1)
        return;
    const Source s = {span->surface, span->width, fixed_max(span->width), fixed_max(span->height)};
    const int32_t n = span->count;
    uint16_t* dest = span->destination;

    float inv_z = span->inv_z;
    float u_over_z = span->u_over_z;
    float v_over_z = span->v_over_z;
    float r = 1.0f / inv_z;
    int64_t u = inside(to_fixed(u_over_z * r), s.u_max);
    int64_t v = inside(to_fixed(v_over_z * r), s.v_max);

    int32_t blocks = n >> BLOCK_SHIFT;
    if (blocks > 0) {
        const float block_inv_z = (span->right_inv_z - inv_z) * BLOCK / n;
        const float block_u_over_z = (span->right_u_over_z - u_over_z) * BLOCK / n;
        const float block_v_over_z = (span->right_v_over_z - v_over_z) * BLOCK / n;
        for (; blocks > 0; blocks--) {
            inv_z += block_inv_z;
            u_over_z += block_u_over_z;
            v_over_z += block_v_over_z;
            r = 1.0f / inv_z;
            run<Copy, false, true>(dest, s, &u, &v, to_fixed(u_over_z * r), to_fixed(v_over_z * r), BLOCK);
            dest += BLOCK;
        }
    }

    // The tail ends exactly at the span's right end.
    const int32_t tail = n & (BLOCK - 1);
    if (tail == 0)
        return;
    r = 1.0f / span->right_inv_z;
    run<Copy, false, false>(dest, s, &u, &v, to_fixed(span->right_u_over_z * r), to_fixed(span->right_v_over_z * r),
                            tail);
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
