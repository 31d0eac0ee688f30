// The written level file: packed records at their offsets, the careful reader, and the invariant checks.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

#include "levc.h"
#include "levc_fixture.h"

namespace {

// Small enough to check by hand, yet it fills each section of the file: two cells joined by an
// opening, only the first of them dim, a light, and three entities of different kinds. Several
// tests rely on this order and on these counts.
const char* const SOURCE =
    "ambient 40\n"
    "cell a box 0 0 0 128 128 128 dim\n all brick\nend\n"
    "cell b box 128 0 32 192 96 96\n all stone\nend\n"
    "light 64 100 64 220 220 220 300\n"
    "player_start 64 48 64\n"
    "dynamic_light 160 48 64\n"
    "entity 7 10 20 30\n";

std::vector<uint8_t> compile_bytes() {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(levc_compile_names(SOURCE, "test.txt", test_texture_names(), &bytes, nullptr, &error)) << error;
  return bytes;
}

// Puts the number together from the low byte up, independent of the machine's own byte order. The
// top byte is widened to unsigned first, because shifting it into the sign bit of an int is not
// portable.
int32_t i32_at(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}
int16_t i16_at(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }
// Collects the 64 bits and copies them into a double; reading through a cast pointer would break
// the aliasing rules and might be misaligned, as records are packed.
double f64_at(const std::vector<uint8_t>& b, size_t at) {
  uint64_t u = 0;
  for (int i = 0; i < 8; i++) u |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

}  // namespace

// Walks the file with a running offset and compares each section with the parsed level. Reading
// the raw bytes separately matters: a writer and reader sharing the same wrong layout would still
// agree with each other.
TEST(LevelFile, RecordsArePackedAtTheirOffsets) {
  std::vector<uint8_t> b = compile_bytes();
  levc::Level level;
  std::string error;
  ASSERT_TRUE(levc::read_level(b.data(), b.size(), &level, &error)) << error;
  ASSERT_EQ(std::memcmp(b.data(), "LEVL", 4), 0);
  EXPECT_EQ(b[4], 1);
  // Four signature bytes and one version byte come before the first count, so nothing after them
  // is aligned.
  size_t at = 5;
  int32_t nv = i32_at(b, at);
  ASSERT_EQ(nv, static_cast<int32_t>(level.vertices.size()));
  at += 4;
  // A vertex is three doubles, 24 bytes; z of the last one shows that the whole section has the
  // expected length.
  EXPECT_EQ(f64_at(b, at + 24 * (nv - 1) + 16), level.vertices[nv - 1].z);
  at += 24 * nv;
  int32_t nf = i32_at(b, at);
  ASSERT_EQ(nf, static_cast<int32_t>(level.faces.size()));
  at += 4;
  // 62 is the sum of the fields without padding: 32 for normal and distance, 4 for two short
  // integers, 9 for the name, 1 for the corner count, 8 for four more short integers and 8 for two
  // 32-bit ones.
  for (int f = 0; f < nf; f++, at += 62) {
    const levc::Face& face = level.faces[f];
    EXPECT_EQ(f64_at(b, at + 0), face.normal.x);
    EXPECT_EQ(f64_at(b, at + 8), face.normal.y);
    EXPECT_EQ(f64_at(b, at + 16), face.normal.z);
    EXPECT_EQ(f64_at(b, at + 24), face.distance);
    EXPECT_EQ(i16_at(b, at + 32), face.first_corner);
    EXPECT_EQ(i16_at(b, at + 34), face.portal_cell);
    // Compares all nine bytes, so what follows the terminator must survive as well.
    EXPECT_EQ(std::memcmp(b.data() + at + 36, face.texture_name, 9), 0);
    EXPECT_EQ(b[at + 45], face.corner_count);
    EXPECT_EQ(i16_at(b, at + 46), face.light_map_cells_u);
    EXPECT_EQ(i16_at(b, at + 48), face.light_map_cells_v);
    EXPECT_EQ(i16_at(b, at + 50), face.texture_u_origin);
    EXPECT_EQ(i16_at(b, at + 52), face.texture_v_origin);
    EXPECT_EQ(i32_at(b, at + 54), face.light_map_offset);
    EXPECT_EQ(i32_at(b, at + 58), face.flags);
  }
  // The first face is cell a's floor: a 4-corner face of "brick" with its normal up.
  EXPECT_EQ(f64_at(b, 5 + 4 + 24 * nv + 4 + 8), 1.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 5 + 4 + 24 * nv + 4 + 36), "brick");
  int32_t nc = i32_at(b, at);
  ASSERT_EQ(nc, 2);
  at += 4;
  // A cell takes 56 bytes: two short integers, one 32-bit number and six doubles for the bounding
  // box, the lowest corner at 8 and the highest at 32.
  EXPECT_EQ(i16_at(b, at + 0), 0);
  EXPECT_EQ(i16_at(b, at + 2), level.cells[0].face_count);
  EXPECT_EQ(i32_at(b, at + 4), 1) << "cell a is dim";
  EXPECT_EQ(f64_at(b, at + 32 + 16), 128.0) << "reserved_b holds the bounding box maximum";
  EXPECT_EQ(i16_at(b, at + 56), level.cells[0].face_count) << "cell b starts after cell a's faces";
  EXPECT_EQ(i32_at(b, at + 56 + 4), 0);
  at += 56 * nc;
  int32_t ni = i32_at(b, at);
  at += 4;
  // A corner takes 18 bytes: a short vertex index and two doubles.
  for (int k = 0; k < ni; k++) {
    EXPECT_EQ(i16_at(b, at + 18 * k), level.vert_infos[k].vertex);
    EXPECT_EQ(f64_at(b, at + 18 * k + 2), level.vert_infos[k].u);
    EXPECT_EQ(f64_at(b, at + 18 * k + 10), level.vert_infos[k].v);
  }
  at += 18 * ni;
  int32_t words = i32_at(b, at);
  // The light-map section is counted in 4-byte words, one per sample, while light_maps holds
  // single bytes.
  EXPECT_EQ(static_cast<size_t>(words) * 4, level.light_maps.size());
  at += 4 + 4 * words;
  ASSERT_EQ(i32_at(b, at), 3);
  at += 4;
  // An entity takes 28 bytes, three doubles for its position and a 32-bit kind at offset 24, so
  // the second begins at 28 and the third at 56.
  EXPECT_EQ(f64_at(b, at + 0), 64.0);
  EXPECT_EQ(f64_at(b, at + 8), 48.0);
  EXPECT_EQ(i32_at(b, at + 24), 0) << "player_start";
  EXPECT_EQ(i32_at(b, at + 28 + 24), 1) << "dynamic_light";
  EXPECT_EQ(f64_at(b, at + 56 + 16), 30.0);
  EXPECT_EQ(i32_at(b, at + 56 + 24), 7);
  // Arriving exactly at the end confirms the record sizes used along the way.
  EXPECT_EQ(at + 3 * 28, b.size()) << "nothing follows the entities";
  EXPECT_TRUE(levc::check_level(level, &error)) << error;
}

