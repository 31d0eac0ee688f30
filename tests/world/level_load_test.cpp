// Reading level files: the header, packed record fields, truncation in every section and
// the counts refused before anything is allocated from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "level_bytes.h"
#include "world/level.h"
#include "world/level_local.h"

namespace {

using LevelFileTest = LevelDirTest;

// Writes small level files byte by byte and checks how they are read through two entry points:
// level_read_sections, which decodes the sections, and lev_load, which also applies checks such as
// the corner count range. Refusals in lev_load end the process, so those tests run it in a child
// process with EXPECT_EXIT, match its stderr text, and then read error.txt, which stays on disk.
// The parameterised suites each start from a good or empty file, damage one thing in it and
// compare the message. A missing file is the exception: lev_load then returns false.
TEST_F(LevelFileTest, MissingFileGivesFalse)
{
    Level level{};
    EXPECT_FALSE(lev_load("no_such.lev", &level));
    EXPECT_EQ(level.vertices, nullptr);
}

// The two calls split decoding from validation: zero counts are fine for level_read_sections,
// while lev_load refuses the same bytes.
TEST_F(LevelFileTest, EmptyLevelReadsEmptyArraysAndIsRefusedForHavingNoCells)
{
    write_bytes("empty.lev", level_bytes(FileLevel{}));
    Level level{};
    ASSERT_TRUE(level_read_sections("empty.lev", &level));
    EXPECT_EQ(level.vertex_count, 0);
    EXPECT_EQ(level.face_count, 0);
    EXPECT_EQ(level.cell_count, 0);
    EXPECT_EQ(level.vert_info_count, 0);
    EXPECT_EQ(level.light_map_bytes, 0);
    EXPECT_EQ(level.entity_count, 0);
    EXPECT_NE(level.vertices, nullptr);   // zero-length blocks, not missing ones
    EXPECT_NE(level.entities, nullptr);
    level_free(&level);

    // The load runs in a child process, so the exit and any change to level stay out of this one;
    // error.txt is what carries over.
    EXPECT_EXIT(lev_load("empty.lev", &level), testing::ExitedWithCode(1), "^Fatal error: level has no cells\n$");
    EXPECT_EQ(read_text("error.txt"), "Error in function lev_load:\nlevel has no cells");
}

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> header;
    const char* box;
};

class LevelHeaderTest : public LevelFileTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(LevelHeaderTest, BadHeaderShowsItsBoxWritesNoReportAndExits1)
{
    std::vector<uint8_t> bytes = level_bytes(good_level());
    std::copy(GetParam().header.begin(), GetParam().header.end(), bytes.begin());
    write_bytes("bad.lev", bytes);
    // A report left from earlier gives the last check its meaning: if lev_load wrote or truncated
    // error.txt, the old text would be gone.
    write_bytes("error.txt", {'o', 'l', 'd'});
    Level level{};
    EXPECT_EXIT(lev_load("bad.lev", &level), testing::ExitedWithCode(1), std::string("^") + GetParam().box + "\n$");
    EXPECT_EQ(read_text("error.txt"), "old");   // the header box writes no report
}

