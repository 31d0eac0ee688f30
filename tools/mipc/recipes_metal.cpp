// Man-made recipes: metal, panel, grate, glass, mirror.

#include <algorithm>
#include <cmath>

#include "recipes_local.h"
#include "texture.h"

// Each recipe fills an N x N image texel by texel, taking its settings from named parameters and
// its variation from noise keyed to the recipe seed. The metal, panel and grate recipes record a
// height beside every colour, and apply_relief turns that field into shading once the loop is
// done, so it has to follow the loop. The panel then paints its lamps over the shaded result.
// Glass and mirror have no height and are colour only. The constants added to the seed keep the
// noise layers of a recipe apart.
static const int N = TEXTURE_SIDE;
static const float TWO_PI = 6.2831853f;

// Distance to the nearest of n rivets spaced along each side of an s x s plate, inset by m.
static float rivet_distance(float u, float v, float s, int n, float m)
{
    // With n at 0 this large value is returned, which reads as no rivet nearby.
    float best = 1e9f;
    for (int k = 0; k < n; k++) {
        // Rivets sit half a spacing in from the corners: s = 64 and n = 2 give 16 and 48, so the
        // spacing carries on evenly into the next plate.
        float t = (k + 0.5f) * s / n;
        float pts[4][2] = {{t, m}, {t, s - m}, {m, t}, {s - m, t}};
        for (auto& q : pts) best = std::min(best, std::hypot(u - q[0], v - q[1]));
    }
    return best;
}

// Rust: a ragged orange-brown layer that breaks the metal's sheen, heavier near seams.
static Col rust_over(Col base, float x, float y, float amount, Col rust, float bias, uint32_t seed)
{
    // Without this exit an amount of 0 would still put the threshold at 1.0, and noise plus bias
    // could pass it and leave rust.
    if (amount <= 0) return base;
    float m = fbm(x, y, 4, 4, 6, 0.6f, seed + 200) + bias;
    // More rust lowers the threshold and softens its edge: amount 0.5 ramps from 0.65 to 0.73,
    // amount 1 from 0.3 to 0.42. The bias in m lets chosen places cross it sooner.
    float cover = smooth(1.0f - amount * 0.7f, 1.04f - amount * 0.62f, m);
    float fine = fbm(x, y, 32, 32, 3, 0.6f, seed + 201);
    Col r = mix(scale(rust, 0.55f), mix(rust, col_hex(0xc07030), 0.4f), fine);
    if (hash01(static_cast<int>(x), static_cast<int>(y), seed + 202) > 0.93f) r = scale(r, 0.6f);  // pits
    return mix(base, r, cover);
}

void make_metal(const RecipeParams* p, Image* out)
{
    int plates = inum(p, "plates"), rivets = inum(p, "rivets");
    float brushed = static_cast<float>(num(p, "brushed")), rust = static_cast<float>(num(p, "rust"));
    Col base = colour(p, "colour"), rust_col = colour(p, "rust_colour");
    // The plate side may be fractional, so plates need not divide N; it must be at least 1.
    float s = static_cast<float>(N) / plates;
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            // Positions are taken at texel centres. With N = 128 and two plates, x = 63 gives 63.5
            // / 64 and stays in plate 0, while x = 64 starts plate 1 at u = 0.5.
            int px = static_cast<int>((x + 0.5f) / s), py = static_cast<int>((y + 0.5f) / s);
            float u = x + 0.5f - px * s, v = y + 0.5f - py * s;
            float d = edge_distance(u, v, s, s);
            uint32_t id = hash3(px, py, p->seed + 210);
            // One cycle across and 64 down stretch the noise into horizontal brush marks. The low
            // bits of id choose among four patterns, so the marks can break at a seam.
            float streak = fbm(x, y, 1, 64, 3, 0.6f, p->seed + 211 + (id & 3));
            float blotch = fbm(x, y, 4, 4, 4, 0.5f, p->seed + 212);
            // The low byte of id gives each plate one fixed tone between 0.9 and 1.02.
            Col c = scale(base, (0.9f + 0.12f * (id & 255) / 255.0f) * (0.88f + 0.26f * brushed * streak + 0.12f * blotch));
            float hgt = smooth(0.0f, 2.5f, d) * 1.5f;
            float seam = 1.0f - smooth(0.3f, 1.2f, d);
            c = scale(c, 1.0f - 0.6f * seam);
            if (rivets > 0) {
                float rd = rivet_distance(u, v, s, rivets, 5.0f);
                const float R = 2.3f;
                if (rd < R + 0.8f) {
                    // A hemisphere profile: 1 at the centre, about 0.87 at half the radius, 0 at
                    // the rim. The test on rd also keeps the root's argument from going negative.
                    float dome = rd < R ? std::sqrt(1.0f - (rd / R) * (rd / R)) : 0.0f;
                    hgt += dome * 2.0f;
                    c = scale(c, rd < R ? 1.05f : 0.75f);            // a dark ring where the head meets the plate
                }
                // The bias fades from 0.25 to 0 between 2 and 6 texels from a rivet centre, so
                // rust gathers round the heads.
                c = rust_over(c, x, y, rust, rust_col, 0.25f * (1.0f - smooth(2.0f, 6.0f, rd)), p->seed);
            } else {
                c = rust_over(c, x, y, rust, rust_col, 0.0f, p->seed);
            }
            // A second, weaker coat with a shifted seed gets its own pattern and favours the
            // seams; the same seed would only deepen the first coat's patches.
            c = rust_over(c, x, y, rust * 0.8f, rust_col, 0.3f * seam, p->seed + 7);
            put(out, x, y, c);
            at(height, x, y) = hgt;
        }
    }
    apply_relief(out, height, 1.8f);
}

