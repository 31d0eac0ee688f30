#pragma once
// The board's display: library start-up and board selection, the full-screen window with
// its fixed rendering state and fog, close and shutdown, and the ceiling log2 table.

#include <cstdint>

#include "geom/camera.h"

extern bool glide_initialised;      // library started and board 0 selected in this run
extern bool glide_window_open;      // a board window is open (cleared when the 2D mode is set)
extern int32_t log2_table[256];     // smallest n with 2^n >= i

void glide_open();                  // starts the library (first time) or re-activates the board; resets the texture-memory cache
bool glide_set_mode(Camera* camera, int32_t height); // opens the window at 640 x 400 (height 400) or 640 x 480, sets the rendering state and the camera's screen
void glide_close(bool full);        // full: shuts the library down; else closes the window and deactivates the board
void build_log2_table(int32_t rasteriser); // fills log2_table when the rasteriser is the board
int32_t ceil_log2(int32_t i);       // smallest n >= 0 with 2^n >= i
