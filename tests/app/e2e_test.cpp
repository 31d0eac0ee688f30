// End-to-end runs of quarnel-replay in a fresh directory holding copies of the data files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture object for each test, so tests do not share a run directory; the
// cases looped over inside one test do, and must clear or rewrite the files they judge.
class ReplayTest : public testing::Test {
protected:
    void TearDown() override
    {
        // HasFailure covers both EXPECT and ASSERT failures but not a skip, so a skipped test does
        // not ask to keep its directory.
        if (HasFailure())
            run_dir.keep();
    }

    // Copies the four data files into the run directory; false (and the test skipped by
    // the caller) when the build has not made them.
    bool copy_data(std::string* reason) { return run_dir.copy_data(reason); }

    void write(const char* name, const std::string& text) { run_dir.write(name, text); }

    // Runs quarnel-replay in the run directory with the arguments.
    RunResult replay(std::vector<std::string> args) { return run_dir.run(std::move(args)); }

    // The running test's name goes into the directory's name, as in e2e_TourScriptEndsOnF12, so
    // two tests of this fixture do not collide.
    RunDir run_dir{"e2e_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())};
    // Members are initialised in the order they are declared, so this must stay below run_dir,
    // whose path it reads.
    fs::path dir = run_dir.path;
};

// The five writes of the statistics file, every count captured.
const std::regex DEBUG_FORMAT(
    "Glide\n-----\nHits (-?[0-9]+) Misses (-?[0-9]+)\n\nSoftware\n-----\nHits (-?[0-9]+) Misses (-?[0-9]+)\n"
    "Num game refreshes (-?[0-9]+)\n");

TEST_F(ReplayTest, ClosingTheWindowRunsTheShutdownAndWritesDebugTxt)
{
    NEED_DATA_COPIES(run_dir);
    struct {
        const char* name;
        std::vector<std::string> args;
        bool board;  // which cache the run's lookups go to
    } cases[] = {{"software", {"--frames", "30", "--no-board"}, false}, {"board", {"--frames", "30"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case could pass on the file the first one wrote.
        fs::remove(dir / "debug.txt");
        RunResult run = replay(c.args);
        ASSERT_EQ(run.code, 0) << run.err;
        std::string debug = read_file(dir / "debug.txt");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(debug, m, DEBUG_FORMAT)) << debug;
        // Hits and misses are added because the split between them does not matter here: the sum
        // is the number of lookups, which must be above zero for the cache in use and exactly zero
        // for the other.
        long glide = std::stol(m[1]) + std::stol(m[2]);
        long software = std::stol(m[3]) + std::stol(m[4]);
        if (c.board) {
            EXPECT_GT(glide, 0);
            EXPECT_EQ(software, 0);
        } else {
            EXPECT_EQ(glide, 0);
            EXPECT_GT(software, 0);
        }
        EXPECT_GT(std::stol(m[5]), 0) << "the game tick ran";
    }
}

TEST_F(ReplayTest, StatsLineAfterEachDrawnFrame)
{
    NEED_DATA_COPIES(run_dir);
    RunResult run = replay({"--frames", "12", "--no-board", "--stats"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    int n = 0;
    // regex_match needs the whole line to fit, so a missing or extra field fails as well as a
    // malformed one.
    const std::regex format("frame ([0-9]+) cell -?[0-9]+ C [0-9]+ P [0-9]+ F [0-9]+ E [0-9]+");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (line.rfind("frame ", 0) != 0)
            continue;  // the texture library's start-up line
        ASSERT_TRUE(std::regex_match(line, m, format)) << line;
        // Counting along with the printed numbers proves that they start at 1 and rise by one,
        // with no frame skipped or reported twice.
        n += 1;
        EXPECT_EQ(std::stoi(m[1]), n);
    }
    // The loop alone would pass on empty output; this also catches a run that stops early.
    EXPECT_EQ(n, 12);
}

TEST_F(ReplayTest, PoseAndSeedMakeRunsRepeatable)
{
    NEED_DATA_COPIES(run_dir);
    // T goes down in the two seed cases alone; the pose cases pass no script, so their outcome
    // rests on the pose.
    write("shake.txt", "2 down T\n");
    struct {
        const char* name;
        std::vector<std::string> a, b;  // two command lines
        bool same;                      // whether their statistics must agree
    } cases[] = {
        {"same pose twice", {"--pose", "0", "0", "0", "0", "3.14", "0"}, {"--pose", "0", "0", "0", "0", "3.14", "0"},
         true},
        {"pose against the start", {"--pose", "0", "0", "0", "0", "3.14", "0"}, {}, false},
        {"same shake seed", {"--script", "shake.txt", "--seed", "3"}, {"--script", "shake.txt", "--seed", "3"}, true},
        {"other shake seed", {"--script", "shake.txt", "--seed", "1"}, {"--script", "shake.txt", "--seed", "2"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> a = c.a, b = c.b;
        // The common options go on both command lines, so a pair differs just in what its case
        // lists. The copies are needed because the case itself is const.
        for (auto* args : {&a, &b})
            args->insert(args->end(), {"--frames", "4", "--stats", "--no-board"});
        RunResult first = replay(a), second = replay(b);
        ASSERT_EQ(first.code, 0) << first.err;
        ASSERT_EQ(second.code, 0) << second.err;
        // The whole output is compared, and the result is checked against the expected one: a case
        // marked false fails when the two runs agree, which shows that the pose or the seed really
        // has an effect.
        EXPECT_EQ(first.out == second.out, c.same) << first.out << second.out;
    }
}

TEST_F(ReplayTest, QuickExitsEndWithZeroAndLeaveDebugTxtAlone)
{
    NEED_DATA_COPIES(run_dir);
    struct {
        const char* name;
        const char* script;
        std::vector<std::string> args;
    } cases[] = {
        {"F12", "3 down F12\n", {"--no-board"}},
        {"F12 with the menu open", "3 down ESCAPE\n5 up ESCAPE\n8 down F12\n", {}},
        // Software only: MODES, SOFTWARE, QUIT; the selection starts on SOFTWARE.
        {"menu QUIT", "3 down ESCAPE\n5 up ESCAPE\n7 down DOWN\n9 up DOWN\n11 down RETURN\n", {"--no-board"}},
        // UP from MODES wraps to QUIT.
        {"menu QUIT by wrapping",
         "3 down ESCAPE\n5 up ESCAPE\n7 down UP\n9 up UP\n11 down UP\n13 up UP\n15 down RETURN\n",
         {}},
    };
    // No case passes --frames, so the scripted keys are what should end the run. With entries
    // numbered from 0 the selection starts at 1: one DOWN reaches QUIT at 2 on the software-only
    // menu, while on the board menu of four entries UP goes from 1 to 0 and the next UP wraps to
    // QUIT at 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker text rather than a missing file: it shows that a quick exit neither rewrites
        // nor deletes the statistics of an earlier run.
        write("debug.txt", "earlier run\n");
        write("keys.txt", c.script);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--script", "keys.txt"});
        RunResult run = replay(args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(read_file(dir / "debug.txt"), "earlier run\n");
    }
}

TEST_F(ReplayTest, ScreenShotWorksWithTheMenuOpen)
{
    NEED_DATA_COPIES(run_dir);
    // ESCAPE opens the menu at 3 and nothing closes it before S goes down at 20; F12 at 40 then
    // ends the run, leaving the shot behind.
    write("keys.txt", "3 down ESCAPE\n5 up ESCAPE\n20 down S\n22 up S\n40 down F12\n");
    RunResult run = replay({"--no-board", "--script", "keys.txt"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::string pcx = read_file(dir / "test.pcx");
    // A PCX header takes 128 bytes, so a longer file holds image data too. The size check also has
    // to come before the bytes are looked at.
    ASSERT_GT(pcx.size(), 128u);
    EXPECT_EQ(pcx.substr(0, 4), std::string("\x0A\x05\x01\x08", 4));
}

TEST_F(ReplayTest, StartUpFailuresShowTheirBoxesAndExitOne)
{
    NEED_DATA_COPIES(run_dir);
    struct {
        const char* name;
        const char* remove;            // data file taken away, or null
        std::vector<std::string> args;
        std::vector<std::string> boxes; // stderr lines in order
    } cases[] = {
        {"no font1.fnt", "font1.fnt", {}, {"File error: Couldn't load font1.fnt"}},
        {"no smalfont.fnt", "smalfont.fnt", {}, {"File error: Couldn't load smalfont.fnt"}},
        {"no level", "celltest.lev", {}, {"File error: Couldn't load level"}},
        {"no textures", "test16.mip", {}, {"File error: Couldn't read .mip file"}},
        {"no rasteriser", nullptr, {"--no-board", "--fault", "dd-create"},
         {"Graphics error: Couldn't start rasteriser"}},
        {"no flipping chain", nullptr, {"--no-board", "--fault", "dd-surface"},
         {"Graphics error: Couldn't start rasteriser"}},
        {"board window refused", nullptr, {"--fault", "board-window"}, {"Graphics error: Couldn't start rasteriser"}},
        {"DirectInputCreate", nullptr, {"--fault", "di-create"},
         {"Quarnel: DirectInputCreate", "Keyboard error: Couldn't start DirectInput"}},
        {"CreateDevice", nullptr, {"--fault", "di-create-device"},
         {"Quarnel: CreateDevice", "Keyboard error: Couldn't start DirectInput"}},
        {"SetDataFormat", nullptr, {"--fault", "di-data-format"},
         {"Quarnel: SetDataFormat", "Keyboard error: Couldn't start DirectInput"}},
        {"SetCooperativeLevel", nullptr, {"--fault", "di-cooperative"},
         {"Quarnel: SetCooperativeLevel", "Keyboard error: Couldn't start DirectInput"}},
        {"timer", nullptr, {"--fault", "timer"}, {"Game error: Couldn't start timer"}},
    };
    // Cases run in one directory, so the state each needs is set up again at the top of the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // Puts back the file that the previous case removed; otherwise a later case would stop at
        // that earlier failure and show the wrong box.
        ASSERT_TRUE(copy_data(&why));
        if (c.remove)
            fs::remove(dir / c.remove);
        fs::remove(dir / "debug.txt");
        RunResult run = replay(c.args);
        EXPECT_EQ(run.code, 1);
        // The boxes are joined, one to a line, and compared with the whole of stderr, so an extra
        // message or a changed order fails. The DirectInput cases expect two lines: the call that
        // failed, then the keyboard error.
        std::string expected;
        for (const std::string& box : c.boxes)
            expected += box + "\n";
        EXPECT_EQ(run.err, expected);
        EXPECT_FALSE(fs::exists(dir / "debug.txt"));
    }
}

// This failure differs from the other start-up failures: there is no box and the exit code is 0,
// so the empty streams and the absent statistics file are what tell it from a normal run.
TEST_F(ReplayTest, UnregisteredClassEndsSilentlyWithZero)
{
    NEED_DATA_COPIES(run_dir);
    RunResult run = replay({"--fault", "register-class"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "debug.txt"));
}

TEST_F(ReplayTest, BadCommandLinesExitTwoBeforeTheProgramStarts)
{
    write("bad.txt", "1 down UP\n# fine\n5 down NOSUCHKEY\n");
    struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {{{"--frobnicate"}, "unknown option"},
                 {{"--frames", "ten"}, "'ten'"},
                 {{"--fault", "nope"}, "'nope'"},
                 {{"--script", "bad.txt"}, "bad.txt: line 3"},
                 {{"--dir", "no/such/dir"}, "no/such/dir"}};
    // No data files are copied for this test, since these runs must end before anything would load
    // them. Exit code 2 keeps a bad command line apart from a start-up failure, which gives 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        RunResult run = replay(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(dir / "debug.txt"));
    }
    // Help is not an error: it goes to stdout and exits with 0.
    RunResult help = replay({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--frames N"), std::string::npos);
}

TEST_F(ReplayTest, LevelOptionRunsAnotherLevelFileInPlaceOfCelltest)
{
    NEED_DATA_COPIES(run_dir);
    std::string why;
    std::string data = data_dir_or_reason(&why);
    if (!fs::exists(fs::path(data) / "grid.lev"))
        GTEST_SKIP() << "the build has not made grid.lev";
    // Only grid.lev is given by path: the run directory keeps celltest.lev, which must not be read.
    fs::create_directories(dir / "levels");
    fs::copy_file(fs::path(data) / "grid.lev", dir / "levels" / "grid.lev");
    // One frame is enough, as the reported position is then still the player start that was read
    // from the level.
    RunResult grid = replay({"--level", "levels/grid.lev", "--frames", "1", "--where", "--holes", "--no-board"});
    EXPECT_EQ(grid.code, 0) << grid.err;
    // The grid's player start is at 80 64 80 in its first room, cell 0.
    EXPECT_NE(grid.out.find("where 1 80.000 64.000 80.000 0.0000 0.0000 0.0000 cell 0\n"), std::string::npos) << grid.out;
    EXPECT_NE(grid.out.find("holes 0"), std::string::npos) << grid.out;
    // The counterpart run without the option must not report the grid's start; otherwise the match
    // above would prove nothing about which level was read.
    RunResult demo = replay({"--frames", "1", "--where", "--no-board"});
    EXPECT_EQ(demo.code, 0) << demo.err;
    EXPECT_EQ(demo.out.find("where 1 80.000 64.000 80.000 "), std::string::npos) << demo.out;
    // A level file that is not there is named by the runner before the program starts.
    fs::remove(dir / "debug.txt");
    // The runs above exit normally and may write debug.txt, hence its removal first. The expected
    // message holds the full path, so the relative argument has to be resolved against the run
    // directory.
    RunResult missing = replay({"--level", "levels/none.lev", "--frames", "1", "--no-board"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err, "quarnel-replay: cannot read the level file " + (dir / "levels" / "none.lev").string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "debug.txt"));
}

// Width and height from a PNG file's header.
std::pair<int, int> png_size(const fs::path& file)
{
    std::string png = read_file(file);
    // The 8-byte signature is followed by the first chunk's 4-byte length and 4-byte type, which
    // puts the width at 16 and the height at 20, 24 bytes in all. A short or foreign file gives 0
    // by 0, which matches no expected size.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return {0, 0};
    // PNG stores numbers with the high byte first. The casts matter where char is signed: 640 is
    // stored as 00 00 02 80, giving 512 + 128, but an uncast 80 would be sign-extended and spoil
    // the upper bits.
    auto be32 = [&](size_t at) {
        return (static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
               (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
    };
    return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

TEST_F(ReplayTest, CaptureWritesEveryKthFrameAndTheLast)
{
    NEED_DATA_COPIES(run_dir);
    RunResult run = replay({"--frames", "25", "--no-board", "--capture", "shots", "--every", "10"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir / "shots"))
        files.push_back(entry.path().filename().string());
    // Directory iteration has no set order. The frame numbers are padded with zeros, so sorting by
    // name also sorts by frame.
    std::sort(files.begin(), files.end());
    // With 25 frames and a step of 10, frames 10 and 20 fall on the step and 25 is kept as the
    // last; comparing the full list also rules out stray files.
    EXPECT_EQ(files, (std::vector<std::string>{"frame_000010.png", "frame_000020.png", "frame_000025.png"}));
    EXPECT_EQ(png_size(dir / "shots" / "frame_000025.png"), (std::pair<int, int>{640, 480}));
}

TEST_F(ReplayTest, MenuSetsADisplayModeAndSwitchesRasteriser)
{
    NEED_DATA_COPIES(run_dir);
    // Board machine: MODES, SOFTWARE, 3DFX VOODOO, QUIT. Start on the board, go to the mode
    // list, choose 640X400, then back and switch to SOFTWARE.
    write("keys.txt",
          "3 down ESCAPE\n5 up ESCAPE\n"
          "7 down UP\n9 up UP\n"          // selection 1 -> 0 (MODES)
          "11 down RETURN\n13 up RETURN\n" // the mode list
          "15 down DOWN\n17 up DOWN\n"     // 640X400
          "19 down RETURN\n21 up RETURN\n"
          "23 down F12\n");
    RunResult run = replay({"--script", "keys.txt", "--capture", "shots"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir / "shots"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    // The first capture must predate the mode change and the last must follow it, so the two sizes
    // together show that the change took place during the run.
    EXPECT_EQ(png_size(files.front()), (std::pair<int, int>{640, 480}));
    EXPECT_EQ(png_size(files.back()), (std::pair<int, int>{640, 400}));

    // The switch to software: both caches see lookups over the run.
    write("keys.txt", "3 down ESCAPE\n5 up ESCAPE\n7 down RETURN\n9 up RETURN\n");
    // RETURN with no arrow key takes the entry selected at the start, SOFTWARE. The run ends by
    // its frame count and not by F12, because F12 leaves debug.txt unwritten and the counts are
    // needed below.
    run = replay({"--script", "keys.txt", "--frames", "40"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::string debug = read_file(dir / "debug.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(debug, m, DEBUG_FORMAT)) << debug;
    EXPECT_GT(std::stol(m[1]) + std::stol(m[2]), 0);
    EXPECT_GT(std::stol(m[3]) + std::stol(m[4]), 0);
}

TEST_F(ReplayTest, TourScriptEndsOnF12)
{
    NEED_DATA_COPIES(run_dir);
    RunResult run = replay({"--no-board", "--script", QUARNEL_SCRIPTS_DIR "/tour.txt", "--stats"});
    EXPECT_EQ(run.code, 0) << run.err;
    // The missing statistics file shows that F12 ended the run, not a normal shutdown.
    EXPECT_FALSE(fs::exists(dir / "debug.txt"));
    // The space after the number keeps a frame such as 3000 from matching.
    EXPECT_NE(run.out.find("frame 300 "), std::string::npos);
}

}  // namespace

// A face naming a texture the texture file lacks stops start-up with the texture library's
// message, before the first frame, rather than when that face first comes into view.
TEST_F(ReplayTest, MissingTextureIsReportedBeforeTheFirstFrame)
{
    NEED_DATA_COPIES(run_dir);
    std::string why;
    ASSERT_TRUE(copy_data(&why)) << why;
    std::string level = read_file(dir / "celltest.lev");
    // The length is given because the literal holds a NUL, at which the string would otherwise
    // end. Searching with that NUL finds a name ending in brick and passes over a longer one such
    // as brick2.
    size_t at = level.find(std::string("brick\0", 6));
    ASSERT_NE(at, std::string::npos);
    // Five characters replace five, so the NUL and all later fields keep their offsets and the
    // level still passes the load checks; the texture lookup is what fails.
    level.replace(at, 5, "nosuc");
    write("celltest.lev", level);
    RunResult run = replay({"--frames", "1", "--stats", "--no-board"});
    EXPECT_EQ(run.code, 1);
    // With --stats a drawn frame prints a line starting with this word, so its absence shows that
    // the program stopped before drawing.
    EXPECT_EQ(run.out.find("frame "), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Texture 'nosuc' not found (face "), std::string::npos) << run.err;
    // The function's name is looked for in error.txt, which ties the stop to the texture check
    // made at start-up and not to a lookup while drawing.
    EXPECT_NE(read_file(dir / "error.txt").find("Error in function level_textures:\nTexture 'nosuc' not found"),
              std::string::npos);
}
