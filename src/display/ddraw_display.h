#pragma once
// The software rasteriser's display: full-screen exclusive mode, a 16-bit mode and a
// flipping chain whose back buffer is locked and drawn each frame.

#include <cstdint>

#include "platform/display2d/ddraw.h"
#include "platform/window/window.h"

extern DirectDraw* ddraw;                   // null while closed
extern DirectDrawSurface* primary_surface;  // the flipping chain, null while not moded
extern DirectDrawSurface* back_buffer;      // the chain's back buffer, locked by the frame and the screen shot

bool ddraw_open(WindowHandle window);                       // creates the object and takes the screen exclusively for the window
bool ddraw_set_mode(int32_t width, int32_t height, int32_t bits); // sets the mode and (re)creates the chain
void ddraw_release();                                       // releases surfaces and object; safe in any state
int32_t ddraw_mode_found(const DDSurfaceDesc* desc, void* context); // mode enumeration callback: appends 15- and 16-bit modes
