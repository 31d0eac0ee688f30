// Generated mazes: every room reached through doors, one door fewer than rooms, the same
// maze for the same seed, and the largest that fits the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "levc.h"
#include "level.h"

namespace {

const std::vector<std::string>& maze_textures() {
  static const std::vector<std::string> names = {"brick", "stone", "redbrick", "marble", "panel", "planks",
                                                 "tiles", "wood",  "cobble",   "floor",  "ceiling"};
  return names;
}

// Compiles the maze with warnings as errors (an unreachable room would be one).
bool compile_maze(int n, int m, unsigned seed, levc::Level* level, std::string* error) {
  std::string source;
  if (!levc_maze_source(n, m, seed, &source, error)) return false;
  std::vector<uint8_t> bytes;
  if (!levc_compile_checked(source, "maze", maze_textures(), true, &bytes, nullptr, nullptr, error)) return false;
  return levc::read_level(bytes.data(), bytes.size(), level, error) && levc::check_level(*level, error);
}

// Cells reached from cell 0 through portals.
int reached_cells(const levc::Level& level) {
  std::vector<bool> seen(level.cells.size(), false);
  std::vector<int> queue{0};
  seen[0] = true;
  for (size_t q = 0; q < queue.size(); q++) {
    const levc::Cell& c = level.cells[queue[q]];
    for (int f = c.first_face; f < c.first_face + c.face_count; f++) {
      int to = level.faces[f].portal_cell;
      if (to >= 0 && !seen[to]) {
        seen[to] = true;
        queue.push_back(to);
      }
    }
  }
  return static_cast<int>(queue.size());
}

struct MazeCase {
  int n, m;
  unsigned seed;
};

}  // namespace

class MazeSizes : public ::testing::TestWithParam<MazeCase> {};

TEST_P(MazeSizes, EveryRoomIsReachedThroughATreeOfDoors) {
  MazeCase c = GetParam();
  levc::Level level;
  std::string error;
  ASSERT_TRUE(compile_maze(c.n, c.m, c.seed, &level, &error)) << error;
  int rooms = c.n * c.m;
  ASSERT_EQ(static_cast<int>(level.cells.size()), rooms);
  EXPECT_EQ(reached_cells(level), rooms);
  int portals = 0;
  for (const levc::Face& f : level.faces) portals += f.portal_cell >= 0;
  // A tree: every door is a portal on each side, and there is one door fewer than rooms.
  EXPECT_EQ(portals, 2 * (rooms - 1));
  // The fit check before generating relies on these counts.
  EXPECT_EQ(static_cast<int>(level.faces.size()), 6 * rooms + 4 * (rooms - 1));
  EXPECT_EQ(static_cast<int>(level.vert_infos.size()), 24 * rooms + 24 * (rooms - 1));
}

INSTANTIATE_TEST_SUITE_P(Small, MazeSizes,
                         ::testing::Values(MazeCase{1, 1, 0}, MazeCase{2, 1, 5}, MazeCase{1, 7, 3}, MazeCase{4, 4, 1},
                                           MazeCase{6, 3, 4294967295u}, MazeCase{9, 9, 12345}));

TEST(Maze, SameSeedSameMazeAndOtherSeedsDiffer) {
  std::string a, b, error;
  ASSERT_TRUE(levc_maze_source(7, 5, 99, &a, &error)) << error;
  ASSERT_TRUE(levc_maze_source(7, 5, 99, &b, &error)) << error;
  EXPECT_EQ(a, b);
  // Of a few seeds at least one other lays the doors out differently (the header line,
  // which names the seed, is left out of the comparison).
  auto body = [](const std::string& s) { return s.substr(s.find('\n')); };
  int different = 0;
  for (unsigned seed : {1u, 2u, 3u, 100u}) {
    std::string other;
    ASSERT_TRUE(levc_maze_source(7, 5, seed, &other, &error)) << error;
    different += body(other) != body(a);
  }
  EXPECT_GE(different, 3);
}

TEST(Maze, LargestFitsAndOneRoomMoreIsRejected) {
  int max = levc_maze_max_rooms();
  EXPECT_GE(max, 26 * 26);
  levc::Level level;
  std::string error;
  ASSERT_TRUE(compile_maze(1, max, 7, &level, &error)) << error;
  EXPECT_LE(level.vert_infos.size(), 32767u);
  std::string source;
  EXPECT_FALSE(levc_maze_source(1, max + 1, 7, &source, &error));
  EXPECT_NE(error.find(std::to_string(max) + " rooms"), std::string::npos) << error;
  EXPECT_FALSE(levc_maze_source(0, 3, 7, &source, &error));
}
