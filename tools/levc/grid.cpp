// Generated levels: a grid of N x M rooms, each joined to its neighbours by a door (for
// scaling tests), and a random maze on the same rooms.
#include <algorithm>
#include <cstdint>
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

namespace {

// Rooms with their textures, in the order r_0_0, r_0_1, ...
void add_rooms(int n, int m, std::string* s) {
  char line[256];
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      int x0 = i * ROOM, z0 = j * ROOM;
      std::snprintf(line, sizeof line, "cell r_%d_%d box %d 0 %d %d %d %d\n", i, j, x0, z0, x0 + ROOM, HEIGHT,
                    z0 + ROOM);
      *s += line;
      *s += std::string("  all ") + WALLS[(i + 2 * j) % 6] + "\n";
      *s += std::string("  floor ") + FLOORS[(i + j) % 4] + "\n";
      *s += "  ceiling ceiling\nend\n";
    }
}

// The door between room (i, j) and its east (east true) or north neighbour.
void add_door(int i, int j, bool east, std::string* s) {
  char line[256];
  int x0 = i * ROOM, z0 = j * ROOM;
  if (east) {
    int x = x0 + ROOM, zc = z0 + ROOM / 2;
    std::snprintf(line, sizeof line, "door r_%d_%d r_%d_%d %d -1 %d %d %d %d\n", i, j, i + 1, j, x - 1,
                  zc - DOOR / 2, x + 1, HEIGHT + 1, zc + DOOR / 2);
  } else {
    int z = z0 + ROOM, xc = x0 + ROOM / 2;
    std::snprintf(line, sizeof line, "door r_%d_%d r_%d_%d %d -1 %d %d %d %d\n", i, j, i, j + 1, xc - DOOR / 2,
                  z - 1, xc + DOOR / 2, HEIGHT + 1, z + 1);
  }
  *s += line;
}

void add_lights_and_start(int n, int m, std::string* s) {
  char line[256];
  int light = 0;
  for (int i = 0; i < n; i += LIGHT_STEP)
    for (int j = 0; j < m; j += LIGHT_STEP, light++) {
      const int* c = LIGHT_COLOURS[light % 4];
      std::snprintf(line, sizeof line, "light %d 100 %d %d %d %d 360\n", i * ROOM + ROOM / 2, j * ROOM + ROOM / 2,
                    c[0], c[1], c[2]);
      *s += line;
    }
  std::snprintf(line, sizeof line, "player_start %d 64 %d\n", ROOM / 2, ROOM / 2);
  *s += line;
}

// A maze has one door fewer than rooms; its other shared walls stay solid and add nothing.
bool maze_fits(long long n, long long m) {
  long long rooms = n * m;
  return rooms <= levc::MAX_INDEX && 6 * rooms + 4 * (rooms - 1) <= levc::MAX_INDEX &&
         24 * rooms + 24 * (rooms - 1) <= levc::MAX_INDEX;
}

// A small random generator of our own (splitmix64), so that a seed gives the same maze everywhere.
uint64_t next_random(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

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
  s = "# Generated grid of " + std::to_string(n) + " x " + std::to_string(m) + " rooms.\nambient 64\n";
  add_rooms(n, m, &s);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      if (i + 1 < n) add_door(i, j, true, &s);
      if (j + 1 < m) add_door(i, j, false, &s);
    }
  add_lights_and_start(n, m, &s);
  return true;
}

namespace {

// The side of the largest square holding at most rooms rooms.
int max_square(int rooms) {
  int side = 1;
  while ((side + 1) * (side + 1) <= rooms) side++;
  return side;
}

}  // namespace

int levc_maze_max_rooms() {
  int rooms = 1;
  while (maze_fits(rooms + 1, 1)) rooms++;
  return rooms;
}

bool levc_maze_source(int n, int m, unsigned seed, std::string* source, std::string* error) {
  if (n < 1 || m < 1) {
    *error = "a maze needs at least 1 x 1 rooms";
    return false;
  }
  if (!maze_fits(n, m)) {
    *error = "a " + std::to_string(n) + " x " + std::to_string(m) + " maze has " +
             std::to_string(static_cast<long long>(n) * m) + " rooms, but its level fits the file's 16-bit indices only up to " +
             std::to_string(levc_maze_max_rooms()) + " rooms (48 corner records a room): give sizes whose product is at most " +
             std::to_string(levc_maze_max_rooms()) + ", such as " + std::to_string(max_square(levc_maze_max_rooms())) + " x " +
             std::to_string(max_square(levc_maze_max_rooms())) + " or 1 x " + std::to_string(levc_maze_max_rooms());
    return false;
  }
  // Depth-first search from room 0 0 with the neighbours taken in random order: a spanning
  // tree, so every room is reached and the maze has no loops.
  int rooms = n * m;
  std::vector<bool> seen(rooms, false);
  std::vector<std::vector<bool>> door_east(n, std::vector<bool>(m, false)), door_north(n, std::vector<bool>(m, false));
  std::vector<int> stack{0};
  seen[0] = true;
  uint64_t state = seed;
  while (!stack.empty()) {
    int room = stack.back(), i = room / m, j = room % m;
    int options[4], count = 0;
    const int di[4] = {1, -1, 0, 0}, dj[4] = {0, 0, 1, -1};
    for (int k = 0; k < 4; k++) {
      int a = i + di[k], b = j + dj[k];
      if (a >= 0 && a < n && b >= 0 && b < m && !seen[a * m + b]) options[count++] = k;
    }
    if (count == 0) {
      stack.pop_back();
      continue;
    }
    int k = options[next_random(&state) % static_cast<uint64_t>(count)];
    int a = i + di[k], b = j + dj[k];
    if (k < 2) door_east[std::min(i, a)][j] = true;
    else door_north[i][std::min(j, b)] = true;
    seen[a * m + b] = true;
    stack.push_back(a * m + b);
  }
  std::string& s = *source;
  s = "# Generated maze of " + std::to_string(n) + " x " + std::to_string(m) + " rooms, seed " + std::to_string(seed) +
      ".\nambient 64\n";
  add_rooms(n, m, &s);
  char line[128];
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      if (i + 1 < n) {
        if (door_east[i][j]) add_door(i, j, true, &s);
        else std::snprintf(line, sizeof line, "wall r_%d_%d r_%d_%d\n", i, j, i + 1, j), s += line;
      }
      if (j + 1 < m) {
        if (door_north[i][j]) add_door(i, j, false, &s);
        else std::snprintf(line, sizeof line, "wall r_%d_%d r_%d_%d\n", i, j, i, j + 1), s += line;
      }
    }
  add_lights_and_start(n, m, &s);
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
