// Natural recipes: wood, water, lava, slime, sky, sand, grass.

#include <algorithm>
#include <cmath>
#include <vector>

#include "recipes_local.h"
#include "texture.h"

// These recipes paint natural surfaces from seeded noise, sine waves and cell patterns, using
// colours and settings looked up by name. Wood, water, lava, slime and sand write colour and
// height in one pass and then shade the image with apply_relief. Lava and slime go over the shaded
// image once more, reading fields saved from the first pass. Sky fills its density fields
// completely before colouring, because its lighting looks at rows above and below. Grass uses no
// relief and draws overlapping strokes on a dark ground.
static const int N = TEXTURE_SIDE;
static const float TWO_PI = 6.2831853f;

void make_wood(const RecipeParams* p, Image* out)
{
    int rings = inum(p, "rings"), planks = inum(p, "planks");
    float nails = static_cast<float>(num(p, "nails"));
    Col light = colour(p, "light"), dark = colour(p, "dark"), gap = colour(p, "gap_colour");
    // With planks at 0 the whole texture is one board, and gaps, end joints and nails are all
    // skipped.
    float ph = planks > 0 ? static_cast<float>(N) / planks : static_cast<float>(N);
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        // The cap keeps rounding in the division from yielding a board number one past the last.
        int plank = planks > 0 ? std::min(static_cast<int>((y + 0.5f) / ph), planks - 1) : 0;
        float v = y + 0.5f - plank * ph;
        // The second hash argument, 0 here and 1 for the joint, separates the two draws made from
        // the same seed.
        uint32_t id = hash3(plank, 0, p->seed + 60);
        float joint = hash01(plank, 1, p->seed + 60) * N;     // one end joint per board
        float tone = 0.88f + 0.22f * (id & 255) / 255.0f;
        for (int x = 0; x < N; x++) {
            // Growth rings run along the board; the dark late wood of each ring fades in
            // slowly and ends sharply, and fine fibres streak along the grain.
            float warp = fbm(x, y, 2, 4, 4, 0.5f, p->seed + 61 + plank);
            // The first term climbs by exactly rings from top to bottom, and the noise bends the
            // lines. With N = 128 and 8 rings, a new ring starts every 16 rows before bending.
            float g = y * rings / static_cast<float>(N) + 0.9f * warp + 0.2f * fbm(x, y, 4, 16, 3, 0.5f, p->seed + 62);
            float ring = fract(g);
            float grain = smooth(0.45f, 0.92f, ring) * (1.0f - smooth(0.92f, 1.0f, ring));
            float fibre = fbm(x, y, 2, 96, 2, 0.5f, p->seed + 63 + plank);
            float broad = fbm(x, y, 2, 2, 3, 0.5f, p->seed + 64 + plank);
            // Fibre and broad noise are centred on 0, so they lighten the wood as well as darken
            // it.
            Col c = mix(light, dark, clampf(grain * 0.7f + (fibre - 0.5f) * 0.45f + (broad - 0.5f) * 0.3f, 0.0f, 1.0f));
            c = scale(c, tone);
            float streak = fibre;
            float hgt = -grain * 0.08f;
            if (planks > 0) {
                // The wrapped distance from joint, 0 to N / 2. Adding 1.5 * N keeps the
                // remainder's argument positive.
                float jx = std::fabs(std::fmod(x + 0.5f - joint + 1.5f * N, static_cast<float>(N)) - N * 0.5f);
                // This reaches 0 half a texture away from joint, and the gap and nails appear
                // there: with N = 128 and joint = 10, around x = 74.
                float dist_end = N * 0.5f - jx;                  // 0 at the board's end joint
                // Distance to the nearest of the board's long edges and its end, less 0.7 so that
                // the gap has some width.
                float d = std::min(std::min(v, ph - v), dist_end) - 0.7f;
                float in = smooth(-0.3f, 0.8f, d);
                // Here in is 0 in the gap and 1 on the board; the fibre noise also mottles the gap
                // colour.
                c = mix(scale(gap, 0.8f + 0.4f * streak), c, in);
                c = scale(c, 0.8f + 0.2f * smooth(0.0f, 3.0f, d));
                hgt += smooth(-0.3f, 2.0f, d) * 1.2f;
                if (nails > 0) {
                    // A nail head 4 texels from the end joint on either side, two per board end.
                    float ex = dist_end - 4.0f;
                    for (float ny : {ph * 0.3f, ph * 0.7f}) {
                        float dd = std::sqrt(ex * ex + (v - ny) * (v - ny));
                        // nails sets the head size as well as switching it on: 1 gives a radius of
                        // 2 texels.
                        float r = 1.6f * nails + 0.4f;
                        if (dd < r) {
                            c = mix(col_hex(0x2a2a2a), col_hex(0x9a9a96), clampf(1.2f - dd / r, 0.0f, 1.0f) * 0.6f);
                            hgt += 0.6f * (r - dd);
                        }
                    }
                }
            }
            put(out, x, y, c);
            at(height, x, y) = hgt;
        }
    }
    apply_relief(out, height, 1.5f);
}

