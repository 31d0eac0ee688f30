// Finds portals between cells that share a wall and cuts each wall into portal and solid pieces.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "build.h"
#include "polygon.h"

namespace levc {

namespace {

struct PlaneRef {
  int cell, plane;
  double key;  // plane distance along the canonical (sign-fixed) normal
};

struct Portal {
  Poly poly;
  int cell_a, plane_a, cell_b, plane_b;
  const SourceWindow* window;
};

std::string where(const Source& source, int line) { return source.name + ":" + std::to_string(line) + ": "; }

Vec3 canonical(Vec3 n) {
  if (n.x < -1e-9 || (std::fabs(n.x) <= 1e-9 && (n.y < -1e-9 || (std::fabs(n.y) <= 1e-9 && n.z < 0)))) return -n;
  return n;
}

bool same_pair(const CellPair& p, int a, int b) { return (p.a == a && p.b == b) || (p.a == b && p.b == a); }

// Clips a polygon to the inside of an axis-aligned box.
Poly clip_to_box(Poly poly, Vec3 lo, Vec3 hi) {
  poly = clip_polygon(poly, {1, 0, 0}, lo.x);
  poly = clip_polygon(poly, {-1, 0, 0}, -hi.x);
  poly = clip_polygon(poly, {0, 1, 0}, lo.y);
  poly = clip_polygon(poly, {0, -1, 0}, -hi.y);
  poly = clip_polygon(poly, {0, 0, 1}, lo.z);
  poly = clip_polygon(poly, {0, 0, -1}, -hi.z);
  clean_polygon(&poly);
  return poly;
}

}  // namespace

bool plan_faces(const Source& source, const std::vector<CellFaces>& cells, std::vector<PlannedFace>* faces,
                std::vector<Warning>* warnings, std::string* error) {
  faces->clear();
  // Group the faces by plane (canonical normal and distance); only faces of one plane with
  // opposite normals can form portals, and a sweep over their extents finds the overlapping ones.
  std::map<std::array<long long, 4>, std::vector<PlaneRef>> groups;
  for (size_t c = 0; c < cells.size(); c++) {
    if (source.cells[c].sky) continue;
    for (size_t k = 0; k < cells[c].planes.size(); k++) {
      const CellPlane& p = cells[c].planes[k];
      Vec3 cn = canonical(p.normal);
      double key = dot(cn, p.poly[0]);
      // Normals are unit and distances within the coordinate range, so these conversions fit.
      std::array<long long, 4> id = {std::llround(cn.x * 1e6), std::llround(cn.y * 1e6), std::llround(cn.z * 1e6),
                                     std::llround(key * 1e4)};
      groups[id].push_back({static_cast<int>(c), static_cast<int>(k), 0});
    }
  }

  std::vector<bool> door_used(source.doors.size()), wall_used(source.walls.size()),
      window_used(source.windows.size());
  std::vector<Portal> portals;
  for (auto& [id, refs] : groups) {
    // Sweep axis: the world axis along which the plane's faces spread most.
    Vec3 cn{id[0] * 1e-6, id[1] * 1e-6, id[2] * 1e-6};
    int axis = (std::fabs(cn.x) <= std::fabs(cn.y) && std::fabs(cn.x) <= std::fabs(cn.z)) ? 0
               : (std::fabs(cn.y) <= std::fabs(cn.z))                                    ? 1
                                                                                          : 2;
    auto coord = [axis](Vec3 v) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
    std::vector<std::pair<double, double>> span(refs.size());
    for (size_t i = 0; i < refs.size(); i++) {
      const Poly& poly = cells[refs[i].cell].planes[refs[i].plane].poly;
      double lo = 1e300, hi = -1e300;
      for (const Vec3& v : poly) lo = std::min(lo, coord(v)), hi = std::max(hi, coord(v));
      span[i] = {lo, hi};
      refs[i].key = lo;
    }
    std::vector<size_t> order(refs.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return span[a].first < span[b].first; });
    for (size_t oi = 0; oi < order.size(); oi++) {
      for (size_t oj = oi + 1; oj < order.size() && span[order[oj]].first < span[order[oi]].second - 1e-6; oj++) {
        const PlaneRef &ra = refs[order[oi]], &rb = refs[order[oj]];
        if (ra.cell == rb.cell) continue;
        const CellPlane& pa = cells[ra.cell].planes[ra.plane];
        const CellPlane& pb = cells[rb.cell].planes[rb.plane];
        if (dot(pa.normal, pb.normal) > -0.999999) continue;
        Poly overlap = intersect_convex(pa.poly, pb.poly, pa.normal);
        if (polygon_negligible(overlap)) continue;
        int a = std::min(ra.cell, rb.cell), b = std::max(ra.cell, rb.cell);
        bool walled = false;
        for (size_t w = 0; w < source.walls.size(); w++)
          if (same_pair(source.walls[w], a, b)) walled = true, wall_used[w] = true;
        if (walled) continue;
        const SourceWindow* window = nullptr;
        for (size_t w = 0; w < source.windows.size(); w++)
          if (same_pair(source.windows[w].pair, a, b)) window = &source.windows[w], window_used[w] = true;
        bool has_doors = false;
        std::vector<Poly> pieces;
        for (size_t d = 0; d < source.doors.size(); d++) {
          if (!same_pair(source.doors[d].pair, a, b)) continue;
          has_doors = true;
          Poly piece = clip_to_box(overlap, source.doors[d].lo, source.doors[d].hi);
          if (polygon_negligible(piece)) continue;
          for (const Poly& earlier : pieces)
            if (!polygon_negligible(intersect_convex(piece, earlier, pa.normal))) {
              *error = where(source, source.doors[d].pair.line) + "door overlaps another door between '" +
                       source.cells[a].name + "' and '" + source.cells[b].name + "'";
              return false;
            }
          pieces.push_back(piece);
          door_used[d] = true;
        }
        if (!has_doors) pieces.push_back(overlap);
        for (const Poly& piece : pieces) portals.push_back({piece, ra.cell, ra.plane, rb.cell, rb.plane, window});
      }
    }
  }
  for (size_t d = 0; d < source.doors.size(); d++)
    if (!door_used[d]) {
      *error = where(source, source.doors[d].pair.line) + "door box meets no wall shared by '" +
               source.doors[d].pair.name_a + "' and '" + source.doors[d].pair.name_b + "'";
      return false;
    }
  for (size_t w = 0; w < source.walls.size(); w++)
    if (!wall_used[w]) {
      *error = where(source, source.walls[w].line) + "cells '" + source.walls[w].name_a + "' and '" +
               source.walls[w].name_b + "' share no wall";
      return false;
    }
  for (size_t w = 0; w < source.windows.size(); w++) {
    long long count = std::count_if(portals.begin(), portals.end(), [&](const Portal& p) { return p.window == &source.windows[w]; });
    if (count > 1)
      warnings->push_back({source.windows[w].pair.line,
                           "'translucent " + source.windows[w].pair.name_a + " " + source.windows[w].pair.name_b +
                               "' makes all " + std::to_string(count) + " portals between the two cells glass"});
  }
  for (size_t w = 0; w < source.windows.size(); w++)
    if (!window_used[w]) {
      *error = where(source, source.windows[w].pair.line) + "cells '" + source.windows[w].pair.name_a + "' and '" +
               source.windows[w].pair.name_b + "' share no portal";
      return false;
    }

