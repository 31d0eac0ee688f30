// The load-time checks: each broken invariant stops the load with a report naming the
// record and what is wrong; records the renderer never follows stay unchecked.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "level_bytes.h"
#include "world/level.h"

namespace {

namespace fs = std::filesystem;

using LevelCheckTest = LevelDirTest;

struct CheckCase {
    const char* name;
    std::function<void(FileLevel*)> change;
    const char* message;   // null: the level still loads
};

class LevelRuleTest : public LevelCheckTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(LevelRuleTest, LoadsOrStopsWithTheRecordNamed)
{
    FileLevel src = good_level();
    GetParam().change(&src);
    write_bytes("rule.lev", level_bytes(src));
    Level l{};
    if (!GetParam().message) {
        ASSERT_TRUE(lev_load("rule.lev", &l));
        level_free(&l);
        return;
    }
    EXPECT_EXIT(lev_load("rule.lev", &l), testing::ExitedWithCode(1),
                std::string("^Fatal error: ") + GetParam().message + "\n$");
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
    {"no_cells",
     [](FileLevel* l) {
         l->cells.clear();
         l->faces[1].portal_cell = -1;
         l->faces[3].portal_cell = -1;
     },
     "level has no cells"},
};

INSTANTIATE_TEST_SUITE_P(Rules, LevelRuleTest, testing::ValuesIn(rules),
                         [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The levels the build makes load through every check.
TEST_F(LevelCheckTest, BuiltLevelsLoad)
{
    for (const char* name : {"celltest.lev", "grid.lev"}) {
        fs::path file = fs::path(QUARNEL_DATA_DIR) / name;
        if (!fs::exists(file))
            GTEST_SKIP() << file << " has not been built";
        Level l{};
        ASSERT_TRUE(lev_load(file.c_str(), &l)) << name;
        EXPECT_GT(l.cell_count, 0);
        level_free(&l);
    }
}

}  // namespace
