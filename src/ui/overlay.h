#pragma once
// The overlays drawn over every finished frame: the statistics line and the menu.

#include <cstdint>

#include "ui/frame_target.h"

// What the menu shows, as the game tick left it.
struct MenuState {
    bool open;               // the menu is showing
    bool modes_open;         // it shows the display modes, not the rasterisers
    int32_t selection;       // the highlighted item
};

// "FPS %d  C%d  P%d  F%d E%d" at the top-left in the font, fps the frame rate.
void draw_statistics(const FrameTarget* target, int font, uint32_t fps);
// The menu, while it is open: items in the big font, a mode list too long for it in the small one.
void draw_menu(const FrameTarget* target, const MenuState* menu, int big_font, int small_font);
