// Stages of a level build, from parsed source to the compiled level (local to levc).
#pragma once
#include <string>
#include <vector>

#include "hull.h"
#include "level.h"
#include "source.h"

namespace levc {

// One cell's boundary faces with the surface chosen for each.
struct CellFaces {
  std::vector<CellPlane> planes;
  std::vector<Surface> surfaces;
  Vec3 lo, hi;  // bounding box of the planes' corners
};

// A face of the finished level before its corners are indexed.
struct PlannedFace {
  int cell;
  Vec3 normal;  // into its own cell
  double distance;
  Poly poly;
  int portal_cell;  // -1 for a solid face
  Surface surface;  // texture, mapping, final flags
  int line;         // source line for messages
  int twin;         // the other side of a portal between two cells, else -1
};

// The in-plane texture axes of a face; texel s = dot(p, u_axis) / scale_u + offset_u, t likewise.
struct TexAxes {
  Vec3 u_axis, v_axis, normal;
  Mapping mapping;
};

// What the light baker needs to know of each emitted face.
struct FaceInfo {
  int cell;
  int line;
  TexAxes axes;
  double s_min, t_min;   // texel of the surface's top-left corner (light-map sample 0, 0)
  int cells_u, cells_v;  // light-map cells covering the face itself (before any animation margin)
  Poly poly;             // corner positions, wound as in the file
};

bool compile_level(const std::string& text, const std::string& name, const std::vector<std::string>& textures,
                   Level* level, std::vector<Warning>* warnings, std::string* error);
// The whole build from source text to a checked level, with its warnings in source line
// order; false with "NAME:LINE: message" in *error.
bool build_cell_faces(Source* source, std::vector<CellFaces>* cells, std::string* error);
// Raw faces of every cell with the source's face rules applied; checks the rules.
bool check_overlaps(const Source& source, const std::vector<CellFaces>& cells, std::string* error);
// Rejects cells whose interiors overlap (sky cells excepted).
bool plan_faces(const Source& source, const std::vector<CellFaces>& cells, std::vector<PlannedFace>* faces,
                std::vector<Warning>* warnings, std::string* error);
// Finds the portals between cells, splits walls around them, and lists every face cell by cell.
bool emit_faces(const Source& source, const std::vector<PlannedFace>& planned, Level* level,
                std::vector<FaceInfo>* infos, std::string* error);
// Indexes shared vertices, mends T-junctions, keeps corner counts in range, winds faces and maps textures.
void bake_light_maps(const Source& source, const std::vector<FaceInfo>& infos, Level* level);
// Bakes every face's light map into the level's light-map block.

TexAxes texture_axes(Vec3 n, const Mapping& m);
// Texture axes for a face with inward normal n and the given mapping.
void texel_of(const TexAxes& a, Vec3 p, double* s, double* t);
// Texel coordinates of world point p.
Vec3 point_of(const TexAxes& a, double d, double s, double t);
// World point on the face's plane (distance d) at texel (s, t).
void find_warnings(const Source& source, const std::vector<CellFaces>& cells, const Level& level,
                   std::vector<Warning>* warnings);
// Adds the warnings about the built level: no player start, cells sealed by a hair, unreachable cells.
int cell_holding(const Source& source, const std::vector<CellFaces>& cells, Vec3 p);
// Index of the non-sky cell holding p (on its boundary counts), or -1.

}  // namespace levc
