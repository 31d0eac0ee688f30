// Hostile inputs to the scripted runner: script paths and the bytes inside a script,
// outputs that cannot be written, and a screen shot left behind by an earlier run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/pcx_read.h"
#include "image/png_file.h"
#include "support/run_dir.h"
#include "shot/pcx.h"

namespace {

namespace fs = std::filesystem;

// Joins the suite and test name, as in RunnerOutputs_AWriteThatFailsMakesTheExitCodeThree, so that
// each test here gets a run directory of its own name. It has to be called from inside a test
// body: GoogleTest returns a null current_test_info() when no test is running.
std::string test_name()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "_" + info->name();
}

// The size of the PCX image in file, or 0 x 0 when it cannot be decoded.
std::pair<int32_t, int32_t> pcx_size(const fs::path& file)
{
    std::string bytes = read_file(file);
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    std::string error;
    // A file that is missing or damaged is a plain result here, not a test failure: the decoder's
    // message is dropped and the caller compares the size.
    if (!pcx_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &rgb, &w, &h, &error))
        return {0, 0};
    return {w, h};
}

// Each case starts the runner once on one script. A refusal needs exit code 2, the expected words
// on standard error and an empty standard output; an accepted script needs exit code 0 and a
// silent standard error.
TEST(RunnerScriptInput, OnlyARegularFileOfPlainLinesIsAScript)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    using namespace std::string_literals;
    // The s suffix on the texts with a NUL matters: it takes the length from the literal, so "3
    // down F12\0GARBAGE\n"s keeps all 19 bytes. Without it the conversion to std::string would
    // stop at the NUL and the script would hold only a valid F12 line.
    struct {
        const char* name;
        std::string path;      // the --script argument
        std::string text;      // written to path first, unless empty
        const char* says;      // part of the refusal (exit 2), or null: the script runs and F12 ends it
    } cases[] = {
        {"a directory", "keys_dir", "", "is not a regular file"},
        {"a missing file", "no_such_keys.txt", "", "cannot read the script"},
        {"a character device", "/dev/null", "", "is not a regular file"},
        {"a pipe", "keys_fifo", "", "is not a regular file"},
        {"a NUL after the key", "nul.txt", "3 down F12\0GARBAGE\n"s, "nul.txt: line 1: control byte 0x00"},
        {"a NUL on a later line", "nul3.txt", "1 down UP\n2 up UP\n\0\n"s, "line 3: control byte 0x00"},
        {"a NUL in a comment", "nul_comment.txt", "1 down UP # \0\n"s, "line 1: control byte 0x00"},
        {"an escape byte", "esc.txt", "1 down \x1bUP\n", "line 1: control byte 0x1B"},
        {"a DEL byte", "del.txt", "1 down UP\x7f\n", "line 1: control byte 0x7F"},
        {"a form feed between words", "ff.txt", "1 down\fUP\n", "line 1: control byte 0x0C"},
        {"a vertical tab between words", "vt.txt", "1\vdown UP\n", "line 1: control byte 0x0B"},
        {"a CR inside a line", "cr.txt", "1 down UP\r2 up UP\n", "line 1: control byte 0x0D"},
        {"tabs and CR LF line ends", "tabs.txt", "1\tdown\tUP\r\n2 up UP\r\n3 down F12\r\n", nullptr},
        {"a CR at the very end", "cr_end.txt", "3 down F12\r", nullptr},
    };
    fs::create_directory(dir.path / "keys_dir");
    // Nothing in the test opens the pipe for writing, so a runner that simply opened it for
    // reading would block and the test would hang. Getting an exit code at all shows that the file
    // type is looked at first.
    ASSERT_EQ(mkfifo((dir.path / "keys_fifo").c_str(), 0644), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text marks the cases whose path must stay as it is: the directory, the pipe,
        // the device, and the file that has to be missing.
        if (!c.text.empty())
            dir.write(c.path, c.text);
        fs::remove(dir.path / "debug.txt");
        RunResult run = dir.run({"--script", c.path, "--rasteriser", "software"});
        if (c.says) {
            EXPECT_EQ(run.code, 2);
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");  // refused before the program started
        } else {
            EXPECT_EQ(run.code, 0) << run.err;
            // Exit code 0 alone would let a warning through. The empty standard error shows that
            // tabs, CR LF line ends and a final CR are taken without remark.
            EXPECT_EQ(run.err, "");
        }
    }
}

