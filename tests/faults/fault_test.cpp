// Fault injection, end to end: quarnel-replay run with platform faults switched on (and
// with a level whose counts no allocation can meet), checking the boxes, exit codes and
// files of each failure path, that the fallbacks still draw the same frames, and that a
// failed lock or display change skips frames while the game tick goes on.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

constexpr int RUN_SECONDS = 120;        // a run still going after this has hung
constexpr rlim_t ADDRESS_LIMIT = 8ull << 30;

// A sanitizer's allocator, told to return null, says so on a line of its own
// ("==PID==WARNING: ... failed to allocate ..."); the program's own lines are the rest.
std::string without_allocator_warnings(const std::string& text)
{
    std::string kept;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "==") == 0 && line.find("failed to allocate") != std::string::npos)
            continue;
        kept += line + "\n";
    }
    return kept;
}

// The number N of the last "frame N ..." line, 0 when no frame was drawn.
long last_frame(const std::string& out)
{
    std::vector<std::string> frames = lines_starting(out, "frame ");
    return frames.empty() ? 0 : std::strtol(frames.back().c_str() + 6, nullptr, 10);
}

// The hash of each presented frame ("hash N WxH H" lines), without the frame numbers.
std::vector<std::string> frame_hashes(const std::string& out)
{
    std::vector<std::string> hashes;
    for (const std::string& line : lines_starting(out, "hash ")) {
        size_t size_at = line.find(' ', 5);
        hashes.push_back(size_at == std::string::npos ? line : line.substr(size_at + 1));
    }
    return hashes;
}

// In the child, before the program starts. Without a sanitizer the address space is
// capped, so that a huge count meets the out-of-memory stop on any machine; with one,
// the sanitizer's allocator refuses blocks above 3 GiB instead.
void limit_run()
{
    if (SANITIZED) {
        setenv("ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=3072", 1);
        setenv("TSAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=3072", 1);
    } else {
        rlimit limit{ADDRESS_LIMIT, ADDRESS_LIMIT};
        setrlimit(RLIMIT_AS, &limit);
    }
    alarm(RUN_SECONDS);
}

class FaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!run_dir.copy_data(&why))
            GTEST_SKIP() << why << " (target quarnel_data)";
    }
    void TearDown() override
    {
        if (HasFailure())
            run_dir.keep();
    }

    void write(const char* name, const std::string& text) { run_dir.write(name, text); }

    // Runs quarnel-replay in the run directory, within the limits above.
    RunResult replay(std::vector<std::string> args)
    {
        RunResult run = run_dir.run(std::move(args), limit_run);
        run.err = without_allocator_warnings(run.err);
        return run;
    }

    RunDir run_dir{"faults_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())};
    fs::path dir = run_dir.path;
};

// ---------------------------------------------------------------- start-up failures

struct StartupCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> boxes;   // standard error lines, in order
    bool runs = false;                // starts and runs to the full shutdown (debug.txt)
};

TEST_F(FaultTest, StartUpFailuresShowTheirBoxesAndEndAtOnce)
{
    const StartupCase cases[] = {
        {"window class", {"--fault", "register-class"}, 0, {}},
        {"window", {"--fault", "create-window"}, 0, {}},
        {"timer", {"--fault", "timer"}, 1, {"Game error: Couldn't start timer"}},
        {"DirectInputCreate", {"--fault", "di-create"}, 1,
         {"Quarnel: DirectInputCreate", "Keyboard error: Couldn't start DirectInput"}},
        {"CreateDevice", {"--fault", "di-create-device"}, 1,
         {"Quarnel: CreateDevice", "Keyboard error: Couldn't start DirectInput"}},
        {"SetDataFormat", {"--fault", "di-data-format"}, 1,
         {"Quarnel: SetDataFormat", "Keyboard error: Couldn't start DirectInput"}},
        {"SetCooperativeLevel", {"--fault", "di-cooperative"}, 1,
         {"Quarnel: SetCooperativeLevel", "Keyboard error: Couldn't start DirectInput"}},
        {"no 2D display and no board", {"--no-board", "--fault", "dd-create"}, 1,
         {"Graphics error: Couldn't start rasteriser"}},
        {"2D display refuses exclusive mode", {"--no-board", "--fault", "dd-cooperative"}, 1,
         {"Graphics error: Couldn't start rasteriser"}},
        {"2D display refuses the mode", {"--no-board", "--fault", "dd-set-mode"}, 1,
         {"Graphics error: Couldn't start rasteriser"}},
        {"no flipping chain at all", {"--no-board", "--fault", "dd-surface"}, 1,
         {"Graphics error: Couldn't start rasteriser"}},
        {"board window", {"--fault", "board-window"}, 1, {"Graphics error: Couldn't start rasteriser"}},
        // With a board the 2D display's faults do not matter at start-up.
        {"2D display faults with a board", {"--fault", "dd-create", "--fault", "dd-set-mode", "--frames", "2"}, 0, {}, true},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "debug.txt");
        fs::remove(dir / "error.txt");
        RunResult run = replay(c.args);
        EXPECT_EQ(run.code, c.code);
        std::string expected;
        for (const std::string& box : c.boxes)
            expected += box + "\n";
        EXPECT_EQ(run.err, expected);
        // Start-up failures run no shutdown step and write no report of fatal_error's.
        EXPECT_EQ(fs::exists(dir / "debug.txt"), c.runs);
        EXPECT_FALSE(fs::exists(dir / "error.txt"));
    }
}

