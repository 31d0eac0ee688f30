#pragma once
// Renders the printable ASCII glyphs (32..126) of a TrueType font with FreeType into a font
// file: anti-aliased text with a vertical colour ramp, a 1-pixel dark outline around every
// glyph, composited and quantised into a palette whose index 0 is transparent.

#include <string>

#include "font_file.h"
#include "image.h"

const int FIRST_GLYPH = 32;   // space
const int LAST_GLYPH = 126;   // '~'

struct FontStyle {
    const char* font_path;    // a .ttf file
    int line_height;          // the largest pixel size whose line height (ascender + descender + 2) fits is used
    Rgb8 top, bottom;         // text colour at the top of the capitals and at the baseline
    Rgb8 outline;             // outline colour
};

struct FontReport {
    int pixel_size;           // FreeType pixel size chosen
    int ascender, descender;  // whole pixels above and below the baseline
    int clipped_pixels;       // inked pixels that fell outside the strip's rows (0 for DejaVu)
};

bool render_font(const FontStyle* style, FontFile* out, FontReport* report,
                 std::string* error);   // builds the whole font; false with a message on failure