// The program's loader says "Couldn't load level" without a name, and would wait forever
// on a pipe: the runner refuses what is not a readable regular file, naming it.
TEST(RunnerLevelInput, OnlyARegularFileIsALevel)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    // The expected messages hold the full path although the argument is relative: level_dir comes
    // back with the run directory in front, while /dev/zero is printed as given.
    std::string here = dir.path.string();
    struct {
        const char* name;
        std::string path;      // the --level argument
        std::string says;      // the whole of standard error (exit 2)
    } cases[] = {
        {"a directory", "level_dir", "quarnel-replay: the level file " + here + "/level_dir is not a regular file\n"},
        {"a missing file", "no_such.lev", "quarnel-replay: cannot read the level file " + here + "/no_such.lev\n"},
        {"a missing folder", "gone/x.lev", "quarnel-replay: cannot read the level file " + here + "/gone/x.lev\n"},
        {"a pipe", "level_fifo", "quarnel-replay: the level file " + here + "/level_fifo is not a regular file\n"},
        {"a character device", "/dev/zero", "quarnel-replay: the level file /dev/zero is not a regular file\n"},
    };
    fs::create_directory(dir.path / "level_dir");
    ASSERT_EQ(mkfifo((dir.path / "level_fifo").c_str(), 0644), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier run may have left, so that the check for debug.txt below speaks
        // about this run only.
        fs::remove(dir.path / "debug.txt");
        RunResult run = dir.run({"--level", c.path, "--frames", "1", "--rasteriser", "software"});
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, c.says);
        EXPECT_EQ(run.out, "");  // refused before the program started
        // The statistics file comes from the program's shutdown, so its absence is a second sign,
        // besides the empty output, that the program was never started.
        EXPECT_FALSE(fs::exists(dir.path / "debug.txt"));
    }
    // A regular file goes to the program, whose own message stays as it is.
    dir.write("junk.lev", "not a level");
    // The counterpart of the refusals: these 11 bytes are a regular file, so the runner lets them
    // pass and the program fails on them. Exit code 1 instead of 2, and no quarnel-replay prefix
    // in the message, tell the two sources apart.
    RunResult junk = dir.run({"--level", "junk.lev", "--frames", "1", "--rasteriser", "software"});
    EXPECT_EQ(junk.code, 1);
    EXPECT_EQ(junk.err.find("quarnel-replay"), std::string::npos) << junk.err;
}

