// Masonry recipes: brick, stone, cobble, tiles, marble, plaster.

#include <algorithm>
#include <cmath>

#include "recipes_local.h"
#include "texture.h"

// Paints masonry surfaces texel by texel from the parameters of a recipe. The jointed generators
// measure how far a texel lies inside its brick, stone or tile, blend joint and surface colour
// across that edge, and record a height from the same distance. apply_relief then has to follow
// the full loop, since it compares neighbouring heights; make_marble alone skips it and stays
// flat. Each noise layer adds its own offset to the seed, so changing an offset changes the
// picture for existing recipe files.
static const int N = TEXTURE_SIDE;
static const float TWO_PI = 6.2831853f;

float edge_distance(float u, float v, float w, float h)
{
    // Inside the box the result is positive, outside it is negative. For (3, 10) in a 32 x 16 box
    // the four distances are 3, 29, 10 and 6, giving 3.
    return std::min(std::min(u, w - u), std::min(v, h - v));
}

// Moss grows where low-frequency noise plus bias is high; it is soft and a little raised.
Col moss_over(Col base, float x, float y, float amount, Col moss, float bias, uint32_t seed, float* height)
{
    // With no moss both the colour and *height stay as they were, and the noise is not computed.
    if (amount <= 0) return base;
    float m = fbm(x, y, 4, 4, 5, 0.55f, seed + 500) + bias;
    // A larger amount lowers the threshold: 0.5 fades moss in from 0.625 to 0.73, and 1 from 0.25
    // to 0.38. The upper edge stays above the lower one for every amount from 0 to 1.
    float cover = smooth(1.0f - amount * 0.75f, 1.08f - amount * 0.7f, m);
    if (cover <= 0) return base;
    float fine = fbm(x, y, 32, 32, 2, 0.5f, seed + 501);
    Col c = scale(mix(moss, col_hex(0xa0b040), fine * 0.35f), 0.7f + 0.5f * fine);
    *height += cover * (0.3f + 0.4f * fine);
    return mix(base, c, cover);
}

void make_brick(const RecipeParams* p, Image* out)
{
    int rows = inum(p, "rows"), cols = inum(p, "cols");
    float gap = static_cast<float>(num(p, "gap")), rough = static_cast<float>(num(p, "rough"));
    float soot = static_cast<float>(num(p, "soot"));
    Col c1 = colour(p, "colour"), c2 = colour(p, "colour2"), mortar = colour(p, "mortar");
    float h = static_cast<float>(N) / rows, w = static_cast<float>(N) / cols;
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        int row = static_cast<int>(y / h);
        for (int x = 0; x < N; x++) {
            // Odd courses move by half a brick, and fmod carries the brick cut by the right edge
            // round to the left. With w = 32, x = 120 becomes 136.5, then 8.5, which is brick 0.
            float bx = std::fmod(x + (row & 1 ? w * 0.5f : 0.0f) + 0.5f, static_cast<float>(N));
            int col = static_cast<int>(bx / w) % cols;
            float u = std::fmod(bx, w), v = y + 0.5f - row * h;
            float chip = (fbm(x, y, 16, 16, 3, 0.5f, p->seed + 1) - 0.5f) * 2.0f * rough;
            // Two bricks share each joint, so each gives up half the gap. With gap = 2 and no
            // chipping, a texel 0.5 from the side gets d = -0.5 and is mostly mortar.
            float d = edge_distance(u, v, w, h) - gap * 0.5f + chip;
            // Every texel of a brick gets the same hash; its low byte picks the colour mix and the
            // next byte the brightness, so the two vary separately.
            uint32_t id = hash3(col, row, p->seed);
            float t = (id & 255) / 255.0f;
            float shade = 0.85f + 0.25f * ((id >> 8) & 255) / 255.0f;
            float grain = fbm(x, y, 32, 32, 3, 0.6f, p->seed + 2);
            Col brick = scale(mix(c1, c2, t), shade * (0.82f + 0.36f * grain * (0.3f + rough)));
            if (hash01(x, y, p->seed + 3) > 0.985f) brick = scale(brick, 0.7f);   // grit
            // This is nonzero only for d between 0 and 2.5. The next line darkens the rest by 12%,
            // so the band stays lighter: at d = 1.5 it is about 0.37 and the loss about 7.6%.
            float burnt = smooth(0.0f, 3.0f, d) * (1.0f - smooth(0.0f, 1.5f, d - 1.0f));
            brick = scale(brick, 1.0f - 0.12f * (1.0f - burnt));
            Col m = scale(mortar, 0.78f + 0.4f * fbm(x, y, 64, 64, 2, 0.5f, p->seed + 4));
            float in = smooth(-0.6f, 0.6f, d);
            Col c = mix(m, brick, in);
            if (soot > 0) {
                // Eight cells across but only two down stretch the noise into vertical streaks.
                float s = fbm(x, y, 8, 2, 4, 0.6f, p->seed + 5);
                c = scale(c, 1.0f - soot * smooth(0.3f, 0.8f, s) * 0.6f);
            }
            put(out, x, y, c);
            at(height, x, y) = smooth(-0.5f, 2.0f, d) * 1.5f + grain * 0.4f * rough;
        }
    }
    apply_relief(out, height, 2.0f);
}

