// The plan drawn by levc --map: each kind of portal, a light and the player start in their
// colours where they stand, and nothing drawn where the level has nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "image/png_file.h"
#include "levc.h"
#include "levc_fixture.h"

namespace {

// Room a has a mirror on its north wall, a door east into b and glass south into c; d, east
// of b, has a ceiling open to the sky box s, and so has the hull e south of b. A red light
// stands in b.
const char* const SOURCE =
    "ambient 40\n"
    "cell a box 0 0 0 256 128 256\n all stone\n north mirror mirror\nend\n"
    "cell b box 256 0 0 512 128 256\n all brick\nend\n"
    "door a b 255 0 96 257 128 160\n"
    "cell c box 0 0 -128 256 128 0\n all wood\nend\n"
    "translucent a c glass\n"
    "cell d box 512 0 0 640 128 128\n all metal\n ceiling sky portal s\nend\n"
    "cell s box -64 -64 -64 64 64 64 sky\n all sky\nend\n"
    // e: a hull south of b, open to b, its south wall a mirror, its ceiling open to the sky.
    "cell e hull\n point 256 0 0\n point 512 0 0\n point 256 128 0\n point 512 128 0\n"
    " point 320 0 -128\n point 448 0 -128\n point 320 128 -128\n point 448 128 -128\n"
    " all stone\n south mirror mirror\n ceiling sky portal s\nend\n"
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
    // Walls seen edge-on are drawn over the edges of a sky ceiling, whichever cell comes first.
    {"portal from d back into b, under d's sky ceiling", 512, 64, {60, 220, 80}},
    {"portal from e back into b, under e's sky ceiling", 300, 0, {60, 220, 80}},
    {"hull's mirror under its sky ceiling", 384, -128, {240, 80, 220}},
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
  // The drawing, its margins, the scale bar's rows, then the key.
  const int32_t drawing = static_cast<int32_t>(std::ceil(384 * SCALE)) + 48;
  EXPECT_GT(height, drawing + 24) << "no room for the key";
  for (const Spot& s : SPOTS) {
    SCOPED_TRACE(s.what);
    long x = std::lround(s.x * SCALE + 24), y = std::lround((256 - s.z) * SCALE + 24);
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    EXPECT_EQ((Rgb{p[0], p[1], p[2]}), s.colour) << "at pixel " << x << ", " << y;
  }
  // The key shows a swatch of every colour the drawing uses, each with its name beside it.
  const Rgb KEYED[] = {{150, 150, 160}, {60, 220, 80}, {80, 200, 255}, {240, 80, 220},
                       {90, 110, 255},  {255, 255, 255}, {255, 160, 40}, {255, 240, 60}};
  for (const Rgb& want : KEYED) {
    SCOPED_TRACE(testing::Message() << want.r << " " << want.g << " " << want.b);
    int first_x = -1, label_pixels = 0;
    for (int32_t y = drawing + 24; y < height && first_x < 0; y++)
      for (int32_t x = 0; x < width; x++) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        if (Rgb{p[0], p[1], p[2]} == want) {
          first_x = x;
          // Label ink right of the swatch, in the same row band.
          for (int32_t ly = std::max(0, y - 8); ly < std::min(height, y + 8); ly++)
            for (int32_t lx = x + 16; lx < std::min(width, x + 40); lx++) {
              const uint8_t* q = &rgb[(static_cast<size_t>(ly) * width + lx) * 3];
              if (Rgb{q[0], q[1], q[2]} == Rgb{230, 230, 230}) label_pixels++;
            }
          break;
        }
      }
    EXPECT_GE(first_x, 0) << "no swatch in the key";
    EXPECT_GT(label_pixels, 10) << "no label beside the swatch";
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

// The program's loader refuses such reals, and so does --map (as --info does).
TEST(Map, WildRealsInALevelFileAreRefusedAsTheLoaderRefusesThem) {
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
      {"not a number", NAN_, 0, NAN_, NAN_, false, "wild.lev: vertex 0: x nan is not a finite number"},
      {"infinite", INF, -INF, -INF, INF, false, "wild.lev: vertex 0: x inf is not a finite number"},
      {"far off but finite", 1e300, 0, 1e300, -1e300, false, "wild.lev: vertex 0: x 1e+300 is beyond 1048576"},
      {"far player start only", 0, 0, 1e300, 0, false, "wild.lev: player start 0: x 1e+300 is beyond"},
      {"stored box is never read", 0, 0, 64, NAN_, true, ""},
      {"at the bound", -1048576, 1048576, 64, 0, true, ""},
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
