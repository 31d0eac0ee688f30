// Light maps and texture extents: lighting by angle, shadows, layout of the block, texel mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "levc_fixture.h"

using levc::Level;
using levc::Vec3;

namespace {

// Two rooms joined by a narrow door; the light stands far back in room a.
const char* const TWO_ROOMS =
    "ambient 40\n"
    "cell a box 0 0 0 128 128 128\n all brick\nend\n"
    "cell b box 128 0 0 256 128 128\n all stone\nend\n"
    "door a b 127 -1 48 129 96 80\n"
    "light 16 64 64 200 100 50 400\n";

// The sample of face f whose world position is nearest to target.
void nearest_sample(const Level& level, int f, Vec3 target, int* si, int* sj, Vec3* where) {
  const levc::Face& face = level.faces[f];
  // Farther than a sample of these rooms can be, so the first sample visited already fills the
  // outputs.
  double best = 1e300;
  // A face of n cells has n + 1 samples along that axis, hence <= in both loops: the last sample
  // closes the last cell.
  for (int j = 0; j <= face.light_map_cells_v; j++)
    for (int i = 0; i <= face.light_map_cells_u; i++) {
      // Samples lie 16 texels apart, so sample (2, 3) is the surface point at u 32, v 48.
      Vec3 p = surface_point(level, f, 16.0 * i, 16.0 * j);
      if (levc::length(p - target) < best) {
        best = levc::length(p - target);
        *si = i;
        *sj = j;
        *where = p;
      }
    }
}

// Brightest value that one channel (0 red, 1 green, 2 blue) reaches over the samples of a face. If
// it equals the ambient level, no sample of the face got more than ambient light.
int max_channel(const Level& level, int f, int channel) {
  const levc::Face& face = level.faces[f];
  int best = 0;
  for (int j = 0; j <= face.light_map_cells_v; j++)
    for (int i = 0; i <= face.light_map_cells_u; i++) {
      int rgb[3];
      sample_rgb(level, f, i, j, rgb);
      best = std::max(best, rgb[channel]);
    }
  return best;
}

}  // namespace

TEST(LightMap, FaceTurnedToTheLightIsBrighterThanOneTurnedAway) {
  Level level;
  ASSERT_TRUE(compile_to_level(TWO_ROOMS, &level));
  // Cells keep the order of the source, so index 1 is room b. The wall at x = 256 is picked by its
  // normal, which points into the room.
  int far_wall = face_at(level, 1, {-1, 0, 0}, {256, 64, 64});
  ASSERT_GE(far_wall, 0);
  // The sample straight across from the light is 240 units away and met head-on: 40 + 200 * (1 -
  // 240 / 400) = 120 in red.
  EXPECT_GT(max_channel(level, far_wall, 0), 100);
  // Room b's own side of the shared wall faces away from the light: ambient only.
  const levc::Cell& b = level.cells[1];
  int pieces = 0;
  for (int f = b.first_face; f < b.first_face + b.face_count; f++) {
    // Keeps b's solid faces at x = 128, whose normals point along +x; the portal in the door
    // opening is skipped.
    if (level.faces[f].normal.x < 0.999 || level.faces[f].portal_cell != -1) continue;
    pieces++;
    for (int c = 0; c < 3; c++) EXPECT_EQ(max_channel(level, f, c), 40);
  }
  // The door cuts an opening of z 48..80 and y 0..96, which leaves one piece on either side and
  // one above it. The count also proves that the loop did test something.
  EXPECT_EQ(pieces, 3);
}

