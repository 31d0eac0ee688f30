// Light-map baking: ambient plus point lights with linear fall-off, the cosine to the face, and
// shadows from the level's solid faces (portals let light through).
#include <algorithm>
#include <cmath>

#include "build.h"
#include "polygon.h"

namespace levc {

namespace {

const double INSET = 0.5;        // samples are kept this far inside the face's edges
const double LIFT = 0.05;        // and this far off its plane, so neighbouring walls do not shadow them
const double SHADOW_EPS = 1e-9;  // a segment must cross a plane by more than this to hit it

struct Blocker {
  Vec3 normal;
  double distance;
  Poly poly;
  Vec3 lo, hi;  // bounding box
  Vec3 centre;
  double radius;
};

bool point_in(const Poly& poly, Vec3 n, Vec3 x) {
  size_t count = poly.size();
  for (size_t k = 0; k < count; k++) {
    Vec3 a = poly[k], b = poly[(k + 1) % count];
    if (dot(cross(b - a, x - a), n) < -1e-7 * length(b - a)) return false;
  }
  return true;
}

bool blocked(const std::vector<const Blocker*>& blockers, Vec3 from, Vec3 to) {
  Vec3 lo{std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)};
  Vec3 hi{std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)};
  for (const Blocker* b : blockers) {
    if (b->hi.x < lo.x || b->lo.x > hi.x || b->hi.y < lo.y || b->lo.y > hi.y || b->hi.z < lo.z || b->lo.z > hi.z)
      continue;
    double df = dot(b->normal, from) - b->distance, dt = dot(b->normal, to) - b->distance;
    if (!((df > SHADOW_EPS && dt < -SHADOW_EPS) || (df < -SHADOW_EPS && dt > SHADOW_EPS))) continue;
    Vec3 x = from + (to - from) * (df / (df - dt));
    if (point_in(b->poly, b->normal, x)) return true;
  }
  return false;
}

// Nearest point of a convex polygon to p (p in its plane).
Vec3 clamp_into(const Poly& poly, Vec3 n, Vec3 p) {
  if (point_in(poly, n, p)) return p;
  Vec3 best = poly[0];
  double best_d = 1e300;
  for (size_t k = 0; k < poly.size(); k++) {
    Vec3 a = poly[k], b = poly[(k + 1) % poly.size()];
    Vec3 d = b - a;
    double len2 = dot(d, d);
    double t = len2 > 0 ? std::clamp(dot(p - a, d) / len2, 0.0, 1.0) : 0.0;
    Vec3 q = a + d * t;
    double dist = length(q - p);
    if (dist < best_d) {
      best_d = dist;
      best = q;
    }
  }
  return best;
}

Poly inset_polygon(const Poly& poly, Vec3 n) {
  Poly out = poly;
  for (size_t k = 0; k < poly.size() && out.size() >= 3; k++) {
    Vec3 a = poly[k], b = poly[(k + 1) % poly.size()];
    Vec3 m = normalised(cross(n, b - a));
    out = clip_polygon(out, m, dot(m, a) + INSET);
  }
  clean_polygon(&out);
  if (out.size() < 3) {
    Vec3 c{0, 0, 0};
    for (const Vec3& v : poly) c = c + v;
    out = {c * (1.0 / static_cast<double>(poly.size()))};
  }
  return out;
}

uint8_t level_byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

