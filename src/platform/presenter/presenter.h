#pragma once
// Where presented frames go: the interactive form shows the latest one in the window
// (scaled into a 4:3 area, letterboxed; F11 toggles full screen), the scripted form keeps
// it for capture. Called on the window thread by a flip of the 2D display or a swap of
// the board.

#include <cstdint>

void present_frame(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes); // 5-6-5 pixels; any thread, the pixels are copied

// How the window program asks the window to present: covering the screen from the start,
// and with the display's vertical sync where the renderer offers it (where it does not,
// the interactive form says so on standard error). Before the window is made; the
// scripted form shows no window and keeps no setting.
void presenter_set_options(bool full_screen, bool vsync);
