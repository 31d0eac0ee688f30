#include "raster/span.h"

#include "diag/diag.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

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
#if defined(__wasm_simd128__)
    static void put8(uint16_t* pixels, v128_t texels) { wasm_v128_store(pixels, texels); }
#endif
};
template <uint16_t MASK>
struct Blend {
    static void put(uint16_t* pixel, uint16_t texel)
    {
        *pixel = static_cast<uint16_t>(((*pixel >> 1) & MASK) + texel);
    }
#if defined(__wasm_simd128__)
    static void put8(uint16_t* pixels, v128_t texels)
    {
        const v128_t half = wasm_v128_and(wasm_u16x8_shr(wasm_v128_load(pixels), 1), wasm_i16x8_splat(MASK));
        wasm_v128_store(pixels, wasm_i16x8_add(half, texels));
    }
#endif
};

// The walk's advance for one pixel: the index moves by the whole-texel step, by one row
// more when the v fraction's add carries past the top of its 32-bit word, and by one
// texel more when the u fraction's does. On x86-64 a conditional move picks the row step
// and an add-with-carry takes the u carry (the compilers turn every plain form of the
// picking into a branch, which the carries' irregular pattern mispredicts); elsewhere
// plain comparisons do the same.
inline void advance(int64_t* index, uint32_t* fu, uint32_t step_fu, uint32_t* fv, uint32_t step_fv, int64_t whole,
                    int64_t whole_and_row)
{
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QUARNEL_PORTABLE_SPANS)
    int64_t step = whole;
    asm("addl %[step_fv], %[fv]\n\t"
        "cmovcq %[whole_and_row], %[step]\n\t"
        "addl %[step_fu], %[fu]\n\t"
        "adcq %[step], %[index]"
        : [fv] "+r"(*fv), [fu] "+r"(*fu), [index] "+r"(*index), [step] "+r"(step)
        : [step_fv] "r"(step_fv), [step_fu] "r"(step_fu), [whole_and_row] "r"(whole_and_row)
        : "cc");
#else
    const uint32_t next_v = *fv + step_fv;
    const int64_t carry_v = next_v < *fv;
    *fv = next_v;
    const uint32_t next_u = *fu + step_fu;
    const int64_t carry_u = next_u < *fu;
    *fu = next_u;
    *index += whole + ((whole_and_row - whole) & (0 - carry_v)) + carry_u;
#endif
}

// Texel walk: `count` pixels from (u, v) in 16.16 with steps (du, dv), the index stepped
// incrementally and the fractions' carries moving it by one texel or one row. Each
// fraction sits at the top of a 32-bit word, so its carry past 0xFFFF is the word's add
// overflowing. No branch and no multiplication per pixel.
template <class Write, bool WRAP>
inline void walk_steps(uint16_t* dest, const Source& s, int64_t u, int64_t v, int64_t du, int64_t dv, int32_t count)
{
    const int32_t width = s.width;
    int64_t index = static_cast<int32_t>((v >> 16) * width + (u >> 16));
    const int64_t whole = static_cast<int32_t>((du >> 16) + (dv >> 16) * width);
    const int64_t whole_and_row = whole + width;
    uint32_t fu = static_cast<uint32_t>(u) << 16;
    uint32_t fv = static_cast<uint32_t>(v) << 16;
    const uint32_t step_fu = static_cast<uint32_t>(du) << 16;
    const uint32_t step_fv = static_cast<uint32_t>(dv) << 16;
    const uint16_t* texels = s.texels;
#pragma GCC unroll 16
    for (int32_t k = 0; k < count; k++) {
        Write::put(dest + k, texels[WRAP ? (index & SKY_INDEX_MASK) : index]);
        advance(&index, &fu, step_fu, &fv, step_fv, whole, whole_and_row);
    }
}

