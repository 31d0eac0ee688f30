#include "raster/surface.h"

#include <cstring>

namespace {

// Light levels carry 13 fraction bits (sample byte << 13); the shade row is level >> 16,
// the top five bits of the 8-bit level.
constexpr int LIGHT_FRACTION_BITS = 13;
constexpr int SHADE_ROW_SHIFT = 16;
constexpr int SHADE_ROW_BYTES = 512;

// The 5-6-5 colour of palette index t in a shade row. The texture record sits at any byte
// address, so the little-endian value is loaded bytewise.
inline uint16_t shade(const uint8_t* row, unsigned t)
{
    uint16_t colour;
    std::memcpy(&colour, row + 2 * t, 2);
    return colour;
}

// The red, green and blue light levels of one light-map sample.
struct Light {
    int32_t r, g, b;
};

inline Light sample(const uint8_t* light_map, int32_t a, int32_t i, int32_t j)
{
    const uint8_t* s = light_map + 4 * (j * (a + 1) + i);
    return {s[1] << LIGHT_FRACTION_BITS, s[2] << LIGHT_FRACTION_BITS, s[3] << LIGHT_FRACTION_BITS};
}

// One surface texel lit per channel: each channel taken from the palette colour at that
// channel's own light level.
inline uint16_t lit_texel(const uint8_t* texture, unsigned t, const Light& level)
{
    // Levels never leave [0, 255 << 13] (they step between corner levels, exactly), so the
    // row is taken unsigned.
    const uint8_t* red = texture + (static_cast<uint32_t>(level.r) >> SHADE_ROW_SHIFT) * SHADE_ROW_BYTES;
    const uint8_t* green = texture + (static_cast<uint32_t>(level.g) >> SHADE_ROW_SHIFT) * SHADE_ROW_BYTES;
    const uint8_t* blue = texture + (static_cast<uint32_t>(level.b) >> SHADE_ROW_SHIFT) * SHADE_ROW_BYTES;
    return static_cast<uint16_t>((shade(red, t) & 0xF800) | (shade(green, t) & 0x07E0) | (shade(blue, t) & 0x001F));
}

// Lights `count` texels of one texture row run, advancing the light levels.
inline uint16_t* lit_run(uint16_t* out, const uint8_t* run, int count, const uint8_t* texture, Light& level,
                         const Light& step)
{
    for (int x = 0; x < count; x++) {
        *out++ = lit_texel(texture, run[x], level);
        level.r += step.r;
        level.g += step.g;
        level.b += step.b;
    }
    return out;
}

// Lights one cell row of `count` texels: `first_run` of them from column u of the texture
// row, the rest from column 0 (the run wrapped past the row's end). Kept out of line so
// that its few live values stay in registers.
[[gnu::noinline]] void lit_row(uint16_t* out, const uint8_t* row, int32_t u, int first_run, int count,
                               const uint8_t* texture, Light level, Light step)
{
    out = lit_run(out, row + u, first_run, texture, level, step);
    lit_run(out, row, count - first_run, texture, level, step);
}

// Lit builder with a fixed cell size: each row of a cell is one run of texels, split once
// where it wraps past the texture's right edge.
template <int LEVEL>
void build_lit_cells(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const uint8_t* texture,
                     int32_t a, int32_t b, int32_t c, int32_t d)
{
    constexpr int CELL = 16 >> LEVEL;
    constexpr int SIDE = 128 >> LEVEL;
    constexpr int SHIFT = 4 - LEVEL;
    const int32_t pitch = a * CELL;
    const int32_t u_origin = c >> LEVEL;
    const int32_t v_origin = d >> LEVEL;

    for (int32_t k = 0; k < b; k++) {
        for (int32_t n = 0; n < a; n++) {
            Light left = sample(light_map, a, n, k);
            Light right = sample(light_map, a, n + 1, k);
            const Light bottom_left = sample(light_map, a, n, k + 1);
            const Light bottom_right = sample(light_map, a, n + 1, k + 1);
            const Light left_step = {(bottom_left.r - left.r) >> SHIFT, (bottom_left.g - left.g) >> SHIFT,
                                     (bottom_left.b - left.b) >> SHIFT};
            const Light right_step = {(bottom_right.r - right.r) >> SHIFT, (bottom_right.g - right.g) >> SHIFT,
                                      (bottom_right.b - right.b) >> SHIFT};

            int32_t row_offset = ((v_origin + CELL * k) & (SIDE - 1)) * SIDE;
            const int32_t u = (u_origin + CELL * n) & (SIDE - 1);
            const int first_run = u <= SIDE - CELL ? CELL : SIDE - u;
            uint16_t* out = surface + CELL * k * pitch + CELL * n;

            for (int y = 0; y < CELL; y++) {
                const Light step = {(right.r - left.r) >> SHIFT, (right.g - left.g) >> SHIFT,
                                    (right.b - left.b) >> SHIFT};
                lit_row(out, texels + row_offset, u, first_run, CELL, texture, left, step);

                left.r += left_step.r;
                left.g += left_step.g;
                left.b += left_step.b;
                right.r += right_step.r;
                right.g += right_step.g;
                right.b += right_step.b;
                row_offset = (row_offset + SIDE) & (SIDE * SIDE - 1);
                out += pitch;
            }
        }
    }
}

// Fills the whole surface with the level's texture tiled from its corner, one shade row.
void build_flat(const uint8_t* texels, uint16_t* surface, const Face* face, const uint8_t* texture,
                int32_t mip_level, int shade_row, uint16_t add)
{
    const int32_t cell = 16 >> mip_level;
    const int32_t side = 128 >> mip_level;
    const int32_t width = face->light_map_cells_u * cell;
    const int32_t height = face->light_map_cells_v * cell;
    const uint8_t* row_colours = texture + shade_row * SHADE_ROW_BYTES;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* row = texels + (y & (side - 1)) * side;
        for (int32_t x = 0; x < width; x++)
            *surface++ = static_cast<uint16_t>(shade(row_colours, row[x & (side - 1)]) + add);
    }
}

}  // namespace

