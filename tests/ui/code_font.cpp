// Fonts whose glyphs encode their character codes in their colour, and the reader that
// turns drawn pixels back into text.

#include <cstring>
#include <fstream>

#include "ui_support.h"

namespace {

// Palette index = code; its 5-6-5 colour keeps the code's low 5 bits in red, the rest in green.
uint16_t code_colour(int code)
{
    // Blue is fixed at 16, while CANVAS_BLANK has 21 there, so no glyph can pass for background.
    // 'A' (65) gives red 1, green 2, blue 16.
    return static_cast<uint16_t>((code & 31) << 11 | (code >> 5) << 5 | 16);
}

}  // namespace

int code_glyph_width(unsigned char code)
{
    return 3 + code % 3;
}

std::string write_code_font(const std::string& name, int height)
{
    std::vector<int> x_of(256, 0);
    int strip_width = 0;
    for (int c = 33; c < 127; c++) {
        x_of[c] = strip_width;
        strip_width += code_glyph_width(static_cast<unsigned char>(c));
    }
    // The glyph table ends at 14 + 4 * 256 = 1038 and the palette at 1038 + 3 * 256 = 1806, where
    // the pixels are appended.
    std::vector<uint8_t> out(1806, 0);
    std::memcpy(out.data(), "FONT", 4);
    out[4] = 1;
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(5, static_cast<uint32_t>(strip_width), 4);
    put(9, static_cast<uint32_t>(height), 4);
    out[13] = 0;   // transparent index
    for (int c = 0; c < 256; c++) {
        bool has = (c >= 33 && c < 127) || c == ' ';
        put(14 + 4 * c, static_cast<uint32_t>(c == ' ' ? 0 : x_of[c]), 2);
        // A space has an entry but no pixels of its own in the strip; 0xFFFF marks a code with no
        // glyph.
        put(16 + 4 * c, has ? static_cast<uint32_t>(c == ' ' ? 1 : code_glyph_width(static_cast<unsigned char>(c)))
                            : 0xFFFF, 2);
        uint16_t p = code_colour(c);
        // Each channel is widened to 8 bits with zero low bits, so dropping them gives back the
        // exact 5-6-5 colour: 'A' is stored as 8, 8, 128.
        out[1038 + 3 * c] = static_cast<uint8_t>((p >> 11) << 3);
        out[1039 + 3 * c] = static_cast<uint8_t>(((p >> 5) & 63) << 2);
        out[1040 + 3 * c] = static_cast<uint8_t>((p & 31) << 3);
    }
    for (int y = 0; y < height; y++)
        for (int c = 33; c < 127; c++)
            for (int k = 0; k < code_glyph_width(static_cast<unsigned char>(c)); k++)
                out.push_back(0);
    // Each pixel is its character code, at least 33, so none equals the transparent index 0.
    size_t strip = out.size() - static_cast<size_t>(strip_width) * height;
    for (int y = 0; y < height; y++)
        for (int c = 33; c < 127; c++)
            for (int k = 0; k < code_glyph_width(static_cast<unsigned char>(c)); k++)
                out[strip + static_cast<size_t>(y) * strip_width + x_of[c] + k] = static_cast<uint8_t>(c);
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return name;
}

ReadLine read_line(const Frame& frame, int y)
{
    ReadLine line{-1, ""};
    int blanks = 0;
    for (int x = 0; x < frame.width;) {
        uint16_t p = frame.at(x, y);
        if (p == CANVAS_BLANK) {
            blanks++;
            x++;
            continue;
        }
        int code = (p >> 11) | ((p >> 5) & 63) << 5;
        // Blanks before the first glyph set the line's x; later runs become one space per 10
        // columns, so 23 give two. Trailing blanks are dropped, as a run is only turned into
        // spaces when a glyph follows.
        if (line.x < 0)
            line.x = x;
        else
            line.text.append(static_cast<size_t>(blanks / 10), ' ');
        blanks = 0;
        line.text += static_cast<char>(code);
        // Stepping by the glyph's known width separates equal neighbours: "00" is six columns of
        // one colour, read as two glyphs of three.
        x += code_glyph_width(static_cast<unsigned char>(code));
    }
    return line;
}

int text_width(const std::string& text)
{
    int w = 0;
    for (unsigned char c : text)
        w += c == ' ' ? 10 : code_glyph_width(c);
    return w;
}
