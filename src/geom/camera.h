#pragma once
// The one viewer record: pose, cell, screen and frame-buffer description, rasteriser,
// projection constants, elapsed time and the run's cache statistics.

#include <cstdint>

#include "geom/vec.h"

// Angles wrap by subtracting this (not 2 pi) once they reach it.
constexpr double ANGLE_WRAP = 6.283185;

struct Camera {
    Vec3 position;              // viewer position in world space
    double pitch;               // radians about x
    double yaw;                 // radians about the vertical y; also the heading the tick flies along
    double roll;                // radians about the view axis z
    int16_t cell;               // cell holding the viewer, written by the renderer each frame
    int32_t screen_width;       // display width in pixels
    int32_t screen_height;      // display height in pixels
    int32_t frame_pitch;        // bytes between rows of the locked frame buffer (software path)
    int32_t lump_cache;         // number of the lump cache holding the lit surfaces
    uint16_t* frame_buffer;     // first pixel of the locked frame buffer (software path)
    uint8_t bits_per_pixel;     // 16 (5-6-5); 15 means 5-5-5 pixels
    int32_t rasteriser;         // RasteriserKind
    double projection_factor;   // depth-to-mip-level scale: 3.2 / width or 2.4 / height
    int32_t time_ms;            // milliseconds since start-up (texture animation)
    int32_t cell_flags;         // flags of the cell holding the viewer
    double x_scale;             // width * 0.5
    double y_scale;             // height * (-2/3)
    double x_centre;            // width * 0.5 + 0.5
    double y_centre;            // height * 0.5 + 0.5
    int32_t software_hits;      // software faces whose lit surface was cached (run total)
    int32_t software_misses;    // software faces whose lit surface had to be built
    int32_t voodoo_hits;        // board faces whose texture was in texture memory
    int32_t voodoo_misses;      // board faces whose texture had to be downloaded
};

void camera_set_screen(Camera* camera, int32_t width, int32_t height); // sets the screen fields and projection constants for a display mode
void camera_turn_pitch(Camera* camera, double amount);                 // pitch += amount, wrapped once at ANGLE_WRAP
void camera_turn_yaw(Camera* camera, double amount);                   // yaw += amount, wrapped once at ANGLE_WRAP
void camera_turn_roll(Camera* camera, double amount);                  // roll += amount, wrapped once at ANGLE_WRAP
