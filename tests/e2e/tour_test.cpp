// The demo tour: it stays inside the level all the way, leaves (almost) no pixel
// unwritten on either rasteriser, and plays the same frames run after run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr long FRAME_PIXELS = 640 * 480;
// At most 0.1 % of a frame may be left unwritten: a closed level should leave none, and
// this allows a few pixels where edges meet.
constexpr long MAX_HOLES = FRAME_PIXELS / 1000;

struct TourCase {
    const char* rasteriser;
    const char* step;  // the board is slower: fewer frames of the same flight
};

void PrintTo(const TourCase& c, std::ostream* out)
{
    *out << c.rasteriser << " at --step " << c.step;
}

class Tour : public testing::TestWithParam<TourCase> {};

TEST_P(Tour, StaysInsideTheLevelAndLeavesNoHoles)
{
    const TourCase& c = GetParam();
    RunDir dir(std::string("tour_holes_") + c.rasteriser);
    NEED_DATA(dir);
    RunResult run = dir.run({"--rasteriser", c.rasteriser, "--step", c.step, "--script",
                             (fs::path(scripts_dir()) / "tour.txt").string(), "--holes", "--where"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> holes = lines_starting(run.out, "holes ");
    std::vector<std::string> where = lines_starting(run.out, "where ");
    ASSERT_EQ(holes.size(), where.size());
    ASSERT_GT(holes.size(), 100u);

    std::set<int> cells;
    long worst = 0, worst_frame = 0;
    std::string worst_line = "holes 0";
    double total = 0;
    int outside = 0;
    for (size_t i = 0; i < holes.size(); i++) {
        long n = std::stol(holes[i].substr(6));
        total += n;
        if (n > worst) {
            worst = n;
            worst_frame = static_cast<long>(i) + 1;
            worst_line = holes[i];
        }
        int cell = -2;
        ASSERT_EQ(std::sscanf(where[i].c_str(), "where %*u %*f %*f %*f %*f %*f %*f cell %d", &cell), 1) << where[i];
        if (cell < 0 && outside++ < 5)
            ADD_FAILURE() << "the camera has left the level: " << where[i];
        cells.insert(cell);
    }
    EXPECT_EQ(outside, 0);
    // Start room, courtyard, doors, pool room and pool, mirror hall, corridors, dim room,
    // the loop, the pillar room's cells and the lava room.
    EXPECT_GE(cells.size(), 15u);
    std::printf("%s: %zu frames, unwritten pixels per frame: max %ld (%.4f %%, frame %ld: %s), mean %.2f\n",
                c.rasteriser, holes.size(), worst, 100.0 * worst / FRAME_PIXELS, worst_frame, worst_line.c_str(),
                total / holes.size());
    EXPECT_LE(worst, MAX_HOLES) << "frame " << worst_frame << " at --step " << c.step << ": " << worst_line << "; "
                                << where[worst_frame - 1];
}

INSTANTIATE_TEST_SUITE_P(Rasterisers, Tour, testing::Values(TourCase{"software", "10"}, TourCase{"board", "60"}),
                         [](const testing::TestParamInfo<TourCase>& info) { return std::string(info.param.rasteriser); });

TEST(TourDeterminism, SameScriptSameFramesToTheBit)
{
    RunDir dir("tour_determinism");
    NEED_DATA(dir);
    std::string tour = read_file(fs::path(scripts_dir()) / "tour.txt");
    // The board: the first 40 s (courtyard, sky, glass, the pool and its wobbling surface).
    std::string part = script_prefix(tour, 4000);
    dir.write("tour_part.txt", part);
    // The shake draws its offsets from rand(), seeded by --seed; the tour's first key is
    // well after tick 3.
    dir.write("shaken.txt", "1 down T\n3 up T\n" + part);
    struct {
        const char* rasteriser;
        std::vector<std::string> args;
    } cases[] = {
        {"software", {"--script", (fs::path(scripts_dir()) / "tour.txt").string(), "--step", "30"}},
        {"board", {"--script", "tour_part.txt", "--step", "100"}},
        {"software", {"--script", "shaken.txt", "--step", "40", "--seed", "7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rasteriser + (" " + c.args[1]));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--rasteriser", c.rasteriser, "--frame-hash"});
        RunResult first = dir.run(args), second = dir.run(args);
        ASSERT_EQ(first.code, 0) << first.err;
        ASSERT_EQ(second.code, 0) << second.err;
        std::vector<std::string> a = lines_starting(first.out, "hash "), b = lines_starting(second.out, "hash ");
        ASSERT_GT(a.size(), 90u);
        EXPECT_EQ(a, b);
        // Frames do change along the flight.
        std::set<std::string> distinct(a.begin(), a.end());
        EXPECT_GT(distinct.size(), a.size() / 2);
    }
}

// The board draws on worker threads that each own a set of rows; the frames must not
// depend on how many there are.
TEST(TourDeterminism, BoardFramesAreTheSameAtAnyThreadCount)
{
    RunDir dir("tour_threads");
    NEED_DATA(dir);
    std::string tour = read_file(fs::path(scripts_dir()) / "tour.txt");
    dir.write("tour_part.txt", script_prefix(tour, 6000));
    std::vector<std::string> args = {"--script", "tour_part.txt", "--step", "60", "--rasteriser", "board", "--frame-hash"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = args;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    RunResult one = dir.run(with({"--board-threads", "1"}));
    RunResult standard = dir.run(args);
    RunResult three = dir.run(with({"--board-threads", "3"}));
    for (const RunResult* r : {&one, &standard, &three})
        ASSERT_EQ(r->code, 0) << r->err;
    std::vector<std::string> a = lines_starting(one.out, "hash ");
    ASSERT_GT(a.size(), 90u);
    EXPECT_EQ(lines_starting(standard.out, "hash "), a);
    EXPECT_EQ(lines_starting(three.out, "hash "), a);
}

}  // namespace