TEST(LightMap, WallInTheShadowOfAnotherGetsNoDirectLight) {
  Level level;
  ASSERT_TRUE(compile_to_level(TWO_ROOMS, &level));
  int far_wall = face_at(level, 1, {-1, 0, 0}, {256, 64, 64});
  ASSERT_GE(far_wall, 0);
  // Seen from the light, the ends of b's far wall lie behind the solid parts of the shared wall.
  for (Vec3 target : {Vec3{256, 64, 0}, Vec3{256, 64, 16}, Vec3{256, 64, 128}, Vec3{256, 16, 16}}) {
    int i, j, rgb[3];
    Vec3 at;
    nearest_sample(level, far_wall, target, &i, &j, &at);
    // The target must itself be a sample point; otherwise a neighbour would be tested, which might
    // lie in the light. The ray to z = 128, for example, crosses x = 128 at z of about 93.9,
    // outside the opening that ends at 80.
    ASSERT_LT(levc::length(at - target), 1e-6);
    sample_rgb(level, far_wall, i, j, rgb);
    EXPECT_EQ(rgb[0], 40) << "z " << target.z << " y " << target.y;
    EXPECT_EQ(rgb[1], 40);
    EXPECT_EQ(rgb[2], 40);
  }
}

TEST(LightMap, UnshadowedSampleFollowsFallOffAndCosine) {
  Level level;
  ASSERT_TRUE(compile_to_level(TWO_ROOMS, &level));
  int far_wall = face_at(level, 1, {-1, 0, 0}, {256, 64, 64});
  // Position, colour and radius (400 below) repeat the light of TWO_ROOMS and must change with it.
  Vec3 light{16, 64, 64};
  const double colour[3] = {200, 100, 50};
  // Rays to these three targets pass through the door: the one to z = 48 crosses the shared wall
  // at z of about 56.5, inside 48..80.
  for (Vec3 target : {Vec3{256, 64, 64}, Vec3{256, 48, 64}, Vec3{256, 64, 48}}) {
    int i, j, rgb[3];
    Vec3 at;
    nearest_sample(level, far_wall, target, &i, &j, &at);
    sample_rgb(level, far_wall, i, j, rgb);
    Vec3 to = light - at;
    double d = levc::length(to);
    // Linear fall-off times the cosine at the wall; dividing by d is needed because the vector to
    // the light is not of unit length. Straight across, k is 0.4, which gives 120, 80 and 60.
    double k = (1 - d / 400) * levc::dot(to, Vec3{-1, 0, 0}) / d;
    for (int c = 0; c < 3; c++) EXPECT_NEAR(rgb[c], std::min(255.0, 40 + colour[c] * k), 1.5) << c;
  }
}

TEST(LightMap, BlockHoldsEveryFaceOnceWithSkyFullBright) {
  Level level;
  ASSERT_TRUE(compile_to_level(
      "ambient 30 40 50\n"
      "cell room box 0 0 0 192 128 192\n all brick\n ceiling sky portal heaven\nend\n"
      "cell heaven box -64 -64 -64 64 64 64 sky\n all sky\nend\n"
      "light 96 64 96 250 250 250 300\n",
      &level));
  std::vector<std::pair<long long, long long>> spans;
  for (const levc::Face& f : level.faces) {
    // Four bytes per sample, with one more sample than cells on each axis: 8 by 8 cells take 9 * 9
    // * 4 = 324 bytes.
    long long bytes = (f.light_map_cells_u + 1LL) * (f.light_map_cells_v + 1LL) * 4;
    EXPECT_GE(f.light_map_cells_u, 1);
    EXPECT_GE(f.light_map_cells_v, 1);
    EXPECT_LE(f.light_map_offset + bytes, static_cast<long long>(level.light_maps.size()));
    spans.push_back({f.light_map_offset, f.light_map_offset + bytes});
  }
  // Sorted by offset, so comparing neighbours is enough to find an overlap. Faces need not be
  // stored in the order of their light maps.
  std::sort(spans.begin(), spans.end());
  for (size_t k = 1; k < spans.size(); k++) EXPECT_LE(spans[k - 1].second, spans[k].first);
  // The block ends with the last face's samples, with no unused bytes after them.
  EXPECT_EQ(spans.back().second, static_cast<long long>(level.light_maps.size()));
  for (size_t f = 0; f < level.faces.size(); f++) {
    const levc::Face& face = level.faces[f];
    int rgb[3];
    sample_rgb(level, static_cast<int>(f), 0, 0, rgb);
    EXPECT_EQ(level.light_maps[face.light_map_offset], 0) << "byte 0 of a sample is 0";
    if (face.flags & 2) {
      // Channels go up to 255, so the sum is 765 only when all three are full.
      EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
    }
  }
  // A lit wall gets more than the ambient level; sky faces stay within 128 x 128 texels.
  int wall = face_at(level, 0, {0, 0, -1}, {96, 64, 192});
  // Ambient blue is 50. The light is 96 units from this wall, so the nearest point gets about 50 +
  // 250 * (1 - 96 / 300) = 220.
  EXPECT_GT(max_channel(level, wall, 2), 50);
  for (const levc::Face& f : level.faces)
    if (f.flags & 2) {
      // 128 / 16 = 8 cells each way make 64.
      EXPECT_LE(f.light_map_cells_u * f.light_map_cells_v, 64);
    }
}

