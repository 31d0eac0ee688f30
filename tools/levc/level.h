// The compiled level as the level file holds it, with its writer, careful reader and checks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vec.h"

namespace levc {

// Largest count an int16 index can reach; a level needing more faces, corner records, vertices
// or cells is rejected with the source line where the limit is passed.
constexpr int MAX_INDEX = 32767;
// Corners a face may have (the renderer's clip buffers hold 32 and a near clip adds one);
// a face with more corners is split into faces that fit.
constexpr int MIN_CORNERS = 3;
constexpr int MAX_CORNERS = 31;
// Light-map limits: samples per side fit a 256-texel board texture, and the face's software
// surface, (A+1)*(B+1)*512 bytes, fits the 3 MiB surface cache; a face needing more is rejected.
constexpr int MAX_LIGHT_MAP_SIDE = 256;
constexpr int MAX_LIGHT_MAP_SAMPLES = 6144;
// Positions and plane distances a level file may hold, as the program's loader bounds them.
constexpr double MAX_FILE_COORDINATE = 1048576.0;
// Record sizes in the file.
constexpr int FILE_VERTEX_SIZE = 24;
constexpr int FILE_FACE_SIZE = 62;
constexpr int FILE_CELL_SIZE = 56;
constexpr int FILE_VERT_INFO_SIZE = 18;
constexpr int FILE_ENTITY_SIZE = 28;

struct Face {
  Vec3 normal;
  double distance;
  int16_t first_corner;
  int16_t portal_cell;
  char texture_name[9];
  uint8_t corner_count;
  int16_t light_map_cells_u;
  int16_t light_map_cells_v;
  int16_t texture_u_origin;
  int16_t texture_v_origin;
  int32_t light_map_offset;
  int32_t flags;
};

struct Cell {
  int16_t first_face;
  int16_t face_count;
  int32_t flags;
  Vec3 reserved_a;  // levc stores the cell's bounding box minimum here
  Vec3 reserved_b;  // and its maximum here
};

struct VertInfo {
  int16_t vertex;
  double u, v;
};

struct Entity {
  Vec3 position;
  int32_t kind;
};

struct Level {
  std::vector<Vec3> vertices;
  std::vector<Face> faces;
  std::vector<Cell> cells;
  std::vector<VertInfo> vert_infos;
  std::vector<uint8_t> light_maps;  // a whole number of 4-byte samples
  std::vector<Entity> entities;
};

// Counts printed after a build and by --info.
struct LevelSummary {
  int cells = 0, faces = 0, solid_faces = 0, portals = 0, translucent_portals = 0, mirrors = 0, sky_faces = 0;
  int vertices = 0, corners = 0, entities = 0, player_starts = 0;
  std::vector<std::string> textures;  // distinct names, in order of first use
  long long light_map_bytes = 0;
  long long largest_surface_bytes = 0;  // largest software surface, (A+1)*(B+1)*512
};

std::vector<uint8_t> write_level(const Level& level);
// Serialises a level into the bytes of a level file.
bool read_level(const uint8_t* data, size_t size, Level* level, std::string* error);
// Parses level file bytes; false with *error naming the section that is malformed.
bool check_level(const Level& level, std::string* error);
// Checks every invariant the renderer relies on, as the program's loader checks them; false
// with the first violation in *error.
bool read_level_file(const std::string& path, Level* level, std::string* error);
// Reads, parses and checks a level file; a path that is not a regular file, or whose
// signature is wrong, is refused before the rest is read. False with "PATH: message".
LevelSummary summarise_level(const Level& level);
// Counts the level's contents for the summary line.
std::string summary_text(const LevelSummary& s, const std::string& file_name, double build_seconds);
// The summary as printed by levc (several lines, ends with a newline).

}  // namespace levc