#if defined(__wasm_simd128__)
// The walk in WebAssembly, which has no add-with-carry and no gather: read k lies at
// (u + k du, v + k dv), exactly where the carries of the stepped walk put it, so the reads
// of eight pixels are found at once in vector lanes and their texels fetched lane by lane.
// Every read lies inside the surface, so where both of its largest coordinates fit in 32
// bits each read's coordinates do too (the sums taken modulo 2^32 are then exact), and so
// does its index (the surface lies in the 32-bit memory).
inline const uint16_t* texel_at(int32_t address)
{
    return reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(address)));
}

template <class Write, bool WRAP>
[[gnu::always_inline]] inline void walk_lanes(uint16_t* dest, const Source& s, int64_t u, int64_t v, int64_t du,
                                              int64_t dv, int32_t count)
{
    const uint32_t u0 = static_cast<uint32_t>(u), v0 = static_cast<uint32_t>(v);
    const uint32_t su = static_cast<uint32_t>(du), sv = static_cast<uint32_t>(dv);
    const int32_t width = s.width;
    const uint16_t* texels = s.texels;
    int32_t k = 0;
    if (count >= 8) {
        const v128_t lanes = wasm_i32x4_make(0, 1, 2, 3);
        v128_t u_low = wasm_i32x4_add(wasm_i32x4_splat(u0), wasm_i32x4_mul(lanes, wasm_i32x4_splat(su)));
        v128_t v_low = wasm_i32x4_add(wasm_i32x4_splat(v0), wasm_i32x4_mul(lanes, wasm_i32x4_splat(sv)));
        v128_t u_high = wasm_i32x4_add(u_low, wasm_i32x4_splat(4 * su));
        v128_t v_high = wasm_i32x4_add(v_low, wasm_i32x4_splat(4 * sv));
        const v128_t u_step = wasm_i32x4_splat(8 * su), v_step = wasm_i32x4_splat(8 * sv);
        const v128_t row = wasm_i32x4_splat(width);
        const v128_t base = wasm_i32x4_splat(static_cast<int32_t>(reinterpret_cast<uintptr_t>(texels)));
        const v128_t wrap = wasm_i32x4_splat(SKY_INDEX_MASK);
        // The byte address of each lane's texel.
        auto addresses = [&](v128_t lane_u, v128_t lane_v) {
            v128_t index =
                wasm_i32x4_add(wasm_i32x4_mul(wasm_i32x4_shr(lane_v, 16), row), wasm_i32x4_shr(lane_u, 16));
            if (WRAP)
                index = wasm_v128_and(index, wrap);
            return wasm_i32x4_add(wasm_i32x4_shl(index, 1), base);
        };
        for (; k + 8 <= count; k += 8) {
            const v128_t low = addresses(u_low, v_low), high = addresses(u_high, v_high);
            v128_t t = wasm_i16x8_splat(0);
            t = wasm_v128_load16_lane(texel_at(wasm_i32x4_extract_lane(low, 0)), t, 0);
            t = wasm_v128_load16_lane(texel_at(wasm_i32x4_extract_lane(low, 1)), t, 1);
            t = wasm_v128_load16_lane(texel_at(wasm_i32x4_extract_lane(low, 2)), t, 2);
            t = wasm_v128_load16_lane(texel_at(wasm_i32x4_extract_lane(low, 3)), t, 3);
            t = wasm_v128_load16_lane(texel_at(wasm_i32x4_extract_lane(high, 0)), t, 4);
            t = wasm_v128_load16_lane(texel_at(wasm_i32x4_extract_lane(high, 1)), t, 5);
            t = wasm_v128_load16_lane(texel_at(wasm_i32x4_extract_lane(high, 2)), t, 6);
            t = wasm_v128_load16_lane(texel_at(wasm_i32x4_extract_lane(high, 3)), t, 7);
            Write::put8(dest + k, t);
            u_low = wasm_i32x4_add(u_low, u_step);
            v_low = wasm_i32x4_add(v_low, v_step);
            u_high = wasm_i32x4_add(u_high, u_step);
            v_high = wasm_i32x4_add(v_high, v_step);
        }
    }
    for (; k < count; k++) {
        const int32_t uk = static_cast<int32_t>(u0 + static_cast<uint32_t>(k) * su);
        const int32_t vk = static_cast<int32_t>(v0 + static_cast<uint32_t>(k) * sv);
        const int32_t index = (vk >> 16) * width + (uk >> 16);
        Write::put(dest + k, texels[WRAP ? (index & SKY_INDEX_MASK) : index]);
    }
}
#endif