void make_panel(const RecipeParams* p, Image* out)
{
    int split = inum(p, "split");
    Col frame = colour(p, "colour"), inset = colour(p, "inset"), lamp = colour(p, "lamp");
    float s = static_cast<float>(N) / split;
    Field height = field_new();
    // The last loop takes any value above 0 as lamp, so this field has to start out at zero.
    Field glow = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            int px = static_cast<int>((x + 0.5f) / s), py = static_cast<int>((y + 0.5f) / s);
            float u = x + 0.5f - px * s, v = y + 0.5f - py * s;
            // The hash depends on the cell alone, so all texels of a cell agree on one of the
            // three insets.
            uint32_t kind = hash3(px, py, p->seed + 220) % 3;
            float n = fbm(x, y, 16, 16, 3, 0.5f, p->seed + 221);
            float outer = edge_distance(u, v, s, s);
            const float M = 7.0f;                                  // frame width around the inset
            // Positive inside the inset, negative on the frame. A cell of 64 leaves an inset 50
            // wide; s must exceed 14 for there to be one.
            float in = edge_distance(u - M, v - M, s - 2 * M, s - 2 * M);
            Col c = scale(frame, 0.92f + 0.12f * n);
            float hgt = smooth(0.0f, 2.0f, outer) * 1.0f;
            c = scale(c, 1.0f - 0.5f * (1.0f - smooth(0.3f, 1.2f, outer)));
            if (in > 0) {
                hgt -= smooth(0.0f, 2.0f, in) * 1.5f;
                // This replaces the frame colour worked out above, while the height keeps building
                // on the frame's.
                c = scale(inset, 0.9f + 0.15f * n);
                float iw = s - 2 * M;
                float iu = u - M, iv = v - M;
                if (kind == 0) {
                    // Vent slots across the inset.
                    float slot = std::fmod(iv, 6.0f);
                    // Slots repeat every 6 texels and stop 4 short of either side: iv = 8.5 leaves
                    // 2.5 and is dark, iv = 11 leaves 5 and is not.
                    if (slot > 2.0f && slot < 4.5f && iu > 4 && iu < iw - 4) {
                        c = scale(c, 0.25f);
                        hgt -= 0.8f;
                    }
                } else if (kind == 1) {
                    // A lamp strip along the top of the inset.
                    float lu = edge_distance(iu - 6, iv - 5, iw - 12, 5.0f);
                    // Lamp texels store at least 0.6, which marks them for the last loop and is
                    // subtracted there again.
                    if (lu > 0) at(glow, x, y) = 0.6f + 0.4f * smooth(0.0f, 2.0f, lu);
                    else if (lu > -1.0f) c = scale(c, 0.4f);
                } else {
                    // Four small plates.
                    float h2 = iw * 0.5f;
                    // The remainder folds the four quarters onto one, and the 2-texel border
                    // separates the plates: an inset of 50 gives quarters of 25 and plates of 21.
                    float q = edge_distance(std::fmod(iu, h2) - 2, std::fmod(iv, h2) - 2, h2 - 4, h2 - 4);
                    if (q > 0) {
                        hgt += smooth(0.0f, 1.5f, q) * 0.8f;
                        c = scale(mix(inset, frame, 0.4f), 0.9f + 0.2f * n);
                    }
                }
            } else {
                // Screws in the frame corners.
                for (float cu : {M * 0.5f, s - M * 0.5f})
                    for (float cv : {M * 0.5f, s - M * 0.5f}) {
                        // The centres lie 3.5 texels in, midway across the 7-texel frame, so a
                        // head of radius 2.2 stays within it.
                        float rd = std::hypot(u - cu, v - cv);
                        if (rd < 2.2f) {
                            hgt += std::sqrt(1.0f - (rd / 2.2f) * (rd / 2.2f)) * 1.2f;
                            if (std::fabs(u - cu - (v - cv)) < 0.6f) c = scale(c, 0.5f);  // the slot
                        }
                    }
            }
            put(out, x, y, c);
            at(height, x, y) = hgt;
        }
    }
    apply_relief(out, height, 2.0f);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            float g = at(glow, x, y);
            // Drawn after the relief so that the lamps stay unshaded. The core reaches (1.0 - 0.6)
            // * 1.2 = 0.48 of the way to white.
            if (g > 0) put(out, x, y, mix(lamp, col_hex(0xffffff), (g - 0.6f) * 1.2f));
        }
}

