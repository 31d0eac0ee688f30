/*
 * Draws single frames of a demo level through the global level and camera. demo_scene_open must
 * succeed first, since it fills both; then demo_use_board or demo_use_software picks the output,
 * and demo_draw renders a pose. The level is loaded once per process, while the texture file can
 * be swapped between draws.
 */
#include "demo_scene.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "assets/texture.h"
#include "display/display.h"
#include "display/glide_device.h"
#include "platform/board/board.h"
#include "raster/lump_cache.h"
#include "raster/raster.h"
#include "render/render.h"

namespace {

bool opened = false;
std::string texture_file;  // the file the texture library has open, if any

}  // namespace

bool use_texture_file(const std::string& path, uint32_t cache_bytes)
{
    if (texture_file == path)
        return true;
    if (!texture_file.empty())
        texture_uninit();
    // Forgetting the name before opening means a failed open leaves none recorded, so the next
    // call skips texture_uninit and tries again.
    texture_file.clear();
    if (init_textures(path.c_str(), cache_bytes, 38229, 0, nullptr) == 0)
        return false;
    texture_file = path;
    return true;
}

bool demo_scene_open(const char* data_dir)
{
    std::string dir = data_dir;
    if (!opened) {
        if (!lev_load((dir + "/celltest.lev").c_str(), &level))
            return false;
        // The reset comes before cache_init because it would wipe the lump_cache pointer.
        camera = Camera{};
        camera.lump_cache = cache_init(3145728);
        opened = true;
    }
    // Runs on every call, so test16.mip comes back if another texture file was opened meanwhile.
    return use_texture_file(dir + "/test16.mip", 1223328);
}

std::vector<DemoPose> demo_poses(const char* level_source, int32_t count)
{
    std::vector<DemoPose> poses;
    // The level source lists its viewpoints as comment lines between two markers:
    // "#   name x y z pitch yaw roll what it shows".
    if (FILE* source = std::fopen(level_source, "r")) {
        char line[512];
        bool inside = false;
        while (std::fgets(line, sizeof line, source) && (int32_t)poses.size() < count) {
            if (std::strstr(line, "VIEWPOINTS-BEGIN")) {
                inside = true;
                continue;
            }
            if (std::strstr(line, "VIEWPOINTS-END"))
                break;
            char name[64];
            DemoPose pose;
            double roll;
            // All seven fields must parse, so ordinary comment lines are skipped. Pitch precedes
            // yaw here, the reverse of DemoPose; roll is required but dropped.
            if (inside && std::sscanf(line, "# %63s %lf %lf %lf %lf %lf %lf", name, &pose.position.x, &pose.position.y,
                                      &pose.position.z, &pose.pitch, &pose.yaw, &roll) == 7)
                poses.push_back(pose);
        }
        std::fclose(source);
    }
    if (!poses.empty())
        return poses;
    // No viewpoints: the start, looking round.
    Vec3 start{0, 0, 0};
    for (int32_t i = 0; i < level.entity_count; i++)
        if (level.entities[i].kind == PLAYER_START) {
            start = level.entities[i].position;
            break;
        }
    // Quarter turns in radians: a count of 3 gives yaws 0, 1.570796 and 3.141592.
    for (int32_t k = 0; k < 4 && k < count; k++)
        poses.push_back({start, 1.570796 * k, 0.0});
    return poses;
}

void demo_use_board()
{
    camera.rasteriser = RASTERISER_VOODOO;
    glide_open();
    build_log2_table(camera.rasteriser);
    glide_set_mode(&camera, 480);
}

void demo_use_software(uint16_t* buffer)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    camera_set_screen(&camera, 640, 480);
    camera.bits_per_pixel = 16;
    camera.frame_buffer = buffer;
    // In bytes: 640 pixels of 2 bytes each. The camera keeps the caller's pointer, so the buffer
    // must outlive the drawing.
    camera.frame_pitch = 1280;
}

void demo_draw(const DemoPose& pose, int32_t time_ms)
{
    camera.position = pose.position;
    camera.yaw = pose.yaw;
    camera.pitch = pose.pitch;
    camera.roll = 0;
    camera.time_ms = time_ms;
    render_view(&level, &camera, render_face);
}