void make_water(const RecipeParams* p, Image* out)
{
    float waves = static_cast<float>(num(p, "waves"));
    Col deep = colour(p, "deep"), light = colour(p, "light");
    // Wave vectors with whole numbers of periods across the texture keep it tiling.
    const int K[][2] = {{1, 2}, {3, -1}, {-2, 3}, {4, 1}, {1, -5}, {6, 3}, {-5, -4}};
    const int WAVES = static_cast<int>(sizeof K / sizeof K[0]);
    float phase[WAVES];
    // A seeded phase per wave moves the crests without changing the whole periods that make the
    // pattern tile.
    for (int i = 0; i < WAVES; i++) phase[i] = hash01(i, 0, p->seed + 70) * TWO_PI;
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            float warp = 2.5f * fbm(x, y, 4, 4, 3, 0.5f, p->seed + 71);
            float h = 0, total = 0;
            for (int i = 0; i < WAVES; i++) {
                // Later waves count for less: the weights run 1, 0.69, 0.53 and down to 0.27 for
                // the seventh.
                float a = 1.0f / (1.0f + 0.45f * i);
                h += a * std::sin(TWO_PI * (K[i][0] * x + K[i][1] * y) / N + phase[i] + warp);
                total += a;
            }
            // Dividing by the summed weights keeps h between 0 and 1 however many waves the table
            // holds.
            h = 0.5f + 0.5f * h / total;
            // The sixth power leaves only thin bright lines: 0.9 becomes 0.53 but 0.5 only 0.016.
            float caustic = std::pow(ridged(x + 10.0f * warp, y, 6, 6, 2, p->seed + 72), 6.0f);
            // The swell goes just 55% of the way to light, which leaves the full light colour to
            // the caustics.
            Col c = mix(deep, mix(deep, light, 0.55f), smooth(0.2f, 0.9f, h));
            c = mix(c, light, clampf(caustic * 0.8f * waves, 0.0f, 1.0f));
            put(out, x, y, c);
            at(height, x, y) = h * 3.0f * waves;
        }
    }
    apply_relief(out, height, 1.0f);
}

void make_lava(const RecipeParams* p, Image* out)
{
    int count = inum(p, "cells");
    Col hot = colour(p, "hot"), glow = colour(p, "glow"), crust = colour(p, "crust");
    Field height = field_new();
    Field heat = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            // The sample point is shifted by noise, by up to about 7 texels, so that the straight
            // cell borders turn ragged.
            float wx = x + (fbm(x, y, 4, 4, 4, 0.5f, p->seed + 80) - 0.5f) * 14.0f;
            float wy = y + (fbm(x, y, 4, 4, 4, 0.5f, p->seed + 81) - 0.5f) * 14.0f;
            CellHit c = cells(wx, wy, count, 0.85f, p->seed + 82);
            // The two nearest cell points are equally far on a border, so this is 0 there and
            // grows towards the middle of a plate.
            float edge = (c.f2 - c.f1) * 0.5f;
            float pulse = fbm(x, y, 2, 2, 3, 0.5f, p->seed + 83);
            // Exactly 1 on the border, fading over 1.5 to 4 texels as pulse varies. At edge = 4 it
            // is still 0.37 where pulse is 1 but 0.07 where it is 0.
            float crack = std::exp(-edge / (1.5f + 2.5f * pulse));
            float n = fbm(x, y, 16, 16, 4, 0.55f, p->seed + 84);
            float warm = 0.25f * smooth(0.45f, 0.9f, fbm(x, y, 8, 8, 3, 0.5f, p->seed + 85 + (c.id & 3)));
            // Warmth fills only what the crack leaves, so the sum stays within 1: crack 0.6 and
            // warm 0.25 give 0.7.
            float g = clampf(crack + warm * (1.0f - crack), 0.0f, 1.0f);
            at(heat, x, y) = g;
            Col cr = scale(crust, 0.6f + 0.8f * n);
            put(out, x, y, cr);
            // Height falls to its lowest along the cracks, so the plates stand proud.
            at(height, x, y) = smooth(0.0f, 6.0f, edge) * 2.5f + n * 1.5f;
        }
    }
    apply_relief(out, height, 1.3f);
    // The glow is added after the relief so that the cracks shine rather than shade.
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            float g = at(heat, x, y);
            Col fire = mix(glow, hot, smooth(0.5f, 1.0f, g));
            // Heat under 0.05 leaves the shaded crust as it is, and from 0.6 up the fire covers it
            // fully.
            Col c = mix(get(out, x, y), fire, smooth(0.05f, 0.6f, g));
            put(out, x, y, c);
        }
    }
}

