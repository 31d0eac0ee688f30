#pragma once
// Building blocks for the procedural recipes: colours, tiling noise and relief shading.
// Every noise here repeats exactly every TEXTURE_SIDE texels in x and y, so textures made
// from it tile seamlessly.

#include <cstdint>
#include <vector>

#include "image.h"

struct Col {
    float r, g, b;
};

using Field = std::vector<float>;   // one float per texel of a TEXTURE_SIDE square, row by row

float clampf(float v, float lo, float hi);                     // v limited to [lo, hi]
float smooth(float edge0, float edge1, float v);               // smoothstep from edge0 to edge1
float fract(float v);                                          // v - floor(v)
Col col_hex(uint32_t rgb);                                     // 0xRRGGBB as a colour
Col mix(Col a, Col b, float t);                                // a + (b - a) * t
Col scale(Col a, float s);                                     // a * s per channel
void put(Image* image, int x, int y, Col c);                   // writes texel (x, y)
Col get(const Image* image, int x, int y);                     // reads texel (x, y), coordinates wrapped
Field field_new();                                             // a zeroed TEXTURE_SIDE square field
float& at(Field& f, int x, int y);                             // texel (x, y) of a field, coordinates wrapped

uint32_t hash3(int x, int y, uint32_t seed);                   // well-mixed 32-bit hash of a lattice point
float hash01(int x, int y, uint32_t seed);                     // the same as a float in [0, 1)
float value_noise(float x, float y, int px, int py, uint32_t seed); // smooth noise in [0, 1]; px, py lattice cells across the texture
float fbm(float x, float y, int px, int py, int octaves, float gain, uint32_t seed); // octaves of value_noise, each twice as fine, in [0, 1]
float ridged(float x, float y, int px, int py, int octaves, uint32_t seed); // 1 at the zero crossings of the noise, falling away from them

struct CellHit {
    float f1, f2;      // distances in texels to the nearest and second nearest feature point
    uint32_t id;       // hash of the nearest point's cell (the same for every texel of that cell)
    float cx, cy;      // nearest feature point in texels (may lie outside 0..127)
};
CellHit cells(float x, float y, int count, float jitter, uint32_t seed); // Worley cells on a count x count wrapping grid

void apply_relief(Image* image, const Field& height, float strength); // shades the image as lit from the upper left by the slope of height