void make_stone(const RecipeParams* p, Image* out)
{
    int rows = inum(p, "rows");
    float gap = static_cast<float>(num(p, "gap")), moss = static_cast<float>(num(p, "moss"));
    Col c1 = colour(p, "colour"), c2 = colour(p, "colour2"), joint = colour(p, "mortar");
    Col moss_col = colour(p, "moss_colour");
    float h = static_cast<float>(N) / rows;
    // Each course is cut into 2..4 blocks of random width, starting at a random column.
    // The tables hold the 16 courses the rows parameter allows at most (the file reader
    // refuses more), and the 4 blocks a course is cut into at most.
    const int MAX_BLOCKS = 4;
    const int MAX_ROWS = 16;
    float cut[MAX_ROWS][MAX_BLOCKS + 1];
    int blocks[MAX_ROWS];
    float start[MAX_ROWS];
    // Keeps every index into the three tables below within MAX_ROWS.
    if (rows > MAX_ROWS) rows = MAX_ROWS;
    for (int r = 0; r < rows; r++) {
        blocks[r] = 2 + static_cast<int>(hash3(r, 0, p->seed + 10) % 3);
        float total = 0, width[MAX_BLOCKS];
        // Raw widths run from 0.6 to just under 1.6 and are scaled next to fill the course: 0.8
        // and 1.2 give cuts at 0, 51.2 and 128.
        for (int b = 0; b < blocks[r]; b++) total += width[b] = 0.6f + hash01(r, b, p->seed + 11);
        cut[r][0] = 0;
        for (int b = 0; b < blocks[r]; b++) cut[r][b + 1] = cut[r][b] + width[b] / total * N;
        start[r] = hash01(r, 9, p->seed + 12) * N;
    }
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        int row = std::min(static_cast<int>(y / h), rows - 1);
        for (int x = 0; x < N; x++) {
            // N is added before subtracting because start can exceed x, and fmod would keep a
            // negative sign. With x = 0 and start = 100 the result is 28.5.
            float bx = std::fmod(x + 0.5f + N - start[row], static_cast<float>(N));
            // The search stops at the last block without testing its right cut, so rounding in the
            // summed widths cannot push b past the end.
            int b = 0;
            while (b < blocks[row] - 1 && bx >= cut[row][b + 1]) b++;
            float u = bx - cut[row][b], w = cut[row][b + 1] - cut[row][b];
            float v = y + 0.5f - row * h;
            float wobble = (fbm(x, y, 16, 16, 4, 0.5f, p->seed + 13) - 0.5f) * 3.0f;
            float d = edge_distance(u, v, w, h) - gap * 0.5f + wobble;
            uint32_t id = hash3(row, b, p->seed + 14);
            float t = (id & 255) / 255.0f;
            float n = fbm(x, y, 8, 8, 5, 0.55f, p->seed + 15);
            // Three bits of the block's hash choose among eight crack patterns, so blocks that
            // differ in them do not share crack lines across a joint.
            float crack = ridged(x, y, 4, 4, 3, p->seed + 16 + (id & 7));
            // The mix weight can run from about -0.3 to 1.1 and so slightly beyond both colours;
            // put clamps the final channels.
            Col s = scale(mix(c1, c2, t * 0.8f + (n - 0.5f) * 0.6f), 0.8f + 0.35f * n);
            s = scale(s, 1.0f - 0.45f * smooth(0.9f, 0.98f, crack));
            if (hash01(x, y, p->seed + 17) > 0.97f) s = scale(s, 1.12f);
            Col j = scale(joint, 0.8f + 0.4f * fbm(x, y, 64, 64, 2, 0.5f, p->seed + 18));
            float in = smooth(-0.5f, 0.8f, d);
            float hgt = smooth(-0.5f, 3.0f, d) * 1.6f + n * 0.8f - 0.3f * smooth(0.9f, 0.98f, crack);
            Col c = mix(j, s, in);
            // The bias is 0.25 in the joints and 0 on the stone face, so moss starts in the
            // joints. It also raises hgt, so this must precede storing the height.
            c = moss_over(c, x, y, moss, moss_col, 0.25f * (1.0f - in), p->seed, &hgt);
            put(out, x, y, c);
            at(height, x, y) = hgt;
        }
    }
    apply_relief(out, height, 2.2f);
}

