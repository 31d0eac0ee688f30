// Generated grids and the texture file directory reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "levc.h"
#include "levc_fixture.h"
#include "texture_names.h"

namespace {

// Passed to levc_compile_names directly, so the grid tests need no texture file on disk.
const std::vector<std::string>& grid_textures() {
  static const std::vector<std::string> names = {"brick", "stone", "redbrick", "marble", "panel", "planks",
                                                 "tiles", "wood",  "cobble",   "floor",  "ceiling"};
  return names;
}

// Runs the whole path from generated source to compiled bytes, parsed level and invariant checks.
// The first step to fail ends it and leaves its message in error, so a caller cannot tell from
// false alone which step refused.
bool compile_grid(int n, int m, levc::Level* level, std::string* error) {
  std::string source;
  if (!levc_grid_source(n, m, &source, error)) return false;
  std::vector<uint8_t> bytes;
  if (!levc_compile_names(source, "grid", grid_textures(), &bytes, nullptr, error)) return false;
  return levc::read_level(bytes.data(), bytes.size(), level, error) && levc::check_level(*level, error);
}

}  // namespace

class GridSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(GridSizes, RoomsJoinedByDoorsWithTheCountsOfTheFormula) {
  auto [n, m] = GetParam();
  levc::Level level;
  std::string error;
  ASSERT_TRUE(compile_grid(n, m, &level, &error)) << error;
  // Doors between neighbours along one direction plus those along the other: for 3 x 2 rooms, 2 *
  // 2 + 3 * 1 = 7.
  int doors = (n - 1) * m + n * (m - 1);
  EXPECT_EQ(static_cast<int>(level.cells.size()), n * m);
  int portals = 0;
  for (const levc::Face& f : level.faces) portals += f.portal_cell >= 0;
  // A door shows as a portal from both of its rooms, so 7 doors give 14.
  EXPECT_EQ(portals, 2 * doors);
  // The fit check before generating relies on these counts.
  EXPECT_EQ(static_cast<int>(level.faces.size()), 6 * n * m + 4 * doors);
  // A closed room has 6 faces of 4 corners. With 3 x 2 rooms and 7 doors that makes 36 + 28 = 64
  // faces and 144 + 168 = 312 corners.
  EXPECT_EQ(static_cast<int>(level.vert_infos.size()), 24 * n * m + 24 * doors);
  // The one entity is the player start, kind 0.
  ASSERT_EQ(level.entities.size(), 1u);
  EXPECT_EQ(level.entities[0].kind, 0);
}

INSTANTIATE_TEST_SUITE_P(Small, GridSizes,
                         ::testing::Values(std::make_pair(1, 1), std::make_pair(2, 1), std::make_pair(3, 2),
                                           std::make_pair(5, 5), std::make_pair(6, 3)));

TEST(Grid, LargestSquareFitsAndTheNextIsRejected) {
  int max = levc_grid_max_square();
  EXPECT_GE(max, 20);
  levc::Level level;
  std::string error;
  ASSERT_TRUE(compile_grid(max, max, &level, &error)) << error;
  // Corner indices are stored as signed 16-bit numbers. For a square grid the corner formula
  // becomes 72n² - 48n, which is 30744 at n = 21 and 33792 at n = 22.
  EXPECT_LE(level.vert_infos.size(), 32767u);
  EXPECT_FALSE(compile_grid(max + 1, max + 1, &level, &error));
  EXPECT_NE(error.find("32767"), std::string::npos) << error;
  std::string source;
  EXPECT_FALSE(levc_grid_source(100, 100, &source, &error));
  EXPECT_NE(error.find("100 x 100"), std::string::npos) << error;
  EXPECT_FALSE(levc_grid_source(0, 4, &source, &error));
}

TEST(TextureNames, DirectoryIsReadAndCheckedAndMatchedIgnoringCase) {
  std::vector<std::string> names;
  std::string error;
  ASSERT_TRUE(levc::read_texture_names(write_test_texture_file(), &names, &error)) << error;
  EXPECT_EQ(names, test_texture_names());
  EXPECT_EQ(levc::find_texture(names, "BRICK"), 0);
  EXPECT_EQ(levc::find_texture(names, "Stone"), 1);
  // Part of a name is no match.
  EXPECT_EQ(levc::find_texture(names, "bric"), -1);

  // A 4-byte count of 2, low byte first, followed by two 32-byte entries at offsets 4 and 36.
  unsigned char data[4 + 64] = {2, 0, 0, 0};
  std::memcpy(data + 4, "alpha", 6);
  std::memcpy(data + 36, "beta", 5);
  ASSERT_TRUE(levc::parse_texture_names(data, sizeof data, &names, &error));
  // names still held the ten test names, so this also shows that parsing replaces the list instead
  // of adding to it.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_FALSE(levc::parse_texture_names(data, sizeof data - 1, &names, &error)) << "directory cut short";
  // Fills 28 of the entry's 32 bytes and leaves the last four zero. The entry is refused all the
  // same, so the terminator must come within the first 28 bytes.
  std::memset(data + 36, 'z', 28);
  EXPECT_FALSE(levc::parse_texture_names(data, sizeof data, &names, &error));
  EXPECT_NE(error.find("no NUL"), std::string::npos);
  // Three bytes cannot even hold the count.
  EXPECT_FALSE(levc::parse_texture_names(data, 3, &names, &error));
}
