// Levels levc builds drawn from inside by the program itself (quarnel-replay with --holes):
// hull cells given points that are not corners must still close every pixel of the frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "levc.h"
#include "levc_fixture.h"
#include "texture_names.h"

namespace {

namespace fs = std::filesystem;

// Compiles small levels from source text, puts each in a fresh directory with the data files, and
// runs the replay program there once for each pose and rasteriser. The program prints how many
// pixels of the frame were never written, and that count is parsed from its output. Seen from
// inside, a closed cell covers the whole frame, so a hole points to a gap between faces. Texture
// names are read from the same file that the drawing uses, so the compiled level and the textures
// agree.
struct DrawCase {
  const char* name;
  const char* source;
  std::vector<const char*> poses;  // x y z pitch yaw roll
};

// In the first case the point 64 0 64 lies in the middle of the floor. In the second the inner
// corner 128 128 of the L lies inside the outline: its x + z is 256, while the slanted edge from
// 256 128 to 128 256 runs along 384. The boxes of the third are 0.001 apart, so each must be
// closed by its own wall.
const DrawCase CASES[] = {
    {"cube_hull_with_a_point_on_its_floor",
     "cell h hull\n point 0 0 0\n point 128 0 0\n point 0 0 128\n point 128 0 128\n"
     " point 0 128 0\n point 128 128 0\n point 0 128 128\n point 128 128 128\n point 64 0 64\n"
     " all brick\n floor tiles\nend\nplayer_start 64 64 32\n",
     {"64 64 32 -0.8 0 0", "64 64 64 -1.5 0 0", "64 64 100 -0.5 3.14 0", "20 20 20 1.2 0.7 0"}},
    {"l_shaped_hull_points",
     "cell l hull\n point 0 0 0\n point 256 0 0\n point 256 0 128\n point 128 0 128\n point 128 0 256\n"
     " point 0 0 256\n point 0 128 0\n point 256 128 0\n point 256 128 128\n point 128 128 128\n"
     " point 128 128 256\n point 0 128 256\n all brick\n floor tiles\nend\nplayer_start 64 64 64\n",
     {"64 64 64 -0.6 0 0", "64 64 64 -0.6 3.9 0", "100 40 100 0.9 5.5 0", "40 100 200 -1.2 2.4 0"}},
    {"boxes_a_hair_apart_are_two_closed_rooms",
     "cell a box 0 0 0 128 128 128\n all brick\nend\ncell b box 128.001 0 0 256 128 128\n all stone\nend\n"
     "player_start 64 64 64\n",
     {"64 64 64 0 4.712389 0", "120 64 64 0 4.712389 0", "200 64 64 0 1.570796 0"}},
};

// GoogleTest finds this by argument lookup and prints the name in place of the bytes of the
// struct.
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

// Runs the replay runner in dir and returns what it printed.
std::string run(const fs::path& dir, const std::string& args) {
  // Standard error is merged in, so the program's own complaint appears in the failure message.
  std::string command = std::string(QUARNEL_REPLAY) + " --dir " + dir.string() + " " + args + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // Empty output has no "holes" line, so holes_of turns it into -1 and the test fails there.
  if (!p) return out;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

// The count of a "holes N ..." line and its "last column L", or -1 when absent.
void holes_of(const std::string& out, long* holes, long* last_column) {
  *holes = *last_column = -1;
  size_t at = out.find("holes ");
  if (at == std::string::npos) return;
  *holes = std::stol(out.substr(at + 6));
  // Without a last column the result is 0, which keeps it apart from the -1 for a missing line.
  size_t col = out.find(" last column ", at);
  *last_column = col == std::string::npos ? 0 : std::stol(out.substr(col + 13));
}

}  // namespace

class DrawnFromInside : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawnFromInside, LeavesNoPixelUnwritten) {
  const DrawCase& dc = GetParam();
  std::string mip = std::string(QUARNEL_DATA_DIR) + "/test16.mip";
  if (!fs::exists(mip)) GTEST_SKIP() << "the data files are not built";
  std::vector<std::string> names;
  std::string error;
  ASSERT_TRUE(levc::read_texture_names(mip, &names, &error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(levc_compile_names(dc.source, "draw.txt", names, &bytes, nullptr, &error)) << error;

  fs::path dir = fs::temp_directory_path() / ("levc_draw_" + std::string(dc.name));
  // Links left by a run that failed halfway would make create_symlink throw.
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {"test16.mip", "font1.fnt", "smalfont.fnt"})
    fs::create_symlink(fs::path(QUARNEL_DATA_DIR) / f, dir / f);
  // The command line names no level, so the program finds it by this fixed file name.
  FILE* out = std::fopen((dir / "celltest.lev").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);

  for (const char* pose : dc.poses)
    for (const char* rasteriser : {"software", "board"}) {
      std::string printed = run(dir, std::string("--rasteriser ") + rasteriser + " --holes --frames 1 --pose " + pose);
      long holes, last_column;
      holes_of(printed, &holes, &last_column);
      ASSERT_GE(holes, 0) << printed;
      // The board never writes the frame's rightmost column (480 pixels); nothing else may be left.
      long allowed = std::string(rasteriser) == "board" && last_column == 480 ? 480 : 0;
      // Exactly 480 holes are allowed for the board, and only if all of them are in the last
      // column. One more elsewhere makes 481, and a partly written column makes the allowance 0;
      // both fail.
      EXPECT_EQ(holes, allowed) << rasteriser << " at " << pose << ": " << printed;
    }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawnFromInside, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });
