// The demo level and the documented example: both compile, and the demo holds every feature.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "levc.h"
#include "levc_fixture.h"

namespace {

// Compiles the demo level and the example from the format document against this fixed list of
// names, which takes the place of a texture file, so a source naming another texture fails. The
// compile helper also reads the produced bytes back and checks them, so the tests judge the level
// as a reader of the file gets it. For the demo they count kinds of faces and cells and test the
// viewpoints kept in its comments. For the document they cut out fenced blocks and compare the
// compiler's behaviour with them.
const std::vector<std::string> ALL_TEXTURES = {
    "brick", "redbrick", "stone", "cobble", "tiles", "wood",    "planks", "metal",  "rust",  "water", "lava",  "glass",
    "sky",   "mirror",   "floor", "ceiling", "marble", "sand", "grass",  "panel",  "grate", "moss",  "slime", "dimwall"};

// A file that can't be opened gives an empty text, so callers check for that or let the compile
// fail on it.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The steps run in order and the first to fail ends the chain, leaving its message in error. Each
// step needs what the one before it filled in: bytes for the reader, level for the check.
bool compile(const std::string& text, const std::string& name, levc::Level* level, std::string* error) {
  std::vector<uint8_t> bytes;
  return levc_compile_names(text, name, ALL_TEXTURES, &bytes, nullptr, error) &&
         levc::read_level(bytes.data(), bytes.size(), level, error) && levc::check_level(*level, error);
}

}  // namespace

TEST(DemoLevel, CompilesWithEveryFeature) {
  std::string text = read_text(LEVC_DEMO_LEVEL);
  ASSERT_FALSE(text.empty()) << LEVC_DEMO_LEVEL;
  levc::Level level;
  std::string error;
  ASSERT_TRUE(compile(text, "celltest.txt", &level, &error)) << error;
  EXPECT_GE(level.cells.size(), 40u);
  int mirrors = 0, glass = 0, water = 0, scroll = 0, sky_faces = 0, sky_portals = 0, dimmable = 0, dim_cells = 0;
  for (const levc::Face& f : level.faces) {
    mirrors += (f.flags & 0x20) != 0;
    // Mask 0x24 joins the mirror bit 0x20 with bit 4, which marks water, so no face is counted
    // twice. A portal face with flags 1 counts as glass; one with flags 5 counts as water only,
    // because 5 & 0x24 is 4.
    glass += f.portal_cell >= 0 && (f.flags & 1) && !(f.flags & 0x24);
    water += f.portal_cell >= 0 && (f.flags & 5) == 5;
    scroll += f.portal_cell < 0 && (f.flags & 0x10);
    sky_faces += (f.flags & 2) != 0;
    dimmable += (f.flags & 8) != 0;
  }
  for (const levc::Cell& c : level.cells) {
    dim_cells += c.flags & 1;
    // The first face decides for the whole cell. The face_count test has to come first, as a cell
    // without faces has no valid first_face to look up.
    bool sky = c.face_count > 0 && (level.faces[c.first_face].flags & 2);
    if (!sky) continue;
    // The index comes from the address of c within the vector, so the loop must take cells by
    // reference; a copy would give a meaningless difference.
    int index = static_cast<int>(&c - level.cells.data());
    for (const levc::Face& f : level.faces) sky_portals += f.portal_cell == index;
  }
  EXPECT_GE(mirrors, 1);
  EXPECT_GE(glass, 2);
  EXPECT_EQ(water, 2);
  EXPECT_GE(scroll, 1);
  EXPECT_EQ(sky_faces, 6);
  EXPECT_GE(sky_portals, 1);
  EXPECT_GE(dim_cells, 1);
  EXPECT_GT(dimmable, 6);
  // Must be an ASSERT, because the next line indexes the first entity.
  ASSERT_FALSE(level.entities.empty());
  EXPECT_EQ(level.entities[0].kind, 0);
  // At most 32 textures may be seen from one place; the level uses no more than that in all.
  EXPECT_LE(levc::summarise_level(level).textures.size(), 32u);
}

