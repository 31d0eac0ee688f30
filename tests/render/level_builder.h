#pragma once
// A small hand builder of test levels: cells made of convex faces, wound clockwise as seen
// from inside ((v1 - v0) x (v2 - v0) along the inward normal), sharing vertices by position.

#include <array>
#include <cstdint>
#include <vector>

#include "geom/camera.h"
#include "render/render.h"
#include "world/level.h"

struct FaceDesc {
    int16_t portal_cell = -1;
    int32_t flags = 0;
};

// Sides of a box, in the order the box's faces are added unless an order is given.
enum BoxSide { SIDE_LEFT, SIDE_RIGHT, SIDE_BOTTOM, SIDE_TOP, SIDE_BACK, SIDE_FRONT };  // -x +x -y +y -z +z

struct TestLevel {
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<Cell> cells;
    std::vector<VertInfo> vert_infos;
    std::vector<Vec3> view_positions;
    std::vector<int32_t> view_valid;
    std::vector<double> projected;
    std::vector<int32_t> projected_valid;
    std::vector<uint8_t> light_maps;
    Level level{};

    int32_t vertex(Vec3 p);                          // index of the vertex at p, added when new
    int32_t begin_cell(int32_t flags = 0);            // later faces belong to this cell
    // Adds a face of the current cell. When inside is given, the winding is turned so that
    // the face's front side looks at it; otherwise the corners are taken as wound.
    int32_t face(const std::vector<Vec3>& corners, FaceDesc desc = {}, const Vec3* inside = nullptr);
    // Adds the six inward faces of an axis-aligned box to the current cell.
    void box(Vec3 lo, Vec3 hi, const std::array<FaceDesc, 6>& sides = {},
             const std::array<int, 6>& order = {0, 1, 2, 3, 4, 5}, const std::array<bool, 6>& present = {1, 1, 1, 1, 1, 1});
    Level* finish();                                 // the Level over the arrays, scratch arrays filled with junk
};

// The corners of one side of a box, in no particular winding.
std::vector<Vec3> box_side(Vec3 lo, Vec3 hi, int side);

// A 640 x 480 software-rasteriser camera at a pose.
Camera test_camera(Vec3 position, double yaw = 0.0, double pitch = 0.0, double roll = 0.0);

// Where a world point lands on the screen for a camera (no clipping): x, y, z, 1/z.
std::array<double, 4> reference_projection(const Camera& camera, Vec3 p);
