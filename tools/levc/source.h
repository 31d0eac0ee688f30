// The parsed level source: cells with their face rules, lights, entities and portal statements.
#pragma once
#include <string>
#include <vector>

#include "vec.h"

namespace levc {

// Face flags as the level file stores them.
constexpr int FACE_TRANSLUCENT = 1;
constexpr int FACE_SKY = 2;
constexpr int FACE_WOBBLE = 4;
constexpr int FACE_DIMMABLE = 8;
constexpr int FACE_SCROLL = 0x10;
constexpr int FACE_MIRROR = 0x20;
// Cell flag: dimmable faces go dark while the camera is in this cell.
constexpr int CELL_DIM = 1;
// Entity kinds.
constexpr int PLAYER_START = 0;
constexpr int DYNAMIC_LIGHT = 1;

// Ranges of the numbers a source may give, checked as they are read. Coordinates (cell
// corners, hull points, directions, door boxes, lights, entities) stay within
// +-MAX_COORDINATE: that covers the largest generated levels, keeps positions on levc's
// 1/1024 snapping grid exact in a double, the vertex buckets' 21-bit keys unique, and every
// texel coordinate (at most MAX_COORDINATE / MIN_SCALE + MAX_OFFSET) far inside an int32.
constexpr double MAX_COORDINATE = 131072;
constexpr double MIN_SCALE = 1.0 / 64;  // a face 4080 texels wide (its light-map limit) is then 64 units
constexpr double MAX_SCALE = 64;
constexpr double MAX_OFFSET = 32768;    // texels
constexpr double MAX_ROTATE = 360;      // degrees either way
constexpr double MAX_RADIUS = 262144;   // a light reaching across the whole coordinate range
constexpr double MAX_AMBIENT = 255;
constexpr double MAX_LIGHT_COLOUR = 10000;  // above 255 a light is brighter; every sample is clamped to 255
constexpr double MIN_KIND = -2147483648.0, MAX_KIND = 2147483647.0;  // entity kinds are int32 in the file

// Texture placement in a face's plane: texels = (world / scale) + offset, turned by rotate degrees.
struct Mapping {
  double scale_u = 1, scale_v = 1;
  double offset_u = 0, offset_v = 0;
  double rotate = 0;
};

// How a face looks: texture, mapping, flags, and an optional one-way portal into a sky cell.
struct Surface {
  std::string texture;
  Mapping mapping;
  int flags = 0;
  int portal_to = -1;  // cell index, resolved after parsing
  std::string portal_to_name;
  int line = 0;
};

// Which faces of a cell a rule addresses (by outward direction).
enum Selector { SEL_ALL, SEL_FLOOR, SEL_CEILING, SEL_NORTH, SEL_SOUTH, SEL_EAST, SEL_WEST, SEL_WALLS, SEL_DIR };

struct SideRule {
  Selector selector;
  Vec3 direction;  // outward direction for SEL_DIR
  Surface surface;
  int line;
};

struct SourceCell {
  std::string name;
  int line = 0;
  bool is_box = true;
  Vec3 lo{0, 0, 0}, hi{0, 0, 0};
  std::vector<Vec3> points;
  std::vector<int> point_lines;  // source line of each point (for the warning when one is dropped)
  int flags = 0;         // CELL_DIM
  bool sky = false;      // every face a sky face
  bool dimmable = false; // every solid face dimmable
  std::vector<SideRule> rules;
};

struct SourceLight {
  Vec3 position;
  double colour[3];
  double radius;
  int line;
};

struct SourceEntity {
  Vec3 position;
  int kind;
  int line;
};

// door, wall and translucent statements name two cells; names resolve after parsing.
struct CellPair {
  std::string name_a, name_b;
  int a = -1, b = -1;
  int line = 0;
};

struct SourceDoor {
  CellPair pair;
  Vec3 lo, hi;
};

struct SourceWindow {
  CellPair pair;
  Surface surface;
};

// A warning found while building: the source line and the text after "warning: ".
struct Warning {
  int line;
  std::string text;
};

struct Source {
  std::string name;  // used in messages as NAME:LINE
  double ambient[3] = {0, 0, 0};
  std::vector<SourceCell> cells;
  std::vector<SourceLight> lights;
  std::vector<SourceEntity> entities;
  std::vector<SourceDoor> doors;
  std::vector<CellPair> walls;
  std::vector<SourceWindow> windows;
  std::vector<Warning> warnings;  // filled while the cells are built
};

bool parse_source(const std::string& text, const std::string& name, Source* source, std::string* error);
// Parses source text; false with "NAME:LINE: message" in *error.
std::string shown(const std::string& text);
// Text as a message quotes it: bytes that are not printable ASCII become \xNN.
std::string number_text(double v);
// A number as messages print it (shortest form that reads back, -0 as 0).

}  // namespace levc
