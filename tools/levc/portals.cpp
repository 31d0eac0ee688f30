// Finds portals between cells that share a wall and cuts each wall into portal and solid pieces.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "build.h"
#include "polygon.h"

namespace levc {

namespace {

// Turns the raw planes of all cells into the final list of planned faces. Faces are grouped by
// plane, and within each group a sweep finds opposite-facing pairs that overlap; wall, door and
// window statements decide which parts of an overlap become portals. Once each statement is known
// to have met a shared wall, each raw face is cut into solid pieces and portal faces. The two
// faces of a portal are linked as twins last, because they belong to different cells. PlaneRef
// indexes a plane within a cell, and portal indices tie the later steps together.
struct PlaneRef {
  int cell, plane;
};

// One opening, stored once for both of its faces. Sides a and b follow the sweep order, not the
// cell order, and poly is wound about side a's normal. window is null for a clear portal;
// otherwise it points into source.windows, so that vector must not be resized while portals exist.
struct Portal {
  Poly poly;
  int cell_a, plane_a, cell_b, plane_b;
  const SourceWindow* window;
};

// Faces of one plane (canonical normal scaled by 1e6, distance by 1e4).
using PlaneGroups = std::map<std::array<long long, 4>, std::vector<PlaneRef>>;

// Which door, wall and window statements met a shared wall.
struct StatementsUsed {
  // Each vector runs parallel to the source vector of the same name, so index d here is
  // source.doors[d].
  std::vector<bool> doors, walls, windows;
};

std::string where(const Source& source, int line) { return source.name + ":" + std::to_string(line) + ": "; }

// Gives n and -n the same result by making the first component that is not nearly zero positive:
// (-1, 0, 0) becomes (1, 0, 0). The 1e-9 tolerance keeps rounding noise in x or y from choosing
// the sign.
Vec3 canonical(Vec3 n) {
  if (n.x < -1e-9 || (std::fabs(n.x) <= 1e-9 && (n.y < -1e-9 || (std::fabs(n.y) <= 1e-9 && n.z < 0)))) return -n;
  return n;
}

bool same_pair(const CellPair& p, int a, int b) { return (p.a == a && p.b == b) || (p.a == b && p.b == a); }

// Clips a polygon to the inside of an axis-aligned box.
Poly clip_to_box(Poly poly, Vec3 lo, Vec3 hi) {
  poly = clip_polygon(poly, {1, 0, 0}, lo.x);
  // Upper bounds are clipped with both normal and distance negated: -p.x >= -hi.x is p.x <= hi.x.
  poly = clip_polygon(poly, {-1, 0, 0}, -hi.x);
  poly = clip_polygon(poly, {0, 1, 0}, lo.y);
  poly = clip_polygon(poly, {0, -1, 0}, -hi.y);
  poly = clip_polygon(poly, {0, 0, 1}, lo.z);
  poly = clip_polygon(poly, {0, 0, -1}, -hi.z);
  clean_polygon(&poly);
  return poly;
}

// Groups the faces by plane (canonical normal and distance); only faces of one plane with
// opposite normals can form portals.
PlaneGroups group_by_plane(const Source& source, const std::vector<CellFaces>& cells) {
  PlaneGroups groups;
  for (size_t c = 0; c < cells.size(); c++) {
    // Faces of sky cells never pair up, so a door, wall or window statement naming a sky cell
    // stays unused and is reported as an error.
    if (source.cells[c].sky) continue;
    for (size_t k = 0; k < cells[c].planes.size(); k++) {
      const CellPlane& p = cells[c].planes[k];
      Vec3 cn = canonical(p.normal);
      // The distance is taken along the canonical normal, so both sides of a wall agree. For a
      // wall at x = 4, the faces with normals +x and -x both get the id {1000000, 0, 0, 40000}.
      // The polygon must have at least one corner.
      double key = dot(cn, p.poly[0]);
      // Normals are unit and distances within the coordinate range, so these conversions fit.
      std::array<long long, 4> id = {std::llround(cn.x * 1e6), std::llround(cn.y * 1e6), std::llround(cn.z * 1e6),
                                     std::llround(key * 1e4)};
      groups[id].push_back({static_cast<int>(c), static_cast<int>(k)});
    }
  }
  return groups;
}

// The portals between two overlapping faces of cells a and b: none behind a wall statement,
// the overlap clipped to each door box when the pair has doors, else the whole overlap.
bool portals_of_overlap(const Source& source, const Poly& overlap, Vec3 normal, const PlaneRef& ra,
                        const PlaneRef& rb, std::vector<Portal>* portals, StatementsUsed* used, std::string* error) {
  // Ordered only so that messages name the cells the same way whichever face the sweep met first;
  // the portals keep ra and rb.
  int a = std::min(ra.cell, rb.cell), b = std::max(ra.cell, rb.cell);
  bool walled = false;
  for (size_t w = 0; w < source.walls.size(); w++)
    if (same_pair(source.walls[w], a, b)) walled = true, used->walls[w] = true;
  // Returning before the doors are looked at leaves a door in this wall unmarked, which is how
  // check_statements_used detects the conflict.
  if (walled) return true;
  const SourceWindow* window = nullptr;
  // If several window statements name the pair, each is marked as used and the last one supplies
  // the surface.
  for (size_t w = 0; w < source.windows.size(); w++)
    if (same_pair(source.windows[w].pair, a, b)) window = &source.windows[w], used->windows[w] = true;
  bool has_doors = false;
  std::vector<Poly> pieces;
  for (size_t d = 0; d < source.doors.size(); d++) {
    if (!same_pair(source.doors[d].pair, a, b)) continue;
    // Set before the box is tested: once a pair has a door, an overlap that its boxes miss stays
    // solid instead of opening completely.
    has_doors = true;
    Poly piece = clip_to_box(overlap, source.doors[d].lo, source.doors[d].hi);
    if (polygon_negligible(piece)) continue;
    // Doors that merely touch along an edge pass, since their intersection has no area. Real
    // overlap is refused because the same patch of wall would become two portals.
    for (const Poly& earlier : pieces)
      if (!polygon_negligible(intersect_convex(piece, earlier, normal))) {
        *error = where(source, source.doors[d].pair.line) + "door overlaps another door between '" +
                 source.cells[a].name + "' and '" + source.cells[b].name + "'";
        return false;
      }
    pieces.push_back(piece);
    used->doors[d] = true;
  }
  if (!has_doors) pieces.push_back(overlap);
  for (const Poly& piece : pieces) portals->push_back({piece, ra.cell, ra.plane, rb.cell, rb.plane, window});
  return true;
}

// The portals among one plane's faces: a sweep over their extents finds the overlapping ones.
bool find_portals(const Source& source, const std::vector<CellFaces>& cells, const std::array<long long, 4>& id,
                  const std::vector<PlaneRef>& refs, std::vector<Portal>* portals, StatementsUsed* used,
                  std::string* error) {
  // Sweep axis: the world axis along which the plane's faces spread most.
  Vec3 cn{id[0] * 1e-6, id[1] * 1e-6, id[2] * 1e-6};
  // Picks the smallest component of the normal, the axis lying closest to the plane. A floor with
  // normal (0, 1, 0) is swept along x, a wall with normal (1, 0, 0) along y.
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
  }
  std::vector<size_t> order(refs.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  // Sorting by lower end lets the inner loop below stop at the first face that starts beyond the
  // current one; all later faces start at least as far along. The 1e-6 margin leaves out faces
  // that only touch, such as spans 0..4 and 4..8.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return span[a].first < span[b].first; });
  for (size_t oi = 0; oi < order.size(); oi++) {
    for (size_t oj = oi + 1; oj < order.size() && span[order[oj]].first < span[order[oi]].second - 1e-6; oj++) {
      const PlaneRef &ra = refs[order[oi]], &rb = refs[order[oj]];
      if (ra.cell == rb.cell) continue;
      const CellPlane& pa = cells[ra.cell].planes[ra.plane];
      const CellPlane& pb = cells[rb.cell].planes[rb.plane];
      // Faces in one plane that look the same way lie on the same side of it, so they cannot open
      // into each other.
      if (dot(pa.normal, pb.normal) > -0.999999) continue;
      // The result keeps pa's winding; plan_raw_face turns it round for the other side.
      Poly overlap = intersect_convex(pa.poly, pb.poly, pa.normal);
      if (polygon_negligible(overlap)) continue;
      if (!portals_of_overlap(source, overlap, pa.normal, ra, rb, portals, used, error)) return false;
    }
  }
  return true;
}

// Every door, wall and window statement must have met a shared wall; a window made of
// several portals is worth a warning.
bool check_statements_used(const Source& source, const std::vector<Portal>& portals, const StatementsUsed& used,
                           std::vector<Warning>* warnings, std::string* error) {
  // Doors are checked before walls and windows, so a door in a walled pair gets the message naming
  // both statements.
  for (size_t d = 0; d < source.doors.size(); d++)
    if (!used.doors[d]) {
      const CellPair& pair = source.doors[d].pair;
      for (const CellPair& wall : source.walls)
        if (same_pair(wall, pair.a, pair.b)) {
          *error = where(source, pair.line) + "the door between '" + pair.name_a + "' and '" + pair.name_b +
                   "' is in a wall that 'wall " + wall.name_a + " " + wall.name_b + "' on line " +
                   std::to_string(wall.line) + " makes solid; remove one of the two lines";
          return false;
        }
      *error = where(source, pair.line) + "door box meets no wall shared by '" + pair.name_a + "' and '" +
               pair.name_b + "' (make the box reach into both cells across their shared wall)";
      return false;
    }
  for (size_t w = 0; w < source.walls.size(); w++)
    if (!used.walls[w]) {
      *error = where(source, source.walls[w].line) + "cells '" + source.walls[w].name_a + "' and '" +
               source.walls[w].name_b + "' share no wall";
      return false;
    }
  for (size_t w = 0; w < source.windows.size(); w++) {
    // Comparing addresses works because each portal points at the very element of source.windows
    // that it matched.
    long long count = std::count_if(portals.begin(), portals.end(), [&](const Portal& p) { return p.window == &source.windows[w]; });
    if (count > 1)
      warnings->push_back({source.windows[w].pair.line,
                           "'translucent " + source.windows[w].pair.name_a + " " + source.windows[w].pair.name_b +
                               "' makes all " + std::to_string(count) + " portals between the two cells glass"});
  }
  for (size_t w = 0; w < source.windows.size(); w++)
    if (!used.windows[w]) {
      *error = where(source, source.windows[w].pair.line) + "cells '" + source.windows[w].pair.name_a + "' and '" +
               source.windows[w].pair.name_b + "' share no portal";
      return false;
    }
  return true;
}

// One raw face's planned faces: a sky portal whole, else its solid pieces (the wall minus each
// of its portals) and then its portals; side_a/side_b note where each portal's sides land.
bool plan_raw_face(const Source& source, const std::vector<CellFaces>& cells, int c, int k,
                   const std::vector<std::pair<int, bool>>& face_portals, const std::vector<Portal>& portals,
                   std::vector<PlannedFace>* faces, std::vector<int>* side_a, std::vector<int>* side_b,
                   std::string* error) {
  const SourceCell& sc = source.cells[c];
  const CellPlane& plane = cells[c].planes[k];
  const Surface& surface = cells[c].surfaces[k];
  PlannedFace base;
  base.cell = c;
  base.normal = plane.normal;
  base.distance = plane.distance;
  base.surface = surface;
  base.line = surface.line ? surface.line : sc.line;
  // Solid pieces and sky portals keep -1; plan_faces fills in the twin of shared portals once all
  // faces exist.
  base.twin = -1;
  // A one-way portal takes the entire face and has no twin, so the face cannot also carry portals
  // shared with a neighbour.
  if (surface.portal_to >= 0) {
    if (!face_portals.empty()) {
      const Portal& shared = portals[face_portals[0].first];
      *error = where(source, base.line) + "a face with a sky portal is also shared with cell '" +
               source.cells[shared.cell_a == c ? shared.cell_b : shared.cell_a].name + "'";
      return false;
    }
    PlannedFace f = base;
    f.poly = plane.poly;
    f.portal_cell = surface.portal_to;
    f.surface.flags = 0;
    faces->push_back(f);
    return true;
  }
  // Solid pieces: the wall minus each of its portals in turn.
  std::vector<Poly> solid{plane.poly};
  // Each portal is cut from all pieces left by the previous ones. An 8x3 wall with a 2x2 door at
  // the middle of its base leaves three pieces with a total area of 20. A portal that covers the
  // wall leaves none.
  for (auto [pi, is_a] : face_portals) {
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
    // A mirror is stored as a portal back into its own cell. The masks drop flags that do not
    // apply: a plain solid face with translucent and wobble (1 + 4 = 5) keeps only 4.
    if (surface.flags & FACE_MIRROR) {
      f.portal_cell = c;
      f.surface.flags = surface.flags & (FACE_MIRROR | FACE_TRANSLUCENT);
    } else {
      f.portal_cell = -1;
      f.surface.flags = surface.flags & (FACE_SKY | FACE_WOBBLE | FACE_SCROLL | FACE_DIMMABLE);
    }
    faces->push_back(f);
  }
  for (auto [pi, is_a] : face_portals) {
    const Portal& portal = portals[pi];
    PlannedFace f = base;
    f.poly = portal.poly;
    // Both sides share one polygon but have opposite normals, so one of them needs the corners
    // reversed.
    wind_about(&f.poly, plane.normal);
    f.portal_cell = is_a ? portal.cell_b : portal.cell_a;
    // A window replaces the wall's whole surface and the line used in messages. A clear portal
    // keeps the wall's texture and mapping but loses all flags.
    if (portal.window) {
      f.surface = portal.window->surface;
      f.surface.flags &= FACE_TRANSLUCENT | FACE_WOBBLE | FACE_SCROLL;
      f.line = portal.window->pair.line;
    } else {
      f.surface.flags = 0;
    }
    (is_a ? *side_a : *side_b)[pi] = static_cast<int>(faces->size());
    // The push must come after the side index is stored, since the size before it is this face's
    // index.
    faces->push_back(f);
  }
  return true;
}

}  // namespace

// All portals must be found before any face is cut, because a face needs the full list of its
// openings. On failure *error is set and *faces may hold a partial list.
bool plan_faces(const Source& source, const std::vector<CellFaces>& cells, std::vector<PlannedFace>* faces,
                std::vector<Warning>* warnings, std::string* error) {
  faces->clear();
  PlaneGroups groups = group_by_plane(source, cells);
  StatementsUsed used{std::vector<bool>(source.doors.size()), std::vector<bool>(source.walls.size()),
                      std::vector<bool>(source.windows.size())};
  std::vector<Portal> portals;
  for (auto& [id, refs] : groups)
    if (!find_portals(source, cells, id, refs, &portals, &used, error)) return false;
  if (!check_statements_used(source, portals, used, warnings, error)) return false;

  // Portals of each raw face: (portal index, true when this face is side a).
  std::vector<std::vector<std::vector<std::pair<int, bool>>>> on_face(cells.size());
  for (size_t c = 0; c < cells.size(); c++) on_face[c].resize(cells[c].planes.size());
  for (size_t i = 0; i < portals.size(); i++) {
    on_face[portals[i].cell_a][portals[i].plane_a].push_back({static_cast<int>(i), true});
    on_face[portals[i].cell_b][portals[i].plane_b].push_back({static_cast<int>(i), false});
  }
  std::vector<int> side_a(portals.size(), -1), side_b(portals.size(), -1);
  // Visiting cells in order, then planes, keeps the faces of one cell next to each other in
  // *faces.
  for (size_t c = 0; c < cells.size(); c++)
    for (size_t k = 0; k < cells[c].planes.size(); k++)
      if (!plan_raw_face(source, cells, static_cast<int>(c), static_cast<int>(k), on_face[c][k], portals, faces,
                         &side_a, &side_b, error))
        return false;
  // Both indices are valid here: each portal was entered on two raw faces, and a face that could
  // not place its portals has already ended the run with an error.
  for (size_t i = 0; i < portals.size(); i++) {
    (*faces)[side_a[i]].twin = side_b[i];
    (*faces)[side_b[i]].twin = side_a[i];
  }
  return true;
}

}  // namespace levc
