// Builds the boundary faces of box and hull cells.
#include "hull.h"

#include <algorithm>
#include <cmath>

#include "polygon.h"

namespace levc {

std::vector<CellPlane> box_planes(Vec3 lo, Vec3 hi) {
  // Corners named by the bits (x, y, z): bit set = hi side.
  auto corner = [&](int xs, int ys, int zs) {
    return Vec3{xs ? hi.x : lo.x, ys ? hi.y : lo.y, zs ? hi.z : lo.z};
  };
  std::vector<CellPlane> planes;
  auto add = [&](Vec3 n, Poly poly) {
    wind_about(&poly, n);
    planes.push_back({n, dot(n, poly[0]), poly});
  };
  add({0, 1, 0}, {corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1)});
  add({0, -1, 0}, {corner(0, 1, 0), corner(1, 1, 0), corner(1, 1, 1), corner(0, 1, 1)});
  add({0, 0, 1}, {corner(0, 0, 0), corner(1, 0, 0), corner(1, 1, 0), corner(0, 1, 0)});
  add({0, 0, -1}, {corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1)});
  add({1, 0, 0}, {corner(0, 0, 0), corner(0, 1, 0), corner(0, 1, 1), corner(0, 0, 1)});
  add({-1, 0, 0}, {corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1)});
  return planes;
}

bool hull_planes(const std::vector<Vec3>& points, std::vector<CellPlane>* planes, std::string* error) {
  planes->clear();
  size_t count = points.size();
  double extent = 1.0;
  for (const Vec3& p : points) extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  const double eps = 1e-7 * extent;
  // Every triple whose plane has all points on one side is a face plane; keep one per plane.
  for (size_t i = 0; i < count; i++)
    for (size_t j = i + 1; j < count; j++)
      for (size_t k = j + 1; k < count; k++) {
        Vec3 n = cross(points[j] - points[i], points[k] - points[i]);
        double len = length(n);
        if (len < 1e-9 * extent * extent) continue;
        n = n * (1.0 / len);
        double d = dot(n, points[i]);
        int above = 0, below = 0;
        for (const Vec3& p : points) {
          double s = dot(n, p) - d;
          if (s > eps) above++;
          if (s < -eps) below++;
        }
        if (above && below) continue;
        if (!above && !below) continue;  // all coplanar: no volume
        if (above == 0) {  // make the normal point into the hull
          n = -n;
          d = -d;
        }
        bool known = false;
        for (const CellPlane& cp : *planes)
          if (dot(cp.normal, n) > 1 - 1e-9 && std::fabs(cp.distance - d) < eps) known = true;
        if (known) continue;
        // The face: all points on the plane, ordered around their centre.
        Poly poly;
        Vec3 centre{0, 0, 0};
        for (const Vec3& p : points)
          if (std::fabs(dot(n, p) - d) <= eps) {
            bool dup = false;
            for (const Vec3& q : poly) dup = dup || length(q - p) < 1e-9 * extent;
            if (!dup) poly.push_back(p);
          }
        for (const Vec3& p : poly) centre = centre + p;
        centre = centre * (1.0 / static_cast<double>(poly.size()));
        Vec3 u = normalised(poly[0] - centre);
        Vec3 v = cross(n, u);
        std::sort(poly.begin(), poly.end(), [&](Vec3 a, Vec3 b) {
          return std::atan2(dot(a - centre, v), dot(a - centre, u)) <
                 std::atan2(dot(b - centre, v), dot(b - centre, u));
        });
        clean_polygon(&poly);
        if (poly.size() < 3) continue;
        wind_about(&poly, n);
        planes->push_back({n, d, poly});
      }
  if (planes->size() < 4) {
    *error = "hull points span no volume (they must not all lie in one plane)";
    return false;
  }
  return true;
}

}  // namespace levc