void make_cobble(const RecipeParams* p, Image* out)
{
    int count = inum(p, "cells");
    float moss = static_cast<float>(num(p, "moss"));
    Col c1 = colour(p, "colour"), c2 = colour(p, "colour2"), gap = colour(p, "gap_colour");
    Col moss_col = colour(p, "moss_colour");
    float size = static_cast<float>(N) / count;
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            // Bending the coordinates by up to 2 texels makes the outlines irregular; the offsets
            // themselves tile, so the stones still meet at the edges.
            float wx = x + (fbm(x, y, 8, 8, 3, 0.5f, p->seed + 20) - 0.5f) * 4.0f;
            float wy = y + (fbm(x, y, 8, 8, 3, 0.5f, p->seed + 21) - 0.5f) * 4.0f;
            CellHit c = cells(wx, wy, count, 0.8f, p->seed);
            // Half the difference of the two distances is zero on the border between stones and
            // grows inwards: 6 and 10 give 2.
            float edge = (c.f2 - c.f1) * 0.5f;
            // The square root steepens the rim and flattens the top. The ramp needs size * 0.42
            // above 1; at the limit of 24 cells it is 2.24, but beyond 53 cells it would turn
            // round.
            float dome = std::sqrt(smooth(1.0f, size * 0.42f, edge));
            float t = (c.id & 255) / 255.0f;
            float n = fbm(x, y, 16, 16, 3, 0.6f, p->seed + 22);
            Col s = scale(mix(c1, c2, t), (0.75f + 0.3f * ((c.id >> 8) & 255) / 255.0f) * (0.85f + 0.3f * n));
            Col g = scale(gap, 0.7f + 0.6f * fbm(x, y, 32, 32, 2, 0.5f, p->seed + 23));
            float in = smooth(0.6f, 2.0f, edge);
            float hgt = dome * 3.0f + n * 0.3f;
            Col col = mix(g, s, in);
            // The bias falls from 0.25 in the gaps to -0.1 on the stones, which keeps the tops
            // barer.
            col = moss_over(col, x, y, moss, moss_col, 0.35f * (1.0f - in) - 0.1f, p->seed, &hgt);
            put(out, x, y, col);
            at(height, x, y) = hgt;
        }
    }
    apply_relief(out, height, 1.6f);
}

void make_tiles(const RecipeParams* p, Image* out)
{
    int count = inum(p, "count");
    float gap = static_cast<float>(num(p, "gap")), vary = static_cast<float>(num(p, "vary"));
    float speckle = static_cast<float>(num(p, "speckle")), dirt = static_cast<float>(num(p, "dirt"));
    float bevel = static_cast<float>(num(p, "bevel"));
    Col c1 = colour(p, "colour"), c2 = colour(p, "colour2"), grout = colour(p, "grout");
    float size = static_cast<float>(N) / count;
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            int tx = static_cast<int>((x + 0.5f) / size), ty = static_cast<int>((y + 0.5f) / size);
            float u = x + 0.5f - tx * size, v = y + 0.5f - ty * size;
            float d = edge_distance(u, v, size, size) - gap * 0.5f;
            uint32_t id = hash3(tx, ty, p->seed + 30);
            Col base = ((tx + ty) & 1) ? c2 : c1;
            float n = fbm(x, y, 16, 16, 3, 0.5f, p->seed + 31);
            // The hash byte maps to -1..1, so vary = 0.05 shifts a whole tile by at most 5%; the
            // noise adds up to 3% either way within it.
            Col t = scale(base, 1.0f + vary * (2.0f * (id & 255) / 255.0f - 1.0f) + 0.06f * (n - 0.5f));
            // The test also prevents a division by zero, since a speckle of 0 would make both
            // edges of the hole's ramp 0.
            if (speckle > 0) {
                // Perforations: small dark holes scattered about a 4-texel grid.
                CellHit h = cells(x + 0.5f, y + 0.5f, 32, 0.8f, p->seed + 32);
                // This size is a hole radius of at most 1.4 texels and hides the tile size only
                // inside this block.
                float size = speckle * (0.5f + 0.9f * (h.id & 255) / 255.0f);
                t = scale(t, 1.0f - 0.5f * (1.0f - smooth(size * 0.6f, size, h.f1)));
            }
            float grime = fbm(x, y, 8, 8, 4, 0.6f, p->seed + 34);
            float near_grout = 1.0f - smooth(0.0f, 3.0f, d);
            t = scale(t, 1.0f - dirt * (0.35f * smooth(0.4f, 0.9f, grime) + 0.25f * near_grout));
            Col g = scale(grout, (0.8f + 0.4f * fbm(x, y, 64, 64, 2, 0.5f, p->seed + 35)) * (1.0f - 0.3f * dirt * grime));
            put(out, x, y, mix(g, t, smooth(-0.4f, 0.4f, d)));
            // A larger bevel makes the sloping edge both wider and higher; at 0 only the faint
            // noise is left.
            at(height, x, y) = smooth(-0.5f, 1.0f + bevel, d) * bevel * 0.7f + n * 0.1f;
        }
    }
    apply_relief(out, height, 1.0f);
}