void bake_light_maps(const Source& source, const std::vector<FaceInfo>& infos, Level* level) {
  std::vector<Blocker> blockers;
  for (size_t f = 0; f < level->faces.size(); f++) {
    const Face& face = level->faces[f];
    // Solid walls and mirrors stop light; open portals and sky faces (drawn around the camera) do not.
    bool stops = (face.portal_cell == -1 && !(face.flags & FACE_SKY)) || (face.flags & FACE_MIRROR);
    if (!stops) continue;
    Blocker b;
    b.normal = face.normal;
    b.distance = face.distance;
    b.poly = infos[f].poly;
    b.lo = b.hi = b.poly[0];
    b.centre = {0, 0, 0};
    for (const Vec3& v : b.poly) {
      b.lo = {std::min(b.lo.x, v.x), std::min(b.lo.y, v.y), std::min(b.lo.z, v.z)};
      b.hi = {std::max(b.hi.x, v.x), std::max(b.hi.y, v.y), std::max(b.hi.z, v.z)};
      b.centre = b.centre + v;
    }
    b.centre = b.centre * (1.0 / static_cast<double>(b.poly.size()));
    b.radius = 0;
    for (const Vec3& v : b.poly) b.radius = std::max(b.radius, length(v - b.centre));
    blockers.push_back(b);
  }
  // Each light only needs the walls within its reach.
  std::vector<std::vector<const Blocker*>> near(source.lights.size());
  for (size_t l = 0; l < source.lights.size(); l++)
    for (const Blocker& b : blockers)
      if (length(b.centre - source.lights[l].position) <= source.lights[l].radius + b.radius) near[l].push_back(&b);

  level->light_maps.clear();
  const double* ambient = source.ambient;
  for (size_t f = 0; f < level->faces.size(); f++) {
    Face& face = level->faces[f];
    const FaceInfo& info = infos[f];
    int across = face.light_map_cells_u + 1, down = face.light_map_cells_v + 1;
    face.light_map_offset = static_cast<int32_t>(level->light_maps.size());
    size_t base = level->light_maps.size();
    level->light_maps.resize(base + static_cast<size_t>(across) * down * 4, 0);
    uint8_t* out = level->light_maps.data() + base;
    bool lit = face.portal_cell == -1 && !(face.flags & FACE_SKY);
    if (!lit) {
      // Sky faces are drawn full-bright and portals unlit; their maps hold a plain level.
      double v[3];
      for (int c = 0; c < 3; c++) v[c] = (face.flags & FACE_SKY) ? 255.0 : ambient[c];
      for (int k = 0; k < across * down; k++)
        for (int c = 0; c < 3; c++) out[4 * k + 1 + c] = level_byte(v[c]);
      continue;
    }
    Poly inset = inset_polygon(info.poly, face.normal);
    std::vector<double> light(static_cast<size_t>(across) * down * 3);
    for (int j = 0; j < down; j++)
      for (int i = 0; i < across; i++) {
        Vec3 p = point_of(info.axes, face.distance, info.s_min + 16.0 * i, info.t_min + 16.0 * j);
        Vec3 q = (inset.size() == 1 ? inset[0] : clamp_into(inset, face.normal, p)) + face.normal * LIFT;
        double sum[3] = {ambient[0], ambient[1], ambient[2]};
        for (size_t l = 0; l < source.lights.size(); l++) {
          const SourceLight& light_source = source.lights[l];
          Vec3 to = light_source.position - q;
          double dist = length(to);
          if (dist >= light_source.radius || dist < 1e-9) continue;
          double cosine = dot(to, face.normal) / dist;
          if (cosine <= 0) continue;
          if (blocked(near[l], q, light_source.position)) continue;
          double k = (1.0 - dist / light_source.radius) * cosine;
          for (int c = 0; c < 3; c++) sum[c] += light_source.colour[c] * k;
        }
        for (int c = 0; c < 3; c++) light[(static_cast<size_t>(j) * across + i) * 3 + c] = sum[c];
      }
    if (face.flags & FACE_SCROLL) {
      // A scrolling surface moves its lighting with its texture, so it gets one even level:
      // the mean over the samples that cover the face itself.
      double mean[3] = {0, 0, 0};
      int n = 0;
      for (int j = 0; j <= info.cells_v; j++)
        for (int i = 0; i <= info.cells_u; i++, n++)
          for (int c = 0; c < 3; c++) mean[c] += light[(static_cast<size_t>(j) * across + i) * 3 + c];
      for (size_t k = 0; k < light.size(); k++) light[k] = mean[k % 3] / n;
    }
    for (int k = 0; k < across * down; k++)
      for (int c = 0; c < 3; c++) out[4 * k + 1 + c] = level_byte(light[static_cast<size_t>(k) * 3 + c]);
  }
}

}  // namespace levc
