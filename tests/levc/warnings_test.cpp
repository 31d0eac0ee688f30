// Sources levc builds but warns about, as a map compiler does: each case lists every warning
// it must give (line and a part of the text); --strict turns the first into an error.
#include <gtest/gtest.h>

#include <sstream>

#include "levc.h"
#include "levc_fixture.h"

namespace {

// A warning to expect: the line of the source it must name, counted from 1, and a piece of its
// text.
struct Expected {
  int line;
  const char* text;
};

// The warnings stand in the order in which they must be given, and an empty list means that the
// source must build without one.
struct WarningCase {
  const char* name;
  const char* source;
  std::vector<Expected> warnings;
};

#define ROOM_A "cell a box 0 0 0 128 128 128\n all brick\nend\n"
// The middle of ROOM_A; cells are reached or not as seen from here.
#define START "player_start 64 64 64\n"
#define CUBE_HULL \
  "cell h hull\n point 0 0 0\n point 128 0 0\n point 0 0 128\n point 128 0 128\n" \
  " point 0 128 0\n point 128 128 0\n point 0 128 128\n point 128 128 128\n"

// Several cases come in pairs around a limit: gaps of 0.001 and 0.5 between cells are warned about
// but one of 2 is not, and a sky box 1.5 units from the origin is warned about but one of 2 is
// not. Where a gap also cuts a room off, both warnings are due; in the case with 0.5, cell b
// touches a and c, so only the gap is reported.
const WarningCase CASES[] = {
    {"clean_room", ROOM_A START, {}},
    {"no_player_start", ROOM_A, {{1, "no player_start; the camera will start at the origin"}}},
    {"sealed_by_a_hair",
     ROOM_A "cell b box 128.001 0 0 256 128 128\n all stone\nend\n" START,
     {{4, "cells 'a' and 'b' face each other 0.001 apart with no portal"},
      {4, "cell 'b' cannot be reached from the player start"}}},
    {"hair_gap_between_cells_reached_another_way",
     ROOM_A "cell b box 128 0 0 256 128 256\n all stone\nend\n"
     "cell c box 0 0 128.5 128 128 256\n all stone\nend\n" START,
     {{7, "cells 'a' and 'c' face each other 0.5 apart"}}},
    {"two_units_apart_is_meant",
     ROOM_A "cell b box 130 0 0 256 128 128\n all stone\nend\n" START, {{4, "cell 'b' cannot be reached"}}},
    {"solid_wall_statement_is_meant",
     ROOM_A "cell b box 128 0 0 256 128 128\n all stone\nend\nwall a b\n" START, {{4, "cell 'b' cannot be reached"}}},
    {"joined_by_a_door",
     ROOM_A "cell b box 128 0 0 256 128 128\n all stone\nend\ndoor a b 127 -1 32 129 96 96\n" START, {}},
    {"unreachable_chain",
     ROOM_A "cell b box 300 0 0 400 128 128\n all stone\nend\ncell c box 400 0 0 500 128 128\n all stone\nend\n" START,
     {{4, "cell 'b' cannot be reached"}, {7, "cell 'c' cannot be reached"}}},
    {"sky_cell_is_not_entered",
     "cell a box 0 0 0 128 128 128\n all brick\n ceiling sky portal s\nend\n"
     "cell s box -64 -64 -64 64 64 64 sky\n all sky\nend\n" START,
     {}},
    {"sky_box_half_a_unit_past_the_origin",
     "cell a box 0 0 0 128 128 128\n all brick\n ceiling sky portal s\nend\n"
     "cell s box -64 -64 -64 64 0.5 64 sky\n all sky\nend\n" START,
     {{5, "sky cell 's' holds the origin by only 0.5 units; faces are cut 1 unit in front of the camera, so the "
          "sky draws nothing where it is closer: keep every face at least 2 units from the origin"}}},
    {"sky_box_margin_short_of_the_screen_corners",
     "cell a box 0 0 0 128 128 128\n all brick\n ceiling sky portal s\nend\n"
     "cell s box -1.5 -64 -64 64 64 64 sky\n all sky\nend\n" START,
     {{5, "holds the origin by only 1.5 units"}}},
    {"sky_box_two_units_out_is_enough",
     "cell a box 0 0 0 128 128 128\n all brick\n ceiling sky portal s\nend\n"
     "cell s box -2 -2 -2 2 2 2 sky\n all sky\nend\n" START,
     {}},
    {"translucent_over_several_portals",
     ROOM_A "cell b box 0 0 128 128 128 256\n all stone\nend\n"
     "door a b 8 -1 127 40 96 129\ndoor a b 80 -1 127 120 96 129\ntranslucent a b glass\n" START,
     {{9, "'translucent a b' makes all 2 portals between the two cells glass"}}},
    {"translucent_over_one_portal",
     ROOM_A "cell b box 0 0 128 128 128 256\n all stone\nend\ntranslucent a b glass\n" START, {}},
    {"hull_point_on_its_floor",
     CUBE_HULL " point 64 0 64\n all brick\nend\nplayer_start 64 64 32\n",
     {{10, "point 64 0 64 is not a corner of hull 'h'"}}},
    {"hull_points_inside_and_on_an_edge",
     CUBE_HULL " point 64 64 64\n point 64 0 0\n all brick\nend\nplayer_start 64 64 32\n",
     {{10, "point 64 64 64 is not a corner"}, {11, "point 64 0 0 is not a corner"}}},
    {"l_shaped_hull_fills_its_notch",
     "cell l hull\n point 0 0 0\n point 256 0 0\n point 256 0 128\n point 128 0 128\n point 128 0 256\n"
     " point 0 0 256\n point 0 128 0\n point 256 128 0\n point 256 128 128\n point 128 128 128\n"
     " point 128 128 256\n point 0 128 256\n all brick\nend\nplayer_start 64 64 64\n",
     {{5, "point 128 0 128 is not a corner of hull 'l'"}, {11, "point 128 128 128 is not a corner"}}},
};

// Shows the name of the case in failure messages instead of its raw bytes.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

// Splits the warnings into one entry per line. A final line break adds no empty entry and empty
// text gives an empty list, so the number of entries equals the number of warnings.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace

// Both tests below run for each case: once with warnings allowed, once with --strict.
class SourceWarnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(SourceWarnings, AreGivenWithTheirLinesAndTheLevelStillBuilds) {
  const WarningCase& wc = GetParam();
  std::vector<uint8_t> bytes;
  std::string summary, warnings, error;
  // The false leaves strict mode off, so the build must succeed whatever warnings are listed.
  ASSERT_TRUE(levc_compile_checked(wc.source, "test.txt", test_texture_names(), false, &bytes, &summary, &warnings, &error))
      << error;
  std::vector<std::string> got = lines_of(warnings);
  // Checks for surplus warnings as well as lacking ones. It has to stop the test on failure, since
  // the loop below indexes both lists with the same i.
  ASSERT_EQ(got.size(), wc.warnings.size()) << warnings;
  for (size_t i = 0; i < got.size(); i++) {
    std::string prefix = "test.txt:" + std::to_string(wc.warnings[i].line) + ": warning: ";
    // Searching backwards from position 0 can match only at the start, so this tests that the line
    // begins with the prefix.
    EXPECT_EQ(got[i].rfind(prefix, 0), 0u) << got[i];
    EXPECT_NE(got[i].find(wc.warnings[i].text), std::string::npos) << got[i];
  }
  // A warning never changes what is built.
  std::vector<uint8_t> plain;
  // Compiled again through the call that returns no warnings; the bytes must be identical.
  ASSERT_TRUE(levc_compile_names(wc.source, "test.txt", test_texture_names(), &plain, nullptr, &error));
  EXPECT_EQ(plain, bytes);
}

TEST_P(SourceWarnings, StrictMakesTheFirstAnError) {
  const WarningCase& wc = GetParam();
  std::vector<uint8_t> bytes;
  std::string warnings, error;
  bool built = levc_compile_checked(wc.source, "test.txt", test_texture_names(), true, &bytes, nullptr, &warnings, &error);
  // A clean source must still build in strict mode, and there is no error to examine then.
  if (wc.warnings.empty()) {
    EXPECT_TRUE(built) << error;
    return;
  }
  ASSERT_FALSE(built);
  // As an error the message keeps its file and line but has no "warning: " after them. With
  // several warnings due, the first in the list is the one reported.
  EXPECT_EQ(error.rfind("test.txt:" + std::to_string(wc.warnings[0].line) + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(wc.warnings[0].text), std::string::npos) << error;
}

// Test names end in the name of the case, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SourceWarnings, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });
