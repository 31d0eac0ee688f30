// The board's batch routines on vector lanes held to their plain forms (and to the
// one-pixel formulas) on random and edge-case inputs: the lane forms are what the fast
// span loops run, the plain forms what a processor without them would run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/board/board_local.h"
#include "platform/board/board_tail.h"

namespace {

constexpr int ROUNDS = 20000;

// A random texel widened as the filter takes it, with the corner values 0 and 255 often.
uint64_t random_texel(std::mt19937& r)
{
    auto channel = [&r]() -> uint64_t {
        uint32_t pick = r() % 8;
        return pick == 0 ? 0 : pick == 1 ? 255 : r() % 256;
    };
    return channel() << 32 | channel() << 16 | channel();
}

uint16_t random_weight(std::mt19937& r)
{
    uint32_t pick = r() % 8;
    return (uint16_t)(pick == 0 ? 0 : pick == 1 ? 255 : r() % 256);
}

TEST(BoardLanes, FilterMatchesThePlainFilterAndTheOnePixelFormula)
{
    std::mt19937 r(11);
    for (int round = 0; round < ROUNDS; round++) {
        QuadBatch in;
        for (int k = 0; k < 8; k++) {
            for (int corner = 0; corner < 4; corner++)
                in.q[corner][k] = random_texel(r);
            in.weights[k] = (uint64_t)random_weight(r) | (uint64_t)random_weight(r) << 16;
        }
        TailBatch lanes{}, plain{};
        filter_batch(in, &lanes);
        filter_batch_plain(in, &plain);
        for (int k = 0; k < 8; k++) {
            int32_t fs = (int32_t)(in.weights[k] & 255), ft = (int32_t)(in.weights[k] >> 16);
            const uint16_t* channels[3] = {lanes.b, lanes.g, lanes.r};
            const uint16_t* plain_channels[3] = {plain.b, plain.g, plain.r};
            for (int c = 0; c < 3; c++) {
                auto at = [&](int corner) { return (double)((in.q[corner][k] >> (16 * c)) & 0xFFFF); };
                // The formula in real numbers, floored: the integer forms must not round on the way.
                double top = at(0) * (256 - fs) + at(1) * fs, bottom = at(2) * (256 - fs) + at(3) * fs;
                int32_t expected = (int32_t)std::floor((top * (256 - ft) + bottom * ft) / 65536.0);
                ASSERT_EQ(channels[c][k], expected) << "round " << round << " lane " << k << " channel " << c;
                ASSERT_EQ(plain_channels[c][k], expected) << "round " << round << " lane " << k << " channel " << c;
            }
        }
    }
}

TEST(BoardLanes, FilterOfOneQuadForAllLanesMatchesTheGeneralFilter)
{
    std::mt19937 r(13);
    for (int round = 0; round < ROUNDS; round++) {
        uint64_t q[4];
        QuadBatch in;
        for (int corner = 0; corner < 4; corner++) {
            q[corner] = random_texel(r);
            for (int k = 0; k < 8; k++)
                in.q[corner][k] = q[corner];
        }
        for (int k = 0; k < 8; k++)
            in.weights[k] = (uint64_t)random_weight(r) | (uint64_t)random_weight(r) << 16;
        TailBatch same{}, plain{};
        filter_batch_same_quad(q, in.weights, &same);
        filter_batch_plain(in, &plain);
        ASSERT_EQ(std::memcmp(same.r, plain.r, sizeof same.r), 0) << "round " << round;
        ASSERT_EQ(std::memcmp(same.g, plain.g, sizeof same.g), 0) << "round " << round;
        ASSERT_EQ(std::memcmp(same.b, plain.b, sizeof same.b), 0) << "round " << round;
    }
}

TEST(BoardLanes, PointSampleThroughTheFilterIsTheTexel)
{
    QuadBatch in{};
    for (int k = 0; k < 8; k++)
        in.q[0][k] = in.q[1][k] = in.q[2][k] = in.q[3][k] = (uint64_t)(255 - k) << 32 | (uint64_t)(k * 30) << 16 | 255;
    TailBatch out{};
    filter_batch(in, &out);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(out.r[k], 255 - k);
        EXPECT_EQ(out.g[k], k * 30);
        EXPECT_EQ(out.b[k], 255);
    }
}

