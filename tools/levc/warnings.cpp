// Warnings about sources that build but are probably not what the author meant: no player
// start, cells sealed from each other by a hair's gap, cells no portal chain reaches.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "build.h"
#include "polygon.h"

namespace levc {

namespace {

// Walls this far apart or more are meant to be apart; closer ones look like a slip.
const double HAIR_GAP = 1.0;

// True when some face of the level leads from cell a into cell b or back.
bool joined(const Level& level, int a, int b) {
  for (int c : {a, b}) {
    const Cell& cell = level.cells[c];
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++)
      if (level.faces[f].portal_cell == (c == a ? b : a)) return true;
  }
  return false;
}

// The gap between facing parallel walls of cells a and b that overlap when seen across it,
// or -1 when there are none closer than HAIR_GAP.
double hair_gap(const CellFaces& a, const CellFaces& b) {
  for (const CellPlane& pa : a.planes)
    for (const CellPlane& pb : b.planes) {
      if (dot(pa.normal, pb.normal) > -0.999999) continue;
      double gap = pa.distance + pb.distance;  // b's wall lies this far behind a's
      if (gap <= 1e-9 || gap >= HAIR_GAP) continue;
      Poly across;
      for (const Vec3& v : pb.poly) across.push_back(v + pa.normal * (pa.distance - dot(pa.normal, v)));
      if (!polygon_negligible(intersect_convex(pa.poly, across, pa.normal))) return gap;
    }
  return -1;
}

}  // namespace

void find_warnings(const Source& source, const std::vector<CellFaces>& cells, const Level& level,
                   std::vector<Warning>* warnings) {
  int start = -1;
  for (const SourceEntity& e : source.entities)
    if (e.kind == PLAYER_START) {
      start = cell_holding(source, cells, e.position);
      break;
    }
  if (start < 0 && std::none_of(source.entities.begin(), source.entities.end(),
                                [](const SourceEntity& e) { return e.kind == PLAYER_START; }))
    warnings->push_back({1, "the level has no player_start; the camera will start at the origin"});

  // Cells sealed by a hair: a sweep along x finds the pairs whose boxes come within the gap.
  std::vector<int> order;
  for (size_t i = 0; i < cells.size(); i++)
    if (!source.cells[i].sky) order.push_back(static_cast<int>(i));
  std::sort(order.begin(), order.end(), [&](int a, int b) { return cells[a].lo.x < cells[b].lo.x; });
  for (size_t i = 0; i < order.size(); i++) {
    int a = order[i];
    for (size_t j = i + 1; j < order.size(); j++) {
      int b = order[j];
      if (cells[b].lo.x > cells[a].hi.x + HAIR_GAP) break;
      if (cells[b].lo.y > cells[a].hi.y + HAIR_GAP || cells[a].lo.y > cells[b].hi.y + HAIR_GAP) continue;
      if (cells[b].lo.z > cells[a].hi.z + HAIR_GAP || cells[a].lo.z > cells[b].hi.z + HAIR_GAP) continue;
      double gap = hair_gap(cells[a], cells[b]);
      if (gap < 0 || joined(level, a, b)) continue;
      int first = std::min(a, b), second = std::max(a, b);
      char apart[32];
      std::snprintf(apart, sizeof apart, "%.3g", gap);
      warnings->push_back({source.cells[second].line,
                           "cells '" + source.cells[first].name + "' and '" + source.cells[second].name +
                               "' face each other " + apart +
                               " apart with no portal: they are sealed from each other by a hair"});
    }
  }

  // Cells no chain of portals reaches from the player start (sky cells are seen, not entered).
  if (start < 0) return;
  std::vector<bool> reached(cells.size(), false);
  std::vector<int> queue{start};
  reached[start] = true;
  for (size_t q = 0; q < queue.size(); q++) {
    const Cell& cell = level.cells[queue[q]];
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++) {
      int to = level.faces[f].portal_cell;
      if (to < 0 || reached[to]) continue;
      reached[to] = true;
      queue.push_back(to);
    }
  }
  for (size_t c = 0; c < cells.size(); c++)
    if (!reached[c] && !source.cells[c].sky)
      warnings->push_back({source.cells[c].line, "cell '" + source.cells[c].name +
                                                     "' cannot be reached from the player start through portals"});
}

}  // namespace levc
