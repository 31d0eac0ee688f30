// The key under levc's map: a swatch in each colour the map uses and its name, in rows that
// wrap at the map's width, drawn into the map's RGB pixels with a small built-in letter set.
#pragma once
#include <cstdint>
#include <vector>

namespace levc {

struct LegendEntry {
  uint8_t r, g, b;
  bool line;          // a line swatch (outlines, portals); else a disc (markers)
  const char* label;  // capital letters and spaces
};

int legend_height(const std::vector<LegendEntry>& entries, int width, int margin);
// Pixel rows the key takes on a map this wide.
void draw_legend(const std::vector<LegendEntry>& entries, int margin, int top, int width, int height,
                 std::vector<uint8_t>* rgb);
// Draws the key from row top down; pixels outside width x height are left alone.

}  // namespace levc
