// Generated grid levels for scaling tests: N x M rooms, each joined to its neighbours by a door.
#include <cstdio>

#include "build.h"
#include "levc.h"
#include "texture_names.h"

namespace {

const int ROOM = 160;       // room width and depth in level units
const int HEIGHT = 128;     // room height
const int DOOR = 64;        // door width; doors are full height, centred in the shared wall
const int LIGHT_STEP = 3;   // one light every this many rooms in each direction, from room 0 0

// Counts of an N x M grid as the compiler builds it: each room is 6 faces of 4 corners; each door
// turns two walls into portal + 2 pieces (2 more faces each) and adds 4 corners to each side's
// floor and ceiling edges (its T-junctions).
void grid_counts(long long n, long long m, long long* faces, long long* corners) {
  long long doors = (n - 1) * m + n * (m - 1);
  *faces = 6 * n * m + 4 * doors;
  *corners = 24 * n * m + 24 * doors;
}

bool grid_fits(long long n, long long m) {
  long long faces, corners;
  grid_counts(n, m, &faces, &corners);
  return n * m <= levc::MAX_INDEX && faces <= levc::MAX_INDEX && corners <= levc::MAX_INDEX;
}

const char* const FLOORS[] = {"tiles", "wood", "cobble", "floor"};
const char* const WALLS[] = {"brick", "stone", "redbrick", "marble", "panel", "planks"};
const int LIGHT_COLOURS[][3] = {{230, 210, 180}, {170, 190, 240}, {220, 170, 150}, {180, 230, 180}};

}  // namespace

int levc_grid_max_square() {
  int n = 1;
  while (grid_fits(n + 1, n + 1)) n++;
  return n;
}

bool levc_grid_source(int n, int m, std::string* source, std::string* error) {
  if (n < 1 || m < 1) {
    *error = "a grid needs at least 1 x 1 rooms";
    return false;
  }
  if (!grid_fits(n, m)) {
    long long faces, corners;
    grid_counts(n, m, &faces, &corners);
    int max = levc_grid_max_square();
    *error = "a " + std::to_string(n) + " x " + std::to_string(m) + " grid needs " + std::to_string(faces) +
             " faces and " + std::to_string(corners) +
             " corner records, but the level file's 16-bit indices hold at most 32767 of each (the largest square grid is " +
             std::to_string(max) + " x " + std::to_string(max) + ")";
    return false;
  }
  std::string& s = *source;
  char line[256];
  s = "# Generated grid of " + std::to_string(n) + " x " + std::to_string(m) + " rooms.\nambient 64\n";
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      int x0 = i * ROOM, z0 = j * ROOM;
      std::snprintf(line, sizeof line, "cell r_%d_%d box %d 0 %d %d %d %d\n", i, j, x0, z0, x0 + ROOM, HEIGHT,
                    z0 + ROOM);
      s += line;
      s += std::string("  all ") + WALLS[(i + 2 * j) % 6] + "\n";
      s += std::string("  floor ") + FLOORS[(i + j) % 4] + "\n";
      s += "  ceiling ceiling\nend\n";
    }
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      int x0 = i * ROOM, z0 = j * ROOM;
      if (i + 1 < n) {
        int x = x0 + ROOM, zc = z0 + ROOM / 2;
        std::snprintf(line, sizeof line, "door r_%d_%d r_%d_%d %d -1 %d %d %d %d\n", i, j, i + 1, j, x - 1,
                      zc - DOOR / 2, x + 1, HEIGHT + 1, zc + DOOR / 2);
        s += line;
      }
      if (j + 1 < m) {
        int z = z0 + ROOM, xc = x0 + ROOM / 2;
        std::snprintf(line, sizeof line, "door r_%d_%d r_%d_%d %d -1 %d %d %d %d\n", i, j, i, j + 1, xc - DOOR / 2,
                      z - 1, xc + DOOR / 2, HEIGHT + 1, z + 1);
        s += line;
      }
    }
  int light = 0;
  for (int i = 0; i < n; i += LIGHT_STEP)
    for (int j = 0; j < m; j += LIGHT_STEP, light++) {
      const int* c = LIGHT_COLOURS[light % 4];
      std::snprintf(line, sizeof line, "light %d 100 %d %d %d %d 360\n", i * ROOM + ROOM / 2, j * ROOM + ROOM / 2,
                    c[0], c[1], c[2]);
      s += line;
    }
  std::snprintf(line, sizeof line, "player_start %d 64 %d\n", ROOM / 2, ROOM / 2);
  s += line;
  return true;
}

bool levc_generate_grid(int n, int m, const char* texture_file, std::vector<uint8_t>* out_lev, std::string* error) {
  std::string source;
  if (!levc_grid_source(n, m, &source, error)) return false;
  std::vector<std::string> names;
  if (!levc::read_texture_names(texture_file, &names, error)) return false;
  std::string name = "grid " + std::to_string(n) + "x" + std::to_string(m);
  return levc_compile_names(source, name, names, out_lev, nullptr, error);
}
