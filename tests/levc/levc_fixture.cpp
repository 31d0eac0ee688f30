/*
 * Turns level source into a parsed level for the tests and answers geometric questions about its
 * faces. Compilation goes through the written bytes and back through the reader, so tests examine
 * what a level file holds and not the compiler's inner state. The same fixed name list serves
 * direct compilation and the texture file. Geometry helpers follow a face's run of corners to the
 * shared vertices; the area and point lookups build on that corner list.
 */
#include "levc_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "levc.h"
#include "polygon.h"

using levc::Vec3;

const std::vector<std::string>& test_texture_names() {
  static const std::vector<std::string> names = {"brick", "stone", "tiles", "wood", "glass",
                                                 "water", "sky",   "mirror", "lava", "metal"};
  return names;
}

std::string write_test_texture_file() {
  std::string path = (std::filesystem::temp_directory_path() / "levc_test_textures.mip").string();
  FILE* f = std::fopen(path.c_str(), "wb");
  const auto& names = test_texture_names();
  unsigned count = static_cast<unsigned>(names.size());
  // The count is written in its low byte alone, which limits the list to 255 names.
  unsigned char head[4] = {static_cast<unsigned char>(count), 0, 0, 0};
  std::fwrite(head, 1, 4, f);
  for (const std::string& n : names) {
    // Zeroing the entry first gives the unused tail a fixed content, and snprintf cuts a long name
    // short so that a terminator always fits.
    char entry[32] = {0};
    std::snprintf(entry, sizeof entry, "%s", n.c_str());
    std::fwrite(entry, 1, 32, f);
  }
  std::fclose(f);
  return path;
}

// With an error pointer a compile error is handed back without failing the test, which suits tests
// that expect a refusal. Bytes that do not read back fail the test either way.
bool compile_to_level(const std::string& source, levc::Level* level, std::string* error) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!levc_compile_names(source, "test.txt", test_texture_names(), &bytes, nullptr, &why)) {
    if (error) *error = why;
    else ADD_FAILURE() << why;
    return false;
  }
  if (!levc::read_level(bytes.data(), bytes.size(), level, &why)) {
    ADD_FAILURE() << "written level does not read back: " << why;
    return false;
  }
  return true;
}

levc::Poly face_corners(const levc::Level& level, int f) {
  levc::Poly p;
  const levc::Face& face = level.faces[f];
  for (int k = 0; k < face.corner_count; k++) p.push_back(level.vertices[level.vert_infos[face.first_corner + k].vertex]);
  return p;
}

double face_area(const levc::Level& level, int f) { return levc::polygon_area(face_corners(level, f)); }

void sample_rgb(const levc::Level& level, int f, int i, int j, int rgb[3]) {
  const levc::Face& face = level.faces[f];
  // A row has one more sample than it has cells, because samples sit at both ends. Each takes 4
  // bytes, of which the first is skipped: with 4 cells across, sample (2, 3) starts at 4 * (3 * 5
  // + 2) = 68 and its colours are bytes 69 to 71.
  size_t at = face.light_map_offset + 4 * (static_cast<size_t>(j) * (face.light_map_cells_u + 1) + i);
  for (int c = 0; c < 3; c++) rgb[c] = level.light_maps[at + 1 + c];
}

Vec3 surface_point(const levc::Level& level, int f, double u, double v) {
  // Texture coordinates are an affine function of position in the face's plane; solve it from
  // the first three corners (they are never collinear).
  const levc::Face& face = level.faces[f];
  const levc::VertInfo* c = &level.vert_infos[face.first_corner];
  Vec3 p0 = level.vertices[c[0].vertex], p1 = level.vertices[c[1].vertex], p2 = level.vertices[c[2].vertex];
  double du1 = c[1].u - c[0].u, dv1 = c[1].v - c[0].v, du2 = c[2].u - c[0].u, dv2 = c[2].v - c[0].v;
  // Solves two linear equations by Cramer's rule. At the second corner's own (u, v) they give a =
  // 1 and b = 0, hence p1; other values may land outside the polygon.
  double det = du1 * dv2 - du2 * dv1;
  double a = ((u - c[0].u) * dv2 - du2 * (v - c[0].v)) / det;
  double b = (du1 * (v - c[0].v) - (u - c[0].u) * dv1) / det;
  return p0 + (p1 - p0) * a + (p2 - p0) * b;
}

int face_at(const levc::Level& level, int c, Vec3 n, Vec3 p) {
  const levc::Cell& cell = level.cells[c];
  for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++) {
    const levc::Face& face = level.faces[f];
    // The plane test comes first, since the edge test below ignores how far p is from the face's
    // plane.
    if (levc::dot(face.normal, n) < 0.999 || std::fabs(levc::dot(face.normal, p) - face.distance) > 1e-6) continue;
    levc::Poly poly = face_corners(level, f);
    bool inside = true;
    for (size_t k = 0; k < poly.size(); k++) {
      Vec3 a = poly[k], b = poly[(k + 1) % poly.size()];
      // An inside point lies on the inner side of each edge. Points on an edge count as inside, so
      // where two pieces meet the one with the lower index is returned.
      if (levc::dot(levc::cross(b - a, p - a), face.normal) < -1e-9) inside = false;
    }
    if (inside) return f;
  }
  return -1;
}
