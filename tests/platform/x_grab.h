#pragma once
// What the SDL tests read back from the X server: a window's pixels through ImageMagick,
// and the shell tools they need.

#include <cstdint>
#include <string>
#include <vector>

// An RGB picture, 3 bytes a pixel, row by row.
struct Grab {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool have_tool(const std::string& name);          // the command is on the PATH
bool run(const std::string& command);             // the shell command exits with 0
// The X window's pixels ("root" for the whole screen, or a window id), as a binary PPM
// from ImageMagick's import; false when it cannot be read.
bool grab_x_window(const std::string& window, Grab* image);
