// The board's span loops: the pixel pipeline described in board_local.h over one row of a
// triangle. The state the engine uses (texture passed through, replace / add / multiply
// blending, table fog) has specialised loops; every other state goes through one general
// loop. board_make_context takes the state a triangle is drawn with and picks its loop.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/board/board_local.h"
#include "platform/board/board_span.h"
#include "platform/board/board_tail.h"
#include "platform/board/glide.h"

namespace {

// ---- texels ----

// A texel widened to red << 32 | green << 16 | blue, as the filter takes it.
using Texel = uint64_t;

template <bool PALETTE>
[[gnu::always_inline]] inline Texel fetch(const LevelInfo& level, int32_t i, int32_t j, const SpanContext& c)
{
    int32_t k = (j << level.shift) + i;
    if constexpr (PALETTE) {
        return c.palette_wide[level.base[k]];
    } else {
        const uint8_t* p = level.base + 2 * k;
        uint32_t rgb = texel_565_rgb((uint32_t)(p[0] | (p[1] << 8)));
        return (uint64_t)(rgb >> 16) << 32 | (uint64_t)((rgb >> 8) & 255) << 16 | (rgb & 255);
    }
}

// The four texels a span's last filtered pixel used: neighbouring pixels of a magnified
// texture (a light map above all) mostly need the same four again.
struct QuadMemo {
    int32_t level = -1;
    int32_t s0 = 0, t0 = 0;
    Texel q[4] = {};
};

// The texels and weights of a texel position on a level (S, T in 1/256 texels of the
// level), filtered or point sampled, into lane k of a batch; false when the memo did not
// hold them. WRAP: both axes are known to wrap (the usual case for a wall's texture),
// which spares the test of each index.
template <bool PALETTE, bool MEMO = true, bool WRAP = false>
[[gnu::always_inline]] inline bool gather_quad(const SpanContext& c, int32_t level_number, int32_t S, int32_t T,
                                               bool bilinear, QuadMemo* memo, QuadBatch* out, int32_t k)
{
    const LevelInfo& level = c.levels[level_number];
    auto across = [&](int32_t i) { return WRAP ? i & (level.width - 1) : texel_index(i, level.width, c.clamp_s); };
    auto down = [&](int32_t j) { return WRAP ? j & (level.height - 1) : texel_index(j, level.height, c.clamp_t); };
    if (!bilinear) {
        Texel x = fetch<PALETTE>(level, across(S >> 8), down(T >> 8), c);
        out->q[0][k] = out->q[1][k] = out->q[2][k] = out->q[3][k] = x;
        out->weights[k] = 0;
        return false;
    }
    S -= 128;  // texel centres
    T -= 128;
    int32_t s0 = S >> 8, t0 = T >> 8;
    bool held = MEMO && __builtin_expect(s0 == memo->s0 && t0 == memo->t0 && level_number == memo->level, 1);
    if (!held) {
        int32_t i0 = across(s0), i1 = across(s0 + 1), j0 = down(t0), j1 = down(t0 + 1);
        memo->q[0] = fetch<PALETTE>(level, i0, j0, c);
        memo->q[1] = fetch<PALETTE>(level, i1, j0, c);
        memo->q[2] = fetch<PALETTE>(level, i0, j1, c);
        memo->q[3] = fetch<PALETTE>(level, i1, j1, c);
        memo->s0 = s0;
        memo->t0 = t0;
        memo->level = level_number;
    }
    for (int corner = 0; corner < 4; corner++)
        out->q[corner][k] = memo->q[corner];
    out->weights[k] = (uint64_t)(S & 255) | (uint64_t)(T & 255) << 16;
    return held;
}

// Colour 0x00RRGGBB of one pixel at texture coordinates s, t on a level.
template <bool PALETTE>
inline uint32_t sample(const SpanContext& c, int32_t level_number, double s, double t, bool bilinear)
{
    QuadBatch quad;
    QuadMemo memo;
    gather_quad<PALETTE, false>(c, level_number, floor_to_int32(s * 256.0) >> level_number,
                                floor_to_int32(t * 256.0) >> level_number, bilinear, &memo, &quad, 0);
    uint32_t rgb = 0;
    for (int shift = 0; shift <= 32; shift += 16) {
        auto at = [&](int corner) { return (int32_t)((quad.q[corner][0] >> shift) & 0xFFFF); };
        rgb |= (uint32_t)bilinear_channel(at(0), at(1), at(2), at(3), (int32_t)(quad.weights[0] & 255),
                                          (int32_t)(quad.weights[0] >> 16)) << (shift / 2);
    }
    return rgb;
}

// Squared side of a pixel's footprint in texels of the 256 level: the larger of the
// lengths of (ds/dx, dt/dx) and (ds/dy, dt/dy), from the planes' gradients.
inline double footprint(const Triangle& tri, double w, double s, double t)
{
    double dsdx = w * (tri.sow.gx - s * tri.oow.gx);
    double dtdx = w * (tri.tow.gx - t * tri.oow.gx);
    double dsdy = w * (tri.sow.gy - s * tri.oow.gy);
    double dtdy = w * (tri.tow.gy - t * tri.oow.gy);
    return std::max(dsdx * dsdx + dtdx * dtdx, dsdy * dsdy + dtdy * dtdy);
}

// Level and filter from the footprint: a pixel covers about 4^n texels at level n.
inline void level_of(const SpanContext& c, double rho2, int32_t* level, bool* bilinear)
{
    int32_t e = double_exponent(rho2);
    const BoardTexture& tx = *c.texture;
    int32_t n = tx.large_lod;
    if (c.mipmap)
        n = std::min(std::max((e + 1) >> 1, tx.large_lod), tx.small_lod);
    *level = tx.level_used[n];
    *bilinear = e < 2 * tx.large_lod ? c.mag_bilinear : c.min_bilinear;
}

inline void choose_level(const Triangle& tri, const SpanContext& c, double w, double s, double t, int32_t* level,
                         bool* bilinear)
{
    level_of(c, footprint(tri, w, s, t), level, bilinear);
}

// ---- span loops ----

// Pixels of a span are taken in batches: first the divide and the coordinates of the
// whole batch (independent work the processor overlaps), then the texels and colours.
constexpr int32_t BATCH = 8;
static_assert(BATCH == 8, "the tail works on 8 pixels");

template <bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND>
void span_fast(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    double dy = (j + 0.5) - tri.y0;
    double o_row = tri.oow.a0 + dy * tri.oow.gy;
    double s_row = tri.sow.a0 + dy * tri.sow.gy;
    double t_row = tri.tow.a0 + dy * tri.tow.gy;
    const int32_t large = c.texture->level_used[c.texture->large_lod];
    double oows[BATCH], ws[BATCH], ss[BATCH], ts[BATCH], rho2s[BATCH];
    int32_t Ss[BATCH], Ts[BATCH];
    int16_t numbers[BATCH], magnified[BATCH];  // level chosen and magnification of each pixel
    int32_t fog_entries[BATCH], fog_fractions[BATCH];
    QuadMemo memo;
    for (int32_t first = i_lo; first <= i_hi; first += BATCH) {
        const int32_t n = std::min(BATCH, i_hi - first + 1);
        const double dx0 = (first + 0.5) - tri.x0;
        // The whole batch, even past the span's end, so that the loop has a fixed length
        // and vectorises; the values past the end are not used.
        for (int32_t k = 0; k < BATCH; k++) {
            double dx = dx0 + k;  // exact: sixteenths of a pixel
            oows[k] = o_row + dx * tri.oow.gx;
            double w = 1.0 / oows[k];
            ws[k] = w;
            ss[k] = clamp_coord((s_row + dx * tri.sow.gx) * w);
            ts[k] = clamp_coord((t_row + dx * tri.tow.gx) * w);
        }
        // Short loops, each over the batch, so that the processor overlaps their pixels.
        if constexpr (LOD) {
            for (int32_t k = 0; k < BATCH; k++)
                rho2s[k] = footprint(tri, ws[k], ss[k], ts[k]);
            const BoardTexture& tx = *c.texture;
            nearest_levels(rho2s, tx.large_lod, c.mipmap ? tx.small_lod : tx.large_lod, numbers, magnified);
        }
        floor_256ths(ss, Ss);  // 1/256 texels of the 256 level
        floor_256ths(ts, Ts);
        TailBatch tail;
        if constexpr (FOG) {
            // 1/w is computed from a sum that steps by the same amount from pixel to pixel,
            // and rounding keeps order, so over the batch 1/w only rises or only falls. With
            // it positive at both ends, w and the fog position move one way too, and with a
            // rising table so does the amount: equal amounts at the ends hold for the batch.
            int32_t first_amount = -1, last_amount = -2;
            if (c.fog_rising && oows[0] > 0.0 && oows[n - 1] > 0.0) {
                first_amount = fog_amount(c.fog_table, ws[0]);
                last_amount = fog_amount(c.fog_table, ws[n - 1]);
            }
            if (first_amount == last_amount) {
                for (int32_t k = 0; k < BATCH; k++)
                    tail.fog[k] = (uint16_t)(first_amount + (first_amount >> 7));
            } else {
                fog_positions(ws, fog_entries, fog_fractions);
                int32_t weights[BATCH];
                for (int32_t k = 0; k < BATCH; k++) {
                    const uint8_t* f = c.fog_table + fog_entries[k];
                    int32_t amount = f[0] + (((f[1] - f[0]) * fog_fractions[k]) >> 8);
                    weights[k] = amount + (amount >> 7);
                }
                pack_lanes(weights, tail.fog);
            }
        }
        QuadBatch quads;
        // Without levels, whether every lane after the first found the memo's four texels
        // (a magnified texture, a light map above all): then they are spread to the lanes once.
        bool same_quad = c.min_bilinear;
        for (int32_t k = 0; k < n; k++) {
            if constexpr (LOD) {
                // A chain of levels is mostly drawn minified, where the four texels change
                // from pixel to pixel: there the memo would only cost its test.
                int32_t level = c.levels_held ? numbers[k] : c.texture->level_used[numbers[k]];
                bool bilinear = magnified[k] ? c.mag_bilinear : c.min_bilinear;
                gather_quad<PALETTE, false, WRAP>(c, level, Ss[k] >> level, Ts[k] >> level, bilinear, &memo, &quads,
                                                  k);
            } else {
                bool held = gather_quad<PALETTE, true, WRAP>(c, large, Ss[k] >> large, Ts[k] >> large,
                                                             c.min_bilinear, &memo, &quads, k);
                if (!held && k > 0)
                    same_quad = false;
            }
        }
        for (int32_t k = n; k < BATCH; k++) {  // lanes past the span: written to nothing, kept defined
            quads.q[0][k] = quads.q[1][k] = quads.q[2][k] = quads.q[3][k] = 0;
            quads.weights[k] = 0;
        }
        if (!LOD && same_quad)
            filter_batch_same_quad(memo.q, quads.weights, &tail);
        else
            filter_batch(quads, &tail);
        finish_batch<FOG, BLEND>(tail, n, first, j, c.fog_r, c.fog_g, c.fog_b, row + first);
    }
}

inline int32_t channel(uint32_t rgb, int shift)
{
    return (int32_t)((rgb >> shift) & 255);
}

inline int32_t iterated(const Plane& p, double dy, double dx)
{
    double v = (p.a0 + dy * p.gy) + dx * p.gx;
    return (int32_t)floor_to_int(std::min(std::max(0.0, v), 255.0));
}

inline uint32_t combine_scaled(uint32_t other, uint32_t local, int32_t factor)
{
    switch (factor) {
    case GR_COMBINE_FACTOR_ONE: return other;
    case GR_COMBINE_FACTOR_LOCAL: {
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= (uint32_t)((channel(other, shift) * (channel(local, shift) + 1)) >> 8) << shift;
        return out;
    }
    default: return 0;
    }
}

// Every state: the combine units, iterated colour and any blend factors, decided per pixel.
template <bool PALETTE>
void span_general(const Triangle& tri, const SpanContext& c, int32_t j, int32_t i_lo, int32_t i_hi, uint16_t* row)
{
    const bool textured = c.texture != nullptr;
    double dy = (j + 0.5) - tri.y0;
    for (int32_t i = i_lo; i <= i_hi; i++) {
        double dx = (i + 0.5) - tri.x0;
        double oow = (tri.oow.a0 + dy * tri.oow.gy) + dx * tri.oow.gx;
        double sow = (tri.sow.a0 + dy * tri.sow.gy) + dx * tri.sow.gx;
        double tow = (tri.tow.a0 + dy * tri.tow.gy) + dx * tri.tow.gx;
        double w = 1.0 / oow;
        double s = clamp_coord(sow * w);
        double t = clamp_coord(tow * w);

        uint32_t texel = 0;
        if (textured) {
            int32_t level;
            bool bilinear;
            choose_level(tri, c, w, s, t, &level, &bilinear);
            texel = sample<PALETTE>(c, level, s, t, bilinear);
        }
        uint32_t tex;
        switch (c.tc_function) {
        case GR_COMBINE_FUNCTION_LOCAL: tex = texel; break;
        case GR_COMBINE_FUNCTION_LOCAL_ALPHA: tex = 0xFFFFFF; break;  // texels are opaque
        default: tex = 0; break;                                      // no texture unit upstream
        }
        if (c.tc_invert)
            tex ^= 0xFFFFFF;

        uint32_t iter = ((uint32_t)iterated(tri.red, dy, dx) << 16) | ((uint32_t)iterated(tri.green, dy, dx) << 8) |
                        (uint32_t)iterated(tri.blue, dy, dx);
        uint32_t local = c.cc_local == GR_COMBINE_LOCAL_CONSTANT ? c.constant_colour : iter;
        uint32_t other = c.cc_other == GR_COMBINE_OTHER_TEXTURE    ? tex
                         : c.cc_other == GR_COMBINE_OTHER_CONSTANT ? c.constant_colour
                                                                       : iter;
        uint32_t colour;
        switch (c.cc_function) {
        case GR_COMBINE_FUNCTION_LOCAL: colour = local; break;
        case GR_COMBINE_FUNCTION_LOCAL_ALPHA: colour = 0xFFFFFF; break;
        case GR_COMBINE_FUNCTION_SCALE_OTHER: colour = combine_scaled(other, local, c.cc_factor); break;
        default: colour = 0; break;
        }
        if (c.cc_invert)
            colour ^= 0xFFFFFF;

        int32_t r = channel(colour, 16), g = channel(colour, 8), b = channel(colour, 0);
        if (c.fog) {
            int32_t f = fog_amount(c.fog_table, w);
            r = fog_channel(r, c.fog_r, f);
            g = fog_channel(g, c.fog_g, f);
            b = fog_channel(b, c.fog_b, f);
        }
        uint32_t d = row[i];
        int32_t dr = (int32_t)((d >> 11) << 3), dg = (int32_t)(((d >> 5) & 63) << 2), db = (int32_t)((d & 31) << 3);
        r = std::min(255, blend_term(c.blend_src, r, dr) + blend_term(c.blend_dst, dr, dr));
        g = std::min(255, blend_term(c.blend_src, g, dg) + blend_term(c.blend_dst, dg, dg));
        b = std::min(255, blend_term(c.blend_src, b, db) + blend_term(c.blend_dst, db, db));
        row[i] = dither_565(r, g, b, i, j);
    }
}

template <bool PALETTE, bool WRAP, bool FOG, bool LOD>
SpanFunction pick_blend(int blend)
{
    switch (blend) {
    case BLEND_ADD: return span_fast<PALETTE, WRAP, FOG, LOD, BLEND_ADD>;
    case BLEND_MULTIPLY: return span_fast<PALETTE, WRAP, FOG, LOD, BLEND_MULTIPLY>;
    default: return span_fast<PALETTE, WRAP, FOG, LOD, BLEND_REPLACE>;
    }
}

template <bool PALETTE, bool WRAP>
SpanFunction pick_fast(bool fog, bool lod, int blend)
{
    if (fog)
        return lod ? pick_blend<PALETTE, WRAP, true, true>(blend) : pick_blend<PALETTE, WRAP, true, false>(blend);
    return lod ? pick_blend<PALETTE, WRAP, false, true>(blend) : pick_blend<PALETTE, WRAP, false, false>(blend);
}

// The loop for the state in force.
SpanFunction pick_span(const SpanContext* c)
{
    const BoardTexture& tx = c->texture_state;
    bool texture_used = (c->cc_other == GR_COMBINE_OTHER_TEXTURE && c->cc_function == GR_COMBINE_FUNCTION_SCALE_OTHER) &&
                        c->tc_function == GR_COMBINE_FUNCTION_LOCAL;
    bool palette = tx.format == GR_TEXFMT_P_8;
    int blend = -1;
    if (c->blend_src == GR_BLEND_ONE && c->blend_dst == GR_BLEND_ZERO)
        blend = BLEND_REPLACE;
    else if (c->blend_src == GR_BLEND_ONE && c->blend_dst == GR_BLEND_ONE)
        blend = BLEND_ADD;
    else if (c->blend_src == GR_BLEND_DST_COLOR && c->blend_dst == GR_BLEND_ZERO)
        blend = BLEND_MULTIPLY;
    bool fast = texture_used && tx.valid && c->cc_factor == GR_COMBINE_FACTOR_ONE && !c->cc_invert && !c->tc_invert &&
                blend >= 0;
    if (!fast)
        return palette ? span_general<true> : span_general<false>;
    bool lod = (c->mipmap && tx.small_lod > tx.large_lod) || c->min_bilinear != c->mag_bilinear;
    bool wrap = !c->clamp_s && !c->clamp_t;
#if defined(__x86_64__) || defined(__i386__)
    if (board_avx2_in_use())
        if (SpanFunction f = board_pick_fast_avx2(palette, wrap, c->fog, lod, blend))
            return f;
#endif
    if (palette)
        return wrap ? pick_fast<true, true>(c->fog, lod, blend) : pick_fast<true, false>(c->fog, lod, blend);
    return wrap ? pick_fast<false, true>(c->fog, lod, blend) : pick_fast<false, false>(c->fog, lod, blend);
}

int32_t avx2_choice = -1;  // -1: not decided yet; then 0 or 1

}  // namespace

