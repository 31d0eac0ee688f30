// The load-time checks: each broken invariant stops the load with a report naming the
// record and what is wrong; records the renderer never follows stay unchecked.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "level_bytes.h"
#include "assets/texture.h"
#include "world/level.h"

namespace {

namespace fs = std::filesystem;

using LevelCheckTest = LevelDirTest;

// One edit to a fresh good_level and its expected outcome. The name becomes part of the gtest
// name, so it must be unique in the table and hold only letters, digits and underscores. The
// message is compared in full, numbers and punctuation included, so rewording a report in the
// loader means changing it here too.
struct CheckCase {
    const char* name;
    std::function<void(FileLevel*)> change;
    const char* message;   // null: the level still loads
};

// The message as a regular expression that matches only itself.
std::string regex_escaped(const std::string& text)
{
    // Without the backslashes a report could fail to match itself: the + in "1e+300" would mean
    // "one or more e", and the dots of "3..31" would accept any character.
    std::string out;
    for (char c : text) {
        // strchr also finds the NUL that ends its set, so a NUL inside the text would be escaped
        // as well; the messages come from C strings and hold none.
        if (std::strchr(".[]{}()\\*+?^$|", c))
            out += '\\';
        out += c;
    }
    return out;
}

// Deriving from the directory fixture gives each case a directory of its own, so one case's
// error.txt cannot be read by another.
class LevelRuleTest : public LevelCheckTest, public testing::WithParamInterface<CheckCase> {};

// Each case takes the whole way through a file: the edited level is packed, written and read back
// by lev_load. A case with a message must end the process with code 1 and give the same message on
// the error stream and in error.txt.
TEST_P(LevelRuleTest, LoadsOrStopsWithTheRecordNamed)
{
    FileLevel src = good_level();
    // The edit comes before packing, so the bad value reaches the loader as file bytes. In
    // run_past_end, face 1 starts at corner 6 and keeps its 4 corners, so its run is 6..9 while
    // the file holds corners 0..7.
    GetParam().change(&src);
    write_bytes("rule.lev", level_bytes(src));
    Level l{};
    if (!GetParam().message) {
        // This load runs in the test process itself, so the level it fills has to be freed here.
        ASSERT_TRUE(lev_load("rule.lev", &l));
        level_free(&l);
        return;
    }
    // The load runs in a child process, so its exit does not end the test program, and the
    // parent's l stays zeroed with nothing to free. The anchors at both ends make the report the
    // whole of the error output, so an extra line printed before or after it fails the case.
    EXPECT_EXIT(lev_load("rule.lev", &l), testing::ExitedWithCode(1),
                std::string("^Fatal error: ") + regex_escaped(GetParam().message) + "\n$");
    // The child wrote this file in the directory it shares with the parent. The comparison is
    // exact: the function's name on a line of its own, then the message with no newline after it.
    EXPECT_EQ(read_text("error.txt"), std::string("Error in function lev_load:\n") + GetParam().message);
}

// good_level: faces 0 lit wall (corners 0..3, 1x1, offset 0), 1 translucent portal to cell
// 1 (corners 4..7, 2x1), 2 sky (corners 0..3), 3 mirror to cell 0; cells 0 = faces 0..1,
// 1 = faces 2..3; 8 corners, 4 vertices, 16 light-map bytes.
const CheckCase rules[] = {
    {"good", [](FileLevel*) {}, nullptr},
    {"corners_2", [](FileLevel* l) { l->faces[0].corner_count = 2; }, "face 0: corner count 2 is outside 3..31"},
    {"corners_32", [](FileLevel* l) { l->faces[2].corner_count = 32; }, "face 2: corner count 32 is outside 3..31"},
    {"corners_0_on_mirror", [](FileLevel* l) { l->faces[3].corner_count = 0; }, "face 3: corner count 0 is outside 3..31"},
    {"corners_3", [](FileLevel* l) { l->faces[0].corner_count = 3; }, nullptr},
    {"corners_31",
     [](FileLevel* l) {
         // Face 0 starts at corner 0, so 31 corners need records 0..30. The 23 records added to
         // the first 8 point at vertex 1, which exists, so the corner count is the one thing put
         // to the test.
         l->vert_infos.resize(31, {1, 0, 0});
         l->faces[0].corner_count = 31;
     },
     nullptr},
    {"run_past_end", [](FileLevel* l) { l->faces[1].first_corner = 6; }, "face 1: corner run 6..9 outside 8 corner records"},
    {"run_negative", [](FileLevel* l) { l->faces[0].first_corner = -1; }, "face 0: corner run -1..2 outside 8 corner records"},
    {"run_at_end", [](FileLevel* l) { l->faces[1].first_corner = 5; l->faces[1].corner_count = 3; }, nullptr},
    {"vertex_past_end", [](FileLevel* l) { l->vert_infos[5].vertex = 4; }, "corner 5: vertex 4 outside 4 vertices"},
    {"vertex_negative", [](FileLevel* l) { l->vert_infos[7].vertex = -1; }, "corner 7: vertex -1 outside 4 vertices"},
    {"portal_past_end", [](FileLevel* l) { l->faces[1].portal_cell = 2; }, "face 1: portal cell 2 outside 2 cells"},
    {"portal_below_minus_1", [](FileLevel* l) { l->faces[3].portal_cell = -2; }, "face 3: portal cell -2 outside 2 cells"},
    {"name_without_nul", [](FileLevel* l) { std::memcpy(l->faces[2].texture_name, "ABCDEFGHI", 9); },
     "face 2: texture name holds no NUL in its 9 bytes"},
    {"name_of_8", [](FileLevel* l) { std::memcpy(l->faces[2].texture_name, "ABCDEFGH", 9); }, nullptr},
    {"light_map_past_end", [](FileLevel* l) { l->faces[0].light_map_offset = 4; },
     "face 0: light map 4..19 outside 16 light-map bytes"},
    {"light_map_too_big", [](FileLevel* l) { l->faces[0].b = 2; }, "face 0: light map 0..23 outside 16 light-map bytes"},
    {"light_map_offset_negative", [](FileLevel* l) { l->faces[0].light_map_offset = -4; },
     "face 0: light-map offset -4 is negative"},
    {"dimmable_wall_is_lit", [](FileLevel* l) { l->faces[0].flags = 8; l->faces[0].light_map_offset = 1; },
     "face 0: light map 1..16 outside 16 light-map bytes"},
    {"solid_size_below_1", [](FileLevel* l) { l->faces[0].a = 0; }, "face 0: light-map size 0x1 has a side below 1"},
    {"translucent_size_below_1", [](FileLevel* l) { l->faces[1].b = -3; },
     "face 1: light-map size 2x-3 has a side below 1"},
    {"sky_size_below_1", [](FileLevel* l) { l->faces[2].b = 0; }, "face 2: light-map size 1x0 has a side below 1"},
    {"size_above_255", [](FileLevel* l) { l->faces[1].a = 256; }, "face 1: light-map size 256x1 has a side above 255"},
    {"size_255",
     [](FileLevel* l) {
         l->faces[0].a = 255;
         l->faces[0].b = 255;
         // A side of 255 takes 256 samples, so face 0 needs 256 * 256 * 4 = 262144 bytes from
         // offset 0. The array holds exactly that many, which tests the largest size and a map
         // ending on the last byte together.
         l->light_maps.assign(256 * 256 * 4, 1);
     },
     nullptr},
    // A portal that is not translucent is never drawn itself; a sky face is drawn unlit.
    {"plain_portal_needs_no_size", [](FileLevel* l) { l->faces[1].flags = 0; l->faces[1].a = 0; }, nullptr},
    {"sky_needs_no_light_map", [](FileLevel* l) { l->faces[2].light_map_offset = -100; }, nullptr},
    {"first_face_negative", [](FileLevel* l) { l->cells[1].first_face = -1; }, "cell 1: first face -1 is negative"},
    {"face_count_negative", [](FileLevel* l) { l->cells[0].face_count = -1; }, "cell 0: face count -1 is negative"},
    {"face_run_past_end", [](FileLevel* l) { l->cells[1].face_count = 3; }, "cell 1: face run 2..4 outside 4 faces"},
    {"empty_cell", [](FileLevel* l) { l->cells[1].face_count = 0; }, nullptr},
    // Reals the renderer computes with: refused when not finite or past their bounds.
    {"vertex_nan", [](FileLevel* l) { l->vertices[1].x = NAN; }, "rule.lev: vertex 1: x nan is not a finite number"},
    {"vertex_infinite", [](FileLevel* l) { l->vertices[2].y = -INFINITY; },
     "rule.lev: vertex 2: y -inf is not a finite number"},
    {"vertex_huge", [](FileLevel* l) { l->vertices[0].z = 1e300; }, "rule.lev: vertex 0: z 1e+300 is beyond 1.04858e+06"},
    {"vertex_at_the_bound", [](FileLevel* l) { l->vertices[3].x = -1048576.0; }, nullptr},
    {"normal_nan", [](FileLevel* l) { l->faces[1].ny = NAN; }, "rule.lev: face 1: normal y nan is not a finite number"},
    {"normal_huge", [](FileLevel* l) { l->faces[3].nx = 3.0; }, "rule.lev: face 3: normal x 3 is beyond 2"},
    {"normal_zero", [](FileLevel* l) { l->faces[0].nz = 0.0; }, nullptr},
    {"distance_infinite", [](FileLevel* l) { l->faces[2].distance = INFINITY; },
     "rule.lev: face 2: distance inf is not a finite number"},
    {"distance_huge", [](FileLevel* l) { l->faces[0].distance = -1e9; }, "rule.lev: face 0: distance -1e+09 is beyond 2.09715e+06"},
    {"corner_u_nan", [](FileLevel* l) { l->vert_infos[3].u = NAN; }, "rule.lev: corner 3: u nan is not a finite number"},
    {"corner_v_infinite", [](FileLevel* l) { l->vert_infos[6].v = -INFINITY; },
     "rule.lev: corner 6: v -inf is not a finite number"},
    {"corner_uv_huge_is_drawn", [](FileLevel* l) { l->vert_infos[0].u = 1e300; }, nullptr},
    {"player_start_nan", [](FileLevel* l) { l->entities[0].y = NAN; },
     "rule.lev: player start 0: y nan is not a finite number"},
    {"player_start_huge", [](FileLevel* l) { l->entities[0].x = 1e300; },
     "rule.lev: player start 0: x 1e+300 is beyond 1.04858e+06"},
    {"other_entity_is_not_read", [](FileLevel* l) { l->entities[0] = {NAN, NAN, NAN, 7}; }, nullptr},
    {"reserved_vectors_are_not_read", [](FileLevel* l) { l->cells[0].ra[0] = NAN; }, nullptr},
    {"no_cells",
     [](FileLevel* l) {
         // With no cells, portal cells 1 and 0 would be out of range too. Setting both to -1,
         // which means no portal, leaves the missing cells as the one thing to report, whichever
         // check runs first.
         l->cells.clear();
         l->faces[1].portal_cell = -1;
         l->faces[3].portal_cell = -1;
     },
     "level has no cells"},
};

// The names give tests such as LoadsOrStopsWithTheRecordNamed/corners_2, whose slash SetUp
// replaces before it names the directory.
INSTANTIATE_TEST_SUITE_P(Rules, LevelRuleTest, testing::ValuesIn(rules),
                         [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The levels the build makes load through every check.
TEST_F(LevelCheckTest, BuiltLevelsLoad)
{
    // SetUp has already changed the current directory, so QUARNEL_DATA_DIR must be an absolute
    // path for these files to be found.
    for (const char* name : {"celltest.lev", "grid.lev"}) {
        fs::path file = fs::path(QUARNEL_DATA_DIR) / name;
        // The skip returns from the whole test, so the first level that is absent also ends the
        // loop.
        if (!fs::exists(file))
            GTEST_SKIP() << file << " has not been built";
        Level l{};
        ASSERT_TRUE(lev_load(file.c_str(), &l)) << name;
        EXPECT_GT(l.cell_count, 0);
        level_free(&l);
    }
}

}  // namespace

namespace {

// Start-up checks every drawn face's texture against the texture file before the first
// frame, rather than stopping when the face first comes into view.
struct TextureCase {
    // Follows the same naming rule as CheckCase, since it too ends up in the gtest name.
    const char* name;
    std::function<void(FileLevel*)> change;
    const char* report;   // null: every drawn face's texture is in the file
};

class LevelTextureTest : public LevelCheckTest, public testing::WithParamInterface<TextureCase> {};

// Loading and the texture check are separate steps: lev_load accepts a level whose texture names
// are unknown, and only level_check_textures, run once the texture file is open, stops on them.
TEST_P(LevelTextureTest, MissingTextureIsReportedAtStartUp)
{
    fs::path textures = fs::path(QUARNEL_DATA_DIR) / "test16.mip";
    if (!fs::exists(textures))
        GTEST_SKIP() << textures << " has not been built";
    FileLevel src = good_level();
    GetParam().change(&src);
    write_bytes("tex.lev", level_bytes(src));
    Level l{};
    // Must succeed in every case, the missing textures included: the edits change names only and
    // keep a NUL within the nine bytes, so no load-time rule is broken.
    ASSERT_TRUE(lev_load("tex.lev", &l));
    ASSERT_EQ(init_textures(textures.c_str(), 4 * TEXTURE_RECORD_SIZE, TEXTURE_RECORD_SIZE, 0, nullptr), 1);
    if (!GetParam().report) {
        // Runs in the test process with no expectation around it: returning at all is the pass,
        // since a missing texture would exit the whole program.
        level_check_textures(&l);
    } else {
        EXPECT_EXIT(level_check_textures(&l), testing::ExitedWithCode(1),
                    std::string("^Fatal error: ") + regex_escaped(GetParam().report) + "\n$");
        // The report gives the function as level_textures, not level_check_textures, and the text
        // must match it exactly.
        EXPECT_EQ(read_text("error.txt"), std::string("Error in function level_textures:\n") + GetParam().report);
    }
    // Reached in both branches, because the exit above happened in the child and the parent still
    // holds the open textures and the loaded level.
    texture_uninit();
    level_free(&l);
}

// Each copy length counts the NUL, so the new name ends where it should even over a longer one:
// "fog" with 4 bytes over "glass" leaves a stray s behind the NUL, and the report still prints
// 'fog'.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelTextureTest,
    testing::Values(
        TextureCase{"all_present", [](FileLevel*) {}, nullptr},
        TextureCase{"other_case_matches", [](FileLevel* l) { std::memcpy(l->faces[0].texture_name, "BrIcK", 6); }, nullptr},
        TextureCase{"solid_face_missing", [](FileLevel* l) { std::memcpy(l->faces[0].texture_name, "nosuch", 7); },
                    "Texture 'nosuch' not found (face 0)"},
        TextureCase{"translucent_portal_missing", [](FileLevel* l) { std::memcpy(l->faces[1].texture_name, "fog", 4); },
                    "Texture 'fog' not found (face 1)"},
        TextureCase{"sky_face_missing", [](FileLevel* l) { std::memcpy(l->faces[2].texture_name, "stars", 6); },
                    "Texture 'stars' not found (face 2)"},
        // A plain portal and a mirror are never drawn with their own texture.
        TextureCase{"mirror_name_unused", [](FileLevel* l) { std::memcpy(l->faces[3].texture_name, "nosuch", 7); },
                    nullptr}),
    [](const testing::TestParamInfo<TextureCase>& info) { return std::string(info.param.name); });

}  // namespace
