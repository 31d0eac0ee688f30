#pragma once
// The peer's scene: the demo level's viewpoints, and the faces our own traversal hands to
// the rasteriser at one of them, kept so another renderer can draw the same work.

#include <cstdint>
#include <string>
#include <vector>

#include "render/render.h"
#include "world/level.h"

struct Viewpoint {
    std::string name;
    double pose[6];  // x y z pitch yaw roll, as quarnel-replay --pose takes them
};

// One face as the board would receive it: the traversal's clipped, projected corners.
struct PeerFace {
    int32_t face_index;
    int32_t first_vertex;  // into FaceList::vertices
    int32_t vertex_count;
};

struct FaceList {
    std::vector<PeerFace> faces;         // in the order the traversal drew them
    std::vector<ClipVertex> vertices;
};

// Reads one "#   name x y z pitch yaw roll what" line of the level source's viewpoint
// list; false for any other line (the header, a comment).
bool parse_viewpoint_line(const char* line, Viewpoint* out);
// The viewpoints listed between the VIEWPOINTS-BEGIN and -END markers of a level source.
std::vector<Viewpoint> read_viewpoints(const std::string& level_source);

bool peer_scene_open(const std::string& data_dir);  // loads celltest.lev and opens test16.mip; false if either is missing
const Level& peer_level();                          // the loaded level
// Runs the traversal once at the viewpoint, 640 x 480, as the board path sees it.
FaceList record_faces(const Viewpoint& viewpoint, int32_t width, int32_t height);
