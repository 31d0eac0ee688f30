#pragma once
// The overlays drawn over every finished frame: the statistics line and the menu.

#include <cstdint>

void draw_statistics(uint16_t* buffer, int32_t pitch);  // "FPS %d  C%d  P%d  F%d E%d" at the top-left
void draw_menu(uint16_t* buffer, int32_t pitch);        // the menu, while it is open