// Runs the runner takes but warns about, and ones it ends with a message of its own.
TEST(RunnerRuns, WhatCannotActIsNamed)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    // The exit code separates the outcomes: 0 for a run that went through, with or without a
    // warning, 2 for a mode that is refused, and 4 for a timedemo with nothing to report. Pose
    // numbers are echoed in short form, so 1e300 is expected back as 1e+300.
    struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string err;       // the whole of standard error
        const char* out;       // part of standard output, or null: none
    } cases[] = {
        {"a pose inside the level", {"--pose", "0", "48", "-40", "0", "0", "0", "--frames", "1", "--where"}, 0, "",
         "cell 0\n"},
        {"a pose outside every cell", {"--pose", "5000", "5000", "5000", "0", "0", "0", "--frames", "1", "--where"}, 0,
         "quarnel-replay: warning: --pose 5000 5000 5000 is outside every cell of the level\n", "cell -1\n"},
        {"a pose far away", {"--pose", "1e300", "0", "0", "0", "0", "0", "--frames", "1"}, 0,
         "quarnel-replay: warning: --pose 1e+300 0 0 is outside every cell of the level\n", nullptr},
        {"a timedemo that draws no frame", {"--benchmark", "--step", "1000000"}, 4,
         "quarnel-replay: the timedemo drew no frame, so it has no figures\n", nullptr},
        {"a mode the board lacks", {"--rasteriser", "board", "--mode", "800x600", "--frames", "1"}, 2,
         "quarnel-replay: --mode 800x600: the board offers no mode 800x600; its modes: 640x480, 640x400\n", nullptr},
        {"a mode the software list lacks", {"--mode", "801x600", "--frames", "1"}, 2,
         "quarnel-replay: --mode 801x600: the software rasteriser offers no mode 801x600; its modes: 320x200, ",
         nullptr},
        {"a board mode", {"--rasteriser", "board", "--mode", "640x400", "--frames", "1", "--frame-hash"}, 0, "",
         "hash 1 640x400 "},
        {"a software mode", {"--mode", "1600x1200", "--frames", "1", "--frame-hash"}, 0, "", "hash 1 1600x1200 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // Cases that don't name a rasteriser get the software one, and those about the board keep
        // theirs. The arguments are copied first because the table entry is const.
        if (std::find(args.begin(), args.end(), "--rasteriser") == args.end()) {
            args.push_back("--rasteriser");
            args.push_back("software");
        }
        RunResult run = dir.run(args);
        EXPECT_EQ(run.code, c.code) << run.err;
        // An expected text ending in a newline, or an empty one, must match standard error
        // exactly. One without the newline is only the beginning: the software mode list is cut
        // after "320x200, ", and rfind with position 0 accepts it at the very start or not at all.
        // The size test comes first because back() on an empty string is undefined.
        if (c.err.size() && c.err.back() != '\n')
            EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        else
            EXPECT_EQ(run.err, c.err);
        // With a null out the check is that the word timedemo is absent, which is what the
        // benchmark case is about: exit code 4 must not come with figures.
        if (c.out)
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out.find("timedemo"), std::string::npos) << run.out;
    }
}

TEST(RunnerOutputs, AWriteThatFailsMakesTheExitCodeThree)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    std::string here = dir.path.string();
    // The targets fail at different moments. A directory cannot be opened for writing at all,
    // while /dev/full opens normally and then reports a full disk on the writes, so that case
    // passes only if write errors are noticed as well as open errors.
    struct {
        const char* name;
        std::vector<std::string> args;  // after --frames 3 --rasteriser software
        std::string stdout_file;        // empty: collected as usual
        int code;
        std::string says;               // in standard error (code 3), or empty
    } cases[] = {
        {"sheet to /proc/version", {"--sheet", "/proc/version"}, "", 3, "cannot write /proc/version"},
        {"sheet to a directory", {"--sheet", "a_dir"}, "", 3, "cannot write " + here + "/a_dir"},
        {"sheet to a full disk", {"--sheet", "/dev/full"}, "", 3, "cannot write /dev/full"},
        {"capture into /proc", {"--capture", "/proc"}, "", 3, "cannot write /proc/frame_000001.png"},
        {"a frame's file taken by a directory", {"--capture", "taken"}, "", 3, "cannot write " + here + "/taken/frame_000002.png"},
        {"a shot PNG's file taken by a directory", {"--capture", "shots", "--shot-png", "--script", "s.txt"}, "", 3,
         "cannot write " + here + "/shots/shot_001.png"},
        {"standard output full", {"--stats"}, "/dev/full", 3, "cannot write standard output"},
        {"every output written", {"--capture", "fine", "--sheet", "fine.png", "--stats", "--shot-png", "--script", "s.txt"},
         "", 0, ""},
    };
    fs::create_directory(dir.path / "a_dir");
    // A directory standing where the PNG should go blocks the write even for root, which a
    // permission bit would not. Frame 1 can still be written, so the message has to name frame 2
    // and not just the capture folder.
    fs::create_directories(dir.path / "taken" / "frame_000002.png");
    fs::create_directories(dir.path / "shots" / "shot_001.png");
    // S is pressed and released within the three frames of the run, and --frames ends it, so the
    // script needs no F12.
    dir.write("s.txt", "1 down S\n2 up S\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must happen before each run, or the check at the end of the loop could be met by the
        // debug.txt of the case before.
        fs::remove(dir.path / "debug.txt");
        std::vector<std::string> args = {"--frames", "3", "--rasteriser", "software"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = dir.run(args, c.stdout_file);
        EXPECT_EQ(run.code, c.code) << run.err;
        if (c.says.empty())
            EXPECT_EQ(run.err.find("cannot write"), std::string::npos) << run.err;
        else
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The program itself still ended normally: the full shutdown wrote debug.txt.
        EXPECT_TRUE(fs::exists(dir.path / "debug.txt"));
    }
    // These are the files of the last case, the one that expects success. The test never creates
    // the folder fine, so the runner has to make it; frame 3 is the last one of the run.
    EXPECT_TRUE(fs::exists(dir.path / "fine" / "frame_000003.png"));
    EXPECT_TRUE(fs::exists(dir.path / "fine" / "shot_001.png"));
    EXPECT_TRUE(fs::exists(dir.path / "fine.png"));
}