void make_marble(const RecipeParams* p, Image* out)
{
    int veins = inum(p, "veins"), slabs = inum(p, "slabs");
    Col base = colour(p, "colour"), vein = colour(p, "vein");
    // Without slabs the whole texture counts as one slab, so the indices below stay 0 and nothing
    // divides by zero.
    float s = slabs > 0 ? static_cast<float>(N) / slabs : static_cast<float>(N);
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            // Each slab is cut from a different part of the block: its veins are shifted.
            int sx = static_cast<int>((x + 0.5f) / s), sy = static_cast<int>((y + 0.5f) / s);
            float shift = slabs > 0 ? hash01(sx, sy, p->seed + 43) * TWO_PI : 0.0f;
            float turb = fbm(x, y, 4, 4, 6, 0.6f, p->seed + 40);
            // Crossing the texture adds pi * veins to the phase. The veins use the absolute sine,
            // which repeats every pi, so they meet at the edges for any whole number of veins.
            float phase = TWO_PI * veins * (x + y) / static_cast<float>(N) * 0.5f + 4.0f * turb + shift;
            // The power narrows the line: it is 1 where the sine is 0 but only about 0.03 where
            // the sine is 0.5.
            float main_vein = std::pow(1.0f - std::fabs(std::sin(phase)), 5.0f);
            float thin = std::pow(1.0f - std::fabs(std::sin(phase * 2.0f + 3.0f * turb)), 14.0f);
            float cloud = fbm(x, y, 4, 4, 4, 0.5f, p->seed + 42);
            Col c = scale(base, 0.92f + 0.1f * cloud);
            c = mix(c, mix(base, vein, 0.3f), smooth(0.5f, 0.8f, cloud) * 0.4f);
            c = mix(c, vein, clampf(main_vein * 0.75f + thin * 0.3f, 0.0f, 1.0f));
            if (slabs > 0) {
                float d = edge_distance(std::fmod(x + 0.5f, s), std::fmod(y + 0.5f, s), s, s);
                // Only texels within 1 of a slab edge darken; a centre 0.5 away drops to about
                // 73%.
                c = scale(c, 0.6f + 0.4f * smooth(0.2f, 1.0f, d));
            }
            put(out, x, y, c);
        }
    }
}

void make_plaster(const RecipeParams* p, Image* out)
{
    float rough = static_cast<float>(num(p, "rough"));
    Col base = colour(p, "colour"), stain = colour(p, "colour2");
    Field height = field_new();
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            float broad = fbm(x, y, 2, 2, 5, 0.55f, p->seed + 50);
            float smear = fbm(x, y, 8, 4, 3, 0.5f, p->seed + 51);
            float grain = fbm(x, y, 32, 32, 2, 0.5f, p->seed + 52);
            Col c = scale(base, 0.94f + 0.1f * broad + 0.04f * (grain - 0.5f));
            c = mix(c, stain, smooth(0.55f, 0.8f, broad) * 0.35f);
            put(out, x, y, c);
            // rough scales the entire height, so 0 gives a level field and apply_relief then
            // leaves the colours unchanged.
            at(height, x, y) = rough * (smooth(0.35f, 0.65f, smear) * 0.8f + grain * 0.6f);
        }
    }
    apply_relief(out, height, 1.2f);
}
