// Geometry of compiled levels: face shape and winding, portal twins, wall coverage, shared vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "levc_fixture.h"
#include "polygon.h"

using levc::Level;
using levc::Poly;
using levc::Vec3;

namespace {

// One level source together with the portal and mirror counts the twin test expects; the other
// parameterised tests use only the source and, for the hull case, the name.
struct GeometryCase {
  const char* name;
  const char* source;
  int portal_faces;  // faces with a portal cell other than their own (mirrors not counted)
  int mirrors;
};

// An ordinary opening yields one portal face on each side, so the 17 neighbours n0 to n16 give 34
// and two doors give 4. In the pool case the opening gives 2 and the one-way sky ceiling 1, which
// makes 3. The order matters: MirrorAndSkyFacesCarryTheirFlags takes its source from index 4.
const GeometryCase CASES[] = {
    {"corridor_off_room",
     "cell a box 0 0 0 128 128 128\n all brick\nend\n"
     "cell b box 128 0 32 192 96 96\n all stone\nend\n",
     2, 0},
    {"door_in_thin_wall",
     "cell a box 0 0 0 128 128 128\n all brick\nend\n"
     "cell b box 128 0 0 256 128 128\n all stone\nend\n"
     "door a b 127 -1 32 129 96 96\n",
     2, 0},
    {"two_doors_and_window",
     "cell a box 0 0 0 256 128 128\n all brick\nend\n"
     "cell b box 0 0 128 256 128 256\n all stone\nend\n"
     "door a b 16 -1 127 80 96 129\n"
     "door a b 160 32 127 224 96 129\n"
     "translucent a b glass\n",
     4, 0},
    {"hull_ramp_beside_box",
     "cell a box 0 0 0 128 128 128\n all brick\nend\n"
     "cell ramp hull\n"
     " point 128 0 0\n point 128 128 0\n point 128 0 128\n point 128 128 128\n"
     " point 320 64 0\n point 320 64 128\n point 320 160 0\n point 320 160 128\n"
     " all stone\n dir 0.32 -0.95 0 tiles\nend\n",
     2, 0},
    {"pool_under_floor_mirror_and_sky",
     "cell room box 0 0 0 192 128 192\n all brick\n north mirror mirror translucent\n ceiling sky portal heaven\nend\n"
     "cell pool box 48 -64 48 144 0 144\n all tiles\nend\n"
     "cell heaven box -64 -64 -64 64 64 64 sky\n all sky\nend\n"
     "translucent room pool water wobble\n",
     3, 1},
    {"many_doors_split_a_long_floor",
     "cell hall box 0 0 0 1024 96 128\n all brick\nend\n"
     "cell n0 box 16 0 128 48 64 160\n all stone\nend\n"
     "cell n1 box 64 0 128 96 64 160\n all stone\nend\n"
     "cell n2 box 112 0 128 144 64 160\n all stone\nend\n"
     "cell n3 box 160 0 128 192 64 160\n all stone\nend\n"
     "cell n4 box 208 0 128 240 64 160\n all stone\nend\n"
     "cell n5 box 256 0 128 288 64 160\n all stone\nend\n"
     "cell n6 box 304 0 128 336 64 160\n all stone\nend\n"
     "cell n7 box 352 0 128 384 64 160\n all stone\nend\n"
     "cell n8 box 400 0 128 432 64 160\n all stone\nend\n"
     "cell n9 box 448 0 128 480 64 160\n all stone\nend\n"
     "cell n10 box 496 0 128 528 64 160\n all stone\nend\n"
     "cell n11 box 544 0 128 576 64 160\n all stone\nend\n"
     "cell n12 box 592 0 128 624 64 160\n all stone\nend\n"
     "cell n13 box 640 0 128 672 64 160\n all stone\nend\n"
     "cell n14 box 688 0 128 720 64 160\n all stone\nend\n"
     "cell n15 box 736 0 128 768 64 160\n all stone\nend\n"
     "cell n16 box 784 0 128 816 64 160\n all stone\nend\n",
     34, 0},
    // Edges a 1024th of a unit apart: the thin strip between them stays a face of its own, so
    // the floor, the strip and the portal share their edges and no crack opens.
    {"floor_a_1024th_above_the_next",
     "cell a box 0 0 0 128 128 128\n all brick\nend\n"
     "cell b box 128 0.0009765625 0 256 128 128\n all stone\nend\n",
     2, 0},
    {"door_edge_a_1024th_above_the_floor",
     "cell a box 0 0 0 128 128 128\n all brick\nend\n"
     "cell b box 128 0 0 256 128 128\n all stone\nend\n"
     "door a b 127 0.0009765625 32 129 96 96\n",
     2, 0},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests below can index into
  // level without checking that it was filled.
  void SetUp() override { ASSERT_TRUE(compile_to_level(GetParam().source, &level)); }
  // Only the first face is inspected, for flag 2. That suffices for a cell made of sky throughout,
  // while a cell whose first face is ordinary does not count, whatever its later faces are. The
  // face_count test keeps an empty cell from reading another cell's face.
  bool is_sky_cell(int c) const {
    const levc::Cell& cell = level.cells[c];
    return cell.face_count > 0 && (level.faces[cell.first_face].flags & 2);
  }
  // Averages the corners of the cell's faces, so a vertex counts once for each face that uses it.
  // The result is not the exact centroid, but for a convex cell it lies inside, which is enough to
  // tell the inner side of a face from the outer one.
  Vec3 cell_centre(int c) const {
    const levc::Cell& cell = level.cells[c];
    Vec3 sum{0, 0, 0};
    int n = 0;
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++)
      for (const Vec3& p : face_corners(level, f)) sum = sum + p, n++;
    return sum * (1.0 / n);
  }
  Level level;
};

}  // namespace