// Two cases break the signature under a good version and two keep the signature but put the
// version on either side of 1, so each message is tied to its own field.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelHeaderTest,
    testing::Values(HeaderCase{"reversed", {0x4C, 0x56, 0x45, 0x4C, 1}, "Fatal error in function: Invalid level file signature"},
                    HeaderCase{"lower_case", {'l', 'e', 'v', 'l', 1}, "Fatal error in function: Invalid level file signature"},
                    HeaderCase{"version_2", {0x4C, 0x45, 0x56, 0x4C, 2}, "Fatal error in function: Invalid level file version"},
                    HeaderCase{"version_0", {0x4C, 0x45, 0x56, 0x4C, 0}, "Fatal error in function: Invalid level file version"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// Every field gets a value of its own, so a field read from a neighbour's offset shows.
TEST_F(LevelFileTest, FieldsComeFromTheirPackedOffsets)
{
    std::vector<uint8_t> b = {0x4C, 0x45, 0x56, 0x4C, 1};
    // Appends n zero bytes and returns where they start. Callers pass &b rather than a data
    // pointer, so the reallocation that resize may cause does no harm.
    auto grow = [&](size_t n) { size_t at = b.size(); b.resize(at + n); return at; };
    size_t at = grow(4);
    put_i32(&b, at, 1);                       // one vertex, its count at offset 5
    EXPECT_EQ(at, 5u);
    at = grow(24);
    put_f64(&b, at, 1.5);
    put_f64(&b, at + 8, -2.25);
    put_f64(&b, at + 16, 3.125);
    put_i32(&b, grow(4), 1);                  // one face
    // A face takes 62 bytes with no padding: four doubles (up to 32), two 16-bit values (36), a
    // 9-byte name (45), one count byte (46), four 16-bit values (54) and two 32-bit values (62).
    at = grow(62);
    put_f64(&b, at + 0, 0.25);
    put_f64(&b, at + 8, 0.5);
    put_f64(&b, at + 16, 0.75);
    put_f64(&b, at + 24, 99.5);
    put_i16(&b, at + 32, 0x0102);
    put_i16(&b, at + 34, -0x0304);
    const char name[9] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0};
    std::copy(name, name + 9, b.begin() + static_cast<long>(at) + 36);
    // 0x9A is above 127: read as a signed byte it would give -102 instead of 154.
    b[at + 45] = 0x9A;
    put_i16(&b, at + 46, 0x0506);
    put_i16(&b, at + 48, 0x0708);
    put_i16(&b, at + 50, -0x090A);
    put_i16(&b, at + 52, 0x0B0C);
    put_i32(&b, at + 54, 0x11223344);
    put_i32(&b, at + 58, -0x55667788);
    put_i32(&b, grow(4), 1);                  // one cell
    at = grow(56);
    put_i16(&b, at + 0, 0x1357);
    put_i16(&b, at + 2, -0x2468);
    put_i32(&b, at + 4, 0x0A0B0C0D);
    for (int k = 0; k < 3; k++) {
        put_f64(&b, at + 8 + 8 * k, 10.0 + k);
        put_f64(&b, at + 32 + 8 * k, 20.0 + k);
    }
    put_i32(&b, grow(4), 2);                  // two vert infos
    // Two records of 18 bytes each. The second starts at 18, so a reader stepping by a padded
    // struct size, such as 24, would miss it.
    at = grow(36);
    put_i16(&b, at, 0x7172);
    put_f64(&b, at + 2, 0.125);
    put_f64(&b, at + 10, -8.5);
    put_i16(&b, at + 18, -2);
    put_f64(&b, at + 20, 6.0);
    put_f64(&b, at + 28, 7.0);
    // The count is in 4-byte words while light_map_bytes is in bytes: 2 here becomes 8 below.
    put_i32(&b, grow(4), 2);                  // two light-map words
    at = grow(8);
    for (int k = 0; k < 8; k++)
        b[at + k] = static_cast<uint8_t>(0xA0 + k);
    put_i32(&b, grow(4), 1);                  // one entity
    at = grow(28);
    put_f64(&b, at, -1.0);
    put_f64(&b, at + 8, -2.0);
    put_f64(&b, at + 16, -3.0);
    put_i32(&b, at + 24, 0x01020304);
    write_bytes("packed.lev", b);

    Level l{};
    // level_read_sections is used because these values test decoding alone; the corner count of
    // 154, for one, is outside the 3..31 that lev_load accepts.
    ASSERT_TRUE(level_read_sections("packed.lev", &l));
    ASSERT_EQ(l.vertex_count, 1);
    EXPECT_EQ(l.vertices[0].position.x, 1.5);
    EXPECT_EQ(l.vertices[0].position.y, -2.25);
    EXPECT_EQ(l.vertices[0].position.z, 3.125);
    ASSERT_EQ(l.face_count, 1);
    const Face& f = l.faces[0];
    EXPECT_EQ(f.normal.x, 0.25);
    EXPECT_EQ(f.normal.y, 0.5);
    EXPECT_EQ(f.normal.z, 0.75);
    EXPECT_EQ(f.distance, 99.5);
    EXPECT_EQ(f.first_corner, 0x0102);
    EXPECT_EQ(f.portal_cell, -0x0304);
    // The eight letters fill the name up to its last byte, so this comparison depends on the zero
    // at offset 44 being read too.
    EXPECT_STREQ(f.texture_name, "abcdefgh");
    EXPECT_EQ(f.corner_count, 0x9A);
    EXPECT_EQ(f.light_map_cells_u, 0x0506);
    EXPECT_EQ(f.light_map_cells_v, 0x0708);
    EXPECT_EQ(f.texture_u_origin, -0x090A);
    EXPECT_EQ(f.texture_v_origin, 0x0B0C);
    EXPECT_EQ(f.light_map_offset, 0x11223344);
    EXPECT_EQ(f.flags, -0x55667788);
    ASSERT_EQ(l.cell_count, 1);
    EXPECT_EQ(l.cells[0].first_face, 0x1357);
    EXPECT_EQ(l.cells[0].face_count, -0x2468);
    EXPECT_EQ(l.cells[0].flags, 0x0A0B0C0D);
    EXPECT_EQ(l.cells[0].reserved_a.x, 10.0);
    EXPECT_EQ(l.cells[0].reserved_a.z, 12.0);
    EXPECT_EQ(l.cells[0].reserved_b.x, 20.0);
    EXPECT_EQ(l.cells[0].reserved_b.z, 22.0);
    ASSERT_EQ(l.vert_info_count, 2);
    EXPECT_EQ(l.vert_infos[0].vertex, 0x7172);
    EXPECT_EQ(l.vert_infos[0].u, 0.125);
    EXPECT_EQ(l.vert_infos[0].v, -8.5);
    EXPECT_EQ(l.vert_infos[1].vertex, -2);
    EXPECT_EQ(l.vert_infos[1].u, 6.0);
    EXPECT_EQ(l.vert_infos[1].v, 7.0);
    ASSERT_EQ(l.light_map_bytes, 8);
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(l.light_maps[k], 0xA0 + k);
    ASSERT_EQ(l.entity_count, 1);
    EXPECT_EQ(l.entities[0].position.x, -1.0);
    EXPECT_EQ(l.entities[0].position.z, -3.0);
    EXPECT_EQ(l.entities[0].kind, 0x01020304);
    level_free(&l);
}

TEST_F(LevelFileTest, GoodLevelLoadsWithScratchArraysAndEveryEntity)
{
    FileLevel src = good_level();
    // Kinds of 0 and below are among the five, since the loader must keep every record whatever
    // its kind, without dropping or reordering any.
    src.entities = {{1, 2, 3, 1}, {4, 5, 6, 0}, {-7, 8, -9, 42}, {0.5, 0.25, 0.125, 0}, {9, 9, 9, -3}};
    write_bytes("good.lev", level_bytes(src));
    Level l{};
    ASSERT_TRUE(lev_load("good.lev", &l));
    EXPECT_EQ(l.vertex_count, 4);
    EXPECT_EQ(l.face_count, 4);
    EXPECT_EQ(l.cell_count, 2);
    EXPECT_EQ(l.vert_info_count, 8);
    EXPECT_EQ(l.light_map_bytes, 16);
    ASSERT_EQ(l.entity_count, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(l.entities[i].position.x, src.entities[i].x);
        EXPECT_EQ(l.entities[i].position.y, src.entities[i].y);
        EXPECT_EQ(l.entities[i].position.z, src.entities[i].z);
        EXPECT_EQ(l.entities[i].kind, src.entities[i].kind);
    }
    ASSERT_NE(l.view_positions, nullptr);
    ASSERT_NE(l.projected, nullptr);
    // The scratch arrays hold one element per vertex: writing them all is in bounds.
    for (int i = 0; i < l.vertex_count; i++) {
        l.view_positions[i] = Vec3{1, 2, 3};
        l.view_valid[i] = 1;
        l.projected[i][3] = 0.5;
        l.projected_valid[i] = 1;
    }
    level_free(&l);
}

TEST_F(LevelFileTest, CornerCountByteIsReadUnsignedThenRefused)
{
    FileLevel src = good_level();
    src.faces[0].corner_count = 200;
    write_bytes("c200.lev", level_bytes(src));
    Level l{};
    // Decoding passes because the range check belongs to lev_load, so the raw value can be
    // inspected before the refusal.
    ASSERT_TRUE(level_read_sections("c200.lev", &l));
    EXPECT_EQ(l.faces[0].corner_count, 200);   // not -56
    level_free(&l);
    EXPECT_EXIT(lev_load("c200.lev", &l), testing::ExitedWithCode(1),
                "^Fatal error: face 0: corner count 200 is outside 3..31\n$");
    EXPECT_EQ(read_text("error.txt"), "Error in function lev_load:\nface 0: corner count 200 is outside 3..31");
}

struct CutCase {
    const char* function;
    int section;      // -1: the header; else the section whose bytes are cut
    size_t into;      // bytes kept past the start of the header or of the section's count
};

class LevelTruncationTest : public LevelFileTest, public testing::WithParamInterface<CutCase> {};

TEST_P(LevelTruncationTest, ShortFileNamesTheReaderThatWasReading)
{
    SectionOffsets o;
    std::vector<uint8_t> bytes = level_bytes(good_level(), &o);
    // For {read_faces, 1, 4 + 62 * 2 + 45} the file keeps everything before the face section, the
    // face count, two whole faces and 45 bytes of the third, so it ends just before that face's
    // corner count byte.
    size_t keep = (GetParam().section < 0 ? 0 : o.start[GetParam().section]) + GetParam().into;
    ASSERT_LT(keep, bytes.size());
    bytes.resize(keep);
    write_bytes("cut.lev", bytes);
    Level l{};
    EXPECT_EXIT(lev_load("cut.lev", &l), testing::ExitedWithCode(1),
                "^Fatal error: Couldn't read from external file\n$");
    EXPECT_EQ(read_text("error.txt"),
              std::string("Error in function ") + GetParam().function + ":\nCouldn't read from external file");
}

// The cuts fall inside the header, before or inside a count, and inside a record, some a single
// byte short: with 8 corner records, 4 + 18 * 7 + 17 keeps 147 of the section's 148 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelTruncationTest,
    testing::Values(CutCase{"lev_load", -1, 2}, CutCase{"lev_load", -1, 4}, CutCase{"read_vertices", 0, 2},
                    CutCase{"read_vertices", 0, 4 + 24 + 7}, CutCase{"read_faces", 1, 0},
                    CutCase{"read_faces", 1, 4 + 62 * 2 + 45}, CutCase{"read_cells", 2, 4 + 56 + 3},
                    CutCase{"read_vert_infos", 3, 4 + 18 * 7 + 17}, CutCase{"read_light_maps", 4, 4 + 15},
                    CutCase{"read_entities", 5, 3}, CutCase{"read_entities", 5, 4 + 27}),
    [](const testing::TestParamInfo<CutCase>& info) {
        // Function names repeat in the table and test names must be unique within a suite, so the
        // index is added, as in read_vertices_2.
        return std::string(info.param.function) + "_" + std::to_string(info.index);
    });