// Inlined into its run always: the WebAssembly build would otherwise call it once a block.
template <class Write, bool WRAP>
[[gnu::always_inline]] inline void walk(uint16_t* dest, const Source& s, int64_t u, int64_t v, int64_t du, int64_t dv,
                                        int32_t count)
{
#if defined(__wasm_simd128__)
    if (s.u_max <= INT32_MAX && s.v_max <= INT32_MAX) {
        walk_lanes<Write, WRAP>(dest, s, u, v, du, dv, count);
        return;
    }
#endif
    walk_steps<Write, WRAP>(dest, s, u, v, du, dv, count);
}

// Truncating division, in 32 bits whenever the value fits (always, for coordinates inside
// any surface), which is much the quicker.
inline int64_t divide(int64_t value, int32_t count)
{
    if (value == static_cast<int32_t>(value))
        return static_cast<int32_t>(value) / count;
    return value / count;
}

// Whether a run from a read point inside the surface towards this end point reads only
// inside it, so that easing and holding change nothing: for the tail (steps truncated
// towards zero) every read lies between the two points, so an end point inside [0, max]
// is enough; for a block (steps rounded down) a falling walk may end up to 15 units below
// its end point, so that point must lie at least 15 units inside.
template <bool BLOCK_RUN>
inline bool reads_inside(int64_t end, int64_t max)
{
    const int64_t margin = BLOCK_RUN ? BLOCK - 1 : 0;
    return static_cast<uint64_t>(end - margin) <= static_cast<uint64_t>(max - margin);
}

// One block (16 pixels, steps rounded down by the shift) or the tail (steps truncated by
// division) from the read point (u, v) towards the exact end point; the end point, held
// inside the surface, becomes the next read point.
template <class Write, bool WRAP, bool BLOCK_RUN>
inline void run(uint16_t* dest, const Source& s, int64_t* u, int64_t* v, int64_t u_end, int64_t v_end, int32_t count)
{
    int64_t du = BLOCK_RUN ? (u_end - *u) >> BLOCK_SHIFT : divide(u_end - *u, count);
    int64_t dv = BLOCK_RUN ? (v_end - *v) >> BLOCK_SHIFT : divide(v_end - *v, count);
    // Easing and holding change nothing for a run that reads only inside the surface,
    // the common case, which skips them.
    if (reads_inside<BLOCK_RUN>(u_end, s.u_max) && reads_inside<BLOCK_RUN>(v_end, s.v_max)) {
        walk<Write, WRAP>(dest, s, *u, *v, du, dv, count);
        *u = u_end;
        *v = v_end;
        return;
    }
    du = keep_inside(*u, du, count, s.u_max);
    dv = keep_inside(*v, dv, count, s.v_max);
    walk<Write, WRAP>(dest, s, *u, *v, du, dv, count);
    *u = inside(u_end, s.u_max);
    *v = inside(v_end, s.v_max);
}

// Walks the span's blocks and tail. `block_end` yields the exact end point of the next
// block, `tail_end` that of the tail, both as 16.16 pairs; each is asked for one run ahead,
// so that its division overlaps the pixels of the run before.
struct Point {
    int64_t u, v;
};

template <class Write, bool WRAP, class BlockEnd, class TailEnd>
inline void walk_span(uint16_t* dest, const Source& s, Point start, int32_t n, BlockEnd block_end, TailEnd tail_end)
{
    int64_t u = start.u, v = start.v;
    int32_t blocks = n >> BLOCK_SHIFT;
    const int32_t tail = n & (BLOCK - 1);
    Point end = {0, 0};
    if (blocks > 0)
        end = block_end();
    else if (tail > 0)
        end = tail_end();
    for (; blocks > 0; blocks--) {
        const Point this_end = end;
        if (blocks > 1)
            end = block_end();
        else if (tail > 0)
            end = tail_end();
        run<Write, WRAP, true>(dest, s, &u, &v, this_end.u, this_end.v, BLOCK);
        dest += BLOCK;
    }
    if (tail > 0)
        run<Write, WRAP, false>(dest, s, &u, &v, end.u, end.v, tail);
}

