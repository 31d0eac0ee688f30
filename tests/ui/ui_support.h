#pragma once
// The renderer's counters as the statistics line reads them, set by the tests, and fonts
// whose drawn pixels can be read back as text.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/frame_target.h"

extern int32_t test_render_counts[4];   // what render_stats hands out: C, P, F, E

constexpr uint16_t CANVAS_BLANK = 0x5555;   // never the colour of a test glyph

// Writes a font file in which every code 32..126 (space excepted) has a solid glyph whose
// colour encodes the code, 3 to 5 pixels wide by code; returns the file name.
std::string write_code_font(const std::string& name, int height);
int code_glyph_width(unsigned char code);   // the width write_code_font gives a code

// One frame buffer: rows of width pixels plus a padding that no text may touch.
struct Frame {
    int width, height, row_pixels;
    std::vector<uint16_t> pixels;
    Frame(int w, int h) : width(w), height(h), row_pixels(w + 32), pixels(static_cast<size_t>(row_pixels) * h, CANVAS_BLANK) {}
    uint16_t* buffer() { return pixels.data(); }
    int32_t pitch() const { return row_pixels * 2; }
    uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * row_pixels + x]; }
    FrameTarget target() { return {buffer(), pitch(), width, height}; }   // the whole frame as the screen
};

// Reads the text drawn in the line whose top row is y: the column of its first glyph and
// its characters (runs of 10 blank columns between glyphs are spaces). x is -1 for no text.
struct ReadLine {
    int x;
    std::string text;
};
ReadLine read_line(const Frame& frame, int y);
int text_width(const std::string& text);   // glyph widths, 10 per space
