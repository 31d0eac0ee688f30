#pragma once
// The font file: "FONT", version 1, strip width and height, transparent index, 256 pairs
// of (glyph x, glyph width), a 768-byte palette, then the glyph strip row by row.

#include <cstdint>
#include <string>
#include <vector>

const int FONT_CODES = 256;                       // one (x, width) pair per character code
const int FONT_GLYPH_TABLE_OFFSET = 14;
const int FONT_PALETTE_OFFSET = 1038;
const int FONT_STRIP_OFFSET = 1806;
// The reader refuses strips larger than this many bytes (far beyond any font made here).
const int MAX_FONT_STRIP_BYTES = 16 * 1024 * 1024;

struct FontFile {
    int32_t width;                     // strip width in pixels (= bytes per row)
    int32_t height;                    // strip height: every glyph's height and the line height
    uint8_t transparent;               // palette index that is never drawn
    int16_t glyph_x[FONT_CODES];       // first strip column of each code's glyph
    int16_t glyph_width[FONT_CODES];   // glyph width in pixels, -1 for a code without a glyph
    uint8_t palette[768];              // 256 x (red, green, blue)
    std::vector<uint8_t> strip;        // width * height palette indices
};

void font_to_bytes(const FontFile* font, std::vector<uint8_t>* out);              // the file's bytes, little-endian
bool font_from_bytes(const uint8_t* bytes, size_t size, FontFile* out,
                     std::string* error);                                         // checks and decodes a whole file
bool write_font_file(const char* path, const FontFile* font, std::string* error); // writes the file; false with a message
bool read_font_file(const char* path, FontFile* out, std::string* error);         // reads and checks a file