TEST_P(GeometryTest, FacesAreConvexPlanarAndWoundIntoTheirCell) {
  for (int c = 0; c < static_cast<int>(level.cells.size()); c++) {
    const levc::Cell& cell = level.cells[c];
    Vec3 centre = cell_centre(c);
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++) {
      const levc::Face& face = level.faces[f];
      SCOPED_TRACE("face " + std::to_string(f));
      ASSERT_GE(face.corner_count, 3);
      // check_level refuses 32 corners, so a long floor beside many doors has to be split into
      // several faces to stay within 31.
      ASSERT_LE(face.corner_count, 31);
      EXPECT_NEAR(levc::length(face.normal), 1.0, 1e-9);
      Poly p = face_corners(level, f);
      for (const Vec3& v : p) EXPECT_NEAR(levc::dot(face.normal, v), face.distance, 1e-6);
      // The first three corners must span a real triangle: surface_point solves its equations from
      // them, and normalising a zero-length product would make the direction test below
      // meaningless.
      Vec3 w = levc::cross(p[1] - p[0], p[2] - p[0]);
      ASSERT_GT(levc::length(w), 1e-6) << "first three corners are collinear";
      EXPECT_GT(levc::dot(levc::normalised(w), face.normal), 0.999999);
      for (size_t k = 0; k < p.size(); k++) {
        Vec3 a = p[k], b = p[(k + 1) % p.size()], d = p[(k + 2) % p.size()];
        // The edges meeting at corner k + 1 must turn the same way as the face's winding. Zero is
        // allowed, since a corner placed in the middle of a straight edge to meet a neighbour's
        // vertex gives no turn; the tolerance absorbs rounding.
        EXPECT_GE(levc::dot(levc::cross(b - a, d - b), face.normal), -1e-9) << "not convex at corner " << k + 1;
      }
      // Plane distance is measured along the normal, so a positive result means the centre is in
      // front. For a ceiling at y = 128 with normal (0, -1, 0) and distance -128, a centre at y =
      // 64 gives -64 + 128 = 64.
      EXPECT_GT(levc::dot(face.normal, centre) - face.distance, 1.0) << "normal does not point into the cell";
    }
  }
}

