// Frames that once came out blank, partly unwritten or not at all: a camera just in front
// of a portal, the sky seen in a mirror, the far end of the longest corridor a generated
// maze can have, and a maze whose light maps outnumber the board's texture-cache records.
// Each on both rasterisers, with the pixels the frame leaves unwritten counted.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_dir.h"

namespace {

struct FlightCase {
    const char* name;
    const char* maze;         // levc --maze arguments, or nullptr for the demo level
    const char* pose[6];
    long software_holes;      // at most: the rasteriser's own single-pixel cracks
};

const FlightCase CASES[] = {
    {"just in front of a portal", nullptr, {"0", "48", "63.999", "0", "0", "0"}, 0},
    {"just past it, looking back", nullptr, {"0", "48", "64.0005", "0", "3.14159", "0"}, 0},
    {"on the plane of cell 0's portal, looking back", nullptr, {"0", "48", "64", "0", "3.14159", "0"}, 0},
    {"the sky in the mirror hall", nullptr, {"-330", "5", "190", "0.4", "1.57", "0"}, 2},
    {"down a corridor of 683 rooms", "1 683 5", {"80", "64", "80", "0", "0", "0"}, 0},
    {"the largest square maze, looking round", "26 26 1", {"80", "64", "80", "0", "0.7", "0"}, 0},
};

class Flight : public testing::TestWithParam<FlightCase> {};

void PrintTo(const FlightCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(Flight, FrameIsWholeOnBothRasterisers)
{
    const FlightCase& c = GetParam();
    RunDir dir("flight");
    NEED_DATA(dir);
    std::vector<std::string> level;
    if (c.maze) {
        std::string command = std::string(QUARNEL_LEVC) + " --maze " + c.maze + " --textures " + data_dir() +
                              "/test16.mip -q -o " + (dir.path / "maze.lev").string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        level = {"--level", (dir.path / "maze.lev").string()};
    }
    for (const char* rasteriser : {"software", "board"}) {
        SCOPED_TRACE(rasteriser);
        std::vector<std::string> args = {"--rasteriser", rasteriser, "--frames", "2", "--holes", "--trace", "--pose"};
        args.insert(args.end(), c.pose, c.pose + 6);
        args.insert(args.end(), level.begin(), level.end());
        RunResult run = dir.run(args);
        ASSERT_EQ(run.code, 0) << run.err;
        std::vector<std::string> holes = lines_starting(run.out, "holes ");
        ASSERT_EQ(holes.size(), 2u) << run.out.substr(0, 2000);
        for (const std::string& line : holes)
            EXPECT_LE(std::stol(line.substr(6)), std::string(rasteriser) == "board" ? 0 : c.software_holes) << line;
        // Every portal chain followed to its end: no visit cut off.
        for (const std::string& line : lines_starting(run.out, "trace "))
            EXPECT_NE(line.find(" dropped 0"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Poses, Flight, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<FlightCase>& info) { return std::to_string(info.index); });

}  // namespace
