#pragma once
// The frame-rate cap of the message loop: with a cap of N frames a second, a frame is due
// 1/N s after the one before, and the loop sleeps (handling messages between naps) until
// then. No cap, the default, makes every idle pass due, as the program always ran.

#include <cstdint>

void frame_cap_set(int32_t max_fps);  // 0: no cap; before the loop starts
bool frame_cap_due();                 // a frame may be drawn now (true when not capped)
void frame_cap_drawn();               // the idle pass drew (or tried to draw) a frame
void frame_cap_nap();                 // sleeps until the next frame is due, at most a few ms
