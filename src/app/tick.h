#pragma once
// The game tick's state that the rest of the shell reads: the tick count, the menu state
// and the camera's motion per tick.

#include <cstdint>

#include "geom/camera.h"

extern int32_t tick_count;
extern bool menu_open;
extern bool modes_open;
extern int32_t menu_selection;
extern Vec3 velocity;                      // camera displacement added per tick
extern double pitch_rate, yaw_rate, roll_rate; // radians added to the angles per tick
