// Boundary faces of a convex cell: an axis-aligned box or the convex hull of points.
#pragma once
#include <string>

#include "vec.h"

namespace levc {

// Most points a hull may be given; a source with more is rejected (the search is quartic).
constexpr int MAX_HULL_POINTS = 64;

// One plane face of a convex cell; normal points into the cell, corners wound about it.
struct CellPlane {
  Vec3 normal;
  double distance;  // dot(normal, p) for every corner p
  Poly poly;
};

std::vector<CellPlane> box_planes(Vec3 lo, Vec3 hi);
// The six faces of the box lo..hi in the order floor, ceiling, south, north, west, east.
bool hull_planes(const std::vector<Vec3>& points, std::vector<CellPlane>* planes, std::vector<bool>* corner,
                 std::string* error);
// Faces of the convex hull of points, each a convex polygon of true corners; (*corner)[i] tells
// whether point i is a corner of some face (points inside, on a face or on an edge are not).
// False with *error set when the points span no volume.

}  // namespace levc