TEST(RunnerShotPng, OnlyAShotSavedDuringTheRunIsConverted)
{
    RunDir dir(test_name());
    NEED_DATA(dir);
    // The F12 at tick 40 ends the run, as no --frames is given. The S at tick 5 is the one quoted
    // in the message expected for the unsaved case.
    dir.write("s.txt", "5 down S\n7 up S\n40 down F12\n");
    struct {
        const char* name;
        std::vector<std::string> faults;
        bool saved;  // the program saves its shot
    } cases[] = {
        {"the program saves no shot", {"--fault", "dd-lock"}, false},
        {"the program saves its shot", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A 2 x 2 shot from an earlier run.
        const uint16_t old_pixels[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
        // The pitch is in bytes: two 16-bit pixels without padding make 4. The file is written
        // anew for each case because a run removes or replaces it.
        pcx_save((dir.path / "test.pcx").c_str(), 16, old_pixels, 2, 2, 4);
        // Makes sure the old file is a PCX that decodes. Otherwise a missing PNG could be due to a
        // bad input rather than to the shot being old.
        ASSERT_EQ(pcx_size(dir.path / "test.pcx"), (std::pair<int32_t, int32_t>{2, 2}));
        // Separate capture folders keep a shot_001.png of one case from being found by the other.
        fs::path shots = dir.path / (c.saved ? "saved" : "unsaved");
        std::vector<std::string> args = {"--rasteriser", "software", "--script", "s.txt", "--capture", shots.string(),
                                         "--shot-png"};
        args.insert(args.end(), c.faults.begin(), c.faults.end());
        RunResult run = dir.run(args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(fs::exists(shots / "shot_001.png"), c.saved);
        if (c.saved) {
            std::vector<uint8_t> rgb;
            int32_t w = 0, h = 0;
            std::string error;
            ASSERT_TRUE(read_png_rgb((shots / "shot_001.png").string(), &rgb, &w, &h, &error)) << error;
            // The size tells the two shots apart: a conversion of the old file would give 2 x 2.
            EXPECT_EQ(w, 640);
            EXPECT_EQ(h, 480);
            // test.pcx is this run's shot, where the program left it.
            EXPECT_EQ(pcx_size(dir.path / "test.pcx"), (std::pair<int32_t, int32_t>{640, 480}));
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find("the S key at tick 5 saved no test.pcx"), std::string::npos) << run.err;
            // The old picture has to be gone after a run that saved none, so that nobody takes it
            // for this run's shot.
            EXPECT_FALSE(fs::exists(dir.path / "test.pcx"));
        }
    }
}

}  // namespace