TEST(DemoLevel, ViewpointsStandInsideCellsClearOfTheirWalls) {
  // The viewpoints stand in lines starting with '#', which the compiler skips as comments. The
  // text is therefore read once more here, line by line, to get at them.
  std::istringstream in(read_text(LEVC_DEMO_LEVEL));
  levc::Level level;
  std::string error;
  ASSERT_TRUE(compile(read_text(LEVC_DEMO_LEVEL), "celltest.txt", &level, &error)) << error;
  std::string line;
  bool inside_block = false;
  int poses = 0;
  while (std::getline(in, line)) {
    if (line.rfind("#VIEWPOINTS-BEGIN", 0) == 0) inside_block = true;
    else if (line.rfind("#VIEWPOINTS-END", 0) == 0) inside_block = false;
    else if (inside_block) {
      char name[64];
      double x, y, z, pitch, yaw, roll;
      // The width 63 leaves room for the NUL in name. A pose needs all 7 conversions, the name and
      // six numbers.
      if (std::sscanf(line.c_str(), "# %63s %lf %lf %lf %lf %lf %lf", name, &x, &y, &z, &pitch, &yaw, &roll) != 7)
        continue;  // the heading line
      poses++;
      int holders = 0;
      for (const levc::Cell& c : level.cells) {
        bool in_cell = true;
        // Starts above any real distance, so a cell whose faces are all portals passes the wall
        // check.
        double nearest = 1e300;
        for (int f = c.first_face; f < c.first_face + c.face_count; f++) {
          const levc::Face& face = level.faces[f];
          // Signed distance from the face's plane, with normals pointing into the cell. For a
          // floor with normal (0 1 0) and distance 0, a viewpoint at y 64 gives 64; a negative
          // value means the point is outside.
          double d = levc::dot(face.normal, levc::Vec3{x, y, z}) - face.distance;
          // A cell with a sky face never holds a viewpoint. Sky cells lie around the origin, where
          // ordinary cells may be as well, and would otherwise be counted as a second holder.
          if (d < 0 || (face.flags & 2)) in_cell = false;
          // Portal faces are openings, so a viewpoint may stand close to one.
          if (face.portal_cell < 0) nearest = std::min(nearest, d);
        }
        if (!in_cell) continue;
        holders++;
        EXPECT_GT(nearest, 2.0) << name << " is closer than 2 units to a wall";
      }
      // No holder means the point is in solid space. Two mean that it lies on a shared plane,
      // since a distance of 0 counts as inside, or that cells overlap.
      EXPECT_EQ(holders, 1) << name;
    }
  }
  // Without a minimum the test would pass on a demo whose marker lines or pose format had changed
  // and from which nothing was parsed.
  EXPECT_GE(poses, 12);
}

TEST(DocumentedExample, Compiles) {
  std::string doc = read_text(LEVC_FORMAT_DOC);
  size_t at = doc.find("## Example");
  ASSERT_NE(at, std::string::npos);
  // The fence with its newline is 4 characters, which is the 4 added and subtracted below to leave
  // both fences out of the example.
  size_t begin = doc.find("```\n", at);
  size_t end = doc.find("```\n", begin + 4);
  ASSERT_NE(end, std::string::npos);
  std::string example = doc.substr(begin + 4, end - begin - 4);
  levc::Level level;
  std::string error;
  ASSERT_TRUE(compile(example, "example.txt", &level, &error)) << error;
  EXPECT_EQ(level.cells.size(), 6u);
}

namespace {

// The text of the first ``` block after heading.
std::string block_after(const std::string& doc, const std::string& heading, size_t skip_blocks = 0) {
  size_t at = doc.find(heading);
  if (at == std::string::npos) return "";
  size_t begin = doc.find("```\n", at);
  for (size_t k = 0; k <= skip_blocks; k++) {
    // Opening and closing fences look alike, so going on by one block takes two searches: the
    // inner one finds the end of the current block, the outer one the start of the next.
    if (k > 0) begin = doc.find("```\n", doc.find("```\n", begin + 4) + 4);
    if (begin == std::string::npos) return "";
  }
  size_t end = doc.find("```\n", begin + 4);
  return end == std::string::npos ? "" : doc.substr(begin + 4, end - begin - 4);
}

// The build time differs from run to run, so the summary is cut from that line on. Anything
// printed after it is not compared.
std::string without_build_time(const std::string& summary) {
  size_t at = summary.find("  build time");
  return at == std::string::npos ? summary : summary.substr(0, at);
}

}  // namespace

TEST(DemoLevel, DemoAndDocumentedExampleBuildWithoutWarnings) {
  struct {
    std::string text, name;
  } sources[] = {{read_text(LEVC_DEMO_LEVEL), "celltest.txt"},
                 {block_after(read_text(LEVC_FORMAT_DOC), "## Example"), "example.txt"}};
  for (const auto& s : sources) {
    // A missing file or heading shows up as an empty text, and is reported here as such and not as
    // a compile error.
    ASSERT_FALSE(s.text.empty()) << s.name;
    std::vector<uint8_t> bytes;
    std::string warnings, error;
    EXPECT_TRUE(levc_compile_checked(s.text, s.name, ALL_TEXTURES, true, &bytes, nullptr, &warnings, &error))
        << s.name << ": " << error;
  }
}

TEST(DemoLevel, DocumentedExamplePrintsTheDocumentedSummary) {
  std::string doc = read_text(LEVC_FORMAT_DOC);
  // Under the heading the first block is the source and the second is the summary printed for it.
  std::string example = block_after(doc, "## Example"), printed = block_after(doc, "## Example", 1);
  ASSERT_FALSE(printed.empty());
  std::vector<uint8_t> bytes;
  std::string summary, error;
  ASSERT_TRUE(levc_compile_names(example, "example.txt", ALL_TEXTURES, &bytes, &summary, &error)) << error;
  EXPECT_EQ(without_build_time(summary), without_build_time(printed));
}
