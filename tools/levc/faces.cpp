// Turns planned faces into indexed level faces: shared vertices, T-junctions, corner limits,
// winding, texture coordinates and light-map extents.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "build.h"
#include "polygon.h"

namespace levc {

namespace {

const double BUCKET = 16.0;          // spatial hash cell size in level units

double snap(double x) {
  double r = std::round(x * 1024.0) / 1024.0;
  return std::fabs(x - r) < 1e-7 ? r : x;
}

// Vertices with a spatial hash; sky vertices live apart (the renderer caches one transform per vertex).
struct VertexIndex {
  std::vector<Vec3>* positions;
  std::vector<bool>* is_sky;
  std::vector<int>* creator;  // cell whose face made each vertex (for messages)
  int current_cell = 0;
  std::unordered_map<long long, std::vector<int>> buckets;

  static long long key(long long x, long long y, long long z) {
    return ((x & 0x1FFFFF) << 42) | ((y & 0x1FFFFF) << 21) | (z & 0x1FFFFF);
  }
  // Coordinates are within the source's range, so buckets stay within +-8192; the clamp keeps
  // the conversion defined whatever reaches it.
  static long long cell_of(double v) { return static_cast<long long>(std::clamp(std::floor(v / BUCKET), -1e9, 1e9)); }

  int find_or_add(Vec3 p, bool sky) {
    p = {snap(p.x), snap(p.y), snap(p.z)};
    long long cx = cell_of(p.x), cy = cell_of(p.y), cz = cell_of(p.z);
    for (long long x = cx - 1; x <= cx + 1; x++)
      for (long long y = cy - 1; y <= cy + 1; y++)
        for (long long z = cz - 1; z <= cz + 1; z++) {
          auto it = buckets.find(key(x, y, z));
          if (it == buckets.end()) continue;
          for (int i : it->second)
            if ((*is_sky)[i] == sky && length((*positions)[i] - p) < MERGE_DISTANCE) return i;
        }
    int index = static_cast<int>(positions->size());
    positions->push_back(p);
    is_sky->push_back(sky);
    creator->push_back(current_cell);
    buckets[key(cx, cy, cz)].push_back(index);
    return index;
  }