void make_slime(const RecipeParams* p, Image* out)
{
    Col goo = colour(p, "colour"), dark = colour(p, "dark"), shine = colour(p, "shine");
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            float wx = x + 24.0f * (fbm(x, y, 2, 2, 3, 0.5f, p->seed + 90) - 0.5f);
            float wy = y + 24.0f * (fbm(x, y, 2, 2, 3, 0.5f, p->seed + 91) - 0.5f);
            float n = fbm(wx, wy, 4, 4, 5, 0.55f, p->seed + 92);
            CellHit b = cells(x, y, 9, 0.9f, p->seed + 93);
            // Bit 8 of the cell id decides the size class: clear leaves the minimum radius of 1.5,
            // set allows up to 6 according to the low byte.
            float radius = 1.5f + 4.5f * ((b.id & 255) / 255.0f) * ((b.id >> 8 & 1) ? 1.0f : 0.0f);
            float bubble = b.f1 < radius ? std::sqrt(1.0f - (b.f1 / radius) * (b.f1 / radius)) : 0.0f;
            Col c = mix(dark, goo, smooth(0.25f, 0.75f, n));
            c = mix(c, scale(goo, 1.15f), bubble * 0.6f);
            put(out, x, y, c);
            // Scaling the dome by its radius makes wide bubbles stand higher than small ones.
            at(height, x, y) = n * 8.0f + bubble * radius * 0.8f;
        }
    }
    apply_relief(out, height, 1.0f);
    // Wet highlights where the surface faces the light.
    Field h = height;
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            // Positive where the surface drops towards the right and the bottom. At the borders
            // this reads coordinates -1 and N, so it depends on at accepting them.
            float slope = (at(h, x - 1, y) - at(h, x + 1, y)) + (at(h, x, y - 1) - at(h, x, y + 1));
            float glint = smooth(0.9f, 2.2f, slope);
            put(out, x, y, mix(get(out, x, y), shine, glint * 0.8f));
        }
    }
}

void make_sky(const RecipeParams* p, Image* out)
{
    float cover = static_cast<float>(num(p, "cover"));
    Col sky = colour(p, "colour"), sky2 = colour(p, "colour2"), cloud = colour(p, "cloud");
    // Both fields must be complete before the colour pass, which reads broad three rows up and
    // down.
    Field density = field_new(), broad = field_new();
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            float wx = x + 12.0f * (fbm(x, y, 2, 2, 3, 0.5f, p->seed + 100) - 0.5f);
            at(density, x, y) = fbm(wx, y, 4, 4, 5, 0.5f, p->seed + 101);
            // The same seed and position with two octaves instead of five give the coarse shape of
            // the same clouds. A different seed would light shapes that are not there.
            at(broad, x, y) = fbm(wx, y, 4, 4, 2, 0.5f, p->seed + 101);
        }
    // Cover slides the threshold: 0 ramps from 0.58 to 0.82 and leaves mostly open sky, 1 ramps
    // from 0.33 to 0.57.
    float lo = 0.58f - cover * 0.25f, hi = lo + 0.24f;
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            float d = at(density, x, y);
            float amount = smooth(lo, hi, d);
            // Lit from above: brighter where the broad density falls towards the top.
            float lit = (at(broad, x, y + 3) - at(broad, x, y - 3)) * 4.0f;
            float thick = smooth(hi, hi + 0.15f, d);
            Col base = mix(sky, sky2, fbm(x, y, 2, 2, 3, 0.5f, p->seed + 102));
            // Thick cloud loses up to 0.12 of its brightness, and the clamp stops steep density
            // slopes from going too dark or burning out.
            Col cl = scale(cloud, clampf(0.98f - 0.12f * thick + 0.7f * lit, 0.82f, 1.03f));
            put(out, x, y, mix(base, cl, amount));
        }
    }
}

