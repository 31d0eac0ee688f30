// Cell boundaries, face rules, and the checks on cells as a whole (overlaps, positions).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "build.h"
#include "polygon.h"

namespace levc {

namespace {

// Turns every source cell into boundary planes with one surface each, then offers checks on the
// cells as a whole. build_cell_faces has to run first: it gets the planes, lays the face rules
// over them, and replaces cell names in the source by indices. Its result runs parallel to
// source.cells, which check_overlaps and cell_holding rely on when they look up sky flags and
// names by the same index. Plane normals point into the cell, so a point is inside when
// dot(normal, p) - distance is not negative for any plane.
const double SIDE_COS = 0.99985;  // within about one degree of the named direction
const double NEAR_DISTANCE = 1.0;  // the renderer's near plane for solid faces, in front of the eye
const double SKY_MARGIN = 2.0;     // least distance from the origin to a sky face that is always drawn

// Rules name a side by the way it faces out of the cell, while planes store inward normals, hence
// the flip. A floor has the inward normal (0 1 0), so out.y is -1 and SEL_FLOOR matches.
bool selects(const SideRule& rule, Vec3 inward) {
  Vec3 out = -inward;
  switch (rule.selector) {
    case SEL_ALL: return true;
    case SEL_FLOOR: return out.y <= -SIDE_COS;
    case SEL_CEILING: return out.y >= SIDE_COS;
    case SEL_NORTH: return out.z >= SIDE_COS;
    case SEL_SOUTH: return out.z <= -SIDE_COS;
    case SEL_EAST: return out.x >= SIDE_COS;
    case SEL_WEST: return out.x <= -SIDE_COS;
    // Much stricter than the named directions: a wall leaning by one degree has an out.y of about
    // 0.017 and is no longer one of the walls.
    case SEL_WALLS: return std::fabs(out.y) < 1e-3;
    // The dot product is the cosine of the angle only if rule.direction has unit length.
    case SEL_DIR: return dot(out, rule.direction) >= SIDE_COS;
  }
  return false;
}

// Indexed by the enum value, so the words must stay in the order of Selector.
const char* selector_word(Selector s) {
  static const char* words[] = {"all", "floor", "ceiling", "north", "south", "east", "west", "walls", "dir"};
  return words[s];
}

std::string where(const Source& source, int line) { return source.name + ":" + std::to_string(line) + ": "; }

// Returns the lowest index when a name occurs twice; the duplicate check in build_cell_faces
// depends on that.
int find_cell(const Source& source, const std::string& name) {
  for (size_t i = 0; i < source.cells.size(); i++)
    if (source.cells[i].name == name) return static_cast<int>(i);
  return -1;
}

// Sky faces are drawn around the camera, so the camera (the origin) must be inside. The
// renderer cuts faces NEAR_DISTANCE in front of the eye, measured along the view axis;
// toward the screen's corners that reaches about 1.6 times as far out, so a sky face closer
// than SKY_MARGIN to the origin is cut away and leaves the sky unpainted: a warning.
bool check_sky_cell(Source* source, const SourceCell& sc, const CellFaces& cf, std::string* error) {
  double margin = 1e300;
  for (const CellPlane& p : cf.planes) {
    // At the origin the inside test reduces to -distance > 0, so each distance must be negative,
    // here by more than a rounding error.
    if (p.distance >= -1e-6) {
      *error = where(*source, sc.line) + "sky cell '" + sc.name +
               "' must hold the origin strictly inside (it is drawn centred on the camera)";
      return false;
    }
    // With an inward unit normal, -distance is how far the origin lies from the face: a wall 5
    // units away has distance -5 and gives 5. The smallest one decides about the warning.
    margin = std::min(margin, -p.distance);
  }
  if (margin < SKY_MARGIN)
    source->warnings.push_back({sc.line, "sky cell '" + sc.name + "' holds the origin by only " + number_text(margin) +
                                             " units; faces are cut " + number_text(NEAR_DISTANCE) +
                                             " unit in front of the camera, so the sky draws nothing where it is "
                                             "closer: keep every face at least " +
                                             number_text(SKY_MARGIN) + " units from the origin"});
  return true;
}

// The bounding box of the cell's corners.
void set_bounds(CellFaces* cf) {
  // Inverted extremes let the first corner set both ends of the box.
  cf->lo = {1e300, 1e300, 1e300};
  cf->hi = {-1e300, -1e300, -1e300};
  for (const CellPlane& p : cf->planes)
    for (const Vec3& v : p.poly) {
      cf->lo = {std::min(cf->lo.x, v.x), std::min(cf->lo.y, v.y), std::min(cf->lo.z, v.z)};
      cf->hi = {std::max(cf->hi.x, v.x), std::max(cf->hi.y, v.y), std::max(cf->hi.z, v.z)};
    }
}

}  // namespace

bool build_cell_faces(Source* source, std::vector<CellFaces>* cells, std::string* error) {
  cells->clear();
  if (source->cells.empty()) {
    *error = where(*source, 1) + "the level has no cells";
    return false;
  }
  for (size_t i = 0; i < source->cells.size(); i++) {
    const SourceCell& sc = source->cells[i];
    // A repeated name finds its first holder: if cells 2 and 5 share one, the lookup for 5 returns
    // 2 and differs from i. Later lookups by name are unambiguous only because this passed.
    int other = find_cell(*source, sc.name);
    if (other != static_cast<int>(i)) {
      *error = where(*source, sc.line) + "cell name '" + sc.name + "' is already used on line " +
               std::to_string(source->cells[other].line);
      return false;
    }
  }
  // The cells are taken by non-const reference because resolved portal targets are stored back
  // into their rules.
  for (SourceCell& sc : source->cells) {
    CellFaces cf;
    if (sc.is_box) {
      cf.planes = box_planes(sc.lo, sc.hi);
    } else {
      std::string why;
      // Fewer than four points cannot enclose a volume.
      if (sc.points.size() < 4) {
        *error = where(*source, sc.line) + "hull cell '" + sc.name + "' needs at least 4 points";
        return false;
      }
      std::vector<bool> corner;
      if (!hull_planes(sc.points, &cf.planes, &corner, &why)) {
        *error = where(*source, sc.line) + "cell '" + sc.name + "': " + why;
        return false;
      }
      // corner, points and point_lines share one index, so the warning carries the line of the
      // dropped point itself.
      for (size_t q = 0; q < sc.points.size(); q++)
        if (!corner[q]) {
          const Vec3& v = sc.points[q];
          source->warnings.push_back(
              {sc.point_lines[q], "point " + number_text(v.x) + " " + number_text(v.y) + " " + number_text(v.z) +
                                      " is not a corner of hull '" + sc.name +
                                      "' (it lies inside, on a face or on an edge, or repeats a corner) and is dropped; a hull is "
                                      "convex and fills any notch"});
        }
    }
    // surfaces runs parallel to planes, and set records which planes some rule has covered.
    cf.surfaces.assign(cf.planes.size(), Surface());
    std::vector<bool> set(cf.planes.size(), false);
    // Rules apply in source order and a later one replaces the whole surface. 'all' followed by
    // 'floor' gives the floor its own texture; the other way round, 'all' would overwrite it.
    for (SideRule& rule : sc.rules) {
      Surface& s = rule.surface;
      std::string at = where(*source, rule.line);
      if (!s.portal_to_name.empty()) {
        // Resolved before the option checks below, because two of them test portal_to.
        s.portal_to = find_cell(*source, s.portal_to_name);
        if (s.portal_to < 0) {
          *error = at + "portal to unknown cell '" + s.portal_to_name + "'";
          return false;
        }
        if (!source->cells[s.portal_to].sky) {
          *error = at + "a 'portal' face option leads only into a sky cell, and '" + s.portal_to_name + "' is not one";
          return false;
        }
      }
      if (sc.sky && (s.portal_to >= 0 || (s.flags & (FACE_MIRROR | FACE_TRANSLUCENT)))) {
        *error = at + "a sky cell's faces can be neither portals nor mirrors";
        return false;
      }
      if (!sc.sky && (s.flags & FACE_SKY)) {
        *error = at + "sky faces belong to a sky cell (give the cell the 'sky' option)";
        return false;
      }
      if ((s.flags & FACE_TRANSLUCENT) && !(s.flags & FACE_MIRROR)) {
        *error = at + "'translucent' on a wall needs 'mirror'; make a glass portal with the 'translucent' statement";
        return false;
      }
      if ((s.flags & FACE_MIRROR) && s.portal_to >= 0) {
        *error = at + "a face cannot be both a mirror and a portal";
        return false;
      }
      bool any = false;
      for (size_t k = 0; k < cf.planes.size(); k++)
        if (selects(rule, cf.planes[k].normal)) {
          cf.surfaces[k] = s;
          set[k] = true;
          any = true;
        }
      // A rule that selects nothing is an error, so a side the hull does not have is reported
      // rather than silently ignored.
      if (!any) {
        *error = at + "'" + selector_word(rule.selector) + "' matches no face of cell '" + sc.name + "'";
        return false;
      }
    }
    for (size_t k = 0; k < cf.planes.size(); k++) {
      if (!set[k]) {
        Vec3 o = -cf.planes[k].normal;
        char dir[96];
        std::snprintf(dir, sizeof dir, "(%.3g %.3g %.3g)", o.x + 0.0, o.y + 0.0, o.z + 0.0);  // -0 prints as 0
        *error = where(*source, sc.line) + "cell '" + sc.name + "': the face facing out along " + dir +
                 " has no texture (add an 'all' line)";
        return false;
      }
      // The cell-wide flags are added only now, since the assignment of a rule's surface above
      // would have wiped them.
      if (sc.sky) cf.surfaces[k].flags |= FACE_SKY;
      if (sc.dimmable) cf.surfaces[k].flags |= FACE_DIMMABLE;
      if (cf.surfaces[k].line == 0) cf.surfaces[k].line = sc.line;
    }
    if (sc.sky && !check_sky_cell(source, sc, cf, error)) return false;
    set_bounds(&cf);
    cells->push_back(cf);
  }
  // Names in door, wall and translucent statements.
  auto resolve = [&](CellPair& pair) {
    // Both indices are stored in the pair itself, inside the source, so later stages can work
    // without names. If both names are unknown, the message reports the first.
    pair.a = find_cell(*source, pair.name_a);
    pair.b = find_cell(*source, pair.name_b);
    const std::string& missing = pair.a < 0 ? pair.name_a : pair.name_b;
    if (pair.a < 0 || pair.b < 0) {
      *error = where(*source, pair.line) + "unknown cell '" + missing + "'";
      return false;
    }
    if (pair.a == pair.b) {
      *error = where(*source, pair.line) + "a statement about two cells names '" + pair.name_a + "' twice";
      return false;
    }
    if (source->cells[pair.a].sky || source->cells[pair.b].sky) {
      *error = where(*source, pair.line) + "sky cells share no walls with other cells";
      return false;
    }
    return true;
  };
  for (SourceDoor& d : source->doors)
    if (!resolve(d.pair)) return false;
  for (CellPair& w : source->walls)
    if (!resolve(w)) return false;
  for (SourceWindow& w : source->windows)
    if (!resolve(w.pair)) return false;
  return true;
}

namespace {

// True when some axis separates the interiors of two convex cells (touching counts as separate).
bool separated(const CellFaces& a, const CellFaces& b) {
  // Separating-axis test. Overlaps no deeper than eps count as touching, which keeps rounding at
  // shared walls from being reported.
  const double eps = 1e-6;
  // True if no corner of the other cell lies on the inner side of the plane. For boxes spanning x
  // 0..4 and 4..8, the first one's east plane has normal (-1 0 0) and distance -4; the second's
  // corners give 0 and -4, so they are separate.
  auto outside_all = [&](const CellPlane& plane, const CellFaces& other) {
    for (const CellPlane& q : other.planes)
      for (const Vec3& v : q.poly)
        if (dot(plane.normal, v) - plane.distance > eps) return false;
    return true;
  };
  for (const CellPlane& p : a.planes)
    if (outside_all(p, b)) return true;
  for (const CellPlane& p : b.planes)
    if (outside_all(p, a)) return true;
  // Edge against edge directions (needed only for hulls).
  auto range = [](const CellFaces& c, Vec3 axis, double* lo, double* hi) {
    *lo = 1e300;
    *hi = -1e300;
    for (const CellPlane& p : c.planes)
      for (const Vec3& v : p.poly) {
        double s = dot(axis, v);
        *lo = std::min(*lo, s);
        *hi = std::max(*hi, s);
      }
  };
  // Two hulls can pass each other edge to edge with no face plane between them, so the cross
  // product of every edge pair is tried as an axis too.
  for (const CellPlane& pa : a.planes)
    for (size_t i = 0; i < pa.poly.size(); i++) {
      Vec3 ea = pa.poly[(i + 1) % pa.poly.size()] - pa.poly[i];
      for (const CellPlane& pb : b.planes)
        for (size_t j = 0; j < pb.poly.size(); j++) {
          Vec3 axis = cross(ea, pb.poly[(j + 1) % pb.poly.size()] - pb.poly[j]);
          // Parallel edges give a zero vector, which is no axis and cannot be normalised.
          if (length(axis) < 1e-9) continue;
          axis = normalised(axis);
          double alo, ahi, blo, bhi;
          range(a, axis, &alo, &ahi);
          range(b, axis, &blo, &bhi);
          // The cells are apart if their extents along this axis meet by at most eps.
          if (ahi <= blo + eps || bhi <= alo + eps) return true;
        }
    }
  return false;
}

}  // namespace

bool check_overlaps(const Source& source, const std::vector<CellFaces>& cells, std::string* error) {
  // Holds cell indices, so sorting leaves the cells themselves in place. Sky cells are left out
  // because they are drawn around the camera and may coincide with ordinary rooms.
  std::vector<int> order;
  for (size_t i = 0; i < cells.size(); i++)
    if (!source.cells[i].sky) order.push_back(static_cast<int>(i));
  // Sweep along x: only cells whose x ranges overlap can overlap.
  std::sort(order.begin(), order.end(), [&](int a, int b) { return cells[a].lo.x < cells[b].lo.x; });
  const double eps = 1e-6;
  for (size_t i = 0; i < order.size(); i++) {
    int a = order[i];
    for (size_t j = i + 1; j < order.size(); j++) {
      int b = order[j];
      // Cells are sorted by lo.x, so once one starts beyond a's far side all later ones do too and
      // the inner loop can stop. The y and z tests can only skip a single cell, as those axes are
      // unsorted.
      if (cells[b].lo.x >= cells[a].hi.x - eps) break;
      if (cells[b].lo.y >= cells[a].hi.y - eps || cells[a].lo.y >= cells[b].hi.y - eps) continue;
      if (cells[b].lo.z >= cells[a].hi.z - eps || cells[a].lo.z >= cells[b].hi.z - eps) continue;
      // The costly exact test runs only for pairs whose bounding boxes overlap; a slanted hull can
      // share box space with a neighbour without touching it.
      if (separated(cells[a], cells[b])) continue;
      // The sweep meets cells in x order, so the pair is put back in source order to blame the
      // later cell.
      int first = std::min(a, b), second = std::max(a, b);
      *error = where(source, source.cells[second].line) + "cell '" + source.cells[second].name + "' overlaps cell '" +
               source.cells[first].name + "' (line " + std::to_string(source.cells[first].line) + ")";
      return false;
    }
  }
  return true;
}

// The tolerance lets a point on a shared wall belong to both neighbours; the one with the lower
// index is returned.
int cell_holding(const Source& source, const std::vector<CellFaces>& cells, Vec3 p) {
  for (size_t i = 0; i < cells.size(); i++) {
    if (source.cells[i].sky) continue;
    bool inside = true;
    for (const CellPlane& plane : cells[i].planes)
      if (dot(plane.normal, p) - plane.distance < -1e-6) inside = false;
    if (inside) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace levc
