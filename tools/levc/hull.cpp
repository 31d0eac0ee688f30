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

namespace {

// The corners of the convex polygon around coplanar points (indices into points), in order
// counter-clockwise about n. Points inside it or on its edges are not corners and are left out,
// so the face is convex whatever points lie on its plane.
std::vector<size_t> plane_corners(const std::vector<Vec3>& points, const std::vector<size_t>& on, Vec3 n,
                                  double eps) {
  Vec3 u = std::fabs(n.x) < 0.9 ? normalised(cross(n, Vec3{1, 0, 0})) : normalised(cross(n, Vec3{0, 1, 0}));
  Vec3 v = cross(n, u);
  struct Flat {
    double x, y;
    size_t index;
  };
  std::vector<Flat> flat;
  for (size_t i : on) {
    Flat f{dot(points[i], u), dot(points[i], v), i};
    bool dup = false;
    for (const Flat& g : flat) dup = dup || (std::fabs(g.x - f.x) <= eps && std::fabs(g.y - f.y) <= eps);
    if (!dup) flat.push_back(f);
  }
  std::sort(flat.begin(), flat.end(), [](const Flat& a, const Flat& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (flat.size() < 3) return {};
  // Monotone chain: a corner is kept only where the chain turns left by more than the tolerance
  // (its distance from the line through its neighbours exceeds eps).
  auto turns_left = [eps](const Flat& o, const Flat& a, const Flat& b) {
    double cr = (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    double base = std::hypot(b.x - o.x, b.y - o.y);
    return cr > eps * base;
  };
  std::vector<Flat> chain(2 * flat.size());
  size_t k = 0;
  for (size_t i = 0; i < flat.size(); i++) {
    while (k >= 2 && !turns_left(chain[k - 2], chain[k - 1], flat[i])) k--;
    chain[k++] = flat[i];
  }
  for (size_t i = flat.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && !turns_left(chain[k - 2], chain[k - 1], flat[i])) k--;
    chain[k++] = flat[i];
  }
  std::vector<size_t> out;
  for (size_t i = 0; i + 1 < k; i++) out.push_back(chain[i].index);
  return out;
}

}  // namespace

bool hull_planes(const std::vector<Vec3>& points, std::vector<CellPlane>* planes, std::vector<bool>* corner,
                 std::string* error) {
  planes->clear();
  size_t count = points.size();
  corner->assign(count, false);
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
        std::vector<size_t> on;
        for (size_t q = 0; q < count; q++)
          if (std::fabs(dot(n, points[q]) - d) <= eps) on.push_back(q);
        std::vector<size_t> corners = plane_corners(points, on, n, eps);
        if (corners.size() < 3) continue;
        std::sort(corners.begin(), corners.end());
        // The corners in the order of their angle about their centre (the order levels were
        // always built in, so that their vertices keep their numbers).
        Poly poly;
        Vec3 centre{0, 0, 0};
        for (size_t q : corners) poly.push_back(points[q]);
        for (const Vec3& p : poly) centre = centre + p;
        centre = centre * (1.0 / static_cast<double>(poly.size()));
        Vec3 u = normalised(poly[0] - centre);
        Vec3 v = cross(n, u);
        std::sort(poly.begin(), poly.end(), [&](Vec3 a, Vec3 b) {
          return std::atan2(dot(a - centre, v), dot(a - centre, u)) < std::atan2(dot(b - centre, v), dot(b - centre, u));
        });
        clean_polygon(&poly);
        if (poly.size() < 3) continue;
        wind_about(&poly, n);
        planes->push_back({n, d, poly});
        for (size_t q : corners) (*corner)[q] = true;
      }
  if (planes->size() < 4) {
    *error = "hull points span no volume (they must not all lie in one plane)";
    return false;
  }
  return true;
}

}  // namespace levc
