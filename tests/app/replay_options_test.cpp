/*
 * Feeds command lines to the replay runner's option parser and checks the options it fills in or
 * the message it refuses with. Each test goes through the parse helper, which supplies the program
 * name, and then reads the ReplayOptions, the result code or the text. Besides single values, the
 * tests fix which options exclude each other, which paths are resolved against the starting
 * directory, and that the usage text and the fault names keep up with the parser. One test writes
 * real script files to a temporary directory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replay/replay_options.h"
#include "platform/keyboard/dinput.h"
#include "ui/portal_view.h"

namespace {

namespace fs = std::filesystem;

// Takes the arguments by value because it puts a program name in front of them, as argv has one,
// before handing over the count and the array.
ReplayParse parse(std::vector<const char*> args, ReplayOptions* options, std::string* message)
{
    args.insert(args.begin(), "quarnel-replay");
    return parse_replay_options(static_cast<int>(args.size()), args.data(), options, message);
}

TEST(ReplayOptions, DefaultsWithoutOptions)
{
    ReplayOptions o;
    std::string m;
    ASSERT_EQ(parse({}, &o, &m), REPLAY_RUN);
    EXPECT_EQ(o.frames, 0);
    EXPECT_FALSE(o.pose_set);
    EXPECT_FALSE(o.stats);
    EXPECT_EQ(o.step_ms, 10u);
    EXPECT_EQ(o.seed, 1u);
    EXPECT_TRUE(o.dir.empty());
    EXPECT_TRUE(o.capture_dir.empty());
    EXPECT_TRUE(o.faults.empty());
    EXPECT_FALSE(o.real_time);
}

// One long command line sets most options together, which also shows that each takes just its own
// values: --pose consumes six numbers, negative ones included, and leaves --stats to be read as an
// option.
TEST(ReplayOptions, ReadsEveryValue)
{
    ReplayOptions o;
    std::string m;
    ASSERT_EQ(parse({"--frames", "25", "--pose", "1", "-2.5", "3e1", "0.1", "6", "-0.25", "--stats", "--step", "16",
                     "--no-board", "--fault", "dd-lock", "--fault", "timer", "--seed", "4294967295", "--dir", "/tmp",
                     "--capture", "shots", "--every", "5"},
                    &o, &m),
              REPLAY_RUN)
        << m;
    EXPECT_EQ(o.frames, 25);
    ASSERT_TRUE(o.pose_set);
    const double pose[6] = {1, -2.5, 30, 0.1, 6, -0.25};
    for (int i = 0; i < 6; i++)
        EXPECT_DOUBLE_EQ(o.pose[i], pose[i]);
    EXPECT_TRUE(o.stats);
    EXPECT_EQ(o.step_ms, 16u);
    // --no-board is stored as a fault like the others, and the list keeps the order of the command
    // line.
    EXPECT_EQ(o.faults, (std::vector<PlatformFault>{FAULT_NO_BOARD, FAULT_DD_LOCK, FAULT_TIMER}));
    // The largest 32-bit value; one more, 4294967296, is among the rejected lines below.
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_EQ(o.dir, "/tmp");
    // Made absolute from the directory the runner starts in, although --dir names another one.
    EXPECT_EQ(fs::path(o.capture_dir), fs::absolute("shots"));
    EXPECT_EQ(o.every, 5u);
    EXPECT_FALSE(o.real_time);
    // The same options object has just taken --no-board, which excludes --board-threads, yet this
    // is accepted: clashes are judged within one command line. The --real-time line after it shows
    // the same for the earlier --step.
    ASSERT_EQ(parse({"--board-threads", "16"}, &o, &m), REPLAY_RUN) << m;
    EXPECT_EQ(o.board_threads, 16);
    ASSERT_EQ(parse({"--real-time", "--seed", "7"}, &o, &m), REPLAY_RUN) << m;
    EXPECT_TRUE(o.real_time);
    EXPECT_EQ(o.seed, 7u);
    ASSERT_EQ(parse({"--mode", "1600x1200"}, &o, &m), REPLAY_RUN) << m;
    EXPECT_EQ(o.mode_width, 1600);
    EXPECT_EQ(o.mode_height, 1200);
}

TEST(ReplayOptions, PortalViewAndTrace)
{
    struct {
        std::vector<const char*> args;
        int32_t portals;
        bool trace;
        bool stats;
    } cases[] = {
        {{}, PORTAL_VIEW_OFF, false, false},
        {{"--portals"}, PORTAL_VIEW_OUTLINE, false, false},
        {{"--portals", "tint"}, PORTAL_VIEW_TINT, false, false},
        // The optional word is taken only when it is "tint": the next option stays an option.
        {{"--portals", "--stats"}, PORTAL_VIEW_OUTLINE, false, true},
        {{"--portals", "tint", "--trace"}, PORTAL_VIEW_TINT, true, false},
        {{"--trace", "--portals"}, PORTAL_VIEW_OUTLINE, true, false},
        {{"--trace"}, PORTAL_VIEW_OFF, true, false},
    };
    for (const auto& c : cases) {
        ReplayOptions o;
        std::string m;
        std::string line;
        // Joins the arguments into one line, so that a failure names the command line it came
        // from.
        for (const char* a : c.args)
            line += std::string(a) + " ";
        SCOPED_TRACE(line);
        ASSERT_EQ(parse(c.args, &o, &m), REPLAY_RUN) << m;
        EXPECT_EQ(o.portals, c.portals);
        EXPECT_EQ(o.trace, c.trace);
        EXPECT_EQ(o.stats, c.stats);
    }
    ReplayOptions o;
    std::string m;
    // A bare word after --portals is its value: any but tint is refused by the option's name.
    EXPECT_EQ(parse({"--portals", "outline"}, &o, &m), REPLAY_ERROR);
    EXPECT_NE(m.find("--portals needs tint or nothing, not 'outline'"), std::string::npos) << m;
}

TEST(ReplayOptions, LevelFileIsTakenFromWhereTheRunnerStarts)
{
    ReplayOptions o;
    std::string m;
    ASSERT_EQ(parse({"--level", "maps/maze.lev", "--dir", "/tmp"}, &o, &m), REPLAY_RUN) << m;
    EXPECT_EQ(fs::path(o.level_file), fs::absolute("maps/maze.lev"));
    ReplayOptions plain;
    ASSERT_EQ(parse({}, &plain, &m), REPLAY_RUN) << m;
    // A missing --level must stay empty; making the empty path absolute would turn it into a
    // directory name.
    EXPECT_TRUE(plain.level_file.empty());
}

// Help is returned although an unknown option follows it, so a user who asks for help gets it even
// on a faulty line.
TEST(ReplayOptions, HelpWins)
{
    ReplayOptions o;
    std::string m;
    EXPECT_EQ(parse({"--stats", "--help", "--bogus"}, &o, &m), REPLAY_HELP);
}

// An option or fault added to the parser should be added to the usage too. The fault loop picks up
// new faults by itself, but the option list here is kept by hand.
TEST(ReplayOptions, UsageNamesEveryOptionAndFault)
{
    std::string usage = replay_usage();
    for (const char* option : {"--frames", "--pose", "--stats", "--step", "--script", "--no-board", "--fault",
                               "--seed", "--dir", "--level", "--capture", "--every", "--real-time", "--help",
                               "--portals", "--trace", "--board-threads", "--mode WxH", "--benchmark", "--where",
                               "--frame-hash", "--holes-colour C", "--sheet FILE", "--shot-png", "--rasteriser KIND"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    for (int f = 0; f < FAULT_COUNT; f++)
        EXPECT_NE(usage.find(platform_fault_name(f)), std::string::npos) << platform_fault_name(f);
}

// Fault numbers run without gaps from 0 to FAULT_COUNT - 1, and each needs a name of its own for
// the way back to give the same number. Outside that range the name is null, and an unknown name
// gives -1.
TEST(ReplayOptions, FaultNamesRoundTrip)
{
    for (int f = 0; f < FAULT_COUNT; f++)
        EXPECT_EQ(platform_fault_from_name(platform_fault_name(f)), f) << platform_fault_name(f);
    EXPECT_EQ(platform_fault_from_name("dd-lock"), FAULT_DD_LOCK);
    EXPECT_EQ(platform_fault_from_name("di-create"), FAULT_DI_CREATE);
    EXPECT_EQ(platform_fault_from_name("no-such-fault"), -1);
    EXPECT_EQ(platform_fault_name(FAULT_COUNT), nullptr);
}

// Each message must contain the given part, mostly the offending word in quotes, so the user sees
// what to correct. An empty value counts as a missing one for --dir and --level. Clashing options
// are refused in either order, as the two --real-time and --step lines show, and --fault no-board
// clashes with --board-threads just as --no-board does.
TEST(ReplayOptions, RejectsBadCommandLines)
{
    struct {
        std::vector<const char*> args;
        const char* says;  // part of the message
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"frames"}, "unknown option 'frames'"},
        {{"--frames"}, "--frames needs"},
        {{"--frames", "0"}, "'0'"},
        {{"--frames", "-3"}, "'-3'"},
        {{"--frames", "12x"}, "'12x'"},
        {{"--frames", "99999999999"}, "'99999999999'"},
        {{"--pose", "1", "2", "3", "4", "5"}, "--pose needs six numbers"},
        {{"--pose", "1", "2", "x", "4", "5", "6"}, "'x'"},
        {{"--pose", "1", "2", "3", "4", "5", "nan"}, "'nan'"},
        {{"--step", "0"}, "'0'"},
        {{"--step"}, "--step needs"},
        {{"--seed", "-1"}, "'-1'"},
        {{"--seed", "4294967296"}, "'4294967296'"},
        {{"--fault", "dd-locks"}, "'dd-locks'"},
        {{"--board-threads", "0"}, "'0'"},
        {{"--board-threads", "17"}, "'17'"},
        {{"--board-threads"}, "--board-threads needs"},
        {{"--fault"}, "--fault needs"},
        {{"--dir"}, "--dir needs"},
        {{"--dir", ""}, "--dir needs"},
        {{"--level"}, "--level needs"},
        {{"--level", ""}, "--level needs"},
        {{"--every", "0", "--capture", "x"}, "'0'"},
        {{"--every", "3"}, "--every needs --capture"},
        {{"--script", "/nonexistent/quarnel/script.txt"}, "cannot read the script"},
        // Options that cannot act together.
        {{"--real-time", "--step", "5"}, "--step sets virtual time, not with --real-time"},
        {{"--step", "5", "--real-time"}, "--step sets virtual time, not with --real-time"},
        {{"--no-board", "--board-threads", "2"}, "--board-threads needs the board (not --no-board)"},
        {{"--board-threads", "2", "--fault", "no-board"}, "--board-threads needs the board"},
        {{"--benchmark", "--real-time"}, "--benchmark runs on virtual time"},
        {{"--rasteriser", "board", "--no-board"}, "--rasteriser board needs the board"},
        {{"--portals", "bad"}, "--portals needs tint or nothing, not 'bad'"},
        {{"--mode"}, "--mode needs a display mode"},
        {{"--mode", "800"}, "--mode needs a display mode WxH such as 800x600, not '800'"},
        {{"--mode", "800x"}, "'800x'"},
        {{"--mode", "x600"}, "'x600'"},
        {{"--mode", "0x480"}, "'0x480'"},
        {{"--mode", "800x600x16"}, "'800x600x16'"},
        {{"--mode", "-800x600"}, "'-800x600'"},
        {{"--mode", "99999x480"}, "'99999x480'"},
        {{"--mode", "800 x600"}, "'800 x600'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Fresh for each case, so nothing set by one command line can affect the next.
        ReplayOptions o;
        std::string m;
        EXPECT_EQ(parse(c.args, &o, &m), REPLAY_ERROR);
        EXPECT_NE(m.find(c.says), std::string::npos) << m;
    }
}

TEST(ReplayOptions, ScriptIsReadAndABadLineIsNamed)
{
    // The process id keeps test processes running at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("quarnel_options_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path good = dir / "good.txt", bad = dir / "bad.txt";
    // The unnamed stream is closed at the end of its statement, so the text is on disk before the
    // parser opens the file.
    std::ofstream(good) << "# comment\n3 down UP\n9 up UP\n";
    std::ofstream(bad) << "1 down UP\n\n4 sideways UP\n";

    ReplayOptions o;
    std::string m;
    ASSERT_EQ(parse({"--script", good.c_str()}, &o, &m), REPLAY_RUN) << m;
    // Two events from three lines: the comment line gives none.
    ASSERT_EQ(o.script.size(), 2u);
    EXPECT_EQ(o.script[0].tick, 3);
    EXPECT_EQ(o.script[0].key, DIK_UP);
    EXPECT_TRUE(o.script[0].down);
    EXPECT_EQ(o.script[1].tick, 9);
    EXPECT_FALSE(o.script[1].down);

    EXPECT_EQ(parse({"--script", bad.c_str()}, &o, &m), REPLAY_ERROR);
    EXPECT_NE(m.find("line 3"), std::string::npos) << m;
    EXPECT_NE(m.find(bad.string()), std::string::npos) << m;
    fs::remove_all(dir);
}

}  // namespace
