// The board's batch routines on vector lanes held to their plain forms (and to the
// one-pixel formulas) on random and edge-case inputs: the lane forms are what the fast
// span loops run, the plain forms what a processor without them would run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/board/board_local.h"
#include "platform/board/board_span.h"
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

// 1/w in 2.30 at every step of the reciprocal table, at each end of each step, and at
// random, over the whole held range.
std::vector<int32_t> oow_samples()
{
    std::vector<int32_t> out;
    for (int32_t p = 13; p <= 30; p++)
        for (int32_t k = 0; k < 256; k++)
            for (int32_t end = 0; end < 3; end++) {
                uint32_t m = (1u << 30) + ((uint32_t)k << 22) + (end == 0 ? 0 : end == 1 ? (1u << 21) : (1u << 22) - 1);
                out.push_back((int32_t)(m >> (30 - p)));
            }
    std::mt19937 r(17);
    for (int n = 0; n < ROUNDS; n++)
        out.push_back(OOW_LOW + (int32_t)(r() % (uint32_t)(INT32_MAX - OOW_LOW)));
    out.push_back(INT32_MAX);
    return out;
}

TEST(BoardFront, ReciprocalIsWithinTwoToTheMinus17OfTheTrueW)
{
    for (int32_t o : oow_samples()) {
        int32_t p;
        uint32_t r = reciprocal(o, &p);
        double w = std::ldexp((double)r, -p), exact = std::ldexp(1.0, 30) / o;
        ASSERT_GE(r, 1u << 29) << o;
        ASSERT_LE(r, 1u << 30) << o;
        ASSERT_LE(std::fabs(w - exact) / exact, std::ldexp(1.0, -17)) << "1/w " << o;
    }
    // Below the held range (behind the eye, or farther than 2^17) 1/w counts as the lowest.
    int32_t p_low, p_held;
    EXPECT_EQ(reciprocal(-5, &p_low), reciprocal(OOW_LOW, &p_held));
    EXPECT_EQ(p_low, p_held);
}

TEST(BoardFront, TexelPositionIsSOverWTimesW)
{
    std::mt19937 r(23);
    std::vector<int32_t> oows = oow_samples();
    for (int n = 0; n < ROUNDS; n++) {
        int32_t o = oows[r() % oows.size()];
        int32_t sow = (int32_t)r() >> (r() % 24);
        int32_t p;
        uint32_t rw = reciprocal(o, &p);
        double w = std::ldexp((double)rw, -p);
        double exact = std::ldexp((double)sow, -ST_FRAC) * w * 256.0;  // 1/256 texel
        int32_t S = texel_position(sow, rw, p);
        double held = std::min(std::max(exact, -std::ldexp(1.0, 30)), std::ldexp(1.0, 30));
        // The product keeps 32 bits and is then scaled by 2^(24 - p): one step of that, and
        // the reciprocal's error, at most.
        double step = std::ldexp(1.0, std::max(0, 24 - p));
        ASSERT_LE(std::fabs(S - held), step + std::fabs(held) * std::ldexp(1.0, -16)) << sow << " " << o;
        ASSERT_LE(std::abs((int64_t)S), 1ll << 30);
    }
}

// The middle of each sixteenth of an octave, rounded to 1/16: within half a sixteenth of
// an octave (0.044) and half a sixteenth (0.031) of log2.
TEST(BoardFront, Log16IsWithinATwelfthOfLog2)
{
    std::mt19937 r(29);
    for (int n = 0; n < ROUNDS; n++) {
        uint32_t x = (uint32_t)r() >> (r() % 32);
        if (x == 0) {
            EXPECT_EQ(log16(x), LOG_ZERO);
            continue;
        }
        ASSERT_LE(std::fabs(std::log2((double)x) - log16(x) / 16.0), 0.076) << x;
        if (x > 1) {
            ASSERT_LE(log16(x - 1), log16(x)) << x;  // never falls
        }
    }
}

TEST(BoardFront, FogPositionFindsTheEntryAndFraction)
{
    // At (just above) each entry's w: that entry, fraction about 0; half-way: about 128.
    struct Case {
        double w;
        int32_t entry, fraction_lo, fraction_hi;
    };
    std::vector<Case> cases = {{0.6, 0, 0, 0}, {1.0, 0, 0, 1}, {70000.0, 63, 0, 0}, {131000.0, 63, 0, 0}};
    for (int32_t i = 0; i + 1 < GR_FOG_TABLE_SIZE; i++) {
        double lo = fog_index_to_w(i), hi = fog_index_to_w(i + 1);
        cases.push_back({lo * (1 + 1e-4), i, 0, 1});
        cases.push_back({(lo + hi) / 2, i, 126, 129});
        cases.push_back({hi * (1 - 1e-4), i, 254, 255});
    }
    cases.push_back({fog_index_to_w(63) * (1 + 1e-4), 63, 0, 0});
    for (const Case& c : cases) {
        int32_t o = (int32_t)std::min(std::ldexp(1.0 / c.w, 30), (double)INT32_MAX);
        int32_t p, entry, fraction;
        uint32_t r = reciprocal(o, &p);
        fog_position(r, p, &entry, &fraction);
        EXPECT_EQ(entry, c.entry) << "w " << c.w;
        EXPECT_GE(fraction, c.fraction_lo) << "w " << c.w;
        EXPECT_LE(fraction, c.fraction_hi) << "w " << c.w;
    }
}