// A level whose entity count asks for 64 GiB: the loader's allocation fails and the
// program stops with the out-of-memory box, not a report in error.txt.
TEST_F(FaultTest, AllocationFailureShowsTheOutOfMemoryBox)
{
    std::string level = read_file(dir / "celltest.lev");
    ASSERT_GT(level.size(), 5u);
    // Walk the counted sections to the entity count.
    const size_t record_bytes[] = {24, 62, 56, 18, 4};
    size_t at = 5;
    for (size_t bytes : record_bytes) {
        ASSERT_LE(at + 4, level.size());
        int32_t n;
        std::memcpy(&n, level.data() + at, 4);
        at += 4 + static_cast<size_t>(n) * bytes;
    }
    ASSERT_LE(at + 4, level.size());
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(level.data() + at, &huge, 4);
    write("celltest.lev", level);

    RunResult run = replay({"--frames", "1"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "Error: Out of memory\n");
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
    EXPECT_FALSE(fs::exists(dir / "debug.txt"));
}

// ---------------------------------------------------------------- fallbacks

struct FallbackCase {
    const char* name;
    std::vector<std::string> faults;
    bool board;            // run on the board (else on the 2D display alone)
    bool same_frames;      // the frames are those of a run without the fault
};

TEST_F(FaultTest, FallbacksKeepRunningAndDrawing)
{
    constexpr int FRAMES = 6;
    const FallbackCase cases[] = {
        {"one back buffer", {"dd-second-back-buffer"}, false, true},
        {"chain in system memory", {"dd-video-memory"}, false, true},
        {"one back buffer in system memory", {"dd-second-back-buffer", "dd-video-memory"}, false, true},
        {"lost surfaces restored", {"dd-lost"}, false, true},
        // The overlays are drawn under the board's frame-buffer lock: without it the
        // frames go on, without their statistics line.
        {"board frame-buffer lock refused", {"board-lfb-lock"}, true, false},
    };
    auto run_with = [&](const std::vector<std::string>& faults, bool board) {
        std::vector<std::string> args = {"--frames", std::to_string(FRAMES), "--stats", "--frame-hash"};
        if (!board)
            args.push_back("--no-board");
        for (const std::string& f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
        return replay(args);
    };
    const RunResult plain_2d = run_with({}, false);
    const RunResult plain_board = run_with({}, true);
    ASSERT_EQ(plain_2d.code, 0);
    ASSERT_EQ(plain_board.code, 0);
    ASSERT_EQ(frame_hashes(plain_2d.out).size(), static_cast<size_t>(FRAMES));

    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "debug.txt");
        RunResult run = run_with(c.faults, c.board);
        const RunResult& plain = c.board ? plain_board : plain_2d;
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(last_frame(run.out), FRAMES);
        EXPECT_TRUE(fs::exists(dir / "debug.txt"));  // the full shutdown ran
        std::vector<std::string> hashes = frame_hashes(run.out);
        ASSERT_EQ(hashes.size(), static_cast<size_t>(FRAMES));
        if (c.same_frames)
            EXPECT_EQ(hashes, frame_hashes(plain.out));
        else
            EXPECT_NE(hashes, frame_hashes(plain.out));
    }
}

// ---------------------------------------------------------------- skipped frames

// Every back-buffer lock fails: each frame is abandoned uncounted and nothing is shown,
// while the game tick goes on (F12 at tick 60 ends the run).
TEST_F(FaultTest, FailedLockSkipsEveryFrameButTheTickGoesOn)
{
    write("quit.txt", "1 down T\n2 up T\n60 down F12\n");
    RunResult run = replay({"--no-board", "--fault", "dd-lock", "--script", "quit.txt", "--stats", "--frame-hash"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(last_frame(run.out), 0);
    EXPECT_TRUE(frame_hashes(run.out).empty());
    EXPECT_FALSE(fs::exists(dir / "debug.txt"));  // F12 writes none
}

struct MidRunCase {
    const char* name;
    const char* fault;     // null: no fault (the control run)
};

// The menu switches from the board to the 2D display at tick 12. When that display
// cannot be set up (or cannot be locked), no frame is counted from then on and nothing
// is reported; the keys keep working, and F12 at tick 100 ends the run.
TEST_F(FaultTest, FailedSwitchFromTheMenuStopsTheFramesSilently)
{
    write("switch.txt",
          "10 down ESCAPE\n11 up ESCAPE\n"    // menu open on SOFTWARE
          "12 down RETURN\n13 up RETURN\n"    // switch to it
          "20 down ESCAPE\n21 up ESCAPE\n"    // close the menu
          "100 down F12\n");
    const MidRunCase cases[] = {
        {"control", nullptr},
        {"mode refused", "dd-set-mode"},
        {"no flipping chain", "dd-surface"},
        {"exclusive mode refused", "dd-cooperative"},
        {"every lock fails", "dd-lock"},
    };
    for (const MidRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--script", "switch.txt", "--stats"};
        if (c.fault) {
            args.push_back("--fault");
            args.push_back(c.fault);
        }
        RunResult run = replay(args);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.err, "");
        long frames = last_frame(run.out);
        if (c.fault) {
            // Frames up to the switch (one per 10 ms idle pass, so about one per tick).
            EXPECT_GE(frames, 5);
            EXPECT_LE(frames, 15);
        } else {
            EXPECT_GE(frames, 90);
        }
    }
}

}  // namespace