  // Vertices of the same kind lying strictly inside segment a-b, in order from a. The search
  // takes the cheapest of three ways: the buckets of the segment's bounding box (short or
  // axis-aligned edges), the buckets around points every half bucket along it (long slanted
  // edges, whose box would hold millions of buckets), or every vertex.
  void on_segment(int a, int b, std::vector<int>* out) const {
    out->clear();
    Vec3 pa = (*positions)[a], pb = (*positions)[b];
    Vec3 d = pb - pa;
    double len2 = dot(d, d);
    if (len2 < 1e-12) return;
    std::vector<std::pair<double, int>> hits;
    bool sky = (*is_sky)[a];
    auto consider = [&](int i) {
      if (i == a || i == b || (*is_sky)[i] != sky) return;
      Vec3 q = (*positions)[i];
      double t = dot(q - pa, d) / len2;
      if (t <= 1e-9 || t >= 1 - 1e-9) return;
      if (length(pa + d * t - q) < MERGE_DISTANCE) hits.push_back({t, i});
    };
    auto scan = [&](long long x0, long long x1, long long y0, long long y1, long long z0, long long z1) {
      for (long long x = x0; x <= x1; x++)
        for (long long y = y0; y <= y1; y++)
          for (long long z = z0; z <= z1; z++) {
            auto it = buckets.find(key(x, y, z));
            if (it == buckets.end()) continue;
            for (int i : it->second) consider(i);
          }
    };
    long long x0 = cell_of(std::min(pa.x, pb.x) - MERGE_DISTANCE), x1 = cell_of(std::max(pa.x, pb.x) + MERGE_DISTANCE);
    long long y0 = cell_of(std::min(pa.y, pb.y) - MERGE_DISTANCE), y1 = cell_of(std::max(pa.y, pb.y) + MERGE_DISTANCE);
    long long z0 = cell_of(std::min(pa.z, pb.z) - MERGE_DISTANCE), z1 = cell_of(std::max(pa.z, pb.z) + MERGE_DISTANCE);
    double box_cost = static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1) * static_cast<double>(z1 - z0 + 1);
    double steps = std::ceil(std::sqrt(len2) / (BUCKET / 2));
    double line_cost = 27 * (steps + 1);
    double all_cost = static_cast<double>(positions->size());
    if (all_cost <= box_cost && all_cost <= line_cost) {
      for (int i = 0; i < static_cast<int>(positions->size()); i++) consider(i);
    } else if (box_cost <= line_cost) {
      scan(x0, x1, y0, y1, z0, z1);
    } else {
      // Every point of the segment lies within a quarter bucket of a sample, so a vertex near
      // it is in a sample's bucket or a neighbouring one; a vertex seen twice is dropped below.
      for (long long k = 0; k <= static_cast<long long>(steps); k++) {
        Vec3 p = pa + d * (static_cast<double>(k) / steps);
        long long cx = cell_of(p.x), cy = cell_of(p.y), cz = cell_of(p.z);
        scan(cx - 1, cx + 1, cy - 1, cy + 1, cz - 1, cz + 1);
      }
      std::sort(hits.begin(), hits.end());
      hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    }
    std::sort(hits.begin(), hits.end());
    for (auto& h : hits) out->push_back(h.second);
  }
};

double area_of(const std::vector<int>& ring, const std::vector<Vec3>& pos) {
  Poly p;
  for (int i : ring) p.push_back(pos[i]);
  return polygon_area(p);
}

// Splits a convex ring of more than MAX_CORNERS corners into rings that fit.
std::vector<std::vector<int>> split_ring(std::vector<int> ring, const std::vector<Vec3>& pos) {
  std::vector<std::vector<int>> out;
  while (static_cast<int>(ring.size()) > MAX_CORNERS) {
    size_t n = ring.size();
    bool done = false;
    for (size_t start = 0; start < n && !done; start++)
      for (size_t len = MAX_CORNERS; len >= 3 && !done; len--) {
        std::vector<int> a, b;
        for (size_t k = 0; k < len; k++) a.push_back(ring[(start + k) % n]);
        for (size_t k = len - 1; k <= n; k++) b.push_back(ring[(start + k) % n]);
        if (area_of(a, pos) > 1e-3 && area_of(b, pos) > 1e-3) {
          out.push_back(a);
          ring = b;
          done = true;
        }
      }
    if (!done) break;  // cannot happen for a convex ring with area
  }
  out.push_back(ring);
  return out;
}

// Rotates a ring so that its first three corners are not collinear.
void rotate_start(std::vector<int>* ring, const std::vector<Vec3>& pos, Vec3 n) {
  size_t count = ring->size();
  double best = -1;
  size_t best_start = 0;
  for (size_t i = 0; i < count; i++) {
    Vec3 a = pos[(*ring)[i]], b = pos[(*ring)[(i + 1) % count]], c = pos[(*ring)[(i + 2) % count]];
    double turn = dot(cross(b - a, c - a), n);
    if (turn > best) {
      best = turn;
      best_start = i;
    }
  }
  std::rotate(ring->begin(), ring->begin() + static_cast<long>(best_start), ring->end());
}

std::string where(const Source& source, int line) { return source.name + ":" + std::to_string(line) + ": "; }

double snap_texel(double s) {
  double r = std::round(s);
  return std::fabs(s - r) < 1e-6 ? r : s;
}

}  // namespace

