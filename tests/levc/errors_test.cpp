// Sources levc must reject, each with the line that is at fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "levc_fixture.h"
#include "texture_names.h"

namespace {

// Gives faulty input to levc and checks that it is refused with a message that names the right
// place and reason. Sources in the table go through one parameterized test, which requires the
// exact "test.txt:LINE: " at the start and a part of the text after it. A source too long to write
// out and the counting of comment lines have tests of their own. The last test treats texture
// files in the same way, writing bytes to a temporary file and reading names from it.
struct ErrorCase {
  const char* name;
  const char* source;
  int line;
  const char* message;  // a part of the expected message
};

#define ROOM "cell a box 0 0 0 128 128 128\n all brick\nend\n"

const ErrorCase CASES[] = {
    {"unknown_statement", ROOM "lamp 1 2 3\n", 4, "unknown statement 'lamp'"},
    {"missing_number", "cell a box 0 0 0 128 128\n all brick\nend\n", 1, "missing box corner"},
    {"bad_number", ROOM "light 64 64 6x4 200 200 200 100\n", 4, "expected a number"},
    {"unknown_texture", "cell a box 0 0 0 128 128 128\n all brick\n floor carpet\nend\n", 3, "'carpet' is not in the texture file"},
    {"texture_name_too_long", "cell a box 0 0 0 128 128 128\n all brickwork\nend\n", 2, "longer than 8 characters"},
    {"face_without_texture", "cell a box 0 0 0 128 128 128\n walls brick\nend\n", 1, "has no texture"},
    {"side_matches_nothing", "cell a hull\n point 0 0 0\n point 64 0 0\n point 0 0 64\n point 0 64 0\n all brick\n north stone\nend\n",
     7, "'north' matches no face"},
    {"unclosed_cell", "cell a box 0 0 0 128 128 128\n all brick\n", 1, "not closed"},
    {"cell_inside_cell", "cell a box 0 0 0 128 128 128\n all brick\ncell b box 1 1 1 2 2 2\n", 3, "not closed with 'end' before"},
    {"end_without_cell", ROOM "end\n", 4, "'end' without an open cell"},
    {"overlapping_cells", ROOM "cell b box 100 0 0 200 128 128\n all stone\nend\n", 4, "overlaps cell 'a'"},
    {"duplicate_name", ROOM "cell a box 128 0 0 200 128 128\n all stone\nend\n", 4, "already used on line 1"},
    {"flat_box", "cell a box 0 0 0 128 0 128\n all brick\nend\n", 1, "has no volume"},
    {"flat_hull", "cell a hull\n point 0 0 0\n point 64 0 0\n point 0 0 64\n point 64 0 64\n all brick\nend\n", 1, "span no volume"},
    {"light_outside", ROOM "light 300 64 64 200 200 200 100\n", 4, "light is not inside any cell"},
    {"start_outside", ROOM "player_start -5 64 64\n", 4, "player_start is not inside any cell"},
    {"bad_radius", ROOM "light 64 64 64 200 200 200 0\n", 4, "radius must be greater than 0"},
    {"door_misses_wall", ROOM "cell b box 128 0 0 256 128 128\n all stone\nend\ndoor a b 127 200 0 129 300 64\n", 7,
     "door box meets no wall"},
    {"door_misses_wall_says_what_to_do", ROOM "cell b box 128 0 0 256 128 128\n all stone\nend\ndoor a b 127 200 0 129 300 64\n", 7,
     "(make the box reach into both cells across their shared wall)"},
    {"door_in_a_wall_made_solid", ROOM "cell b box 128 0 0 256 128 128\n all stone\nend\nwall a b\ndoor a b 127 0 32 129 96 96\n", 8,
     "the door between 'a' and 'b' is in a wall that 'wall a b' on line 7 makes solid; remove one of the two lines"},
    {"doors_overlap", ROOM "cell b box 128 0 0 256 128 128\n all stone\nend\ndoor a b 127 0 0 129 64 64\ndoor a b 127 32 32 129 96 96\n", 8,
     "overlaps another door"},
    {"wall_between_strangers", ROOM "cell b box 256 0 0 300 128 128\n all stone\nend\nwall a b\n", 7, "share no wall"},
    {"glass_without_portal", ROOM "cell b box 256 0 0 300 128 128\n all stone\nend\ntranslucent a b glass\n", 7, "share no portal"},
    {"unknown_cell_in_door", ROOM "door a z 0 0 0 1 1 1\n", 4, "unknown cell 'z'"},
    {"translucent_wall", "cell a box 0 0 0 128 128 128\n all brick\n north glass translucent\nend\n", 3, "needs 'mirror'"},
    {"sky_face_outside_sky_cell", "cell a box 0 0 0 128 128 128\n all brick\n ceiling sky sky\nend\n", 3, "belong to a sky cell"},
    {"sky_cell_off_origin", ROOM "cell s box 200 200 200 300 300 300 sky\n all sky\nend\n", 4, "must hold the origin"},
    {"portal_to_plain_cell", "cell a box 0 0 0 128 128 128\n all brick\n ceiling sky portal b\nend\ncell b box 500 0 0 600 100 100\n all stone\nend\n",
     3, "leads only into a sky cell"},
    {"mirror_portal", "cell a box 0 0 0 128 128 128\n all brick\n ceiling mirror mirror portal s\nend\ncell s box -64 -64 -64 64 64 64 sky\n all sky\nend\n",
     3, "both a mirror and a portal"},
    {"light_map_too_wide", "cell a box 0 0 0 4200 64 64\n all brick\nend\n", 2, "needs a light map of 264 x"},
    {"light_map_too_many_samples", "cell a box 0 0 0 2048 64 2048\n all brick\nend\n", 2, "6144 in all"},
    {"sky_face_too_big", "cell a box 0 0 0 128 128 128\n all brick\n ceiling sky portal s\nend\ncell s box -100 -64 -64 100 64 64 sky\n all sky\nend\n",
     6, "a sky surface holds at most 128 x 128"},
    {"no_cells", "ambient 40\n", 1, "no cells"},
    {"unknown_option", "cell a box 0 0 0 128 128 128\n all brick shiny\nend\n", 2, "unknown face option 'shiny'"},
    {"flag_on_glass", ROOM "cell b box 128 0 0 256 128 128\n all stone\nend\ntranslucent a b glass mirror\n", 7, "not allowed here"},
    // Numbers out of their ranges are refused where they are read, before any of them is used.
    {"huge_box_corner", ROOM "cell b box 128 0 0 1e30 128 128\n all stone\nend\n", 4,
     "box corner must be from -131072 to 131072, not 1e+30"},
    {"box_too_long_to_walk", "cell a box 0 0 0 1e12 64 64\n all brick\nend\n", 1, "not 1e+12"},
    {"box_at_the_double_limit", "cell a box -1e308 -1e308 -1e308 1e308 1e308 1e308\n all brick\nend\n", 1,
     "box corner must be from -131072 to 131072, not -1e+308"},
    {"tiny_scale", "cell a box 0 0 0 128 128 128\n all brick\n floor tiles scale 1e-300\nend\n", 3,
     "scale must be from 0.015625 to 64, not 1e-300"},
    {"second_scale", "cell a box 0 0 0 128 128 128\n all brick scale 2 0\nend\n", 2, "scale must be from 0.015625"},
    {"huge_offset", "cell a box 0 0 0 128 128 128\n all brick offset 0 1e20\nend\n", 2,
     "offset must be from -32768 to 32768, not 1e+20"},
    {"rotate_out_of_range", "cell a box 0 0 0 128 128 128\n all brick rotate 720\nend\n", 2, "rotate angle must be from -360"},
    {"entity_kind_past_int32", ROOM "entity 1e10 64 64 64\n", 4, "whole number from -2147483648 to 2147483647, not '1e10'"},
    {"entity_kind_fraction", ROOM "entity 2.5 64 64 64\n", 4, "whole number"},
    {"entity_far_away", ROOM "dynamic_light 64 64 -2e5\n", 4, "entity position must be from -131072"},
    {"hull_point_far_away", "cell a hull\n point 0 0 0\n point 64 0 0\n point 0 0 1e9\n", 4, "point must be from"},
    {"light_too_bright", ROOM "light 64 64 64 200 20000 200 100\n", 4, "light green must be from 0 to 10000, not 20000"},
    {"light_radius_huge", ROOM "light 64 64 64 200 200 200 1e7\n", 4, "light radius must be from 0 to 262144"},
    {"ambient_above_255", ROOM "ambient 40 300 40\n", 4, "ambient green must be from 0 to 255, not 300"},
    {"ambient_negative", ROOM "ambient -1\n", 4, "ambient level must be from 0 to 255, not -1"},
    {"door_box_far_away", ROOM "cell b box 128 0 0 256 128 128\n all stone\nend\ndoor a b 127 0 0 129 64 5e6\n", 7,
     "door box corner must be from"},
    {"direction_far_away", "cell a box 0 0 0 128 128 128\n all brick\n dir 1e300 0 0 stone\nend\n", 3, "direction must be from"},
    {"number_beyond_double", ROOM "light 64 64 1e400 200 200 200 100\n", 4, "expected a number for light position"},
    // Messages show bytes that are not printable escaped, and -0 as 0.
    {"control_byte_escaped", ROOM "lamp\x18 1 2 3\n", 4, "unknown statement 'lamp\\x18'"},
    {"high_byte_escaped", "cell a box 0 0 0 128 128 128\n all br\xe9" "ck\nend\n", 2, "texture 'br\\xE9ck' is not in"},
    {"minus_zero_as_zero", "cell a box 0 0 0 128 128 128\n all brick\n dir -0 -0 1 stone\n floor metal scale -0\nend\n", 4,
     "scale must be from 0.015625 to 64, not 0"},
    {"minus_zero_direction", "cell a box 0 0 0 128 128 128\n walls brick\n floor stone\nend\n", 1,
     "facing out along (0 1 0) has no texture"},
};

// Shows the case by name in GoogleTest's output; without it the struct would be printed as raw
// bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

// Holds no state and only ties the table's type to the test. The plain tests below can use the
// same suite name because the parameterized ones are registered under "Cases/SourceErrors".
class SourceErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SourceErrors, NameTheLine) {
  const ErrorCase& ec = GetParam();
  levc::Level level;
  std::string error;
  // Has to stop the test: if the source compiled, there would be no message worth comparing.
  ASSERT_FALSE(compile_to_level(ec.source, &level, &error));
  std::string prefix = "test.txt:" + std::to_string(ec.line) + ": ";
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  EXPECT_NE(error.find(ec.message), std::string::npos) << error;
}

// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Cases, SourceErrors, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(SourceErrors, TooManyCellsForTheFileIsRejected) {
  std::string source;
  // 32768 cells are one more than the file can hold, and the count must be the only fault. Boxes 2
  // wide at steps of 4 leave gaps of 2, so none touch or overlap. The last one ends at 32767 * 4 +
  // 2 = 131070, just within the coordinate limit of 131072; a wider step would run into that error
  // first.
  for (int i = 0; i < 32768; i++)
    source += "cell c" + std::to_string(i) + " box " + std::to_string(i * 4) + " 0 0 " + std::to_string(i * 4 + 2) +
              " 2 2\n all brick\nend\n";
  levc::Level level;
  std::string error;
  ASSERT_FALSE(compile_to_level(source, &level, &error));
  // Only the text is checked here, not the line the error is reported on.
  EXPECT_NE(error.find("at most 32767"), std::string::npos) << error;
}

TEST(SourceErrors, CommentsAndBlankLinesCountAsLines) {
  levc::Level level;
  std::string error;
  ASSERT_FALSE(compile_to_level("# a comment\n\n" ROOM "   # indented comment\nlight 1 2\n", &level, &error));
  EXPECT_EQ(error.rfind("test.txt:7: ", 0), 0u) << error;
}

TEST(TextureFileErrors, SayTheFileIsNotATextureFile) {
  // Bytes with NULs in them are built with an explicit length, as a plain literal would end at the
  // first NUL. The file starts with a 4-byte count, low byte first, so three bytes are one too
  // few. The last two cases have the same 32 bytes after the count: a count of 2 reaches past
  // them, while a count of 1 fits and fails later, on the name. The text file's first bytes 23 20
  // 63 65 make the count 0x65632023, or 1700995107.
  struct {
    const char* name;
    std::string bytes;
    const char* reason;  // part of the message after "is not a texture file: "
  } cases[] = {
      {"empty", "", "too short"},
      {"three_bytes", std::string("\x01\x00\x00", 3), "too short"},
      {"text_file", "# celltest: a level source\ncell a box 0 0 0 1 1 1\n", "do not give a texture directory"},
      {"count_past_the_end", std::string("\x02\x00\x00\x00", 4) + std::string(32, 'a'), "do not give a texture directory"},
      {"name_without_end", std::string("\x01\x00\x00\x00", 4) + std::string(32, 'a'), "has no NUL"},
  };
  for (const auto& c : cases) {
    std::string path = (std::filesystem::temp_directory_path() / (std::string("levc_not_mip_") + c.name)).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The empty case writes nothing, but the file exists by then, so it tests a file of length 0
    // and not a missing one.
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    std::vector<std::string> names;
    std::string error;
    // An EXPECT, so that a wrong result still lets the temporary file be removed and the remaining
    // cases run.
    EXPECT_FALSE(levc::read_texture_names(path, &names, &error)) << c.name;
    // The message must begin with the path exactly as it was passed in, followed by the fixed
    // wording; the reason is checked separately.
    EXPECT_EQ(error.rfind(path + " is not a texture file: ", 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    // A wild count is never quoted back.
    EXPECT_EQ(error.find("1700995107"), std::string::npos) << error;  // "# ce" read as a count
    std::remove(path.c_str());
  }
}