// Looks at each portal from its own cell and searches the cell behind it for the same polygon
// wound the other way, then compares the totals with the case's counts.
TEST_P(GeometryTest, EveryPortalHasItsMirrorImageTwin) {
  int portals = 0, mirrors = 0;
  for (int c = 0; c < static_cast<int>(level.cells.size()); c++) {
    const levc::Cell& cell = level.cells[c];
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++) {
      const levc::Face& face = level.faces[f];
      if (face.portal_cell < 0) continue;
      // A mirror leads back to its own cell, so it has no twin to look for and is counted apart
      // from the portals.
      if (face.flags & 0x20) {
        EXPECT_EQ(face.portal_cell, c) << "a mirror shows its own cell";
        mirrors++;
        continue;
      }
      portals++;
      // This comes after the count on purpose: a sky portal adds one to the total, although the
      // sky cell holds no face leading back.
      if (is_sky_cell(face.portal_cell)) continue;  // sky portals are one-way
      Poly mine = face_corners(level, f);
      int twins = 0;
      const levc::Cell& other = level.cells[face.portal_cell];
      for (int g = other.first_face; g < other.first_face + other.face_count; g++) {
        const levc::Face& tf = level.faces[g];
        // Faces leading elsewhere or with another number of corners cannot be the twin, so they
        // are dropped before any positions are compared.
        if (tf.portal_cell != c || tf.corner_count != face.corner_count) continue;
        Poly theirs = face_corners(level, g);
        // Seen from the other side the same corners run backwards, and the two lists may start at
        // different corners. If mine is A B C D and theirs is B A D C, reversing gives C D A B,
        // which matches at shift 2.
        std::reverse(theirs.begin(), theirs.end());
        for (size_t shift = 0; shift < theirs.size(); shift++) {
          bool same = true;
          for (size_t k = 0; k < mine.size(); k++)
            same = same && levc::length(mine[k] - theirs[(k + shift) % theirs.size()]) < 1e-9;
          // The corners are distinct, so at most one shift can match and twins counts faces, not
          // rotations.
          if (same) {
            twins++;
            EXPECT_NEAR(levc::dot(tf.normal, face.normal), -1.0, 1e-12);
            EXPECT_EQ(tf.flags & 1, face.flags & 1) << "translucency differs between the two sides";
          }
        }
      }
      // Zero would mean an opening that can be passed from one side only, two a duplicated portal
      // face.
      EXPECT_EQ(twins, 1) << "portal face " << f << " of cell " << c;
    }
  }
  EXPECT_EQ(portals, GetParam().portal_faces);
  EXPECT_EQ(mirrors, GetParam().mirrors);
}

// Checks coverage in two steps: no two pieces in one plane overlap, and the areas then sum to the
// cell's whole surface. Neither is enough alone, because an overlap could hide a gap of equal size
// in the sum.
TEST_P(GeometryTest, PortalAndSolidPiecesCoverEachWallExactly) {
  for (int c = 0; c < static_cast<int>(level.cells.size()); c++) {
    const levc::Cell& cell = level.cells[c];
    // Group faces by plane; pieces of one plane must not overlap.
    double total = 0;
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++) {
      total += face_area(level, f);
      for (int g = f + 1; g < cell.first_face + cell.face_count; g++) {
        const levc::Face &a = level.faces[f], &b = level.faces[g];
        // Pieces of one wall share both normal and distance. Opposite walls of a box differ in
        // their normals, so they are not compared.
        if (levc::dot(a.normal, b.normal) < 0.999999 || std::fabs(a.distance - b.distance) > 1e-6) continue;
        // Neighbouring pieces that merely touch along an edge have an intersection of no area,
        // which passes the check below.
        Poly common = levc::intersect_convex(face_corners(level, f), face_corners(level, g), a.normal);
        EXPECT_LT(levc::polygon_area(common), 1e-6) << "faces " << f << " and " << g << " overlap";
      }
    }
    // With no overlaps, the areas add up to the cell's boundary exactly when the pieces cover it.
    double expected = 0;
    // The two reserved fields hold the corners of the cell's bounding box, lowest and highest.
    Vec3 lo = cell.reserved_a, hi = cell.reserved_b, d = hi - lo;
    // The ramp does not fill its bounding box, so its surface is worked out by hand. Each side is
    // 192 long with end heights of 128 and 96, giving 21504; the sloping floor rises 64 and the
    // ceiling 32 over that length, and the depth is 128.
    if (std::string(GetParam().name) == "hull_ramp_beside_box" && c == 1) {
      // Two trapezoid sides, the two square-ish ends, and the sloped floor and ceiling.
      expected = 2 * (192.0 * (128 + 96) / 2) +
                 128 * (128 + 96 + std::sqrt(192.0 * 192 + 64 * 64) + std::sqrt(192.0 * 192 + 32 * 32));
    } else {
      // For the corridor of the first case d is (64, 96, 64), so the sum is 2 * (6144 + 6144 +
      // 4096) = 32768.
      expected = 2 * (d.x * d.y + d.y * d.z + d.x * d.z);
    }
    EXPECT_NEAR(total, expected, 1e-6) << "cell " << c;
  }
}

