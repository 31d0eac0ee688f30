// The traversal at a viewpoint with a recorder in place of the rasterisers: this program
// hands render_view its own face drawer, so every face the traversal would draw is kept
// with its corners, exactly as the board path gets them.

#include "peer_scene.h"

#include <cstdio>
#include <cstring>

#include "assets/texture.h"
#include "display/display.h"
#include "geom/camera.h"
#include "render/render.h"

namespace {

Level level;
Camera camera;
bool opened = false;
FaceList* recording = nullptr;  // where record_face puts the faces; null outside record_faces

// Texture records the library keeps at once; a frame's textures are copied out as soon as
// they are read, so a smaller cache only costs re-reads.
constexpr uint32_t TEXTURE_CACHE_RECORDS = 64;

void record_face(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices, Camera*,
                 const uint8_t*)
{
    (void)face;
    if (!recording || count < 3)
        return;
    PeerFace f;
    f.face_index = face_index;
    f.first_vertex = static_cast<int32_t>(recording->vertices.size());
    f.vertex_count = count;
    recording->vertices.insert(recording->vertices.end(), vertices, vertices + count);
    recording->faces.push_back(f);
}

}  // namespace

bool parse_viewpoint_line(const char* line, Viewpoint* out)
{
    char name[64];
    double p[6];
    int used = 0;
    if (std::sscanf(line, " # %63s %lf %lf %lf %lf %lf %lf%n", name, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5],
                    &used) != 7)
        return false;
    // The numbers must end where a space or the line does, so "12abc" is not 12.
    char next = line[used];
    if (next != '\0' && next != ' ' && next != '\t' && next != '\n' && next != '\r')
        return false;
    out->name = name;
    for (int k = 0; k < 6; k++)
        out->pose[k] = p[k];
    return true;
}

std::vector<Viewpoint> read_viewpoints(const std::string& level_source)
{
    std::vector<Viewpoint> out;
    FILE* source = std::fopen(level_source.c_str(), "r");
    if (!source)
        return out;
    char line[512];
    bool inside = false;
    while (std::fgets(line, sizeof line, source)) {
        if (std::strstr(line, "VIEWPOINTS-BEGIN")) {
            inside = true;
            continue;
        }
        if (std::strstr(line, "VIEWPOINTS-END"))
            break;
        Viewpoint v;
        if (inside && parse_viewpoint_line(line, &v))
            out.push_back(v);
    }
    std::fclose(source);
    return out;
}

bool peer_scene_open(const std::string& data_dir)
{
    if (opened)
        return true;
    if (!lev_load((data_dir + "/celltest.lev").c_str(), &level))
        return false;
    std::string textures = data_dir + "/test16.mip";
    if (init_textures(textures.c_str(), TEXTURE_CACHE_RECORDS * TEXTURE_RECORD_SIZE, TEXTURE_RECORD_SIZE, 0,
                      nullptr) == 0)
        return false;
    opened = true;
    return true;
}

const Level& peer_level()
{
    return level;
}

FaceList record_faces(const Viewpoint& viewpoint, int32_t width, int32_t height)
{
    FaceList list;
    camera = Camera{};
    camera_set_screen(&camera, width, height);
    camera.bits_per_pixel = 16;
    // The board's texture terms (the texture origin included), which the peer's passes use.
    camera.rasteriser = RASTERISER_VOODOO;
    camera.position = Vec3{viewpoint.pose[0], viewpoint.pose[1], viewpoint.pose[2]};
    camera.pitch = viewpoint.pose[3];
    camera.yaw = viewpoint.pose[4];
    camera.roll = viewpoint.pose[5];
    recording = &list;
    render_view(&level, &camera, record_face);
    recording = nullptr;
    return list;
}
