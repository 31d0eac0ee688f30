// The preview drawer and picture.

#include "font_preview.h"

#include <vector>

#include "image.h"
#include "image/rgb565.h"

// Draws glyphs from the strip into a 16-bit buffer and builds the sample picture with the same
// code. preview_draw_text chooses the position of each character and draw_glyph copies its pixels,
// turning palette indices into 5-6-5 colours through palette_565. write_font_preview fills a
// checker, draws over it, then converts the result to 8-bit RGB for the PNG writer.
static uint16_t palette_565(const FontFile* font, uint8_t i)
{
    const uint8_t* p = &font->palette[3 * i];
    return pack_565(p[0], p[1], p[2]);
}

static void draw_glyph(const FontFile* font, unsigned char ch, int x, int y, uint16_t* buffer, int pitch_bytes)
{
    const uint8_t* src = font->strip.data() + font->glyph_x[ch];
    // The pitch is in bytes and the pointer steps in 16-bit pixels, hence the halving.
    uint16_t* dst = buffer + y * (pitch_bytes / 2) + x;
    for (int r = 0; r < font->height; r++) {
        for (int c = 0; c < font->glyph_width[ch]; c++)
            if (src[c] != font->transparent) dst[c] = palette_565(font, src[c]);
        src += font->width;
        dst += pitch_bytes / 2;
    }
}

void preview_draw_text(const FontFile* font, int x, int y, uint16_t* buffer, int right, int bottom, int pitch_bytes,
                       const char* text)
{
    for (const char* p = text; *p; p++) {
        unsigned char ch = static_cast<unsigned char>(*p);
        int w = font->glyph_width[ch];
        if (w == -1) continue;
        int advance = ch == ' ' ? 10 : w;
        // Touching the limit already wraps: with right at 640, a 10-pixel advance from x 630 moves
        // to the next line.
        if (x + advance >= right) {
            x = 0;
            y += font->height;
        }
        // Checked after the line wrap, since that may have moved y down; text then continues at
        // the top left.
        if (y + font->height >= bottom) {
            x = 0;
            y = 0;
        }
        if (ch != ' ') draw_glyph(font, ch, x, y, buffer, pitch_bytes);
        x += advance;
    }
}

int preview_text_width(const FontFile* font, const char* text)
{
    int total = 0;
    for (const char* p = text; *p; p++) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == ' ') total += 10;
        else if (font->glyph_width[ch] != -1) total += font->glyph_width[ch];
    }
    return total;
}

bool write_font_preview(const FontFile* font, const char* png_path, std::string* error)
{
    static const char* const LINES[] = {
        "The quick brown fox jumps over the lazy dog.",
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
        "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        "fps 59.9  faces 1234  cells 17  lumps 210/256",
    };
    const int W = 640, GAP = 6;
    const int LINE_COUNT = static_cast<int>(sizeof LINES / sizeof LINES[0]);
    // Room for the sample lines and the centred one. At font height 20, h is 137 and the centred
    // line runs from 110 to 130, short of h, so the bottom wrap cannot send it to the top.
    int h = (LINE_COUNT + 1) * (font->height + GAP) + GAP + 1;
    std::vector<uint16_t> pixels(static_cast<size_t>(W) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < W; x++) {
            bool light = ((x / 8) + (y / 8)) & 1;
            pixels[static_cast<size_t>(y) * W + x] = light ? 0x9CF3 : 0x7BEF;  // two mid greys
        }
    int y = GAP;
    for (const char* line : LINES) {
        preview_draw_text(font, 4, y, pixels.data(), W, h, W * 2, line);
        y += font->height + GAP;
    }
    const char* centred = "- Software rasteriser -";
    preview_draw_text(font, (W - preview_text_width(font, centred)) / 2, y, pixels.data(), W, h, W * 2, centred);

    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); i++) rgb_from_565(pixels[i], &rgb[3 * i]);
    return png_write_rgb8(png_path, rgb.data(), W, h, error);
}
