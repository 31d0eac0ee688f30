#pragma once
// The portal view: drawn over a finished frame, it shows what the traversal entered (the
// outline of every portal region, coloured by depth, and each visited cell's number inside
// its region, clear of every other number), and optionally tints each pixel by the depth
// of its cell.

#include <cstdint>

#include "ui/frame_target.h"

enum PortalViewMode { PORTAL_VIEW_OFF, PORTAL_VIEW_OUTLINE, PORTAL_VIEW_TINT };

constexpr int32_t PORTAL_RAMP_SIZE = 8;      // depths past the last colour take the last colour
constexpr int32_t MAX_TINT_WIDTH = 2048;     // columns past this are not tinted (modes go up to 1600)

// Line styles of the outlines, as on/off runs in pixels along the outline.
constexpr int32_t MIRROR_DASH_ON = 6, MIRROR_DASH_OFF = 4;   // a mirror: dashed
constexpr int32_t GLASS_DOT_ON = 2, GLASS_DOT_OFF = 2;       // a translucent portal: dotted

uint16_t portal_depth_colour(int32_t depth);           // the ramp's 5-6-5 colour for a depth
uint16_t portal_tint(uint16_t pixel, int32_t depth);    // a pixel tinted half way to its depth's colour
// Draws the view of the last recorded traversal for the mode (nothing when off): the tint
// first when the mode asks for it, then the outlines, then the cell numbers in the font.
void draw_portal_view(const FrameTarget* target, int32_t mode, int font);
