#pragma once
// Surface builders: a face's texture at one mip level, multiplied by its light map (or
// shaded flat for the special faces), written as 16-bit 5-6-5 texels into the lump that
// the software rasteriser then copies spans from. Called by render_face on a cache miss.
//
// Common arguments: texels are the 8-bit palette indices of the chosen mip level (side
// 128 >> level); surface is the lump to fill, row pitch A * (16 >> level) texels; the light
// map holds (A + 1) x (B + 1) samples of 4 bytes (red, green, blue in bytes 1 to 3); texture
// is the texture record, whose first 16384 bytes are the 32 x 256 shade table.

#include <cstdint>

#include "world/level.h"

// Lit surfaces, level 0, 1 and 2: A x B light-map cells, texture origin (C, D) in
// full-size texels.
void build_lit_surface_0(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const uint8_t* texture,
                         int32_t a, int32_t b, int32_t c, int32_t d);   // lit face at level 0 (16-texel cells)
void build_lit_surface_1(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const uint8_t* texture,
                         int32_t a, int32_t b, int32_t c, int32_t d);   // lit face at level 1 (8-texel cells)
void build_lit_surface_2(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const uint8_t* texture,
                         int32_t a, int32_t b, int32_t c, int32_t d);   // lit face at level 2 (4-texel cells)
void build_lit_surface(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const Face* face,
                       const uint8_t* texture, int32_t mip_level);      // lit face at any level (used for 3 and 4)

// Unlit surfaces: the level's texture tiled from its own corner, one shade row throughout.
void build_dim_surface(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const Face* face,
                       const uint8_t* texture, int32_t mip_level);      // dimmable face in a dim cell: shade row 7, plus 2
void build_translucent_surface(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const Face* face,
                               const uint8_t* texture, int32_t mip_level); // translucent face: shade row 15 (half bright)
void build_sky_surface(const uint8_t* texels, uint16_t* surface, const uint8_t* light_map, const Face* face,
                       const uint8_t* texture);                         // sky face, level 0: shade row 31 (full bright)