TEST(LevelFile, ReaderRejectsEveryTruncationAndStrayBytes) {
  std::vector<uint8_t> b = compile_bytes();
  levc::Level level;
  std::string error;
  // Cuts at each length from empty to one byte short, so the end falls inside counts and records
  // as well as between sections.
  for (size_t n = 0; n < b.size(); n++) EXPECT_FALSE(levc::read_level(b.data(), n, &level, &error)) << n;
  std::vector<uint8_t> longer = b;
  longer.push_back(0);
  EXPECT_FALSE(levc::read_level(longer.data(), longer.size(), &level, &error));
  EXPECT_NE(error.find("stray"), std::string::npos);
}

TEST(LevelFile, ReaderRejectsBadHeaderAndCounts) {
  std::vector<uint8_t> b = compile_bytes();
  levc::Level level;
  std::string error;
  // Each attempt starts from a fresh copy with a single fault, so the message can be tied to that
  // fault.
  std::vector<uint8_t> bad = b;
  std::memcpy(bad.data(), "LVEL", 4);
  EXPECT_FALSE(levc::read_level(bad.data(), bad.size(), &level, &error));
  EXPECT_NE(error.find("signature"), std::string::npos);
  bad = b;
  bad[4] = 2;
  EXPECT_FALSE(levc::read_level(bad.data(), bad.size(), &level, &error));
  EXPECT_NE(error.find("version 2"), std::string::npos);
  bad = b;
  // The count starts at offset 5 with its low byte first, so offset 8 holds the sign bit.
  bad[5 + 3] = 0x80;  // negative vertex count
  EXPECT_FALSE(levc::read_level(bad.data(), bad.size(), &level, &error));
  EXPECT_NE(error.find("negative"), std::string::npos);
  bad = b;
  // Puts the count at 0x7F0000 or more, over 8.3 million vertices. At 24 bytes each that is nearly
  // 200 million bytes, far more than the file has.
  bad[5 + 2] = 0x7F;  // huge vertex count: rejected before anything is allocated
  EXPECT_FALSE(levc::read_level(bad.data(), bad.size(), &level, &error));
  EXPECT_NE(error.find("vertices section"), std::string::npos);
}

