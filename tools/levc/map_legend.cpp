// The map's key and the 5 x 7 capitals its labels are written in.
#include "map_legend.h"

#include <cstring>

namespace levc {

namespace {

const int ROW = 16;          // height of one row of the key
const int SWATCH = 14;       // swatch width
const int GAP = 18;          // space after an entry
const int CHAR_WIDTH = 6;    // 5 columns and a space

// Each capital as seven rows of five bits, the highest bit the leftmost column.
struct Glyph {
  char c;
  uint8_t rows[7];
};

const Glyph GLYPHS[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

const Glyph* glyph_of(char c) {
  for (const Glyph& g : GLYPHS)
    if (g.c == c) return &g;
  return nullptr;  // a space, or a character the set lacks: left blank
}

int entry_width(const LegendEntry& e) { return SWATCH + 4 + CHAR_WIDTH * static_cast<int>(std::strlen(e.label)); }

// Where each entry starts: x, and the row it is on.
void place(const std::vector<LegendEntry>& entries, int width, int margin, std::vector<int>* xs,
           std::vector<int>* rows) {
  int x = margin, row = 0;
  for (const LegendEntry& e : entries) {
    int w = entry_width(e);
    if (x > margin && x + w > width - margin) {
      x = margin;
      row++;
    }
    xs->push_back(x);
    rows->push_back(row);
    x += w + GAP;
  }
}

}  // namespace

int legend_height(const std::vector<LegendEntry>& entries, int width, int margin) {
  if (entries.empty()) return 0;
  std::vector<int> xs, rows;
  place(entries, width, margin, &xs, &rows);
  return (rows.back() + 1) * ROW + 4;
}

void draw_legend(const std::vector<LegendEntry>& entries, int margin, int top, int width, int height,
                 std::vector<uint8_t>* rgb) {
  auto plot = [&](int x, int y, const LegendEntry& e) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &(*rgb)[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = e.r, p[1] = e.g, p[2] = e.b;
  };
  std::vector<int> xs, rows;
  place(entries, width, margin, &xs, &rows);
  for (size_t i = 0; i < entries.size(); i++) {
    const LegendEntry& e = entries[i];
    int x = xs[i], y = top + rows[i] * ROW;
    if (e.line) {
      for (int dy = 6; dy < 9; dy++)
        for (int dx = 0; dx < SWATCH; dx++) plot(x + dx, y + dy, e);
    } else {
      for (int dy = -4; dy <= 4; dy++)
        for (int dx = -4; dx <= 4; dx++)
          if (dx * dx + dy * dy <= 16) plot(x + SWATCH / 2 + dx, y + 7 + dy, e);
    }
    // The label in light grey, whatever the swatch's colour.
    LegendEntry ink{230, 230, 230, true, ""};
    int cx = x + SWATCH + 4;
    for (const char* c = e.label; *c; c++, cx += CHAR_WIDTH) {
      const Glyph* g = glyph_of(*c);
      if (!g) continue;
      for (int r = 0; r < 7; r++)
        for (int b = 0; b < 5; b++)
          if (g->rows[r] & (0x10 >> b)) plot(cx + b, y + 4 + r, ink);
    }
  }
}

}  // namespace levc
