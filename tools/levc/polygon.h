// Convex polygon operations in a plane: clipping, intersection, subtraction, clean-up.
#pragma once
#include "vec.h"

namespace levc {

// Plane tolerance used by every clip: points within it count as on the plane.
constexpr double PLANE_EPSILON = 1e-6;
// Corners closer than this are one vertex of the level.
constexpr double MERGE_DISTANCE = 1e-4;
// A piece of wall left beside a portal is kept down to this width: a thinner one's corners
// merge with their neighbours', so the faces around it still share their edges.
constexpr double MIN_WALL_PIECE_WIDTH = MERGE_DISTANCE / 2;

Vec3 newell_normal(const Poly& poly);
// Newell normal of a polygon (length = twice the area); direction follows the winding.
double polygon_area(const Poly& poly);
// Area of a planar polygon.
Poly clip_polygon(const Poly& poly, Vec3 n, double d);
// Keeps the part of poly where dot(n, p) >= d; may return fewer than 3 corners.
void clean_polygon(Poly* poly);
// Drops repeated corners and corners lying on the line through their neighbours.
Poly intersect_convex(const Poly& a, const Poly& b, Vec3 n);
// Common part of two coplanar convex polygons; a is wound counter-clockwise about n.
std::vector<Poly> subtract_convex(const Poly& a, const Poly& o, Vec3 n);
// Convex pieces that cover a minus o exactly (both coplanar, o wound counter-clockwise about
// n); pieces thinner than MIN_WALL_PIECE_WIDTH are left out.
void wind_about(Poly* poly, Vec3 n);
// Makes the winding counter-clockwise about n, i.e. (v1-v0) x (v2-v0) along n.
bool polygon_negligible(const Poly& poly, double min_width = 1e-3, double min_area = 1e-4);
// True when a polygon is too small to keep: area below min_area or width (area over the
// longest edge) below min_width.

}  // namespace levc