// One floor mapping and the extent it must give. The options are appended to the floor statement;
// the origins are texels modulo 128, and the smallest u and v are measured from the snapped
// origin.
struct ExtentCase {
  const char* options;
  int cells_u, cells_v, u_origin, v_origin;
  double u_min, v_min;  // smallest corner u and v
};

// Found by googletest when it prints a parameter, so that a failure shows the options.
void PrintTo(const ExtentCase& c, std::ostream* os) { *os << "options '" << c.options << "'"; }

class TextureExtent : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(TextureExtent, FloorTexelsAreSnappedToTheLightMapGrid) {
  const ExtentCase& ec = GetParam();
  Level level;
  // The room starts at 8 so that its edges miss the 16 texel grid. Without options s runs from 8
  // to 72 and is widened to 0..80: 5 cells, with the smallest u at 8. Likewise t runs from -72 to
  // -8 and starts at -80, which is 48 modulo 128.
  ASSERT_TRUE(compile_to_level(std::string("cell a box 8 0 8 72 64 72\n all brick\n floor tiles ") + ec.options +
                                   "\nend\n",
                               &level));
  int floor = face_at(level, 0, {0, 1, 0}, {40, 0, 40});
  ASSERT_GE(floor, 0);
  const levc::Face& f = level.faces[floor];
  EXPECT_EQ(f.light_map_cells_u, ec.cells_u);
  EXPECT_EQ(f.light_map_cells_v, ec.cells_v);
  EXPECT_EQ(f.texture_u_origin, ec.u_origin);
  EXPECT_EQ(f.texture_v_origin, ec.v_origin);
  double u_min = 1e9, v_min = 1e9, u_max = -1e9;
  // The corners of a face are consecutive entries of vert_infos, starting at first_corner.
  for (int k = 0; k < f.corner_count; k++) {
    u_min = std::min(u_min, level.vert_infos[f.first_corner + k].u);
    u_max = std::max(u_max, level.vert_infos[f.first_corner + k].u);
    v_min = std::min(v_min, level.vert_infos[f.first_corner + k].v);
  }
  EXPECT_DOUBLE_EQ(u_min, ec.u_min);
  EXPECT_DOUBLE_EQ(v_min, ec.v_min);
  // The cells must reach past the last corner, or the face would be drawn with texels that have no
  // light: 72 <= 5 * 16 without options.
  EXPECT_LE(u_max, 16.0 * f.light_map_cells_u);
}

// The floor of x, z in 8..72: texel s = x / scale + offset along +x, t = -z / scale + offset.
INSTANTIATE_TEST_SUITE_P(Mappings, TextureExtent,
                         ::testing::Values(ExtentCase{"", 5, 5, 0, 48, 8, 8},
                                           ExtentCase{"scale 2", 3, 3, 0, 80, 4, 12},
                                           ExtentCase{"offset 3 5", 5, 5, 0, 48, 11, 13},
                                           ExtentCase{"scale 1 4", 5, 2, 0, 96, 8, 14},
                                           ExtentCase{"rotate 90", 5, 5, 48, 48, 8, 8},
                                           ExtentCase{"offset 200 -300", 4, 5, 80, 0, 0, 12}));

