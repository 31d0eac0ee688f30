// Building a texture record: palette, shade table and mip pyramid.

#include "texture.h"

#include <algorithm>
#include <vector>

#include "image/rgb565.h"

// Turns a square image into a record of palette indices at every mip level plus a table giving
// each index a 565 colour per shade row. build_texture runs the steps in order: halve the image
// into levels, choose one palette, derive the shade table from it, then match every texel to that
// palette. The side and offset functions define how levels are packed in the pyramid, for writing
// here and for drawing the contact sheet. The two byte functions are exact opposites and must
// change together.
int mip_level_side(int level)
{
    return TEXTURE_SIDE >> level;
}

// Levels are packed without gaps, largest first, so a level starts after the areas of all larger
// ones: with a side of 128, level 2 begins at 16384 + 4096 = 20480.
int mip_level_offset(int level)
{
    int offset = 0;
    for (int k = 0; k < level; k++) offset += mip_level_side(k) * mip_level_side(k);
    return offset;
}

uint16_t pack_rgb565(Rgb8 c)
{
    return pack_565(c.r, c.g, c.b);
}

Rgb8 unpack_rgb565(uint16_t v)
{
    uint8_t rgb[3];
    rgb_from_565(v, rgb);
    return Rgb8{rgb[0], rgb[1], rgb[2]};
}

// Row 31 returns v unchanged and row 0 gives 0. For v = 200 and row 15, (6000 + 31) / 62 gives 97,
// where the exact value is 96.77.
static uint8_t scale_channel(uint8_t v, int row)
{
    return static_cast<uint8_t>((v * row * 2 + 31) / 62);  // round(v * row / 31), halves up
}

void build_shade_table(const Palette* palette, TextureRecord* out)
{
    for (int row = 0; row < SHADE_ROWS; row++) {
        for (int i = 0; i < 256; i++) {
            // Indices past the palette's end become black in every row, so the whole table is
            // defined even for a small palette.
            Rgb8 c = i < palette->count ? palette->colours[i] : Rgb8{0, 0, 0};
            Rgb8 s{scale_channel(c.r, row), scale_channel(c.g, row), scale_channel(c.b, row)};
            out->shade_table[row][i] = pack_rgb565(s);
        }
    }
}

// Each level averages 2 x 2 blocks of the one above it. The base must be TEXTURE_SIDE square,
// because sizes come from the level number and not from the image.
void build_mip_levels(const Image* base, Image levels[MIP_LEVELS])
{
    levels[0] = *base;
    for (int level = 1; level < MIP_LEVELS; level++) {
        int side = mip_level_side(level);
        const Image* above = &levels[level - 1];
        image_init(&levels[level], side, side);
        for (int y = 0; y < side; y++) {
            for (int x = 0; x < side; x++) {
                const float* a = image_pixel(above, 2 * x, 2 * y);
                const float* b = image_pixel(above, 2 * x + 1, 2 * y);
                const float* c = image_pixel(above, 2 * x, 2 * y + 1);
                const float* d = image_pixel(above, 2 * x + 1, 2 * y + 1);
                float* p = image_pixel(&levels[level], x, y);
                // Averaging stays in floats, so rounding to 8 bits does not build up from level to
                // level.
                for (int k = 0; k < 3; k++) p[k] = (a[k] + b[k] + c[k] + d[k]) * 0.25f;
            }
        }
    }
}

static void append_level_pixels(const Image* level, std::vector<Rgb8>* out)
{
    for (int y = 0; y < level->height; y++)
        for (int x = 0; x < level->width; x++) out->push_back(image_rgb8(level, x, y));
}

// A source that already fits in 256 colours keeps them exactly. Otherwise the palette is
// chosen over every level, so the blended colours of the small levels are served too.
void choose_texture_palette(const Image levels[MIP_LEVELS], Palette* out)
{
    std::vector<Rgb8> pixels;
    append_level_pixels(&levels[0], &pixels);
    std::vector<uint32_t> packed;
    // One number per colour makes sorting and comparing simple.
    for (const Rgb8& c : pixels) packed.push_back((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b);
    // unique only drops neighbouring repeats, so the sort has to come first.
    std::sort(packed.begin(), packed.end());
    size_t distinct = std::unique(packed.begin(), packed.end()) - packed.begin();
    // Only level 0 is counted. If it fits, blended colours in the small levels take their nearest
    // match from its palette.
    if (distinct > static_cast<size_t>(MAX_PALETTE))
        for (int level = 1; level < MIP_LEVELS; level++) append_level_pixels(&levels[level], &pixels);
    quantise_colours(pixels.data(), pixels.size(), MAX_PALETTE, out);
}

void build_texture(const Image* base, TextureRecord* out, Palette* palette_out)
{
    Image levels[MIP_LEVELS];
    build_mip_levels(base, levels);
    Palette palette;
    choose_texture_palette(levels, &palette);
    // The table and the texels below must use the same palette, because an index has meaning only
    // through its column in the table.
    build_shade_table(&palette, out);
    for (int level = 0; level < MIP_LEVELS; level++) {
        int side = mip_level_side(level);
        uint8_t* texels = out->pyramid + mip_level_offset(level);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++)
                texels[y * side + x] = static_cast<uint8_t>(nearest_colour(&palette, image_rgb8(&levels[level], x, y)));
    }
    // Callers with no use for the palette may pass null.
    if (palette_out) *palette_out = palette;
}

void texture_to_bytes(const TextureRecord* record, uint8_t out[TEXTURE_RECORD_SIZE])
{
    for (int row = 0; row < SHADE_ROWS; row++) {
        for (int i = 0; i < 256; i++) {
            uint16_t v = record->shade_table[row][i];
            // Low byte first whatever the machine's own order. A row takes 256 * 2 = 512 bytes, so
            // row 2, entry 3 is at bytes 1030 and 1031.
            out[512 * row + 2 * i] = static_cast<uint8_t>(v & 255);
            out[512 * row + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    for (int i = 0; i < MIP_PYRAMID_BYTES; i++) out[SHADE_TABLE_BYTES + i] = record->pyramid[i];
}

void texture_from_bytes(const uint8_t in[TEXTURE_RECORD_SIZE], TextureRecord* record)
{
    for (int row = 0; row < SHADE_ROWS; row++)
        for (int i = 0; i < 256; i++)
            record->shade_table[row][i] =
                static_cast<uint16_t>(in[512 * row + 2 * i] | (in[512 * row + 2 * i + 1] << 8));
    for (int i = 0; i < MIP_PYRAMID_BYTES; i++) record->pyramid[i] = in[SHADE_TABLE_BYTES + i];
}