void make_grate(const RecipeParams* p, Image* out)
{
    int holes = inum(p, "holes");
    float bar = static_cast<float>(num(p, "bar")), rust = static_cast<float>(num(p, "rust"));
    Col metal = colour(p, "colour"), hole = colour(p, "hole"), rust_col = colour(p, "rust_colour");
    float s = static_cast<float>(N) / holes;
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            // Bars are centred on the cell borders, so each cell holds half a bar on every side
            // and the halves at opposite texture edges join up.
            float u = std::fmod(x + 0.5f, s), v = std::fmod(y + 0.5f, s);
            float du = std::min(u, s - u), dv = std::min(v, s - v);
            float half = bar * 0.5f;
            float pu = du < half ? std::sqrt(1.0f - (du / half) * (du / half)) : 0.0f;
            float pv = dv < half ? std::sqrt(1.0f - (dv / half) * (dv / half)) : 0.0f;
            // The taller bar wins where two cross; 0 means neither covers this texel.
            float prof = std::max(pu, pv);
            float n = fbm(x, y, 16, 16, 3, 0.5f, p->seed + 230);
            Col c;
            if (prof > 0) {
                c = scale(metal, 0.85f + 0.3f * n);
                c = rust_over(c, x, y, rust, rust_col, 0.0f, p->seed);
                at(height, x, y) = prof * 2.0f + (pv > pu ? 0.3f : 0.0f);  // one set of bars lies on top
            } else {
                // Measured from the nearest bar's edge, so dim metal shows beside the bar and
                // gives way to the hole colour over 0.3 of a cell.
                float depth = smooth(0.0f, s * 0.3f, std::min(du, dv) - half);
                c = mix(scale(metal, 0.22f), hole, depth);
                at(height, x, y) = -1.0f;
            }
            put(out, x, y, c);
        }
    }
    apply_relief(out, height, 1.6f);
}

void make_glass(const RecipeParams* p, Image* out)
{
    int streaks = inum(p, "streaks");
    Col glass = colour(p, "colour"), streak = colour(p, "streak");
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            float warp = fbm(x, y, 2, 2, 3, 0.5f, p->seed + 240);
            // x + 2y with a whole streak count completes whole periods both ways, which lets the
            // pattern tile; the second wave's 2 * streaks + 1 is whole too.
            float a = std::sin(TWO_PI * streaks * (x + 2 * y) / N + 4.0f * warp);
            float b = std::sin(TWO_PI * (2 * streaks + 1) * (x + 2 * y) / N + 6.0f * warp + 1.3f);
            // High powers thin the sine crests into lines: 0.9 becomes 0.35 under the 10th power
            // and 0.08 under the 24th, so the second set is finer.
            float line = std::pow(0.5f + 0.5f * a, 10.0f) * 0.7f + std::pow(0.5f + 0.5f * b, 24.0f) * 0.4f;
            float cloud = fbm(x, y, 4, 4, 4, 0.5f, p->seed + 241);
            Col c = scale(glass, 0.94f + 0.1f * cloud);
            c = mix(c, streak, clampf(line * 0.55f, 0.0f, 1.0f));
            put(out, x, y, c);
        }
    }
}

void make_mirror(const RecipeParams* p, Image* out)
{
    Col tint = colour(p, "colour"), sheen = colour(p, "colour2");
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            // One period across and two down keep the slanted bands tiling.
            float band = 0.5f + 0.5f * std::sin(TWO_PI * (x - 2 * y) / N + 1.5f * fbm(x, y, 2, 2, 2, 0.5f, p->seed + 250));
            float fine = fbm(x, y, 8, 8, 2, 0.5f, p->seed + 251);
            Col c = mix(tint, sheen, smooth(0.55f, 1.0f, band) * 0.7f);
            put(out, x, y, scale(c, 0.97f + 0.05f * fine));
        }
    }
}