TEST(TextureExtent, WallTexelsRunRightAndDownAsSeenFromInside) {
  Level level;
  ASSERT_TRUE(compile_to_level("cell a box 0 0 0 64 32 64\n all brick\nend\n", &level));
  // North wall seen from inside (looking +z): right is +x, down is -y.
  int north = face_at(level, 0, {0, 0, -1}, {32, 16, 64});
  ASSERT_GE(north, 0);
  const levc::Face& f = level.faces[north];
  for (int k = 0; k < f.corner_count; k++) {
    const levc::VertInfo& vi = level.vert_infos[f.first_corner + k];
    // Corners refer to vertices by index; the position is stored apart from the texel coordinates.
    Vec3 p = level.vertices[vi.vertex];
    EXPECT_DOUBLE_EQ(vi.u, p.x);
    // t is -y, and v is counted from its start at -32, so the top edge (y = 32) has v 0 and the
    // floor has v 32.
    EXPECT_DOUBLE_EQ(vi.v, 32 - p.y);
  }
  EXPECT_EQ(f.light_map_cells_u, 4);
  EXPECT_EQ(f.light_map_cells_v, 2);
  EXPECT_EQ(f.texture_v_origin, 96);  // t from -32 to 0 starts at -32, that is 96 modulo 128
}

TEST(LightMap, AnimatedFacesGetRoomForTheirOffset) {
  Level level;
  ASSERT_TRUE(compile_to_level(
      "ambient 50\ncell a box 0 0 0 64 64 64\n all brick\n floor lava scroll\n ceiling metal wobble\nend\n"
      "light 8 32 8 255 0 0 200\n",
      &level));
  int floor = face_at(level, 0, {0, 1, 0}, {32, 0, 32});
  int ceiling = face_at(level, 0, {0, -1, 0}, {32, 64, 32});
  // Scrolling reads up to 128 texels past the face, wobbling up to 4.
  EXPECT_EQ(level.faces[floor].light_map_cells_u, 4 + 8);
  // The 64 units of the face take 4 cells and the 128 texels of scrolling take 128 / 16 = 8 more.
  EXPECT_EQ(level.faces[floor].light_map_cells_v, 4 + 8);
  // 64 + 4 = 68 texels no longer fit 4 cells, so a fifth is begun.
  EXPECT_EQ(level.faces[ceiling].light_map_cells_u, 5);
  // A scrolling face is lit evenly, since its light would move with the texture.
  int first[3], rgb[3];
  // The light stands near a corner, so samples lit one by one would differ across the floor;
  // comparing them with the first shows that they do not.
  sample_rgb(level, floor, 0, 0, first);
  for (int j = 0; j <= 12; j++)
    for (int i = 0; i <= 12; i++) {
      sample_rgb(level, floor, i, j, rgb);
      for (int c = 0; c < 3; c++) EXPECT_EQ(rgb[c], first[c]);
    }
  // Red above ambient shows that the even light still includes the lamp; green stays at 50 because
  // the lamp has none.
  EXPECT_GT(first[0], 50);
  EXPECT_EQ(first[1], 50);
}