struct CountCase {
    const char* name;
    int section;       // the section whose count is bad; the ones before it are empty
    int32_t count;
    const char* report;
};

class LevelCountTest : public LevelFileTest, public testing::WithParamInterface<CountCase> {};

TEST_P(LevelCountTest, BadCountIsRefusedBeforeAllocating)
{
    std::vector<uint8_t> bytes = {0x4C, 0x45, 0x56, 0x4C, 1};
    // An empty section is just its 4-byte count, so section s has its count at 5 + 4 * s. For
    // section 3 the file is 21 bytes: three zero counts, then the bad one at offset 17, with
    // nothing after it.
    bytes.resize(5 + 4 * (GetParam().section + 1), 0);
    put_i32(&bytes, 5 + 4 * GetParam().section, GetParam().count);
    write_bytes("count.lev", bytes);
    Level l{};
    // The prefix is enough here, as the exact reason is compared in error.txt. Since the file ends
    // right after the count, a count that got through would show there as a failed read instead.
    EXPECT_EXIT(lev_load("count.lev", &l), testing::ExitedWithCode(1), "^Fatal error: ");
    EXPECT_EQ(read_text("error.txt"), GetParam().report);
}

// Both sides of the limits are covered: 32768 vertices are refused, while 32767 get as far as the
// missing records. For light maps the byte size matters: 0x20000000 words times 4 is 2147483648,
// one more than a signed 32-bit integer can hold, while 0x01000000 words make 67108864 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelCountTest,
    testing::Values(
        CountCase{"vertices_negative", 0, -1, "Error in function read_vertices:\nvertex count -1 is negative"},
        CountCase{"vertices_over_16_bits", 0, 32768, "Error in function read_vertices:\nvertex count 32768 is above 32767"},
        CountCase{"faces_negative", 1, -5, "Error in function read_faces:\nface count -5 is negative"},
        CountCase{"faces_over_16_bits", 1, 40000, "Error in function read_faces:\nface count 40000 is above 32767"},
        CountCase{"cells_negative", 2, INT_MIN, "Error in function read_cells:\ncell count -2147483648 is negative"},
        CountCase{"cells_over_16_bits", 2, 32768, "Error in function read_cells:\ncell count 32768 is above 32767"},
        CountCase{"corners_negative", 3, -1, "Error in function read_vert_infos:\ncorner record count -1 is negative"},
        CountCase{"corners_over_16_bits", 3, 70000,
                  "Error in function read_vert_infos:\ncorner record count 70000 is above 32767"},
        CountCase{"light_map_negative", 4, -2, "Error in function read_light_maps:\nlight-map word count -2 is negative"},
        CountCase{"light_map_bytes_overflow", 4, 0x20000000,
                  "Error in function read_light_maps:\nlight-map word count 536870912 is too large"},
        CountCase{"entities_negative", 5, -1, "Error in function read_entities:\nentity count -1 is negative"},
        // At the largest counts accepted, the records are simply not there.
        CountCase{"vertices_at_limit", 0, 32767, "Error in function read_vertices:\nCouldn't read from external file"},
        CountCase{"light_map_large", 4, 0x01000000,
                  "Error in function read_light_maps:\nCouldn't read from external file"}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Bytes past the entities section: the file is not the level it claims to be.
struct TrailCase {
    const char* name;
    size_t extra;
    const char* report;   // null: loads
};

class LevelTrailTest : public LevelFileTest, public testing::WithParamInterface<TrailCase> {};

TEST_P(LevelTrailTest, BytesAfterTheLastSectionAreRefusedWithTheFileName)
{
    std::vector<uint8_t> bytes = level_bytes(good_level());
    // The added bytes follow a complete level, so the sections all read well and the refusal comes
    // from the check after the last one, in lev_load.
    bytes.resize(bytes.size() + GetParam().extra, 0x4C);
    write_bytes("trail.lev", bytes);
    Level l{};
    if (!GetParam().report) {
        ASSERT_TRUE(lev_load("trail.lev", &l));
        level_free(&l);
        return;
    }
    EXPECT_EXIT(lev_load("trail.lev", &l), testing::ExitedWithCode(1), "^Fatal error: trail\\.lev: ");
    EXPECT_EQ(read_text("error.txt"), std::string("Error in function lev_load:\n") + GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelTrailTest,
    testing::Values(TrailCase{"none", 0, nullptr},
                    TrailCase{"one_byte", 1, "trail.lev: 1 stray bytes after the entities section"},
                    TrailCase{"a_megabyte", 1 << 20, "trail.lev: 1048576 stray bytes after the entities section"}),
    [](const testing::TestParamInfo<TrailCase>& info) { return std::string(info.param.name); });

}  // namespace
