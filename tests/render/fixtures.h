#pragma once
// The fixture levels the renderer tests share.

#include "level_builder.h"

// Cell 0: x -30..30, y -10..10, z -10..10; cell 1 behind its +z wall (z 10..30), joined by
// a portal. Box faces in the order -x +x -y +y -z +z: faces 0-5 and 6-11.
void build_wide_two_cells(TestLevel* t, int32_t portal_flags = 0);

// A row of cells x, y -10..10, each 20 long in z from z = -10, joined by portals (with
// portal_flags on both sides). Cell k owns faces 6k .. 6k+5 (-x +x -y +y -z +z).
void build_corridor(TestLevel* t, int cells, int32_t portal_flags = 0);

// One cell x, y, z -10..10 whose +z wall (face 5) is a mirror onto itself, with
// back_flags on its -z wall (face 4; FACE_MIRROR makes it a second mirror).
void build_mirror_room(TestLevel* t, int32_t back_flags = 0);
