/*
 * Draws a convex polygon into a 16-bit frame buffer in plain scalar arithmetic, as a fan of
 * triangles, so that a renderer's pixels can be compared with it. A triangle is snapped to
 * sixteenths of a pixel, culled, turned to positive area and then set up as fixed-point iterators
 * anchored at the pixel of its first vertex. Each covered pixel evaluates those iterators
 * directly, takes the reciprocal of 1/w, and passes through texturing, colour combine, fog,
 * blending and dither. Set-up must follow the turn, since it reads the vertices in their final
 * order. Drawing order matters too, because blending reads the buffer back.
 */
#include "board_reference.h"

#include <algorithm>
#include <cmath>

namespace {

// A 64-bit iterator: value at (i, j) = start + (i - i0) gx + (j - j0) gy modulo 2^64.
struct RefIter {
    // The fraction bits depend on the attribute: 54 for 1/w, 40 for s/w and t/w, 32 for colours.
    int64_t start, gx, gy;
};

struct RefTriangle {
    // Corners in sixteenths of a pixel; v holds the same vertices in the same order and must be
    // swapped along with them.
    int64_t X[3], Y[3];
    const GrVertex* v[3];
    // The pixel holding the first corner, whose centre is the origin of the iterators and of the
    // level-of-detail terms.
    int32_t i0, j0;
    RefIter oow, sow, tow, colour[3];
    int32_t term_start[4], term_g[4];  // ds/dx, dt/dx along j; ds/dy, dt/dy along i; scaled by 2^q
    int32_t q;
};

// Rounds to the nearest sixteenth, halves upward: 10.03125 * 16 + 0.5 = 161 gives 161. The negated
// comparison also sends a NaN to -8192, so the cast is always in range.
int64_t snap(float v)
{
    double x = v;
    if (!(x >= -8192.0))
        x = -8192.0;
    if (x > 8192.0)
        x = 8192.0;
    return (int64_t)std::floor(x * 16.0 + 0.5);
}

// Value of an attribute's plane at a pixel centre: a0 + (y - y0) gy + (x - x0) gx.
struct RefPlane {
    double a0, gx, gy;
};

// Solves the two edge equations for the gradients by Cramer's rule. The caller must have rejected
// zero area, or det would be a division by zero.
RefPlane plane_of(const RefTriangle& t, double a0, double a1, double a2)
{
    double dx1 = (t.X[1] - t.X[0]) / 16.0, dy1 = (t.Y[1] - t.Y[0]) / 16.0;
    double dx2 = (t.X[2] - t.X[0]) / 16.0, dy2 = (t.Y[2] - t.Y[0]) / 16.0;
    double det = dx1 * dy2 - dx2 * dy1;
    double d1 = a1 - a0, d2 = a2 - a0;
    return {a0, (d1 * dy2 - d2 * dy1) / det, (d2 * dx1 - d1 * dx2) / det};
}

// Limits v to -limit..limit, with NaN going to -limit through the negated test.
double held(double v, double limit)
{
    if (!(v >= -limit))
        return -limit;
    return std::min(v, limit);
}

// Rounds v * 2^frac to an integer held within 2^62 either way, so llround cannot overflow; NaN
// becomes -2^62.
int64_t fixed(double v, int32_t frac)
{
    double x = std::ldexp(v, frac), limit = std::ldexp(1.0, 62);
    if (!(x >= -limit))
        x = -limit;
    return std::llround(std::min(x, limit));
}

// The same within 2^30 either way, which fits the 32-bit terms.
int32_t fixed32(double v, int32_t q)
{
    return (int32_t)std::clamp<int64_t>(fixed(v, q), -(1 << 30), 1 << 30);
}

// Unsigned arithmetic makes the wrap modulo 2^64 well defined, also for negative offsets and
// gradients.
uint64_t value_at(const RefIter& a, const RefTriangle& t, int64_t i, int64_t j)
{
    return (uint64_t)a.start + (uint64_t)(i - t.i0) * (uint64_t)a.gx + (uint64_t)(j - t.j0) * (uint64_t)a.gy;
}

// 1/w, s/w, t/w per pixel: bits 24..55 of the iterator.
int32_t pixel_bits(uint64_t v)
{
    // Dropping 24 bits leaves 1/w with 30 fraction bits and s/w and t/w with 16.
    return (int32_t)(uint32_t)(v >> 24);
}

void set_up(RefTriangle& t)
{
    auto plane = [&](double a0, double a1, double a2, double limit) {
        return plane_of(t, held(a0, limit), held(a1, limit), held(a2, limit));
    };
    // Below 2, 1/w fits a signed 2.30 number; below 32768, s/w and t/w fit 16.16.
    RefPlane o = plane(t.v[0]->oow, t.v[1]->oow, t.v[2]->oow, 1.99);
    RefPlane sp = plane(t.v[0]->tmuvtx[0].sow, t.v[1]->tmuvtx[0].sow, t.v[2]->tmuvtx[0].sow, 32000.0);
    RefPlane tp = plane(t.v[0]->tmuvtx[0].tow, t.v[1]->tmuvtx[0].tow, t.v[2]->tmuvtx[0].tow, 32000.0);
    RefPlane cp[3] = {plane(t.v[0]->r, t.v[1]->r, t.v[2]->r, 1048576.0), plane(t.v[0]->g, t.v[1]->g, t.v[2]->g, 1048576.0),
                      plane(t.v[0]->b, t.v[1]->b, t.v[2]->b, 1048576.0)};
    t.i0 = (int32_t)std::floor(t.X[0] / 16.0);
    t.j0 = (int32_t)std::floor(t.Y[0] / 16.0);
    // Offset from the first corner to the anchor pixel's centre. A corner at x = 10.25 has i0 = 10
    // and cx = 0.25.
    double cx = (t.i0 + 0.5) - t.X[0] / 16.0, cy = (t.j0 + 0.5) - t.Y[0] / 16.0;
    auto centre = [&](const RefPlane& p) { return (p.a0 + cy * p.gy) + cx * p.gx; };
    auto iter = [&](const RefPlane& p, int32_t frac) {
        return RefIter{fixed(centre(p), frac), fixed(p.gx, frac), fixed(p.gy, frac)};
    };
    t.oow = iter(o, 54);
    t.sow = iter(sp, 40);
    t.tow = iter(tp, 40);
    for (int k = 0; k < 3; k++)
        t.colour[k] = iter(cp[k], 32);
    double oc = centre(o), sc = centre(sp), tc = centre(tp);
    // By the quotient rule ds/dx = (s' o - o' s) / o^2, where o is 1/w and s is s/w. These are the
    // numerators at the anchor; the division by o^2 is left to the pixel, as a multiplication by
    // w^2.
    double a[4] = {sp.gx * oc - o.gx * sc, tp.gx * oc - o.gx * tc, sp.gy * oc - o.gy * sc, tp.gy * oc - o.gy * tc};
    // Along x the changes in the x numerators cancel, so they vary with the row only; the y
    // numerators likewise vary with the column only. One gradient each is therefore enough.
    double g[4] = {sp.gx * o.gy - o.gx * sp.gy, tp.gx * o.gy - o.gx * tp.gy, sp.gy * o.gx - o.gy * sp.gx,
                   tp.gy * o.gx - o.gy * tp.gx};
    double largest = 0.0;
    for (int k = 0; k < 3; k++)
        for (int n = 0; n < 4; n++) {
            // A numerator is linear, so its largest magnitude over the triangle is at a corner.
            double d = n < 2 ? t.Y[k] / 16.0 - (t.j0 + 0.5) : t.X[k] / 16.0 - (t.i0 + 0.5);
            largest = std::max(largest, std::fabs(a[n] + g[n] * d));
        }
    t.q = 0;
    bool usable = largest > 0.0 && largest < 1e300;
    // Scales the largest term to 2^21..2^22, leaving headroom in 32 bits. A largest of 1 gives q =
    // 21, one of 8 gives q = 18.
    if (usable)
        t.q = std::clamp(21 - std::ilogb(largest), -1000, 1000);
    // Constant coordinates give a largest of 0: the terms and q are then zero, which selects the
    // finest level.
    for (int n = 0; n < 4; n++) {
        t.term_start[n] = usable ? fixed32(a[n], t.q) : 0;
        t.term_g[n] = usable ? fixed32(g[n], t.q) : 0;
    }
}

// Index of the highest set bit; 0 and 1 both give 0.
int32_t top_of(uint64_t x)
{
    int32_t p = 0;
    while (x >> (p + 1))
        p++;
    return p;
}

// w = r 2^-p from 1/w in 2.30: a table of 2^60 over the middle of each 1/256 step of the
// mantissa, and one refinement step.
uint32_t reciprocal_of(int32_t oow, int32_t* p)
{
    // The floor of 2^13 keeps zero and negative 1/w out of the division and limits w to 2^17.
    int64_t o = std::max<int64_t>(oow, 1 << 13);
    *p = top_of((uint64_t)o);
    // Normalises the mantissa to 2^30..2^31, so that the next eight bits pick the table step.
    uint64_t m = (uint64_t)o << (30 - *p);
    int64_t k = (int64_t)((m >> 22) & 255);
    uint64_t r0 = (uint64_t)std::llround(std::ldexp(1.0, 39) / (double)(513 + 2 * k));
    // Newton's step r0 (2 - m r0) in fixed point: 2^61 stands for 2, and d is near 2^60. For 1/w =
    // 0.5, o = 2^29 and p = 29; r comes out just below 2^30, so w is about 2.
    uint64_t d = ((uint64_t)1 << 61) - m * r0;
    // Truncation could take a mantissa just under 2 below one half; the lower bound keeps r's top
    // bit at 29 or 30.
    return std::max((uint32_t)((r0 * (d >> 30)) >> 30), 1u << 29);
}

// s or t in 1/256 texel: s/w (16.16) times w.
int64_t position_of(int32_t sow, uint32_t r, int32_t p)
{
    // h is the coordinate times 2^(p - 16), so a shift by p - 24 leaves 8 fraction bits. With s/w
    // = 50 and w = 2, h is about 819200, and shifted right by 5 about 25600, which is texel 100.
    int64_t h = ((int64_t)sow * (int64_t)r) >> 32;  // floor
    if (p >= 24)
        return h >> (p - 24);
    // Clamping before the left shift holds the result within 2^30, or 2^22 texels.
    int64_t limit = (int64_t)1 << (p + 6);
    return std::clamp(h, -limit, limit) << (24 - p);
}

// Sixteen times log2 x, from the top bit and the four bits below it. For 24, p = 4 and the low
// bits are 8: log2 1.53125 * 16 rounds to 10, giving 74.
int32_t log16_of(uint64_t x)
{
    // Low enough that, with q = 0, even the largest w cannot lift the level above the finest.
    if (x == 0)
        return -4096;
    int32_t p = top_of(x);
    uint64_t scaled = p >= 4 ? x >> (p - 4) : x << (4 - p);
    double middle = 1.0 + ((double)(scaled & 15) + 0.5) / 16.0;  // of the sixteenth of an octave
    return 16 * p + (int32_t)std::lround(16.0 * std::log2(middle));
}

// Taking 64 bits lets the most negative 32-bit value be negated; it is then capped at INT32_MAX.
uint32_t held_magnitude(int64_t x)
{
    return (uint32_t)std::min<int64_t>(x < 0 ? -x : x, INT32_MAX);
}

// Level 0 is 256 texels on its longer side, level 8 is 1.
int32_t level_side(int32_t lod) { return 256 >> lod; }

// The number of halvings between the longer and the shorter side, whichever way the texture is
// oblong.
int32_t aspect_steps(int32_t aspect) { return aspect < GR_ASPECT_1x1 ? GR_ASPECT_1x1 - aspect : aspect - GR_ASPECT_1x1; }

int32_t width_of(int32_t aspect, int32_t lod)
{
    // The shorter side never falls below one texel, so small levels of an oblong texture stay
    // drawable.
    return aspect <= GR_ASPECT_1x1 ? level_side(lod) : std::max(1, level_side(lod) >> aspect_steps(aspect));
}

int32_t height_of(int32_t aspect, int32_t lod)
{
    return aspect >= GR_ASPECT_1x1 ? level_side(lod) : std::max(1, level_side(lod) >> aspect_steps(aspect));
}

// Whether the mask includes a level: bit 0 stands for the even levels, bit 1 for the odd ones.
bool held(uint32_t mask, int32_t lod)
{
    if ((mask & 3) == 3)
        return true;
    if (mask & 1)
        return lod % 2 == 0;
    if (mask & 2)
        return lod % 2 == 1;
    return false;
}

// Adds up the included levels finer than lod, since excluded ones take no room.
uint32_t level_address(const BoardDrawState& st, int32_t lod)
{
    uint32_t address = st.texture_start;
    int32_t bytes = st.texture_format == GR_TEXFMT_RGB_565 ? 2 : 1;
    for (int32_t l = st.texture_large_lod; l < lod; l++) {
        if (!held(st.texture_mask, l))
            continue;
        uint32_t size = (uint32_t)(width_of(st.texture_aspect, l) * height_of(st.texture_aspect, l) * bytes);
        // Each level takes a multiple of 8 bytes, so a single 8-bit texel still moves the next
        // level on by 8.
        address += (size + 7) / 8 * 8;
    }
    return address;
}

int32_t wrap_or_clamp(int64_t i, int32_t size, bool clamp)
{
    if (clamp)
        return (int32_t)std::clamp<int64_t>(i, 0, size - 1);
    // The remainder of a negative index is negative and needs one size added: -1 in a width of 8
    // becomes 7.
    int64_t m = i % size;
    return (int32_t)(m < 0 ? m + size : m);
}

void texel_rgb(const BoardDrawState& st, uint32_t address, int32_t width, int32_t i, int32_t j, int32_t rgb[3])
{
    if (st.texture_format == GR_TEXFMT_P_8) {
        uint32_t c = st.palette[st.texture_memory[address + j * width + i]];
        rgb[0] = (c >> 16) & 255;
        rgb[1] = (c >> 8) & 255;
        rgb[2] = c & 255;
        return;
    }
    const uint8_t* p = st.texture_memory + address + 2 * (j * width + i);
    // The low byte comes first in texture memory, whatever the host's byte order.
    uint32_t k = p[0] + 256u * p[1];
    int32_t r = (k >> 11) & 31, g = (k >> 5) & 63, b = k & 31;
    // Repeating the top bits in the low ones maps full scale to 255: 31 * 8 + 7, and for green 63
    // * 4 + 3.
    rgb[0] = r * 8 + r / 4;
    rgb[1] = g * 4 + g / 16;
    rgb[2] = b * 8 + b / 4;
}

void texture_colour(const BoardDrawState& st, const RefTriangle& tri, int64_t i, int64_t j, uint32_t r, int32_t p,
                    int64_t S, int64_t T, int32_t rgb[3])
{
    // Evaluates a numerator at this row or column, wrapping in 32 bits like the iterators.
    auto term = [&](int n, int64_t along) {
        return held_magnitude((int32_t)((uint32_t)tri.term_start[n] + (uint32_t)along * (uint32_t)tri.term_g[n]));
    };
    uint32_t n = std::max({term(0, j - tri.j0), term(1, j - tri.j0), term(2, i - tri.i0), term(3, i - tri.i0)});
    // Twice log2 of the footprint in texels of level 0, rounded down. The numerator counts twice
    // and w four times, as the footprint is the numerator times w^2; q and p undo their scales.
    int32_t e = (int32_t)std::floor((2 * log16_of(n) - 32 * tri.q + 4 * log16_of(r) - 64 * p) / 16.0);
    int32_t lod = st.texture_large_lod;
    // Adding one before halving puts the switch at half a level: a footprint of 1.36 has e = 0 and
    // level 0, one of 1.47 has e = 1 and level 1.
    if (st.draw.mipmap_mode == GR_MIPMAP_NEAREST)
        lod = std::clamp((int32_t)std::floor((e + 1) / 2.0), st.texture_large_lod, st.texture_small_lod);
    // A neighbouring level has the other parity. The coarser one is preferred, the finer one taken
    // only at the small end of the chain.
    if (!held(st.texture_mask, lod))
        lod = lod + 1 <= st.texture_small_lod ? lod + 1 : lod - 1;
    bool magnified = e < 2 * st.texture_large_lod;
    bool bilinear = (magnified ? st.draw.mag_filter : st.draw.min_filter) == GR_TEXTUREFILTER_BILINEAR;

    int32_t width = width_of(st.texture_aspect, lod), height = height_of(st.texture_aspect, lod);
    uint32_t address = level_address(st, lod);
    // Halves the coordinates once per level, flooring so that negative positions keep moving the
    // same way; 8 fraction bits remain.
    S = (int64_t)std::floor(S / std::ldexp(1.0, lod));
    T = (int64_t)std::floor(T / std::ldexp(1.0, lod));
    bool cs = st.draw.clamp_s == GR_TEXTURECLAMP_CLAMP, ct = st.draw.clamp_t == GR_TEXTURECLAMP_CLAMP;
    if (!bilinear) {
        texel_rgb(st, address, width, wrap_or_clamp((int64_t)std::floor(S / 256.0), width, cs),
                  wrap_or_clamp((int64_t)std::floor(T / 256.0), height, ct), rgb);
        return;
    }
    // Texel centres lie at half texels. S = 384 is the centre of texel 1 and gets fs = 0, while S
    // = 512 gets fs = 128, half of texel 1 and half of texel 2.
    int64_t S0 = (int64_t)std::floor((S - 128) / 256.0), T0 = (int64_t)std::floor((T - 128) / 256.0);
    int64_t fs = (S - 128) - 256 * S0, ft = (T - 128) - 256 * T0;
    int32_t c[4][3];
    // Each neighbour is wrapped or clamped on its own, so filtering at an edge blends with the
    // opposite side or repeats the edge texel.
    texel_rgb(st, address, width, wrap_or_clamp(S0, width, cs), wrap_or_clamp(T0, height, ct), c[0]);
    texel_rgb(st, address, width, wrap_or_clamp(S0 + 1, width, cs), wrap_or_clamp(T0, height, ct), c[1]);
    texel_rgb(st, address, width, wrap_or_clamp(S0, width, cs), wrap_or_clamp(T0 + 1, height, ct), c[2]);
    texel_rgb(st, address, width, wrap_or_clamp(S0 + 1, width, cs), wrap_or_clamp(T0 + 1, height, ct), c[3]);
    for (int k = 0; k < 3; k++) {
        // The four weights add up to 65536, so equal texels keep their colour exactly.
        int64_t sum = c[0][k] * (256 - fs) * (256 - ft) + c[1][k] * fs * (256 - ft) + c[2][k] * (256 - fs) * ft +
                      c[3][k] * fs * ft;
        rgb[k] = (int32_t)(sum / 65536);
    }
}

// The fog table at w = r 2^-p: entry and fraction from w's octave and mantissa.
int32_t fog_of(const BoardDrawState& st, uint32_t r, int32_t p)
{
    int32_t top = top_of(r);
    int32_t e = top - p;
    double m = std::ldexp((double)r, -top);  // 1 <= m < 2, exactly
    // w below 1 is nearer than the first entry.
    if (e < 0)
        return st.draw.fog_table[0];
    int32_t f = 0;
    // Each octave has four entries, at mantissas 1, 8/7, 8/6 and 8/5; f is the last one reached.
    while (f < 3 && m >= 8.0 / (7 - f))
        f++;
    // The last entry has no successor to interpolate towards.
    if (4 * e + f >= 63)
        return st.draw.fog_table[63];
    int32_t i = 4 * e + f;
    double start = f == 0 ? 1.0 : 8.0 / (8 - f);
    // The scaled mantissa is a whole number not below the start, so even the rounded-up start
    // cannot exceed it and the unsigned difference does not wrap.
    uint64_t start_bits = (uint64_t)std::ceil(std::ldexp(start, 30));
    uint64_t steps = ((uint64_t)std::ldexp(m, 30) - start_bits) >> 14;  // of 2^-14
    // 256 divided by each interval's width in mantissa: 1/7, 4/21, 4/15 and 2/5. A mantissa of 1.8
    // lies 0.2 past 8/5, and 0.2 * 640 = 128 is halfway.
    const int64_t scale[4] = {1792, 1344, 960, 640};
    int64_t frac = std::min<int64_t>((int64_t)(steps * scale[f]) >> 16, 255);
    int32_t diff = st.draw.fog_table[i + 1] - st.draw.fog_table[i];
    // Flooring rounds down for a falling table as well, where the cast alone would round towards
    // zero.
    return st.draw.fog_table[i] + (int32_t)std::floor(diff * frac / 256.0);
}

// Standard recursive ordered-dither matrix of size 4.
int32_t bayer(int32_t x, int32_t y)
{
    static const int32_t b2[2][2] = {{0, 2}, {3, 1}};
    // The lowest coordinate bits carry the weight of 4, which spreads neighbouring thresholds
    // apart; the results are 0 to 15.
    return 4 * b2[y % 2][x % 2] + b2[(y / 2) % 2][(x / 2) % 2];
}

int32_t factor_term(int32_t factor, int32_t x, int32_t d)
{
    switch (factor) {
    case GR_BLEND_ONE:
    case GR_BLEND_SRC_ALPHA: return x;
    // With d + 1, a white source leaves the frame buffer as it was: 255 * 137 / 256 is 136 for d =
    // 136.
    case GR_BLEND_DST_COLOR: return x * (d + 1) / 256;
    default: return 0;
    }
}

// Texture combine comes before colour combine, which may use its result; fog precedes blending,
// and dither comes last, on the blended value.
void shade_pixel(const BoardDrawState& st, const RefTriangle& tri, int32_t i, int32_t j, uint16_t* pixel)
{
    int32_t p;
    uint32_t r = reciprocal_of(pixel_bits(value_at(tri.oow, tri, i, j)), &p);
    int64_t S = position_of(pixel_bits(value_at(tri.sow, tri, i, j)), r, p);
    int64_t T = position_of(pixel_bits(value_at(tri.tow, tri, i, j)), r, p);
    int32_t texel[3] = {0, 0, 0};
    // Without a valid texture the texel stays black, though the combine below may still invert it.
    if (st.texture_valid)
        texture_colour(st, tri, i, j, r, p, S, T, texel);
    int32_t tex[3];
    for (int k = 0; k < 3; k++) {
        tex[k] = st.draw.tc_function == GR_COMBINE_FUNCTION_LOCAL ? texel[k]
                 : st.draw.tc_function == GR_COMBINE_FUNCTION_LOCAL_ALPHA ? 255 : 0;
        if (st.draw.tc_invert)
            tex[k] = 255 - tex[k];
    }
    int32_t constant[3] = {(int32_t)(st.draw.constant_colour >> 16) & 255, (int32_t)(st.draw.constant_colour >> 8) & 255,
                           (int32_t)st.draw.constant_colour & 255};
    int32_t rgb[3];
    for (int k = 0; k < 3; k++) {
        int64_t iterated = (int64_t)value_at(tri.colour[k], tri, i, j);
        // Drops the 32 fraction bits by flooring, then clamps, since a pixel centre's value can
        // fall outside 0..255.
        int32_t iter = (int32_t)std::clamp<int64_t>((int64_t)std::floor(iterated / 4294967296.0), 0, 255);
        int32_t local = st.draw.cc_local == GR_COMBINE_LOCAL_CONSTANT ? constant[k] : iter;
        int32_t other = st.draw.cc_other == GR_COMBINE_OTHER_TEXTURE ? tex[k]
                        : st.draw.cc_other == GR_COMBINE_OTHER_CONSTANT ? constant[k] : iter;
        int32_t c = 0;
        if (st.draw.cc_function == GR_COMBINE_FUNCTION_LOCAL)
            c = local;
        else if (st.draw.cc_function == GR_COMBINE_FUNCTION_LOCAL_ALPHA)
            c = 255;
        else if (st.draw.cc_function == GR_COMBINE_FUNCTION_SCALE_OTHER)
            c = st.draw.cc_factor == GR_COMBINE_FACTOR_ONE ? other
                : st.draw.cc_factor == GR_COMBINE_FACTOR_LOCAL ? other * (local + 1) / 256 : 0;
        if (st.draw.cc_invert)
            c = 255 - c;
        rgb[k] = c;
    }
    if (st.draw.fog_mode == GR_FOG_WITH_TABLE) {
        int32_t f = fog_of(st, r, p);
        // Raising the upper half by one lets a fog of 255 reach 256 and replace the colour
        // completely, while 0 still leaves it alone.
        int32_t a = f >= 128 ? f + 1 : f;
        int32_t fog[3] = {(int32_t)(st.draw.fog_colour >> 16) & 255, (int32_t)(st.draw.fog_colour >> 8) & 255,
                          (int32_t)st.draw.fog_colour & 255};
        for (int k = 0; k < 3; k++)
            rgb[k] = (rgb[k] * (256 - a) + fog[k] * a) / 256;
    }
    // The low bits read back as zero, so a stored colour that is added to nothing goes through the
    // dither unchanged.
    int32_t dst[3] = {(*pixel >> 11) * 8, ((*pixel >> 5) & 63) * 4, (*pixel & 31) * 8};
    for (int k = 0; k < 3; k++)
        rgb[k] = std::min(255, factor_term(st.draw.blend_src, rgb[k], dst[k]) + factor_term(st.draw.blend_dst, dst[k], dst[k]));
    int32_t d = bayer(i, j);
    // The offset stays below one output step: 0..7 for red and blue, 0..3 for green. A red of 133
    // is 16 steps and 5 over, so it becomes 17 where d / 2 is at least 3. The minimum stops 255
    // from reaching 32.
    int32_t r5 = std::min(31, (rgb[0] + d / 2) / 8);
    int32_t g6 = std::min(63, (rgb[1] + d / 4) / 4);
    int32_t b5 = std::min(31, (rgb[2] + d / 2) / 8);
    *pixel = (uint16_t)(r5 * 2048 + g6 * 32 + b5);
}

void draw_triangle(const BoardDrawState& st, const GrVertex* a, const GrVertex* b, const GrVertex* c,
                   uint16_t* buffer)
{
    RefTriangle t;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    for (int k = 0; k < 3; k++) {
        t.X[k] = snap(t.v[k]->x);
        t.Y[k] = snap(t.v[k]->y);
    }
    // Twice the signed area in 1/256 pixel units, positive for clockwise corners with y pointing
    // down.
    int64_t area = (t.X[1] - t.X[0]) * (t.Y[2] - t.Y[0]) - (t.X[2] - t.X[0]) * (t.Y[1] - t.Y[0]);
    if (area == 0)
        return;
    // Culling has to see the original sign, before the swap below makes the area positive.
    if ((st.draw.cull_mode == GR_CULL_NEGATIVE && area < 0) || (st.draw.cull_mode == GR_CULL_POSITIVE && area > 0))
        return;
    if (area < 0) {
        std::swap(t.v[1], t.v[2]);
        std::swap(t.X[1], t.X[2]);
        std::swap(t.Y[1], t.Y[2]);
    }
    set_up(t);
    // Division truncates towards zero, so the box is widened by a pixel each way; the edge tests
    // decide the actual coverage.
    int64_t x_lo = std::min({t.X[0], t.X[1], t.X[2]}) / 16 - 1, x_hi = std::max({t.X[0], t.X[1], t.X[2]}) / 16 + 1;
    int64_t y_lo = std::min({t.Y[0], t.Y[1], t.Y[2]}) / 16 - 1, y_hi = std::max({t.Y[0], t.Y[1], t.Y[2]}) / 16 + 1;
    x_lo = std::max<int64_t>(x_lo, 0);
    y_lo = std::max<int64_t>(y_lo, 0);
    x_hi = std::min<int64_t>(x_hi, 639);
    y_hi = std::min<int64_t>(y_hi, st.height - 1);
    for (int64_t j = y_lo; j <= y_hi; j++) {
        for (int64_t i = x_lo; i <= x_hi; i++) {
            bool inside = true;
            for (int k = 0; k < 3 && inside; k++) {
                int n = (k + 1) % 3;
                int64_t ex = t.X[n] - t.X[k], ey = t.Y[n] - t.Y[k];
                // Edge function at the pixel's centre, 8 sixteenths in from its corner; it is
                // positive on the inner side of a clockwise edge.
                int64_t e = ex * (16 * j + 8 - t.Y[k]) - ey * (16 * i + 8 - t.X[k]);
                // A centre exactly on an edge counts only if the edge runs upward (left) or to the
                // right along the top. Two triangles sharing an edge run it in opposite
                // directions, so just one of them draws the pixel.
                bool top_left = ey < 0 || (ey == 0 && ex > 0);
                inside = e > 0 || (e == 0 && top_left);
            }
            if (inside)
                shade_pixel(st, t, (int32_t)i, (int32_t)j, buffer + j * BOARD_STRIDE_PIXELS + i);
        }
    }
}

}  // namespace

// Four entries per octave: entry 4 is 2^4 / 8 = 2, entry 5 is 2^4 / 7. These are the interval
// starts used by the fog lookup.
double reference_fog_w(int32_t i)
{
    return std::ldexp(1.0, 3 + i / 4) / (8 - i % 4);
}

void reference_draw_polygon(const BoardDrawState& state, int32_t count, const GrVertex* vertices, uint16_t* buffer)
{
    // Four vertices give the triangles 0 1 2 and 0 2 3; fewer than three draw nothing.
    for (int32_t k = 1; k + 1 < count; k++)
        draw_triangle(state, &vertices[0], &vertices[k], &vertices[k + 1], buffer);
}