void build_lit_surface_0(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const uint8_t* texture,
                         int32_t a, int32_t b, int32_t c, int32_t d)
{
    build_lit_cells<0>(texels, surface, light_map, texture, a, b, c, d);
}

void build_lit_surface_1(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const uint8_t* texture,
                         int32_t a, int32_t b, int32_t c, int32_t d)
{
    build_lit_cells<1>(texels, surface, light_map, texture, a, b, c, d);
}

void build_lit_surface_2(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const uint8_t* texture,
                         int32_t a, int32_t b, int32_t c, int32_t d)
{
    build_lit_cells<2>(texels, surface, light_map, texture, a, b, c, d);
}

// Any level: the cell size and texture side follow the level, and u wraps per texel.
void build_lit_surface(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const Face* face,
                       const uint8_t* texture, int32_t mip_level)
{
    const int32_t a = face->light_map_cells_u;
    const int32_t b = face->light_map_cells_v;
    const int32_t cell = 16 >> mip_level;
    const int32_t side = 128 >> mip_level;
    const int shift = 4 - mip_level;
    const int32_t pitch = a * cell;
    const int32_t u_origin = face->texture_u_origin >> mip_level;
    const int32_t v_origin = face->texture_v_origin >> mip_level;

    for (int32_t k = 0; k < b; k++) {
        for (int32_t n = 0; n < a; n++) {
            Light left = sample(light_map, a, n, k);
            Light right = sample(light_map, a, n + 1, k);
            const Light bottom_left = sample(light_map, a, n, k + 1);
            const Light bottom_right = sample(light_map, a, n + 1, k + 1);
            const Light left_step = {(bottom_left.r - left.r) >> shift, (bottom_left.g - left.g) >> shift,
                                     (bottom_left.b - left.b) >> shift};
            const Light right_step = {(bottom_right.r - right.r) >> shift, (bottom_right.g - right.g) >> shift,
                                      (bottom_right.b - right.b) >> shift};
            uint16_t* out = surface + cell * k * pitch + cell * n;

            for (int32_t y = 0; y < cell; y++) {
                Light level = left;
                const Light step = {(right.r - left.r) >> shift, (right.g - left.g) >> shift,
                                    (right.b - left.b) >> shift};
                const uint8_t* row = texels + ((v_origin + cell * k + y) & (side - 1)) * side;
                for (int32_t x = 0; x < cell; x++) {
                    out[x] = lit_texel(texture, row[(u_origin + cell * n + x) & (side - 1)], level);
                    level.r += step.r;
                    level.g += step.g;
                    level.b += step.b;
                }
                left.r += left_step.r;
                left.g += left_step.g;
                left.b += left_step.b;
                right.r += right_step.r;
                right.g += right_step.g;
                right.b += right_step.b;
                out += pitch;
            }
        }
    }
}

void build_dim_surface(const uint8_t* texels, uint16_t* surface, const uint8_t*, const Face* face,
                       const uint8_t* texture, int32_t mip_level)
{
    build_flat(texels, surface, face, texture, mip_level, 7, 2);
}

void build_translucent_surface(const uint8_t* texels, uint16_t* surface, const uint8_t*, const Face* face,
                               const uint8_t* texture, int32_t mip_level)
{
    build_flat(texels, surface, face, texture, mip_level, 15, 0);
}

void build_sky_surface(const uint8_t* texels, uint16_t* surface, const uint8_t*, const Face* face,
                       const uint8_t* texture)
{
    build_flat(texels, surface, face, texture, 0, 31, 0);
}