void make_sand(const RecipeParams* p, Image* out)
{
    int ripples = inum(p, "ripples");
    Col sand = colour(p, "colour"), shadow = colour(p, "colour2");
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            float warp = fbm(x, y, 2, 2, 4, 0.5f, p->seed + 110);
            // ripples / 3 is a whole-number division on purpose: 8 ripples lean by 2 periods
            // across, and a fraction would leave a seam at the side edges.
            float phase = TWO_PI * (ripples * y + (ripples / 3) * x) / static_cast<float>(N) + 5.0f * warp;
            float r = std::sin(phase);
            r = r > 0 ? r : r * 0.4f;                                  // sharper crests, long gentle backs
            // One random value per texel serves as brightness, dark speck and height, so the three
            // agree.
            float grain = hash01(x, y, p->seed + 111);
            float patch = fbm(x, y, 8, 8, 3, 0.5f, p->seed + 112);
            Col c = mix(shadow, sand, 0.65f + 0.35f * patch);
            c = scale(c, 0.92f + 0.16f * grain);
            if (grain > 0.985f) c = scale(c, 0.7f);
            put(out, x, y, c);
            // With no ripples the phase still varies through warp, so the wave is dropped here and
            // only grain height remains.
            at(height, x, y) = (ripples > 0 ? r * 1.4f : 0.0f) + grain * 0.25f;
        }
    }
    apply_relief(out, height, 1.0f);
}

void make_grass(const RecipeParams* p, Image* out)
{
    Col grass = colour(p, "colour"), dark = colour(p, "dark"), tip = colour(p, "tip");
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            float n = fbm(x, y, 8, 8, 3, 0.5f, p->seed + 120);
            put(out, x, y, mix(scale(dark, 0.6f), dark, n));
        }
    // Blades are short leaning strokes, drawn in order of their roots from the top down so
    // that nearer blades (lower on the texture) cover the ones behind; drawing wraps.
    const int BLADES = 2600;
    struct Blade {
        float x, y, lean, length, tone;
    };
    std::vector<Blade> blades(BLADES);
    for (int i = 0; i < BLADES; i++) {
        // The second hash argument gives every property its own draw. Lean runs from -0.4 to 0.4
        // columns per row, length from 5 to 14 texels.
        blades[i] = Blade{hash01(i, 1, p->seed) * N, hash01(i, 2, p->seed) * N, (hash01(i, 3, p->seed) - 0.5f) * 0.8f,
                          5.0f + 9.0f * hash01(i, 4, p->seed), hash01(i, 5, p->seed)};
    }
    std::sort(blades.begin(), blades.end(), [](const Blade& a, const Blade& b) { return a.y < b.y; });
    for (const Blade& b : blades) {
        // Sampled once at the root, so a blade keeps one body colour while neighbouring blades
        // form patches.
        float patch = fbm(b.x, b.y, 4, 4, 3, 0.5f, p->seed + 121);
        Col body = mix(grass, tip, smooth(0.6f, 0.9f, patch) * 0.6f);
        body = scale(body, 0.8f + 0.4f * b.tone);
        int steps = static_cast<int>(b.length);
        for (int s = 0; s <= steps; s++) {
            // t runs from 0 at the root to nearly 1: a length of 9.6 gives 9 steps and ends at
            // 0.94.
            float t = s / b.length;
            // The lean strengthens towards the tip and bends the blade: lean 0.4 and length 10
            // shift it 1.6 columns at step 5 and 4 at step 10.
            int px = static_cast<int>(std::floor(b.x + b.lean * s * (0.6f + 0.4f * t)));
            // floor matters above the top edge: -0.5 must become row -1, while a plain cast would
            // give row 0 and draw it twice.
            int py = static_cast<int>(std::floor(b.y - s));
            Col c = mix(scale(body, 0.55f), body, smooth(0.0f, 0.5f, t));
            c = mix(c, tip, smooth(0.75f, 1.0f, t) * 0.5f);
            put(out, px, py, c);
        }
    }
}