TEST_P(GeometryTest, CornersShareVerticesAndEdgesHaveNoTJunctions) {
  // Sky vertices are kept apart because a sky cell may occupy the same coordinates as ordinary
  // rooms, as heaven overlaps room in the pool case. Positions coinciding across the two groups
  // are no error.
  std::vector<bool> sky(level.vertices.size(), false);
  for (size_t f = 0; f < level.faces.size(); f++)
    if (level.faces[f].flags & 2)
      for (int k = 0; k < level.faces[f].corner_count; k++) sky[level.vert_infos[level.faces[f].first_corner + k].vertex] = true;
  for (size_t i = 0; i < level.vertices.size(); i++)
    for (size_t j = i + 1; j < level.vertices.size(); j++)
      if (sky[i] == sky[j]) {
        // Corners at the same place must use one vertex index. The limit lies well below the
        // 1/1024 gap (about 0.00098) that two cases set up on purpose, so those vertices rightly
        // remain separate.
        EXPECT_GT(levc::length(level.vertices[i] - level.vertices[j]), 1e-4) << i << " " << j;
      }
  for (size_t f = 0; f < level.faces.size(); f++) {
    Poly p = face_corners(level, static_cast<int>(f));
    bool face_sky = level.faces[f].flags & 2;
    for (size_t k = 0; k < p.size(); k++) {
      Vec3 a = p[k], b = p[(k + 1) % p.size()], d = b - a;
      for (size_t v = 0; v < level.vertices.size(); v++) {
        if (sky[v] != face_sky) continue;
        Vec3 q = level.vertices[v];
        // The position of q along the edge as a fraction: 0 at a, 1 at b.
        double t = levc::dot(q - a, d) / levc::dot(d, d);
        // Skips vertices at or beyond the ends, which includes the edge's own two corners.
        if (t <= 1e-6 || t >= 1 - 1e-6) continue;
        // A vertex within the span must lie off the line. On an edge from x = 0 to 128 a portal
        // corner at x = 32 gives t = 0.25 and no offset, which fails; once the face has a corner
        // there too, t is 1 on one part and 0 on the other.
        EXPECT_GT(levc::length(a + d * t - q), 1e-4) << "vertex " << v << " lies inside an edge of face " << f;
      }
    }
  }
}

// The case names become parts of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, GeometryTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

TEST(Geometry, FloorCornersAreWoundClockwiseSeenFromAbove) {
  // Seen from inside (above the floor, y up) the floor's corners run clockwise on screen:
  // with the plain cross product (v1 - v0) x (v2 - v0) points up, along the floor's normal.
  Level level;
  ASSERT_TRUE(compile_to_level("cell a box 0 0 0 64 64 64\n all brick\nend\n", &level));
  int floor = face_at(level, 0, {0, 1, 0}, {32, 0, 32});
  ASSERT_GE(floor, 0);
  Poly p = face_corners(level, floor);
  Vec3 w = levc::cross(p[1] - p[0], p[2] - p[0]);
  // Corners (0,0,0), (0,0,64), (64,0,64) give w.y = 64 * 64 = 4096; going round the other way
  // gives -4096.
  EXPECT_GT(w.y, 0);
  EXPECT_DOUBLE_EQ(level.faces[floor].distance, 0.0);
  int ceiling = face_at(level, 0, {0, -1, 0}, {32, 64, 32});
  ASSERT_GE(ceiling, 0);
  // The distance is the normal times a point of the plane: -1 * 64 for a ceiling at y = 64.
  EXPECT_DOUBLE_EQ(level.faces[ceiling].distance, -64.0);
}

TEST(Geometry, MirrorAndSkyFacesCarryTheirFlags) {
  Level level;
  ASSERT_TRUE(compile_to_level(CASES[4].source, &level));
  // Cells keep the order of the source, so room is 0, pool 1 and heaven 2; the portal numbers
  // below depend on this.
  ASSERT_EQ(level.cells.size(), 3u);
  int mirror = face_at(level, 0, {0, 0, -1}, {96, 64, 192});
  ASSERT_GE(mirror, 0);
  // 0x20 marks the mirror and 1 its translucency.
  EXPECT_EQ(level.faces[mirror].flags, 0x21);
  EXPECT_EQ(level.faces[mirror].portal_cell, 0);
  int roof = face_at(level, 0, {0, -1, 0}, {96, 128, 96});
  ASSERT_GE(roof, 0);
  EXPECT_EQ(level.faces[roof].portal_cell, 2);
  // The point lies within the pool's opening, x and z from 48 to 144, so face_at finds the portal
  // and not the brick floor around it.
  int pool = face_at(level, 0, {0, 1, 0}, {96, 0, 96});
  ASSERT_GE(pool, 0);
  EXPECT_EQ(level.faces[pool].flags, 1 | 4);
  EXPECT_EQ(level.faces[pool].portal_cell, 1);
  // The name comes from the translucent line, not from the room's brick.
  EXPECT_STREQ(level.faces[pool].texture_name, "water");
  const levc::Cell& heaven = level.cells[2];
  EXPECT_EQ(heaven.face_count, 6);
  for (int f = heaven.first_face; f < heaven.first_face + heaven.face_count; f++) {
    EXPECT_EQ(level.faces[f].flags, 2);
    // The sky cell has no portal back to the room, which is why the twin test skips sky portals.
    EXPECT_EQ(level.faces[f].portal_cell, -1);
  }
}