// Footprints around the level boundaries (odd powers of two), the magnification one, and
// the odd values: zero, denormals, infinity, NaN.
TEST(BoardLanes, NearestLevelsMatchThePlainForm)
{
    std::mt19937 r(5);
    const double specials[] = {0.0,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               1.0,
                               2.0,
                               std::nextafter(2.0, 0.0),
                               8.0,
                               std::nextafter(8.0, 0.0),
                               0.25,
                               1e300};
    for (int round = 0; round < ROUNDS; round++) {
        double rho2[8];
        for (int k = 0; k < 8; k++)
            rho2[k] = r() % 4 == 0 ? specials[r() % std::size(specials)] : std::ldexp(1.0 + (r() % 1000) / 1000.0, (int)(r() % 40) - 20);
        int32_t large = (int32_t)(r() % 9), small = large + (int32_t)(r() % (9 - large));
        int16_t level[8], magnified[8], plain_level[8], plain_magnified[8];
        nearest_levels(rho2, large, small, level, magnified);
        nearest_levels_plain(rho2, large, small, plain_level, plain_magnified);
        for (int k = 0; k < 8; k++) {
            ASSERT_EQ(level[k], plain_level[k]) << rho2[k] << " " << large << ".." << small;
            ASSERT_EQ(magnified[k], plain_magnified[k]) << rho2[k] << " " << large;
        }
    }
}

// Every fog state and blend, on random colours, fog weights and frame-buffer contents,
// at every dither phase and batch length.
template <bool FOG, int BLEND>
void check_tail(std::mt19937& r)
{
    for (int round = 0; round < ROUNDS / 4; round++) {
        TailBatch t;
        for (int k = 0; k < 8; k++) {
            t.r[k] = random_weight(r);
            t.g[k] = random_weight(r);
            t.b[k] = random_weight(r);
            int32_t amount = r() % 256;
            t.fog[k] = (uint16_t)(amount + (amount >> 7));
        }
        int32_t n = 1 + (int32_t)(r() % 8), x = (int32_t)(r() % 632), y = (int32_t)(r() % 480);
        int32_t fog_r = (int32_t)(r() % 256), fog_g = (int32_t)(r() % 256), fog_b = (int32_t)(r() % 256);
        uint16_t lanes[8], plain[8];
        for (int k = 0; k < 8; k++)
            lanes[k] = plain[k] = (uint16_t)r();
        finish_batch<FOG, BLEND>(t, n, x, y, fog_r, fog_g, fog_b, lanes);
        finish_batch_plain<FOG, BLEND>(t, n, x, y, fog_r, fog_g, fog_b, plain);
        ASSERT_EQ(std::memcmp(lanes, plain, sizeof lanes), 0) << "fog " << FOG << " blend " << BLEND << " n " << n;
    }
}

TEST(BoardLanes, TailMatchesThePlainTailInEveryState)
{
    std::mt19937 r(3);
    check_tail<false, BLEND_REPLACE>(r);
    check_tail<false, BLEND_ADD>(r);
    check_tail<false, BLEND_MULTIPLY>(r);
    check_tail<true, BLEND_REPLACE>(r);
    check_tail<true, BLEND_ADD>(r);
    check_tail<true, BLEND_MULTIPLY>(r);
}

TEST(BoardLanes, CoordinatesAndFogPositionsMatchTheOnePixelFormulas)
{
    std::mt19937 r(9);
    std::uniform_real_distribution<double> wide(-COORD_LIMIT, COORD_LIMIT), near(-4.0, 4.0), depth(0.0, 70000.0);
    for (int round = 0; round < ROUNDS; round++) {
        double x[8], w[8];
        for (int k = 0; k < 8; k++) {
            // Exact multiples of 1/256 and their neighbours, where the floor turns.
            double v = round % 2 ? wide(r) : near(r);
            x[k] = r() % 3 == 0 ? std::nextafter(std::floor(v * 256.0) / 256.0, (double)(r() % 2 ? 1e9 : -1e9)) : v;
            w[k] = r() % 5 == 0 ? fog_index_to_w((int32_t)(r() % GR_FOG_TABLE_SIZE)) : depth(r);
        }
        int32_t floors[8], entry[8], fraction[8];
        floor_256ths(x, floors);
        fog_positions(w, entry, fraction);
        for (int k = 0; k < 8; k++) {
            ASSERT_EQ(floors[k], floor_to_int32(x[k] * 256.0)) << x[k];
            int32_t e, f;
            fog_position(w[k], &e, &f);
            ASSERT_EQ(entry[k], e) << w[k];
            ASSERT_EQ(fraction[k], f) << w[k];
        }
    }
}

}  // namespace
