// The plan drawn by levc --map: each kind of portal, a light and the player start in their
// colours where they stand, and nothing drawn where the level has nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "image/png_file.h"
#include "levc.h"
#include "levc_fixture.h"

namespace {

// Room a has a mirror on its north wall, a door east into b and glass south into c; d, east
// of b, has a ceiling open to the sky box s. A red light stands in b.
const char* const SOURCE =
    "ambient 40\n"
    "cell a box 0 0 0 256 128 256\n all stone\n north mirror mirror\nend\n"
    "cell b box 256 0 0 512 128 256\n all brick\nend\n"
    "door a b 255 0 96 257 128 160\n"
    "cell c box 0 0 -128 256 128 0\n all wood\nend\n"
    "translucent a c glass\n"
    "cell d box 512 0 0 640 128 128\n all metal\n ceiling sky portal s\nend\n"
    "cell s box -64 -64 -64 64 64 64 sky\n all sky\nend\n"
    "light 384 64 200 255 0 0 300\n"
    "player_start 128 64 128\n";

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct Spot {
  const char* what;
  double x, z;  // level position
  Rgb colour;
};

// The level spans x 0..640 and z -128..256 (the sky box is left out): 976 pixels for 640
// units, 24 pixels of margin, north up.
const double SCALE = (1024.0 - 48.0) / 640.0;
const Spot SPOTS[] = {
    {"door (open portal)", 256, 128, {60, 220, 80}},
    {"glass portal", 128, 0, {80, 200, 255}},
    {"mirror", 64, 256, {240, 80, 220}},
    {"portal into the sky", 576, 128, {90, 110, 255}},
    {"light in its colour", 384, 200, {255, 0, 0}},
    {"player start", 128, 128, {255, 255, 255}},
    {"solid wall beside the door: no portal colour", 256, 40, {150, 150, 160}},
    {"inside a room: nothing", 450, 60, {24, 24, 28}},
};

}  // namespace

TEST(Map, PortalsLightsAndStartInTheirColoursWhereTheyStand) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "levc_map_test";
  fs::create_directories(dir);
  std::string src = (dir / "plan.txt").string(), lev = (dir / "plan.lev").string(), png = (dir / "plan.png").string();
  std::ofstream(src, std::ios::binary) << SOURCE;
  std::vector<uint8_t> bytes;
  std::string error, text;
  ASSERT_TRUE(levc_compile_names(SOURCE, "plan.txt", test_texture_names(), &bytes, nullptr, &error)) << error;
  std::ofstream(lev, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_TRUE(levc_map(lev.c_str(), png.c_str(), src.c_str(), &text, &error)) << error;
  EXPECT_NE(text.find("scale bar 100 units"), std::string::npos) << text;

  std::vector<uint8_t> rgb;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(read_png_rgb(png, &rgb, &width, &height, &error)) << error;
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, static_cast<int32_t>(std::ceil(384 * SCALE)) + 48 + 24);
  for (const Spot& s : SPOTS) {
    SCOPED_TRACE(s.what);
    long x = std::lround(s.x * SCALE + 24), y = std::lround((256 - s.z) * SCALE + 24);
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    EXPECT_EQ((Rgb{p[0], p[1], p[2]}), s.colour) << "at pixel " << x << ", " << y;
  }
}

TEST(Map, LevelFilesThatCannotBeDrawnAreNamed) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "levc_map_test";
  fs::create_directories(dir);
  std::string bad = (dir / "bad.lev").string();
  std::ofstream(bad, std::ios::binary) << "not a level";
  struct {
    std::string lev, says;
  } cases[] = {{(dir / "none.lev").string(), "none.lev: cannot open"}, {bad, "bad.lev: "}};
  for (const auto& c : cases) {
    std::string text, error;
    EXPECT_FALSE(levc_map(c.lev.c_str(), (dir / "x.png").string().c_str(), nullptr, &text, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(Map, WildRealsInALevelFileAreLeftOffTheDrawing) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "levc_map_test";
  fs::create_directories(dir);
  const double NAN_ = std::nan(""), INF = HUGE_VAL;
  struct {
    const char* name;
    double vertex_x, vertex_z, entity_x, box_x;  // put into vertex 0, the entity and cell 0's box
    bool drawn;
    const char* says;
  } cases[] = {
      {"not a number", NAN_, 0, NAN_, NAN_, true, ""},
      {"infinite", INF, -INF, -INF, INF, true, ""},
      {"far off but finite", 1e300, 0, 1e300, -1e300, false, "spread too far"},
      {"far entity only", 0, 0, 1e300, 1e300, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    std::string error, text;
    ASSERT_TRUE(levc_compile_names("cell a box 0 0 0 128 128 128\n all brick\nend\nplayer_start 64 64 64\n", "t.txt",
                                   test_texture_names(), &bytes, nullptr, &error))
        << error;
    levc::Level level;
    ASSERT_TRUE(levc::read_level(bytes.data(), bytes.size(), &level, &error)) << error;
    level.vertices[0].x = c.vertex_x;
    level.vertices[0].z = c.vertex_z;
    level.entities[0].position.x = c.entity_x;
    level.cells[0].reserved_b.x = c.box_x;
    bytes = levc::write_level(level);
    std::string lev = (dir / "wild.lev").string();
    std::ofstream(lev, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    bool drawn = levc_map(lev.c_str(), (dir / "wild.png").string().c_str(), nullptr, &text, &error);
    EXPECT_EQ(drawn, c.drawn) << error;
    if (!c.drawn) {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
  }
}