// The drawers of SpanStep records: double-precision accumulation of the exact points. The
// sky drawer (CHECKED) guards its divisors and the tail's u extent and wraps its index.
template <class Write, bool CHECKED>
void step_span(const SpanStep* span)
{
    if (span->width < 1 || span->height < 1)
        return;
    const Source s = {span->surface, span->width, fixed_max(span->width), fixed_max(span->height)};

    double inv_z = span->inv_z;
    double u_over_z = span->u_over_z;
    double v_over_z = span->v_over_z;
    if (CHECKED)
        check_denominator("render (invz)", inv_z);
    const double r = 1.0 / inv_z;
    const Point start = {inside(to_fixed(u_over_z * r), s.u_max), inside(to_fixed(v_over_z * r), s.v_max)};

    const double block_inv_z = BLOCK * static_cast<double>(span->step_inv_z);
    const double block_u_over_z = BLOCK * static_cast<double>(span->step_u_over_z);
    const double block_v_over_z = BLOCK * static_cast<double>(span->step_v_over_z);
    auto block_end = [&] {
        inv_z += block_inv_z;
        u_over_z += block_u_over_z;
        v_over_z += block_v_over_z;
        if (CHECKED)
            check_denominator("render (next_invz)", inv_z);
        const double r = 1.0 / inv_z;
        return Point{to_fixed(u_over_z * r), to_fixed(v_over_z * r)};
    };
    auto tail_end = [&] {
        const int32_t tail = span->count & (BLOCK - 1);
        inv_z += tail * static_cast<double>(span->step_inv_z);
        u_over_z += tail * static_cast<double>(span->step_u_over_z);
        v_over_z += tail * static_cast<double>(span->step_v_over_z);
        if (CHECKED)
            check_denominator("render (last_bit next_invz)", inv_z);
        const double r = 1.0 / inv_z;
        const double u_end = u_over_z * r;
        if (CHECKED && u_end > 65535.0)
            fatal_error("scanline_draw", "u extent error");
        return Point{to_fixed(u_end), to_fixed(v_over_z * r)};
    };
    walk_span<Write, CHECKED>(span->destination, s, start, span->count, block_end, tail_end);
}

}  // namespace

void draw_surface_span(const SpanEnds* span)
{
    if (span->width < 1 || span->height < 1)
        return;
    const Source s = {span->surface, span->width, fixed_max(span->width), fixed_max(span->height)};
    const int32_t n = span->count;

    float inv_z = span->inv_z;
    float u_over_z = span->u_over_z;
    float v_over_z = span->v_over_z;
    const float r = 1.0f / inv_z;
    const Point start = {inside(to_fixed(u_over_z * r), s.u_max), inside(to_fixed(v_over_z * r), s.v_max)};

    const float block_inv_z = (span->right_inv_z - inv_z) * BLOCK / n;
    const float block_u_over_z = (span->right_u_over_z - u_over_z) * BLOCK / n;
    const float block_v_over_z = (span->right_v_over_z - v_over_z) * BLOCK / n;
    auto block_end = [&] {
        inv_z += block_inv_z;
        u_over_z += block_u_over_z;
        v_over_z += block_v_over_z;
        const float r = 1.0f / inv_z;
        return Point{to_fixed(u_over_z * r), to_fixed(v_over_z * r)};
    };
    // The tail ends exactly at the span's right end.
    auto tail_end = [&] {
        const float r = 1.0f / span->right_inv_z;
        return Point{to_fixed(span->right_u_over_z * r), to_fixed(span->right_v_over_z * r)};
    };
    walk_span<Copy, false>(span->destination, s, start, n, block_end, tail_end);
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