  // Portals of each raw face: (portal index, true when this face is side a).
  std::vector<std::vector<std::vector<std::pair<int, bool>>>> on_face(cells.size());
  for (size_t c = 0; c < cells.size(); c++) on_face[c].resize(cells[c].planes.size());
  for (size_t i = 0; i < portals.size(); i++) {
    on_face[portals[i].cell_a][portals[i].plane_a].push_back({static_cast<int>(i), true});
    on_face[portals[i].cell_b][portals[i].plane_b].push_back({static_cast<int>(i), false});
  }
  std::vector<int> side_a(portals.size(), -1), side_b(portals.size(), -1);
  for (size_t c = 0; c < cells.size(); c++) {
    const SourceCell& sc = source.cells[c];
    for (size_t k = 0; k < cells[c].planes.size(); k++) {
      const CellPlane& plane = cells[c].planes[k];
      const Surface& surface = cells[c].surfaces[k];
      PlannedFace base;
      base.cell = static_cast<int>(c);
      base.normal = plane.normal;
      base.distance = plane.distance;
      base.surface = surface;
      base.line = surface.line ? surface.line : sc.line;
      base.twin = -1;
      if (surface.portal_to >= 0) {
        if (!on_face[c][k].empty()) {
          *error = where(source, base.line) + "a face with a sky portal is also shared with cell '" +
                   source.cells[portals[on_face[c][k][0].first].cell_a == static_cast<int>(c)
                                    ? portals[on_face[c][k][0].first].cell_b
                                    : portals[on_face[c][k][0].first].cell_a]
                       .name +
                   "'";
          return false;
        }
        PlannedFace f = base;
        f.poly = plane.poly;
        f.portal_cell = surface.portal_to;
        f.surface.flags = 0;
        faces->push_back(f);
        continue;
      }
      // Solid pieces: the wall minus each of its portals in turn.
      std::vector<Poly> solid{plane.poly};
      for (auto [pi, is_a] : on_face[c][k]) {
        std::vector<Poly> next;
        for (const Poly& piece : solid) {
          std::vector<Poly> cut = subtract_convex(piece, portals[pi].poly, plane.normal);
          next.insert(next.end(), cut.begin(), cut.end());
        }
        solid.swap(next);
      }
      for (Poly& piece : solid) {
        PlannedFace f = base;
        f.poly = piece;
        wind_about(&f.poly, plane.normal);
        if (surface.flags & FACE_MIRROR) {
          f.portal_cell = static_cast<int>(c);
          f.surface.flags = surface.flags & (FACE_MIRROR | FACE_TRANSLUCENT);
        } else {
          f.portal_cell = -1;
          f.surface.flags = surface.flags & (FACE_SKY | FACE_WOBBLE | FACE_SCROLL | FACE_DIMMABLE);
        }
        faces->push_back(f);
      }
      for (auto [pi, is_a] : on_face[c][k]) {
        const Portal& portal = portals[pi];
        PlannedFace f = base;
        f.poly = portal.poly;
        wind_about(&f.poly, plane.normal);
        f.portal_cell = is_a ? portal.cell_b : portal.cell_a;
        if (portal.window) {
          f.surface = portal.window->surface;
          f.surface.flags &= FACE_TRANSLUCENT | FACE_WOBBLE | FACE_SCROLL;
          f.line = portal.window->pair.line;
        } else {
          f.surface.flags = 0;
        }
        (is_a ? side_a : side_b)[pi] = static_cast<int>(faces->size());
        faces->push_back(f);
      }
    }
  }
  for (size_t i = 0; i < portals.size(); i++) {
    (*faces)[side_a[i]].twin = side_b[i];
    (*faces)[side_b[i]].twin = side_a[i];
  }
  return true;
}

}  // namespace levc
