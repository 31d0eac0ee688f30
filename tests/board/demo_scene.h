#pragma once
// The demo level set up for drawing frames outside the program: level, textures, the
// software lump cache, and poses spread over the level. Used by the board's tests and its
// frame benchmark.

#include <cstdint>
#include <string>
#include <vector>

#include "geom/vec.h"

struct DemoPose {
    Vec3 position;
    double yaw;
    double pitch;
};

bool demo_scene_open(const char* data_dir);      // loads celltest.lev once and opens test16.mip; false if the files are missing
bool use_texture_file(const std::string& path, uint32_t cache_bytes); // opens a texture file unless it is the one open
// The viewpoints listed in the level's source (up to count), or the start looking round.
std::vector<DemoPose> demo_poses(const char* level_source, int32_t count);
void demo_use_board();                           // the board display at 640 x 480, the board rasteriser
void demo_use_software(uint16_t* buffer);        // the software rasteriser into a 640 x 480 buffer (pitch 1280)
void demo_draw(const DemoPose& pose, int32_t time_ms); // one render_view at the pose