// The vector loops' lane forms of log16 and the fog weight against the one-pixel
// formulas: the plain loops' (0), and the AVX2 (1) and AVX-512 (2) forms where the
// processor has them.
std::vector<int> lane_kinds()
{
    std::vector<int> kinds = {0};
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2"))
        kinds.push_back(1);
    if (__builtin_cpu_supports("avx2") && board_avx512_in_use())
        kinds.push_back(2);
#endif
    return kinds;
}

// Runs the lane forms over values eight at a time (the last group padded with the first).
template <typename Fill, typename Check>
void over_lanes(size_t count, int kind, const SpanContext& c, Fill fill, Check check)
{
    for (size_t at = 0; at < count; at += 8) {
        FrontLanes lanes{};
        for (int k = 0; k < 8; k++)
            fill(at + k < count ? at + k : 0, &lanes, k);
#if defined(__x86_64__) || defined(__i386__)
        if (kind == 2)
            board_front_lanes_avx512(c, &lanes);
        else
#endif
            board_front_lanes(kind == 1, c, &lanes);
        for (int k = 0; k < 8; k++)
            check(lanes, k);
    }
}

TEST(BoardFrontLanes, Log16MatchesTheOnePixelForm)
{
    // Every value to 2^12; then about each power of two, and the top five bits followed by
    // ones (where a float's rounding would carry into them), and at random.
    std::vector<uint32_t> xs;
    for (uint32_t x = 0; x <= 4096; x++)
        xs.push_back(x);
    for (int b = 12; b < 31; b++) {
        for (int64_t d = -3; d <= 3; d++)
            xs.push_back((uint32_t)(((int64_t)1 << b) + d));
        for (uint32_t top = 16; top < 32; top++)
            xs.push_back((top << (b - 4)) | ((1u << (b - 4)) - 1));
    }
    xs.push_back((uint32_t)INT32_MAX);
    std::mt19937 r(31);
    for (int n = 0; n < ROUNDS; n++)
        xs.push_back((uint32_t)r() >> (1 + r() % 31));
    static SpanContext c;
    BoardPalette palette{};
    board_make_context(&c, &palette);
    for (int kind : lane_kinds())
        over_lanes(xs.size(), kind, c, [&](size_t i, FrontLanes* l, int k) { l->x[k] = xs[i]; },
                   [&](const FrontLanes& l, int k) { ASSERT_EQ(l.log_x[k], log16(l.x[k])) << l.x[k] << " kind " << kind; });
}

// Reciprocals and their octaves: from 1/w over its held range, and at the ends of each
// sixteenth of the mantissa's octave with every p, so that w runs from below 1 to beyond
// the fog table's last entry.
std::vector<std::pair<uint32_t, int32_t>> reciprocal_samples()
{
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (int32_t o : oow_samples()) {
        int32_t p;
        uint32_t r = reciprocal(o, &p);
        out.push_back({r, p});
    }
    for (int32_t p = 13; p <= 31; p++)
        for (uint32_t k = 0; k <= 16; k++)
            for (int32_t d = -1; d <= 1; d++) {
                int64_t r = (int64_t)(1u << 29) + (int64_t)k * (1 << 25) + d;
                if (r >= (1 << 29) && r <= (1 << 30))
                    out.push_back({(uint32_t)r, p});
            }
    return out;
}

TEST(BoardFrontLanes, FogWeightAndLog16OfTheReciprocalMatchTheOnePixelForms)
{
    std::vector<std::pair<uint32_t, int32_t>> rp = reciprocal_samples();
    std::mt19937 random(37);
    for (int table = 0; table < 2; table++) {
        // A rising table, then one at random (rising nowhere in particular).
        for (int32_t i = 0; i < GR_FOG_TABLE_SIZE; i++)
            board.draw.fog_table[i] = (uint8_t)(table == 0 ? 4 * i : random() % 256);
        board.draw.fog_table[GR_FOG_TABLE_SIZE] = board.draw.fog_table[GR_FOG_TABLE_SIZE - 1];
        static SpanContext c;
        BoardPalette palette{};
        board_make_context(&c, &palette);
        for (int kind : lane_kinds())
            over_lanes(
                rp.size(), kind, c,
                [&](size_t i, FrontLanes* l, int k) {
                    l->r[k] = rp[i].first;
                    l->p[k] = rp[i].second;
                },
                [&](const FrontLanes& l, int k) {
                    int32_t amount = fog_amount(c.draw.fog_table, l.r[k], l.p[k]);
                    ASSERT_EQ(l.fog[k], amount + (amount >> 7))
                        << "r " << l.r[k] << " p " << l.p[k] << " table " << table << " kind " << kind;
                    ASSERT_EQ(l.log_r[k], log16(l.r[k])) << "r " << l.r[k] << " kind " << kind;
                });
    }
    std::memset(board.draw.fog_table, 0, sizeof board.draw.fog_table);
}

}  // namespace