void board_allow_avx2(bool allowed)
{
#if defined(__x86_64__) || defined(__i386__)
    avx2_choice = allowed && __builtin_cpu_supports("avx2") ? 1 : 0;
#else
    (void)allowed;
    avx2_choice = 0;  // AVX2 is x86's (the web build has the SSE2 loops only)
#endif
}

bool board_avx2_in_use()
{
    if (avx2_choice < 0) {
        // 0 turns the AVX2 loops off, 1 (or nothing) leaves them on where the processor has
        // them; any other value is named on standard error and the default is used.
        const char* text = std::getenv("QUARNEL_BOARD_AVX2");
        bool off = text && std::strcmp(text, "0") == 0;
        if (text && *text && !off && std::strcmp(text, "1") != 0)
            std::fprintf(stderr, "quarnel: QUARNEL_BOARD_AVX2 is 0 or 1, not \"%.40s\"; the default is used\n", text);
        board_allow_avx2(!off);
    }
    return avx2_choice == 1;
}

void board_make_context(SpanContext* c, const BoardPalette* palette)
{
    c->texture_state = board.texture;
    const BoardTexture& tx = c->texture_state;
    c->texture = tx.valid ? &tx : nullptr;
    if (tx.valid)
        for (int32_t lod = tx.large_lod; lod <= tx.small_lod; lod++)
            c->levels[lod] = {board_texture_memory_bytes + tx.level_offset[lod], tx.level_width[lod],
                              tx.level_height[lod], tx.level_shift[lod]};
    for (int32_t lod = 0; lod < 16; lod++) {
        bool level = lod < BOARD_LODS;
        c->level_offset[lod] = level ? (int32_t)tx.level_offset[lod] : 0;
        c->level_width_mask[lod] = level ? tx.level_width[lod] - 1 : 0;
        c->level_height_mask[lod] = level ? tx.level_height[lod] - 1 : 0;
        c->level_shift[lod] = level ? tx.level_shift[lod] : 0;
        c->level_used[lod] = level ? tx.level_used[lod] : 0;
    }
    c->palette_wide = palette->wide;
    c->palette = palette->rgb;
    std::memset(c->fog_table, 0, sizeof c->fog_table);
    std::memcpy(c->fog_table, board.fog_table, GR_FOG_TABLE_SIZE + 1);
    c->fog_rising = std::is_sorted(c->fog_table, c->fog_table + GR_FOG_TABLE_SIZE + 1);
    c->fog_r = channel(board.fog_colour, 16);
    c->fog_g = channel(board.fog_colour, 8);
    c->fog_b = channel(board.fog_colour, 0);
    c->min_bilinear = board.min_filter == GR_TEXTUREFILTER_BILINEAR;
    c->mag_bilinear = board.mag_filter == GR_TEXTUREFILTER_BILINEAR;
    c->clamp_s = board.clamp_s == GR_TEXTURECLAMP_CLAMP;
    c->clamp_t = board.clamp_t == GR_TEXTURECLAMP_CLAMP;
    c->mipmap = board.mipmap_mode == GR_MIPMAP_NEAREST;
    c->levels_held = true;
    for (int32_t lod = tx.large_lod; lod <= tx.small_lod; lod++)
        c->levels_held = c->levels_held && tx.level_used[lod] == lod;
    c->tc_function = board.tc_function;
    c->tc_invert = board.tc_invert;
    c->cc_function = board.cc_function;
    c->cc_factor = board.cc_factor;
    c->cc_local = board.cc_local;
    c->cc_other = board.cc_other;
    c->cc_invert = board.cc_invert;
    c->constant_colour = board.constant_colour;
    c->fog = board.fog_mode == GR_FOG_WITH_TABLE;
    c->blend_src = board.blend_src;
    c->blend_dst = board.blend_dst;
    c->span = pick_span(c);
}
