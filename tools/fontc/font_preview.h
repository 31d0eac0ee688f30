#pragma once
// Draws text from a font file the way the program draws it (16-bit 5-6-5 pixels, the space
// advancing 10 pixels, codes without a glyph skipped, wrapping at the right and bottom
// limits), and writes a preview picture of sample lines over a mid-grey checker.

#include <cstdint>
#include <string>

#include "font_file.h"

void preview_draw_text(const FontFile* font, int x, int y, uint16_t* buffer, int right, int bottom,
                       int pitch_bytes, const char* text);   // the program's text drawing rule, over a 5-6-5 buffer
int preview_text_width(const FontFile* font, const char* text); // the centring width: 10 per space, glyph widths otherwise
bool write_font_preview(const FontFile* font, const char* png_path,
                        std::string* error);                   // sample lines on a 640-wide checker, as a PNG
