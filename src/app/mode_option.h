#pragma once
// A display mode given on a command line as WxH ("800x600"), and the check that the
// active rasteriser's mode list offers it: shared by both programs' --mode.

#include <cstdint>
#include <string>

#include "display/display.h"

constexpr int32_t MAX_MODE_SIDE = 16384;  // a larger width or height is refused as not a mode

// Reads "WxH" (or "WXH"): two whole numbers from 1 to MAX_MODE_SIDE; false for anything else.
bool parse_mode_option(const char* text, DisplayMode* mode);
// Whether mode is among the count modes of list; if not, false and message says so with
// the list ("the board offers no mode 800x600; its modes: 640x480, 640x400"), rasteriser
// being the name the message gives the list's owner.
bool mode_offered(DisplayMode mode, const DisplayMode* list, int32_t count, const char* rasteriser,
                  std::string* message);
