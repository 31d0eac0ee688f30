#pragma once
// One texture record as the texture file stores it: a 32-row shade table of RGB565 colours
// followed by the 8-bit mip pyramid from 128 x 128 down to 1 x 1.

#include <cstdint>

#include "image.h"
#include "quantise.h"

const int TEXTURE_SIDE = 128;                       // level 0 is TEXTURE_SIDE x TEXTURE_SIDE
const int MIP_LEVELS = 8;                           // 128, 64, ..., 1
const int SHADE_ROWS = 32;                          // row 0 black .. row 31 full brightness
const int SHADE_TABLE_BYTES = SHADE_ROWS * 256 * 2; // 16384
const int MIP_PYRAMID_BYTES = 21845;                // sum of the level areas
const int TEXTURE_RECORD_SIZE = SHADE_TABLE_BYTES + MIP_PYRAMID_BYTES; // 38229

struct TextureRecord {
    uint16_t shade_table[SHADE_ROWS][256];  // [row][palette index]
    uint8_t pyramid[MIP_PYRAMID_BYTES];     // levels back to back, largest first
};

int mip_level_side(int level);                              // 128 >> level
int mip_level_offset(int level);                            // byte offset of the level inside the pyramid
uint16_t pack_rgb565(Rgb8 c);                               // the shared 5-6-5 packing (top bits of each channel)
Rgb8 unpack_rgb565(uint16_t v);                             // the shared widening back to 8 bits (bit replication)
void build_shade_table(const Palette* palette, TextureRecord* out);       // row r = palette scaled by r / 31, rounded, packed 5-6-5
void build_mip_levels(const Image* base, Image levels[MIP_LEVELS]);        // level 0 = base (TEXTURE_SIDE square); each next level is a 2x2 box filter of the one above
void choose_texture_palette(const Image levels[MIP_LEVELS], Palette* out); // keeps level 0's colours when it has <= 256, else quantises all levels
void build_texture(const Image* base, TextureRecord* out, Palette* palette_out); // the whole record from a 128 x 128 image; palette_out may be null
void texture_to_bytes(const TextureRecord* record, uint8_t out[TEXTURE_RECORD_SIZE]);   // little-endian file form
void texture_from_bytes(const uint8_t in[TEXTURE_RECORD_SIZE], TextureRecord* record);  // inverse of texture_to_bytes