// One change to a valid level and a piece of the message it should cause. The lambdas capture
// nothing, so they convert to plain function pointers. Entries for the accepted changes leave the
// message empty, as their test does not look at it.
struct Corruption {
  const char* name;
  void (*apply)(levc::Level*);
  const char* message;
};

// Each entry steps just outside one rule. With two cells the valid portal numbers are -1, 0 and 1,
// so 2 and -2 are tried; a run starting two corners before the end overruns because a face has at
// least three. The messages with an index also check that the right element is named.
const Corruption CORRUPTIONS[] = {
    {"two_corners", [](levc::Level* l) { l->faces[0].corner_count = 2; }, "corner count"},
    {"thirty_two_corners", [](levc::Level* l) { l->faces[0].corner_count = 32; }, "corner count"},
    {"corner_run_past_end", [](levc::Level* l) { l->faces.back().first_corner = static_cast<int16_t>(l->vert_infos.size() - 2); }, "corner run"},
    {"negative_first_corner", [](levc::Level* l) { l->faces[0].first_corner = -1; }, "corner run"},
    {"vertex_out_of_range", [](levc::Level* l) { l->vert_infos[0].vertex = static_cast<int16_t>(l->vertices.size()); }, "vertex"},
    {"portal_cell_out_of_range", [](levc::Level* l) { l->faces[0].portal_cell = 2; }, "portal cell"},
    {"portal_cell_below_minus_one", [](levc::Level* l) { l->faces[0].portal_cell = -2; }, "portal cell"},
    {"name_without_nul", [](levc::Level* l) { std::memset(l->faces[0].texture_name, 'x', 9); }, "NUL"},
    {"light_map_cells_zero", [](levc::Level* l) { l->faces[0].light_map_cells_u = 0; }, "below 1"},
    {"light_map_outside", [](levc::Level* l) { l->faces[0].light_map_offset = static_cast<int32_t>(l->light_maps.size()); }, "light-map block"},
    {"cell_run_past_end", [](levc::Level* l) { l->cells[1].face_count = static_cast<int16_t>(l->faces.size()); }, "face run"},
    {"no_cells", [](levc::Level* l) { l->cells.clear(); }, "no cells"},
    // As the program's loader refuses them.
    {"stray_corner_vertex_out_of_range", [](levc::Level* l) { l->vert_infos.push_back({9999, 0, 0}); },
     "vertex 9999 out of range"},
    {"light_map_side_256", [](levc::Level* l) { l->faces[0].light_map_cells_v = 256; }, "light-map size above 255"},
    {"vertex_nan", [](levc::Level* l) { l->vertices[2].y = std::nan(""); }, "vertex 2: y nan is not a finite number"},
    {"vertex_far", [](levc::Level* l) { l->vertices[1].z = -2e6; }, "vertex 1: z -2000000 is beyond 1048576"},
    {"normal_infinite", [](levc::Level* l) { l->faces[3].normal.x = HUGE_VAL; }, "face 3: normal x inf is not a finite number"},
    {"normal_huge", [](levc::Level* l) { l->faces[0].normal.y = 3; }, "face 0: normal y 3 is beyond 2"},
    {"distance_nan", [](levc::Level* l) { l->faces[1].distance = std::nan(""); }, "face 1: distance nan is not"},
    {"corner_u_infinite", [](levc::Level* l) { l->vert_infos[4].u = -HUGE_VAL; }, "corner 4: u -inf is not a finite"},
    {"player_start_nan", [](levc::Level* l) { l->entities[0].position.z = std::nan(""); }, "player start 0: z nan"},
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

class LevelChecks : public ::testing::TestWithParam<Corruption> {};

// Separates the duties of reader and checks: the reader accepts any file whose sections fit
// together, and check_level judges the values.
TEST_P(LevelChecks, CatchEveryBrokenInvariant) {
  std::vector<uint8_t> b = compile_bytes();
  levc::Level level;
  std::string error;
  ASSERT_TRUE(levc::read_level(b.data(), b.size(), &level, &error));
  // The change is made after parsing, so the writer must carry even bad values through unchanged.
  GetParam().apply(&level);
  // Written and read back, the file parses, but the checks refuse it.
  std::vector<uint8_t> again = levc::write_level(level);
  // Parses into the same level, so the checks see what the file holds and not the altered copy in
  // memory.
  ASSERT_TRUE(levc::read_level(again.data(), again.size(), &level, &error)) << error;
  EXPECT_FALSE(levc::check_level(level, &error));
  // The message must match too, otherwise a refusal for some unrelated reason would pass.
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelChecks, ::testing::ValuesIn(CORRUPTIONS),
                         [](const ::testing::TestParamInfo<Corruption>& info) { return std::string(info.param.name); });

// What the program's loader accepts, the checks accept too.
const Corruption ACCEPTED[] = {
    {"plain_portal_without_light_map_size",
     [](levc::Level* l) {
       // Only portals without flag 1 may do without a light-map size. The same zero on face 0, a
       // solid floor, is refused by light_map_cells_zero above.
       for (levc::Face& f : l->faces)
         if (f.portal_cell >= 0 && !(f.flags & 1)) f.light_map_cells_u = f.light_map_cells_v = 0;
     },
     ""},
    {"huge_texture_coordinate", [](levc::Level* l) { l->vert_infos[0].u = 1e300; }, ""},
    {"other_entity_anywhere", [](levc::Level* l) { l->entities.push_back({{std::nan(""), 0, 0}, 7}); }, ""},
    {"stored_box_not_a_number", [](levc::Level* l) { l->cells[0].reserved_a.x = std::nan(""); }, ""},
};

class LevelAccepted : public ::testing::TestWithParam<Corruption> {};

// Guards against checks that are too strict, with the same write and read steps as the refusal
// test. The pairs are telling: a NaN position is refused for a player start but accepted for an
// entity of kind 7.
TEST_P(LevelAccepted, AsTheLoaderDoes) {
  std::vector<uint8_t> b = compile_bytes();
  levc::Level level;
  std::string error;
  ASSERT_TRUE(levc::read_level(b.data(), b.size(), &level, &error));
  GetParam().apply(&level);
  std::vector<uint8_t> again = levc::write_level(level);
  ASSERT_TRUE(levc::read_level(again.data(), again.size(), &level, &error)) << error;
  EXPECT_TRUE(levc::check_level(level, &error)) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelAccepted, ::testing::ValuesIn(ACCEPTED),
                         [](const ::testing::TestParamInfo<Corruption>& info) { return std::string(info.param.name); });

TEST(LevelFile, CompileStringReadsTheTextureFileAndInfoDescribesTheResult) {
  std::string mip = write_test_texture_file();
  std::vector<uint8_t> bytes;
  std::string error;
  // Takes the texture names from a file on disk, whereas the other tests here pass the list
  // directly.
  ASSERT_TRUE(levc_compile_string(SOURCE, "test.txt", mip.c_str(), &bytes, &error)) << error;
  std::string path = mip + ".lev";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::string text;
  ASSERT_TRUE(levc_info(path.c_str(), &text, &error)) << error;
  // Cell b has 6 faces, one of them the portal filling its end. Cell a has 5 whole walls, the
  // portal and 3 solid pieces beside and above the opening, so 6 + 9 = 15.
  EXPECT_NE(text.find("cells 2, faces 15"), std::string::npos) << text;
  EXPECT_NE(text.find("portal faces 2"), std::string::npos) << text;
  // Only names that faces use are listed, not all ten in the texture file.
  EXPECT_NE(text.find("textures used 2: brick stone"), std::string::npos) << text;
  // A cut-off file is refused with its name.
  f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size() / 2, f);
  std::fclose(f);
  EXPECT_FALSE(levc_info(path.c_str(), &text, &error));
  // rfind with start 0 can match only at the beginning, so this asks whether the message starts
  // with the path.
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_FALSE(levc_compile_string(SOURCE, "test.txt", (mip + ".missing").c_str(), &bytes, &error));
  EXPECT_NE(error.find("cannot open texture file"), std::string::npos) << error;
}
