// FreeType rendering, outlining, compositing and quantising of the glyph strip.

#include "font_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "quantise.h"

namespace {

const uint8_t TRANSPARENT_INDEX = 0;
// A pixel is drawn when its outline coverage reaches this; fainter fringes stay transparent.
const float OUTLINE_THRESHOLD = 0.3f;
const float TEXT_GAIN = 1.35f;

struct Glyph {
    int left;                     // first cell column relative to the pen
    int width;                    // cell width, also the pen advance when drawn
    std::vector<float> coverage;  // width * height text coverage 0..1
};

struct FreeType {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~FreeType()
    {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

int line_height_at(FT_Face face, int px, int* asc, int* desc)
{
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) return -1;
    *asc = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    *desc = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    return *asc + *desc + 2;
}

Rgb8 mix8(Rgb8 a, Rgb8 b, float t)
{
    auto m = [t](int x, int y) { return static_cast<uint8_t>(x + (y - x) * t + 0.5f); };
    return Rgb8{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

}  // namespace

bool render_font(const FontStyle* style, FontFile* out, FontReport* report, std::string* error)
{
    FreeType ft;
    if (FT_Init_FreeType(&ft.lib) != 0) {
        *error = "cannot start FreeType";
        return false;
    }
    if (FT_New_Face(ft.lib, style->font_path, 0, &ft.face) != 0) {
        *error = std::string("cannot load font '") + style->font_path + "'";
        return false;
    }
    if (!FT_IS_SCALABLE(ft.face)) {
        *error = std::string("'") + style->font_path + "' is not a scalable font";
        return false;
    }
    int px = 0, asc = 0, desc = 0;
    for (int p = 4; p <= 200; p++) {
        int a, d;
        int h = line_height_at(ft.face, p, &a, &d);
        if (h < 0 || h > style->line_height) break;
        px = p;
        asc = a;
        desc = d;
    }
    if (px == 0) {
        *error = "line height " + std::to_string(style->line_height) + " is too small for any pixel size";
        return false;
    }
    line_height_at(ft.face, px, &asc, &desc);
    int height = asc + desc + 2;
    int baseline = 1 + asc;   // row of the baseline: one outline row above the ascender

    // The capital height sets where the colour ramp runs from top to bottom.
    int cap_top = baseline - asc;
    if (FT_Load_Char(ft.face, 'H', FT_LOAD_DEFAULT) == 0)
        cap_top = baseline - static_cast<int>((ft.face->glyph->metrics.horiBearingY + 32) >> 6);

    report->pixel_size = px;
    report->ascender = asc;
    report->descender = desc;
    report->clipped_pixels = 0;

    std::vector<Glyph> glyphs(LAST_GLYPH - FIRST_GLYPH + 1);
    for (int code = FIRST_GLYPH; code <= LAST_GLYPH; code++) {
        if (FT_Load_Char(ft.face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) != 0) {
            *error = "FreeType cannot render character " + std::to_string(code);
            return false;
        }
        FT_GlyphSlot slot = ft.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        int advance = static_cast<int>((slot->advance.x + 32) >> 6);
        int bl = slot->bitmap_left, bw = static_cast<int>(bm.width);
        Glyph& g = glyphs[code - FIRST_GLYPH];
        // The cell covers the advance and the outlined ink, whichever reaches further.
        g.left = bw > 0 ? std::min(0, bl - 1) : 0;
        int right = bw > 0 ? std::max(advance, bl + bw + 1) : advance;
        g.width = std::max(1, right - g.left);
        g.coverage.assign(static_cast<size_t>(g.width) * height, 0.0f);
        for (unsigned r = 0; r < bm.rows; r++) {
            int y = baseline - slot->bitmap_top + static_cast<int>(r);
            for (unsigned c = 0; c < bm.width; c++) {
                uint8_t v = bm.buffer[static_cast<int>(r) * bm.pitch + static_cast<int>(c)];
                if (v == 0) continue;
                if (y < 1 || y >= height - 1) {
                    report->clipped_pixels++;
                    continue;
                }
                int x = bl + static_cast<int>(c) - g.left;
                g.coverage[static_cast<size_t>(y) * g.width + x] = v / 255.0f;
            }
        }
    }

    int width = 0;
    for (const Glyph& g : glyphs) width += g.width;
    if (width > 32767) {
        *error = "the glyph strip would be " + std::to_string(width) + " pixels wide (at most 32767)";
        return false;
    }

    // Composite every glyph over its outline into full colour; remember which pixels show.
    std::vector<Rgb8> colour(static_cast<size_t>(width) * height);
    std::vector<uint8_t> shown(colour.size(), 0);
    std::vector<Rgb8> drawn;
    int x0 = 0;
    for (int code = FIRST_GLYPH; code <= LAST_GLYPH; code++) {
        const Glyph& g = glyphs[code - FIRST_GLYPH];
        for (int y = 0; y < height; y++) {
            float t = std::clamp(static_cast<float>(y - cap_top) / std::max(1, baseline - cap_top), 0.0f, 1.0f);
            Rgb8 text = mix8(style->top, style->bottom, t);
            for (int x = 0; x < g.width; x++) {
                float a = g.coverage[static_cast<size_t>(y) * g.width + x];
                // The outline is a rounded 1-pixel growth of the glyph: the four neighbours
                // count in full, the diagonals at half weight, so that counters stay open.
                float o = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int yy = y + dy, xx = x + dx;
                        if (yy < 0 || yy >= height || xx < 0 || xx >= g.width) continue;
                        float weight = (dx != 0 && dy != 0) ? 0.5f : 1.0f;
                        o = std::max(o, weight * g.coverage[static_cast<size_t>(yy) * g.width + xx]);
                    }
                if (o < OUTLINE_THRESHOLD) continue;
                size_t i = static_cast<size_t>(y) * width + x0 + x;
                // Partly covered pixels lean towards the text colour: at small sizes most
                // of a stroke is partial coverage, and mixing it linearly with the dark
                // outline would leave the text grey.
                colour[i] = mix8(style->outline, text, std::min(1.0f, a * TEXT_GAIN));
                shown[i] = 1;
                drawn.push_back(colour[i]);
            }
        }
        out->glyph_x[code] = static_cast<int16_t>(x0);
        out->glyph_width[code] = static_cast<int16_t>(g.width);
        x0 += g.width;
    }
    for (int code = 0; code < FONT_CODES; code++) {
        if (code >= FIRST_GLYPH && code <= LAST_GLYPH) continue;
        out->glyph_x[code] = 0;
        out->glyph_width[code] = -1;
    }

    // Index 0 is transparent; the drawn colours share the other 255 entries.
    Palette palette;
    quantise_colours(drawn.data(), drawn.size(), 255, &palette);
    std::memset(out->palette, 0, sizeof out->palette);
    out->palette[0] = 255;   // magenta, so a misdrawn transparent pixel stands out
    out->palette[2] = 255;
    for (int i = 0; i < palette.count; i++) {
        out->palette[3 * (i + 1)] = palette.colours[i].r;
        out->palette[3 * (i + 1) + 1] = palette.colours[i].g;
        out->palette[3 * (i + 1) + 2] = palette.colours[i].b;
    }
    out->width = width;
    out->height = height;
    out->transparent = TRANSPARENT_INDEX;
    out->strip.assign(colour.size(), TRANSPARENT_INDEX);
    for (size_t i = 0; i < colour.size(); i++)
        if (shown[i]) out->strip[i] = static_cast<uint8_t>(1 + nearest_colour(&palette, colour[i]));
    return true;
}
