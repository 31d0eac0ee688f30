// Convex polygon operations used to cut walls into portals and solid pieces.
#include "polygon.h"

#include <algorithm>

namespace levc {

// Cuts convex polygons with half-planes. clip_polygon is the basic step; intersect_convex and
// subtract_convex run it once per edge of their second polygon, first winding a copy of that
// polygon about n so that edge_plane's half-planes face inward. Clipping can leave repeated or
// collinear corners and slivers, which clean_polygon and polygon_negligible deal with afterwards.
// The sign of newell_normal decides the winding, and its length gives the area.
Vec3 newell_normal(const Poly& poly) {
  Vec3 n{0, 0, 0};
  size_t count = poly.size();
  for (size_t i = 0; i < count; i++) {
    Vec3 a = poly[i], b = poly[(i + 1) % count];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return n;
}

double polygon_area(const Poly& poly) {
  if (poly.size() < 3) return 0.0;
  return 0.5 * length(newell_normal(poly));
}

// n must be a unit vector, or PLANE_EPSILON no longer measures a distance. Corner order, and so
// winding, is kept.
Poly clip_polygon(const Poly& poly, Vec3 n, double d) {
  Poly out;
  size_t count = poly.size();
  if (count == 0) return out;
  out.reserve(count + 1);
  for (size_t i = 0; i < count; i++) {
    Vec3 cur = poly[i], nxt = poly[(i + 1) % count];
    double dc = dot(n, cur) - d, dn = dot(n, nxt) - d;
    if (dc >= -PLANE_EPSILON) out.push_back(cur);
    // Only a true crossing (one end strictly each side) needs a new corner.
    if ((dc > PLANE_EPSILON && dn < -PLANE_EPSILON) || (dc < -PLANE_EPSILON && dn > PLANE_EPSILON)) {
      // With dc = 3 and dn = -1, t is 0.75. The signs differ here, so the divisor cannot be zero.
      double t = dc / (dc - dn);
      out.push_back(cur + (nxt - cur) * t);
    }
  }
  return out;
}

void clean_polygon(Poly* poly) {
  bool changed = true;
  while (changed && poly->size() >= 3) {
    changed = false;
    size_t count = poly->size();
    for (size_t i = 0; i < count; i++) {
      Vec3 prev = (*poly)[(i + count - 1) % count], cur = (*poly)[i], nxt = (*poly)[(i + 1) % count];
      Vec3 edge = nxt - prev;
      double len = length(edge);
      bool repeated = length(cur - prev) < 1e-6;
      // Distance of cur from the line prev-nxt.
      bool collinear = len > 1e-9 && length(cross(edge, cur - prev)) / len < 1e-6 &&
                       dot(cur - prev, edge) > 0 && dot(nxt - cur, edge) > 0;
      if (repeated || collinear) {
        poly->erase(poly->begin() + static_cast<long>(i));
        changed = true;
        // The erase makes count and the neighbours stale, so the scan starts again.
        break;
      }
    }
  }
  if (poly->size() < 3) poly->clear();
}

// Inward half-plane of edge a->b of a polygon wound counter-clockwise about n.
static void edge_plane(Vec3 a, Vec3 b, Vec3 n, Vec3* m, double* d) {
  *m = normalised(cross(n, b - a));
  *d = dot(*m, a);
}

Poly intersect_convex(const Poly& a, const Poly& b, Vec3 n) {
  Poly bw = b;
  wind_about(&bw, n);
  Poly cur = a;
  for (size_t i = 0; i < bw.size() && cur.size() >= 3; i++) {
    Vec3 m;
    double d;
    edge_plane(bw[i], bw[(i + 1) % bw.size()], n, &m, &d);
    cur = clip_polygon(cur, m, d);
  }
  clean_polygon(&cur);
  return cur;
}

std::vector<Poly> subtract_convex(const Poly& a, const Poly& o, Vec3 n) {
  std::vector<Poly> pieces;
  Poly ow = o;
  wind_about(&ow, n);
  Poly rest = a;
  for (size_t i = 0; i < ow.size() && rest.size() >= 3; i++) {
    Vec3 m;
    double d;
    edge_plane(ow[i], ow[(i + 1) % ow.size()], n, &m, &d);
    // The outside part must be taken before rest shrinks, which keeps the pieces from overlapping.
    // A 4x4 square minus its central 2x2 gives strips of area 4, 3, 3 and 2.
    Poly outside = clip_polygon(rest, -m, -d);
    clean_polygon(&outside);
    // The default limits would drop strips up to 1e-3 wide and leave gaps in the wall.
    if (!polygon_negligible(outside, MIN_WALL_PIECE_WIDTH, MIN_WALL_PIECE_WIDTH * MIN_WALL_PIECE_WIDTH)) pieces.push_back(outside);
    rest = clip_polygon(rest, m, d);
  }
  return pieces;
}

void wind_about(Poly* poly, Vec3 n) {
  if (dot(newell_normal(*poly), n) < 0) std::reverse(poly->begin(), poly->end());
}

bool polygon_negligible(const Poly& poly, double min_width, double min_area) {
  if (poly.size() < 3) return true;
  double area = polygon_area(poly);
  // With a positive min_area this also keeps longest above zero in the division below.
  if (area < min_area) return true;
  // Width: area over the longest edge; slivers thinner than this are rounding debris.
  double longest = 0;
  for (size_t i = 0; i < poly.size(); i++)
    longest = std::max(longest, length(poly[(i + 1) % poly.size()] - poly[i]));
  return area / longest < min_width;
}

}  // namespace levc
