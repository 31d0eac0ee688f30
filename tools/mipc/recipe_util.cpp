// Tiling noise and shading helpers for the recipes.

#include "recipe_util.h"

#include <cmath>

#include "texture.h"

// Computes periodic noise, cell patterns and slope lighting on a TEXTURE_SIDE square, with the
// small colour and field operations they need. Lattice indices are wrapped before they are hashed,
// which is what makes value_noise, and fbm and ridged stacked on it, repeat at the edges. A
// generator stores clamped colours with put and heights through at, then calls apply_relief once
// both are complete, because that pass reads neighbouring heights and rewrites every texel.
float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The edges must differ, since their difference is the divisor; a value halfway between them gives
// 0.5.
float smooth(float edge0, float edge1, float v)
{
    float t = clampf((v - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float fract(float v)
{
    return v - std::floor(v);
}

Col col_hex(uint32_t rgb)
{
    return Col{((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f};
}

Col mix(Col a, Col b, float t)
{
    return Col{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Col scale(Col a, float s)
{
    return Col{a.r * s, a.g * s, a.b * s};
}

void put(Image* image, int x, int y, Col c)
{
    float* p = image_pixel(image, x, y);
    p[0] = clampf(c.r, 0.0f, 1.0f);
    p[1] = clampf(c.g, 0.0f, 1.0f);
    p[2] = clampf(c.b, 0.0f, 1.0f);
}

Col get(const Image* image, int x, int y)
{
    const float* p = image_pixel(image, x, y);
    return Col{p[0], p[1], p[2]};
}

Field field_new()
{
    return Field(TEXTURE_SIDE * TEXTURE_SIDE, 0.0f);
}

float& at(Field& f, int x, int y)
{
    // Masking wraps correctly only while TEXTURE_SIDE is a power of two: with 128, -1 becomes 127
    // and 128 becomes 0.
    x &= TEXTURE_SIDE - 1;
    y &= TEXTURE_SIDE - 1;
    return f[y * TEXTURE_SIDE + x];
}

static int wrap(int v, int n)
{
    v %= n;
    // % keeps the sign of v, so -1 with n = 8 leaves -1, which is lifted to 7.
    return v < 0 ? v + n : v;
}

uint32_t hash3(int x, int y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B9u ^ static_cast<uint32_t>(x) * 0x85EBCA6Bu ^ static_cast<uint32_t>(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

float hash01(int x, int y, uint32_t seed)
{
    // A float holds the top 24 bits exactly, so the largest result is 16777215/16777216 and 1 is
    // never reached.
    return (hash3(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

float value_noise(float x, float y, int px, int py, uint32_t seed)
{
    float u = x * px / TEXTURE_SIDE, v = y * py / TEXTURE_SIDE;
    int i0 = static_cast<int>(std::floor(u)), j0 = static_cast<int>(std::floor(v));
    // The fractions must be taken before the indices wrap. For x = 20 and px = 16, u is 2.5, so i0
    // = 2 and fu = 0.5.
    float fu = u - i0, fv = v - j0;
    fu = fu * fu * fu * (fu * (fu * 6 - 15) + 10);
    fv = fv * fv * fv * (fv * (fv * 6 - 15) + 10);
    int i1 = wrap(i0 + 1, px), j1 = wrap(j0 + 1, py);
    i0 = wrap(i0, px);
    j0 = wrap(j0, py);
    float a = hash01(i0, j0, seed), b = hash01(i1, j0, seed);
    float c = hash01(i0, j1, seed), d = hash01(i1, j1, seed);
    float top = a + (b - a) * fu, bottom = c + (d - c) * fu;
    return top + (bottom - top) * fv;
}

float fbm(float x, float y, int px, int py, int octaves, float gain, uint32_t seed)
{
    float sum = 0, amp = 1, total = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amp * value_noise(x, y, px << o, py << o, seed + 101u * o);
        total += amp;
        amp *= gain;
    }
    // Dividing by the summed weights keeps the result in [0, 1] for any positive gain; octaves
    // must be at least 1.
    return sum / total;
}

float ridged(float x, float y, int px, int py, int octaves, uint32_t seed)
{
    float sum = 0, amp = 1, total = 0;
    for (int o = 0; o < octaves; o++) {
        float n = value_noise(x, y, px << o, py << o, seed + 977u * o);
        sum += amp * (1.0f - std::fabs(2.0f * n - 1.0f));
        total += amp;
        amp *= 0.5f;
    }
    return sum / total;
}

CellHit cells(float x, float y, int count, float jitter, uint32_t seed)
{
    float size = static_cast<float>(TEXTURE_SIDE) / count;
    int ci = static_cast<int>(std::floor(x / size)), cj = static_cast<int>(std::floor(y / size));
    CellHit hit{1e9f, 1e9f, 0, 0, 0};
    for (int dj = -2; dj <= 2; dj++) {
        for (int di = -2; di <= 2; di++) {
            int i = ci + di, j = cj + dj;
            // The hash takes the wrapped cell but the position below takes the unwrapped one, so a
            // point across the seam keeps its identity and its true distance.
            int wi = wrap(i, count), wj = wrap(j, count);
            float ox = 0.5f + jitter * (hash01(wi, wj, seed) - 0.5f);
            float oy = 0.5f + jitter * (hash01(wi, wj, seed + 7u) - 0.5f);
            float fx = (i + ox) * size, fy = (j + oy) * size;
            float d = std::sqrt((fx - x) * (fx - x) + (fy - y) * (fy - y));
            if (d < hit.f1) {
                hit.f2 = hit.f1;
                hit.f1 = d;
                hit.id = hash3(wi, wj, seed + 13u);
                hit.cx = fx;
                hit.cy = fy;
            } else if (d < hit.f2) {
                hit.f2 = d;
            }
        }
    }
    return hit;
}

void apply_relief(Image* image, const Field& height, float strength)
{
    Field h = height;
    const float lx = -0.55f, ly = -0.65f, lz = 0.52f;  // light from the upper left, y pointing down
    for (int y = 0; y < TEXTURE_SIDE; y++) {
        for (int x = 0; x < TEXTURE_SIDE; x++) {
            float dx = (at(h, x + 1, y) - at(h, x - 1, y)) * 0.5f * strength;
            float dy = (at(h, x, y + 1) - at(h, x, y - 1)) * 0.5f * strength;
            float len = std::sqrt(dx * dx + dy * dy + 1.0f);
            // A height rising to the right faces the light: dx = 0.5, dy = 0 gives (0.275 + 0.52)
            // / 1.118 / 0.52, about 1.37.
            float lit = (-dx * lx - dy * ly + lz) / len / lz;  // 1 on a flat texel
            lit = clampf(lit, 0.25f, 1.7f);
            Col c = get(image, x, y);
            put(image, x, y, scale(c, lit));
        }
    }
}
