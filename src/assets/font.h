#pragma once
// Bitmap fonts loaded from font files, and text drawn with them straight into a 16-bit
// 5-6-5 frame buffer.

#include <cstdint>

constexpr int MAX_FONTS = 8;   // a ninth font_load gives -1

void font_init();                           // enables loading
int font_load(const char* file_name);       // the new font's number 0..7, or -1
void font_uninit();                         // releases every font and disables loading
int font_height(int font);                  // the font's line height
int font_text_width(int font, const char* text); // pixels the text advances on one line (glyphs and spaces)
void draw_text(int font, int x, int y, uint16_t* buffer, uint16_t right, uint16_t bottom, uint16_t pitch,
               const char* format, ...) __attribute__((format(printf, 8, 9)));  // draws formatted text from (x, y)
void draw_text_centred(int font, int y, uint16_t* buffer, uint16_t width, uint16_t bottom, uint16_t pitch,
                       const char* format, ...) __attribute__((format(printf, 7, 8))); // centred across width