// A plain reference of the baker: every light against every solid face, no culling.
TEST(LightMap, MatchesPlainReferenceAroundAPillar) {
  // Eight cells form a ring around x -40..40, z -184..-104. That middle is in no cell, so it is
  // the solid pillar, and the two lights stand in opposite corners.
  const char* source =
      "ambient 30\n"
      "cell nw box -144 0 -104 -40 128 0\n all stone\nend\n"
      "cell n box -40 0 -104 40 128 0\n all stone\nend\n"
      "cell ne box 40 0 -104 144 128 0\n all stone\nend\n"
      "cell w box -144 0 -184 -40 128 -104\n all stone\nend\n"
      "cell e box 40 0 -184 144 128 -104\n all stone\nend\n"
      "cell sw box -144 0 -288 -40 128 -184\n all stone\nend\n"
      "cell s box -40 0 -288 40 128 -184\n all stone\nend\n"
      "cell se box 40 0 -288 144 128 -184\n all stone\nend\n"
      "light -120 110 -16 480 80 60 420\n"
      "light 120 60 -272 60 100 480 420\n";
  // The same two lights as in the source text; both lists must be changed together.
  struct Light {
    Vec3 p;
    double c[3], r;
  } lights[] = {{{-120, 110, -16}, {480, 80, 60}, 420}, {{120, 60, -272}, {60, 100, 480}, 420}};
  Level level;
  ASSERT_TRUE(compile_to_level(source, &level));
  // True if a solid face lies between the two points. Portals let light through.
  auto hits = [&](Vec3 from, Vec3 to) {
    for (size_t g = 0; g < level.faces.size(); g++) {
      const levc::Face& b = level.faces[g];
      if (b.portal_cell != -1) continue;
      // Signed distances of both ends from the plane of the face.
      double df = levc::dot(b.normal, from) - b.distance, dt = levc::dot(b.normal, to) - b.distance;
      // The ends must lie strictly on opposite sides, in either direction, so a segment that
      // merely touches a plane is not blocked by it.
      if (!((df > 1e-9 && dt < -1e-9) || (df < -1e-9 && dt > 1e-9))) continue;
      // The share of the way to the plane: distances 3 and -1 give 3 / 4.
      Vec3 x = from + (to - from) * (df / (df - dt));
      levc::Poly poly = face_corners(level, static_cast<int>(g));
      bool inside = true;
      for (size_t k = 0; k < poly.size(); k++)
        inside = inside && levc::dot(levc::cross(poly[(k + 1) % poly.size()] - poly[k], x - poly[k]), b.normal) >= 0;
      if (inside) return true;
    }
    return false;
  };
  int compared = 0, shadowed = 0;
  for (size_t f = 0; f < level.faces.size(); f++) {
    const levc::Face& face = level.faces[f];
    if (face.portal_cell != -1) continue;
    levc::Poly poly = face_corners(level, static_cast<int>(f));
    for (int j = 0; j <= face.light_map_cells_v; j++)
      for (int i = 0; i <= face.light_map_cells_u; i++) {
        Vec3 p = surface_point(level, static_cast<int>(f), 16.0 * i, 16.0 * j);
        // Only samples well inside the face: those near or past its edges are moved inside first.
        bool deep = true;
        for (size_t k = 0; k < poly.size(); k++) {
          Vec3 edge = poly[(k + 1) % poly.size()] - poly[k];
          // The cross product divided by the edge length is the distance from that edge, positive
          // towards the inside. A sample must be at least 1 unit in from each edge.
          deep = deep && levc::dot(levc::cross(edge, p - poly[k]), face.normal) / levc::length(edge) >= 1.0;
        }
        if (!deep) continue;
        Vec3 q = p + face.normal * 0.05;  // samples are taken just off the face
        double sum[3] = {30, 30, 30};
        for (const Light& l : lights) {
          Vec3 to = l.p - q;
          double d = levc::length(to), cosine = levc::dot(to, face.normal) / d;
          // Tested before the shadow, so that shadowed counts only samples the light would
          // otherwise reach.
          if (d >= l.r || cosine <= 0) continue;
          if (hits(q, l.p)) {
            shadowed++;
            continue;
          }
          // Lights add up unclamped. The limit of 255 is applied once to the sum, which matters
          // here because the lights have channels of 480.
          for (int c = 0; c < 3; c++) sum[c] += l.c[c] * (1 - d / l.r) * cosine;
        }
        int rgb[3];
        sample_rgb(level, static_cast<int>(f), i, j, rgb);
        for (int c = 0; c < 3; c++)
          EXPECT_NEAR(rgb[c], std::min(255.0, std::round(sum[c])), 1.0) << "face " << f << " sample " << i << "," << j;
        compared++;
      }
  }
  // Guards against a pass with little or nothing compared, for instance if the deep test threw out
  // nearly all samples.
  EXPECT_GT(compared, 500);
  EXPECT_GT(shadowed, 50) << "the pillar shades part of the room";
}
