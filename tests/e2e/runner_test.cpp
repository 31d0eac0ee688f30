// The scripted runner's options end to end: the rasteriser choice, unwritten pixels,
// screen shots as PNG, the contact sheet, the per-frame lines and the timedemo report.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "image/png_file.h"
#include "replay/replay_options.h"
#include "display/display.h"
#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

std::string test_name()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

ReplayParse parse(std::vector<const char*> args, ReplayOptions* options, std::string* message)
{
    args.insert(args.begin(), "quarnel-replay");
    return parse_replay_options(static_cast<int>(args.size()), args.data(), options, message);
}

TEST(RunnerOptions, HarnessOptionsAndTheirConflicts)
{
    struct {
        std::vector<const char*> args;
        const char* error;  // part of the message, or null when the line is good
    } cases[] = {
        {{"--rasteriser", "software"}, nullptr},
        {{"--rasteriser", "board"}, nullptr},
        {{"--rasteriser", "glide"}, "'glide'"},
        {{"--rasteriser"}, "--rasteriser needs"},
        {{"--rasteriser", "board", "--no-board"}, "needs the board"},
        {{"--rasteriser", "board", "--fault", "no-board"}, "needs the board"},
        {{"--rasteriser", "software", "--no-board"}, nullptr},
        {{"--holes-colour", "0x07E0"}, nullptr},
        {{"--holes-colour", "65535"}, nullptr},
        {{"--holes-colour", "0x10000"}, "'0x10000'"},
        {{"--holes-colour", "0x"}, "'0x'"},
        {{"--holes-colour", "magenta"}, "'magenta'"},
        {{"--shot-png"}, "--shot-png needs --capture"},
        {{"--shot-png", "--capture", "x"}, nullptr},
        {{"--every", "5", "--sheet", "s.png"}, nullptr},
        {{"--every", "5"}, "--every needs --capture"},
        {{"--sheet"}, "--sheet needs"},
        {{"--benchmark", "--real-time"}, "virtual time"},
        {{"--shot-png", "--capture", "x", "--real-time"}, "virtual time"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        SCOPED_TRACE(line);
        ReplayOptions o;
        std::string m;
        ReplayParse result = parse(c.args, &o, &m);
        if (c.error) {
            EXPECT_EQ(result, REPLAY_ERROR);
            EXPECT_NE(m.find(c.error), std::string::npos) << m;
        } else {
            EXPECT_EQ(result, REPLAY_RUN) << m;
        }
    }
    ReplayOptions o;
    std::string m;
    ASSERT_EQ(parse({"--rasteriser", "software", "--holes-colour", "0x07E0", "--frame-hash", "--where", "--benchmark"},
                    &o, &m),
              REPLAY_RUN);
    EXPECT_EQ(o.rasteriser, RASTERISER_SOFTWARE);
    EXPECT_TRUE(o.holes);
    EXPECT_EQ(o.holes_colour, 0x07E0);
    EXPECT_TRUE(o.frame_hash && o.where && o.benchmark);
    ASSERT_EQ(parse({"--holes"}, &o, &m), REPLAY_RUN);
    EXPECT_EQ(o.holes_colour, 0xF81F);
    EXPECT_EQ(o.rasteriser, RASTERISER_NONE);
    std::string usage = replay_usage();
    for (const char* option : {"--shot-png", "--sheet", "--rasteriser", "--holes", "--holes-colour", "--frame-hash",
                               "--where", "--benchmark"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// The totals of debug.txt: {glide hits + misses, software hits + misses}.
std::pair<long, long> lookups(const std::string& debug)
{
    long gh = -1, gm = -1, sh = -1, sm = -1;
    std::sscanf(debug.c_str(), "Glide\n-----\nHits %ld Misses %ld\n\nSoftware\n-----\nHits %ld Misses %ld", &gh, &gm, &sh,
                &sm);
    return {gh + gm, sh + sm};
}

TEST(RunnerRasteriser, StartsOnTheChosenRasteriserWithTheBoardStillOffered)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    struct {
        const char* name;
        std::vector<std::string> args;
        bool board;  // the run's lookups go to the board's cache
    } cases[] = {{"default", {}, true},
                 {"board", {"--rasteriser", "board"}, true},
                 {"software", {"--rasteriser", "software"}, false},
                 {"no board", {"--no-board"}, false}};
    std::map<std::string, std::string> hashes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", "5", "--frame-hash", "--pose", "0", "64", "100", "0.2", "0", "0"});
        RunResult run = dir.run(args);
        ASSERT_EQ(run.code, 0) << run.err;
        std::pair<long, long> n = lookups(read_file(dir.path / "debug.txt"));
        EXPECT_EQ(n.first > 0, c.board);
        EXPECT_EQ(n.second > 0, !c.board);
        hashes[c.name] = run.out.substr(run.out.find("hash "));
    }
    // The software frames do not depend on whether the board is there.
    EXPECT_EQ(hashes["software"], hashes["no board"]);
    EXPECT_EQ(hashes["default"], hashes["board"]);
    EXPECT_NE(hashes["software"], hashes["board"]);

    // With the board left offered, the menu can still switch to it.
    dir.write("keys.txt", "3 down ESCAPE\n5 up ESCAPE\n7 down DOWN\n9 up DOWN\n11 down RETURN\n13 up RETURN\n");
    RunResult run = dir.run({"--rasteriser", "software", "--script", "keys.txt", "--frames", "30"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::pair<long, long> n = lookups(read_file(dir.path / "debug.txt"));
    EXPECT_GT(n.first, 0);
    EXPECT_GT(n.second, 0);
}

// The numbers of the "holes N" lines.
std::vector<long> holes_of(const std::string& out)
{
    std::vector<long> holes;
    for (const std::string& line : lines_starting(out, "holes "))
        holes.push_back(std::stol(line.substr(6)));
    return holes;
}

TEST(RunnerHoles, CountsThePixelsAFrameLeavesUnwritten)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    for (const char* rasteriser : {"software", "board"}) {
        SCOPED_TRACE(rasteriser);
        // Outside every cell nothing faces the camera: only the statistics line is drawn,
        // in every frame (so the board's second buffer is cleared as well as its first).
        RunResult outside = dir.run({"--rasteriser", rasteriser, "--frames", "3", "--holes", "--pose", "0", "48",
                                     "-1000", "0", "0", "0"});
        ASSERT_EQ(outside.code, 0) << outside.err;
        std::vector<long> holes = holes_of(outside.out);
        ASSERT_EQ(holes.size(), 3u);
        for (long n : holes) {
            EXPECT_GT(n, 640 * 480 - 640 * 16);  // all but the text
            EXPECT_LT(n, 640 * 480);
            EXPECT_EQ(n, holes[0]);
        }
    }
}

TEST(RunnerHoles, TwoSentinelsFindTheSameHoles)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    // A colour the level showed would count as a hole with one sentinel only.
    std::string script = script_prefix(read_file(fs::path(scripts_dir()) / "tour.txt"), 4000);
    dir.write("tour_part.txt", script);
    std::vector<long> first, second;
    for (auto [colour, holes] : {std::pair{"0xF81F", &first}, std::pair{"0x07E0", &second}}) {
        RunResult run = dir.run({"--rasteriser", "software", "--script", "tour_part.txt", "--step", "20",
                                 "--holes-colour", colour});
        ASSERT_EQ(run.code, 0) << run.err;
        *holes = holes_of(run.out);
    }
    EXPECT_EQ(first.size(), 2000u);  // two ticks a frame
    EXPECT_EQ(first, second);
}

TEST(RunnerShotPng, EachShotIsWrittenAsPngAndShowsTheFrame)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    // The camera stays still and the statistics line shows FPS 0 for the first second,
    // so every frame, and so the back buffer the shot reads, holds the same picture.
    dir.write("keys.txt", "10 down S\n12 up S\n30 down S\n32 up S\n");
    for (const char* rasteriser : {"software", "board"}) {
        SCOPED_TRACE(rasteriser);
        fs::path shots = dir.path / rasteriser;
        RunResult run = dir.run({"--rasteriser", rasteriser, "--script", "keys.txt", "--frames", "40", "--capture",
                                 shots.string(), "--every", "40", "--shot-png"});
        ASSERT_EQ(run.code, 0) << run.err;
        ASSERT_TRUE(fs::exists(shots / "shot_001.png"));
        ASSERT_TRUE(fs::exists(shots / "shot_002.png"));
        EXPECT_FALSE(fs::exists(shots / "shot_003.png"));
        std::vector<uint8_t> frame, shot;
        int32_t fw = 0, fh = 0, sw = 0, sh = 0;
        std::string error;
        ASSERT_TRUE(read_png_rgb((shots / "frame_000040.png").string(), &frame, &fw, &fh, &error)) << error;
        ASSERT_TRUE(read_png_rgb((shots / "shot_002.png").string(), &shot, &sw, &sh, &error)) << error;
        ASSERT_EQ(sw, fw);
        ASSERT_EQ(sh, fh);
        // The shot holds 5-6-5 values with their low bits zero; the frame has them repeated.
        size_t differ = 0;
        for (size_t i = 0; i < frame.size(); i++) {
            uint8_t mask = (i % 3 == 1) ? 0xFC : 0xF8;
            differ += (frame[i] & mask) != shot[i];
        }
        EXPECT_EQ(differ, 0u);
    }
}

// In flight on the board, drawn by its worker threads: the shot reads the back buffer
// between two frames, so it must be exactly one of the frames presented, never a frame
// still being drawn.
TEST(RunnerShotPng, ShotInFlightOnTheBoardIsAPresentedFrame)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    dir.write("keys.txt", "2 down UP\n2 down LEFT\n41 down S\n43 up S\n70 up UP\n70 up LEFT\n");
    fs::path shots = dir.path / "shots";
    RunResult run = dir.run({"--rasteriser", "board", "--script", "keys.txt", "--frames", "60", "--capture",
                             shots.string(), "--shot-png"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<uint8_t> shot;
    int32_t sw = 0, sh = 0;
    std::string error;
    ASSERT_TRUE(read_png_rgb((shots / "shot_001.png").string(), &shot, &sw, &sh, &error)) << error;
    auto equal = [&](const std::vector<uint8_t>& frame) {
        for (size_t i = 0; i < frame.size(); i++)
            if ((frame[i] & ((i % 3 == 1) ? 0xFC : 0xF8)) != shot[i])
                return false;
        return true;
    };
    int matches = 0, distinct_neighbours = 0;
    std::vector<uint8_t> previous;
    for (int n = 1; n <= 60; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", n);
        std::vector<uint8_t> frame;
        int32_t fw = 0, fh = 0;
        ASSERT_TRUE(read_png_rgb((shots / name).string(), &frame, &fw, &fh, &error)) << error;
        ASSERT_EQ(frame.size(), shot.size());
        matches += equal(frame);
        distinct_neighbours += !previous.empty() && frame != previous;
        previous = frame;
    }
    EXPECT_GT(distinct_neighbours, 40);  // the camera was moving: the frames change
    EXPECT_EQ(matches, 1);
}

TEST(RunnerSheet, GridOfTheFramesEveryPicksAndTheLast)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    RunResult run = dir.run({"--frames", "25", "--rasteriser", "software", "--every", "10", "--sheet", "sheet.png"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(read_png_rgb((dir.path / "sheet.png").string(), &rgb, &w, &h, &error)) << error;
    // Frames 10, 20 and 25: three copies of 160 x 120 with 4-pixel gaps.
    EXPECT_EQ(w, 3 * 164 + 4);
    EXPECT_EQ(h, 128);
}

TEST(RunnerLines, WhereAndHashAfterEachFrame)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    RunResult run = dir.run({"--frames", "3", "--rasteriser", "software", "--where", "--frame-hash", "--stats",
                             "--pose", "1.5", "60", "-2.25", "0.125", "0.5", "0"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> lines = lines_starting(run.out, "");
    // After the texture library's line: frame, hash, where for each frame, in that order.
    ASSERT_EQ(lines.size(), 10u) << run.out;
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(lines[1 + f * 3].rfind("frame " + std::to_string(f + 1) + " ", 0), 0u) << lines[1 + f * 3];
        unsigned number = 0;
        char size[16], hash[32];
        ASSERT_EQ(std::sscanf(lines[2 + f * 3].c_str(), "hash %u %15s %31s", &number, size, hash), 3)
            << lines[2 + f * 3];
        EXPECT_EQ(number, static_cast<unsigned>(f + 1));
        EXPECT_STREQ(size, "640x480");
        EXPECT_EQ(std::string(hash).find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(std::strlen(hash), 16u);
        EXPECT_EQ(lines[3 + f * 3],
                  "where " + std::to_string(f + 1) + " 1.500 60.000 -2.250 0.1250 0.5000 0.0000 cell 0");
    }
    EXPECT_EQ(lines[2].substr(lines[2].size() - 16), lines[5].substr(lines[5].size() - 16)) << "a still camera";
}

TEST(RunnerBenchmark, ReportsFramesPercentilesAndTheFloor)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    dir.write("short.txt", "5 down UP\n40 up UP\n60 down F12\n");
    // The first line names what ran: the rasteriser and its mode, and for the board its
    // drawing threads and span loops.
    struct {
        std::vector<std::string> args;
        const char* label;   // the first line up to the loop kind or the colon
        bool board;          // a loop kind (AVX2 or SSE2) follows the label
    } cases[] = {
        {{"--rasteriser", "software"}, "timedemo software 640x480", false},
        {{"--rasteriser", "software", "--mode", "800x600"}, "timedemo software 800x600", false},
        {{"--rasteriser", "board", "--board-threads", "3"}, "timedemo board 640x480 threads 3", true},
        {{"--rasteriser", "board", "--board-threads", "1", "--mode", "640x400"}, "timedemo board 640x400 threads 1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"--benchmark", "--script", "short.txt", "--stats"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = dir.run(args);
        ASSERT_EQ(run.code, 0) << run.err;
        size_t frames_drawn = lines_starting(run.out, "frame ").size();
        std::vector<std::string> report = lines_starting(run.out, "timedemo ");
        ASSERT_EQ(report.size(), 3u) << run.out;
        std::string label = c.label;
        ASSERT_EQ(report[0].compare(0, label.size(), label), 0) << report[0];
        std::string rest = report[0].substr(label.size());
        if (c.board) {
            ASSERT_TRUE(rest.rfind(" AVX2: ", 0) == 0 || rest.rfind(" SSE2: ", 0) == 0) << report[0];
            rest = rest.substr(5);
        }
        unsigned long frames = 0;
        double seconds = 0, per_second = 0;
        ASSERT_EQ(std::sscanf(rest.c_str(), ": %lu frames in %lf s, %lf frames per second", &frames, &seconds,
                              &per_second),
                  3)
            << report[0];
        EXPECT_EQ(frames, frames_drawn);
        EXPECT_GT(seconds, 0);
        EXPECT_NEAR(per_second, frames / seconds, 0.05 * per_second + 0.1);
        double mean = 0, p50 = 0, p95 = 0, p99 = 0, worst = 0;
        ASSERT_EQ(std::sscanf(report[1].c_str(), "timedemo frame ms: mean %lf  p50 %lf  p95 %lf  p99 %lf  worst %lf",
                              &mean, &p50, &p95, &p99, &worst),
                  5)
            << report[1];
        EXPECT_GT(mean, 0);
        EXPECT_LE(p50, p95);
        EXPECT_LE(p95, p99);
        EXPECT_LE(p99, worst);
        EXPECT_LE(mean, worst);
        double floor_ms = 0, ratio = 0;
        int copies = 0;
        ASSERT_EQ(std::sscanf(report[2].c_str(),
                              "timedemo floor: %lf ms per 640x480 16-bit copy (mean of %d); mean frame / floor %lf",
                              &floor_ms, &copies, &ratio),
                  3)
            << report[2];
        EXPECT_GT(copies, 0);
        ASSERT_GT(floor_ms, 0);
        EXPECT_NEAR(ratio, mean / floor_ms, 0.05 * ratio + 0.1);
    }
}

}  // namespace