bool emit_faces(const Source& source, const std::vector<PlannedFace>& planned, Level* level,
                std::vector<FaceInfo>* infos, std::string* error) {
  std::vector<bool> is_sky;
  std::vector<int> vertex_cell;
  VertexIndex index{&level->vertices, &is_sky, &vertex_cell, 0, {}};
  std::vector<std::vector<int>> rings(planned.size());
  for (size_t f = 0; f < planned.size(); f++) {
    index.current_cell = planned[f].cell;
    bool sky = planned[f].surface.flags & FACE_SKY;
    for (const Vec3& p : planned[f].poly) {
      int v = index.find_or_add(p, sky);
      if (rings[f].empty() || (rings[f].back() != v && rings[f].front() != v)) rings[f].push_back(v);
    }
  }
  // Mend T-junctions: a vertex lying inside an edge becomes a corner of that edge too, so that
  // neighbouring faces share their edges exactly and no pixel cracks open between them.
  std::vector<int> between;
  for (size_t f = 0; f < planned.size(); f++) {
    std::vector<int> mended;
    const std::vector<int>& ring = rings[f];
    for (size_t k = 0; k < ring.size(); k++) {
      mended.push_back(ring[k]);
      index.on_segment(ring[k], ring[(k + 1) % ring.size()], &between);
      mended.insert(mended.end(), between.begin(), between.end());
    }
    rings[f] = mended;
  }
  // Keep corner counts in range; a portal's two sides are cut the same way.
  std::vector<std::vector<std::vector<int>>> pieces(planned.size());
  for (size_t f = 0; f < planned.size(); f++) {
    int twin = planned[f].twin;
    if (twin >= 0 && twin < static_cast<int>(f)) {
      for (std::vector<int> ring : pieces[twin]) {
        std::reverse(ring.begin(), ring.end());
        pieces[f].push_back(ring);
      }
    } else {
      pieces[f] = split_ring(rings[f], level->vertices);
    }
  }

  for (size_t f = 0; f < planned.size(); f++) {
    const PlannedFace& pf = planned[f];
    for (std::vector<int>& ring : pieces[f]) {
      if (ring.size() < 3) continue;
      Poly poly;
      for (int v : ring) poly.push_back(level->vertices[v]);
      if (dot(newell_normal(poly), pf.normal) < 0) {
        std::reverse(ring.begin(), ring.end());
        std::reverse(poly.begin(), poly.end());
      }
      rotate_start(&ring, level->vertices, pf.normal);
      poly.clear();
      for (int v : ring) poly.push_back(level->vertices[v]);

      Face face;
      std::memset(&face, 0, sizeof face);
      face.normal = pf.normal;
      face.distance = dot(pf.normal, poly[0]);
      face.first_corner = static_cast<int16_t>(std::min<size_t>(level->vert_infos.size(), MAX_INDEX));
      face.portal_cell = static_cast<int16_t>(pf.portal_cell);
      std::strncpy(face.texture_name, pf.surface.texture.c_str(), 8);
      face.corner_count = static_cast<uint8_t>(ring.size());
      face.flags = pf.surface.flags;

      FaceInfo info;
      info.cell = pf.cell;
      info.line = pf.line;
      info.axes = texture_axes(pf.normal, pf.surface.mapping);
      info.poly = poly;
      std::vector<double> s(ring.size()), t(ring.size());
      double s_lo = 1e300, s_hi = -1e300, t_lo = 1e300, t_hi = -1e300;
      for (size_t k = 0; k < ring.size(); k++) {
        texel_of(info.axes, poly[k], &s[k], &t[k]);
        s[k] = snap_texel(s[k]);
        t[k] = snap_texel(t[k]);
        s_lo = std::min(s_lo, s[k]);
        s_hi = std::max(s_hi, s[k]);
        t_lo = std::min(t_lo, t[k]);
        t_hi = std::max(t_hi, t[k]);
      }
      info.s_min = 16.0 * std::floor(s_lo / 16.0);
      info.t_min = 16.0 * std::floor(t_lo / 16.0);
      // Light-map cells for a span of texels; a span past any limit is held at a count the limit
      // check below rejects, so the conversion never overflows.
      auto cells_for = [](double span) {
        double cells = std::ceil(span / 16.0 - 1e-9);
        return cells > 1e6 ? 1000000 : std::max(1, static_cast<int>(cells));
      };
      info.cells_u = cells_for(s_hi - info.s_min);
      info.cells_v = cells_for(t_hi - info.t_min);
      // Animated faces read their surface up to the animation's offset past the face (scroll: up to
      // 128 texels, wobble: up to 4), so their surface is made that much larger to hold those reads.
      double margin = (face.flags & FACE_WOBBLE) ? 4.0 : (face.flags & FACE_SCROLL) ? 128.0 : 0.0;
      int cu = cells_for(s_hi + margin - info.s_min), cv = cells_for(t_hi + margin - info.t_min);
      const SourceCell& sc = source.cells[pf.cell];
      if (cu + 1 > MAX_LIGHT_MAP_SIDE || cv + 1 > MAX_LIGHT_MAP_SIDE ||
          static_cast<long long>(cu + 1) * (cv + 1) > MAX_LIGHT_MAP_SAMPLES) {
        *error = where(source, pf.line) + "a face of cell '" + sc.name + "' needs a light map of " +
                 std::to_string(cu + 1) + " x " + std::to_string(cv + 1) + " samples; at most " +
                 std::to_string(MAX_LIGHT_MAP_SIDE) + " per side and " + std::to_string(MAX_LIGHT_MAP_SAMPLES) +
                 " in all fit (make the face smaller or its texture scale larger)";
        return false;
      }
      if ((face.flags & FACE_SKY) && cu * cv * 256 > 128 * 128) {
        *error = where(source, pf.line) + "a sky face of cell '" + sc.name + "' spans " + std::to_string(cu * 16) +
                 " x " + std::to_string(cv * 16) + " texels; a sky surface holds at most 128 x 128 texels";
        return false;
      }
      face.light_map_cells_u = static_cast<int16_t>(cu);
      face.light_map_cells_v = static_cast<int16_t>(cv);
      // The source's number ranges keep every texel within a few million; guard the conversion anyway.
      if (!(std::fabs(info.s_min) < 1e12 && std::fabs(info.t_min) < 1e12)) {
        *error = where(source, pf.line) + "a face of cell '" + sc.name + "' has texture coordinates out of range";
        return false;
      }
      long long su = static_cast<long long>(info.s_min), sv = static_cast<long long>(info.t_min);
      face.texture_u_origin = static_cast<int16_t>(((su % 128) + 128) % 128);
      face.texture_v_origin = static_cast<int16_t>(((sv % 128) + 128) % 128);
      for (size_t k = 0; k < ring.size(); k++)
        level->vert_infos.push_back({static_cast<int16_t>(std::min(ring[k], MAX_INDEX)), s[k] - info.s_min,
                                     t[k] - info.t_min});
      level->faces.push_back(face);
      infos->push_back(info);
    }
  }

  // Index limits of the file format; report at the cell where the limit is passed.
  auto too_many = [&](const char* what, size_t count, int line) {
    *error = where(source, line) + "the level needs " + std::to_string(count) + " " + what +
             "; the level file holds at most 32767 (the limit is passed at this cell)";
    return false;
  };
  if (source.cells.size() > MAX_INDEX) return too_many("cells", source.cells.size(), source.cells[MAX_INDEX].line);
  if (level->faces.size() > MAX_INDEX)
    return too_many("faces", level->faces.size(), source.cells[(*infos)[MAX_INDEX].cell].line);
  if (level->vert_infos.size() > MAX_INDEX) {
    size_t corners = 0, f = 0;
    while (corners + level->faces[f].corner_count <= MAX_INDEX) corners += level->faces[f++].corner_count;
    return too_many("corner records", level->vert_infos.size(), source.cells[(*infos)[f].cell].line);
  }
  if (level->vertices.size() > MAX_INDEX)
    return too_many("vertices", level->vertices.size(), source.cells[vertex_cell[MAX_INDEX]].line);
  return true;
}

}  // namespace levc
