#pragma once
// Where an overlay draws: a locked frame buffer of 16-bit pixels, handed over by the frame
// driver for the one frame.

#include <cstdint>

struct FrameTarget {
    uint16_t* buffer;
    int32_t pitch;           // bytes from one row to the next
    int32_t width, height;   // the screen's size in pixels
};
