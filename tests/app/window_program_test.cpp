// The window program on a display (Xvfb under CTest; without a display or xdotool the tests
// skip themselves): a flight flown with keys sent to the window and recorded, then replayed
// by the runner to the same last tick and pose; the start options acting on the window;
// and the frame cap sleeping rather than spinning.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

// The start pose of a levc grid level: its player start, in its first room.
constexpr const char* GRID_START = "80.000 64.000 80.000 0.0000 0.0000 0.0000";
constexpr int GRID_CELLS = 6;  // the crafted level: 3 x 2 rooms, one cell each

bool have_display_and_tools(std::string* why)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        *why = "no display (run under xvfb-run)";
        return false;
    }
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
        *why = "xdotool is not installed";
        return false;
    }
    return true;
}

#define NEED_DISPLAY()                          \
    do {                                        \
        std::string why_;                       \
        if (!have_display_and_tools(&why_))     \
            GTEST_SKIP() << why_;               \
    } while (0)

// What a shell command printed; "" when it failed.
std::string output_of(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char block[512];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0)
        text.append(block, n);
    return pclose(pipe) == 0 ? text : "";
}

// One run of the window program in a directory, its standard error kept in a file there.
class Window {
public:
    Window(const fs::path& dir, std::vector<std::string> args, const char* renderer = "software")
        : err_file(dir / ("window_" + std::to_string(++runs) + ".err"))
    {
        args.insert(args.begin(), QUARNEL_WINDOW);
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            int out = open("/dev/null", O_WRONLY);
            int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            // The renderer is fixed so the vertical-sync message does not depend on the GL.
            setenv("QUARNEL_RENDERER", renderer, 1);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Window()
    {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The window is closed as by its close button (SDL turns the signal into a quit
    // request); the exit code, -1 for a crash.
    int close()
    {
        kill(pid, SIGTERM);
        return wait();
    }
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The processor time the program has used so far, in seconds.
    double cpu_seconds() const
    {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos)
            return -1;
        unsigned long user = 0, system = 0;
        // After the name: state, then 10 fields before utime and stime.
        if (std::sscanf(stat.c_str() + paren + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                        &system) != 2)
            return -1;
        return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // Drawing threads of the board alive now (named "board N").
    int board_threads() const
    {
        int count = 0;
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
            if (read_file(task.path() / "comm").rfind("board ", 0) == 0)
                count += 1;
        return count;
    }
    std::string err() const { return read_file(err_file); }
    pid_t pid = -1;

private:
    fs::path err_file;
    bool ended = false;
    static inline int runs = 0;
};

// Waits until the file holds the text (the record's header is written once start-up is
// done); false after the time is up.
bool wait_for_text(const fs::path& file, const std::string& text, int seconds = 30)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (read_file(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A key held for a time, then released; keys a tick misses are not seen, so each press
// is long and a pause follows it.
void hold_key(const char* key, int ms)
{
    char command[160];
    std::snprintf(command, sizeof command, "xdotool keydown %s; sleep %.2f; xdotool keyup %s; sleep 0.1", key,
                  ms / 1000.0, key);
    ASSERT_EQ(std::system(command), 0) << command;
}

void focus_window()
{
    // No window manager under Xvfb: the program's window is given the keyboard directly.
    std::system("xdotool search --name '^Quarnel$' windowfocus >/dev/null 2>&1");
}

// The closing line of a record: last tick and pose ("X Y Z PITCH YAW ROLL" as printed).
bool read_end(const std::string& record, int* tick, std::string* pose)
{
    std::vector<std::string> ends = lines_starting(record, "# end tick ");
    if (ends.size() != 1)
        return false;
    int used = 0;
    if (std::sscanf(ends[0].c_str(), "# end tick %d pose %n", tick, &used) != 1 || used == 0)
        return false;
    *pose = ends[0].substr(static_cast<size_t>(used));
    return true;
}

// A levc grid level of 3 x 2 rooms, made in the directory from the linked textures.
bool make_crafted_level(const RunDir& dir)
{
    std::string command = std::string(QUARNEL_LEVC) + " --grid 3 2 --textures " + (dir.path / "test16.mip").string() +
                          " -o " + (dir.path / "crafted.lev").string() + " -q";
    return std::system(command.c_str()) == 0 && fs::exists(dir.path / "crafted.lev");
}

TEST(WindowProgram, RecordedFlightReplaysToTheSameTickAndPose)
{
    NEED_DISPLAY();
    RunDir dir("window_flight");
    NEED_DATA(dir);
    ASSERT_TRUE(make_crafted_level(dir));

    Window window(dir.path, {"--record", "flight.txt", "--level", "crafted.lev", "--mode", "640x400"});
    ASSERT_TRUE(wait_for_text(dir.path / "flight.txt", "# seed 1\n")) << window.err();
    focus_window();
    hold_key("Up", 700);
    hold_key("Left", 300);
    hold_key("Up", 500);
    hold_key("d", 200);  // up a little
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(window.close(), 0) << window.err();

    std::string record = read_file(dir.path / "flight.txt");
    for (const char* line : {"# level crafted.lev\n", "# mode 640x400\n", "# rasteriser board\n", "# seed 1\n"})
        EXPECT_NE(record.find(line), std::string::npos) << line << " in\n" << record;
    EXPECT_FALSE(lines_starting(record, "").empty());
    int last_tick = 0;
    std::string pose;
    ASSERT_TRUE(read_end(record, &last_tick, &pose)) << record;
    // The keys arrived and moved the camera: otherwise the replay below proves nothing.
    EXPECT_NE(record.find(" down UP\n"), std::string::npos) << record;
    EXPECT_NE(record.find(" down LEFT\n"), std::string::npos) << record;
    ASSERT_NE(pose, GRID_START) << record;

    // The runner plays the record at the same level and mode, one tick per drawn frame, and
    // stops after the last tick's frame.
    RunResult replay = dir.run({"--script", "flight.txt", "--level", "crafted.lev", "--mode", "640x400",
                                "--rasteriser", "board", "--frames", std::to_string(last_tick), "--where"});
    ASSERT_EQ(replay.code, 0) << replay.err;
    std::vector<std::string> where = lines_starting(replay.out, "where ");
    ASSERT_EQ(where.size(), static_cast<size_t>(last_tick));
    EXPECT_EQ(where.back().substr(0, where.back().rfind(" cell ")),
              "where " + std::to_string(last_tick) + " " + pose);
    for (const std::string& line : where) {
        int cell = -2;
        ASSERT_EQ(std::sscanf(line.c_str() + line.rfind(" cell "), " cell %d", &cell), 1) << line;
        ASSERT_TRUE(cell >= 0 && cell < GRID_CELLS) << line;
    }
    EXPECT_NE(read_file(dir.path / "debug.txt").find("Num game refreshes " + std::to_string(last_tick) + "\n"),
              std::string::npos);
}

TEST(WindowProgram, StartOptionsAct)
{
    NEED_DISPLAY();
    RunDir dir("window_options");
    NEED_DATA(dir);
    {
        SCOPED_TRACE("software at 800x600, vertical sync asked of a renderer without it");
        Window window(dir.path, {"--rasteriser", "software", "--mode", "800x600", "--vsync", "--record", "a.txt"});
        ASSERT_TRUE(wait_for_text(dir.path / "a.txt", "# seed 1\n")) << window.err();
        std::string record = read_file(dir.path / "a.txt");
        EXPECT_NE(record.find("# mode 800x600\n# rasteriser software\n"), std::string::npos) << record;
        EXPECT_NE(window.err().find("quarnel: --vsync: SDL's software renderer offers no vertical sync"),
                  std::string::npos)
            << window.err();
        EXPECT_EQ(window.close(), 0) << window.err();
    }
    {
        SCOPED_TRACE("three board threads");
        Window window(dir.path, {"--board-threads", "3", "--record", "b.txt"});
        ASSERT_TRUE(wait_for_text(dir.path / "b.txt", "# seed 1\n")) << window.err();
        EXPECT_NE(read_file(dir.path / "b.txt").find("# mode 640x480\n# rasteriser board\n"), std::string::npos);
        // The workers start with the first frame's triangles.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(window.board_threads(), 3);
        EXPECT_EQ(window.close(), 0) << window.err();
    }
    {
        SCOPED_TRACE("a mode the board lacks");
        Window window(dir.path, {"--mode", "800x600", "--record", "c.txt"});
        EXPECT_EQ(window.wait(), 2);
        EXPECT_NE(window.err().find("quarnel: --mode 800x600: the board offers no mode 800x600; its modes: 640x480, 640x400\n"),
                  std::string::npos)
            << window.err();
        EXPECT_FALSE(fs::exists(dir.path / "c.txt"));
    }
    {
        SCOPED_TRACE("a record file that cannot be made");
        Window window(dir.path, {"--record", "no/such/dir/d.txt"});
        EXPECT_EQ(window.wait(), 2);
        EXPECT_NE(window.err().find("quarnel: --record: cannot create no/such/dir/d.txt"), std::string::npos)
            << window.err();
    }
}

// Full screen is the window manager's to grant: a small one (evilwm) runs for this test.
TEST(WindowProgram, FullScreenCoversTheScreen)
{
    NEED_DISPLAY();
    if (std::system("command -v evilwm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "evilwm is not installed";
    RunDir dir("window_full_screen");
    NEED_DATA(dir);
    pid_t manager = fork();
    if (manager == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execlp("evilwm", "evilwm", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string screen = output_of("xdotool getdisplaygeometry");
    std::string geometry;
    int code = -1;
    {
        Window window(dir.path, {"--fullscreen", "--record", "full.txt"});
        EXPECT_TRUE(wait_for_text(dir.path / "full.txt", "# seed 1\n")) << window.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        geometry = output_of("xdotool search --name '^Quarnel$' getwindowgeometry --shell");
        code = window.close();
    }
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
    EXPECT_EQ(code, 0);
    int screen_w = 0, screen_h = 0, window_w = 0, window_h = 0;
    ASSERT_EQ(std::sscanf(screen.c_str(), "%d %d", &screen_w, &screen_h), 2) << screen;
    ASSERT_NE(geometry.find("WIDTH="), std::string::npos) << geometry;
    std::sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d\nHEIGHT=%d", &window_w, &window_h);
    EXPECT_EQ(window_w, screen_w) << geometry;
    EXPECT_EQ(window_h, screen_h) << geometry;
}

// Two runs of the same length, one capped at 60 frames a second (one after the other: only
// the window with the keyboard is active and draws): the capped one sleeps between frames,
// so it uses a small part of the processor time the uncapped one spends drawing flat out,
// and draws no more than 60 frames a second.
TEST(WindowProgram, FrameCapSleepsBetweenFrames)
{
    NEED_DISPLAY();
    RunDir dir("window_cap");
    NEED_DATA(dir);
    auto cpu_over_three_seconds = [&](std::vector<std::string> args, const char* record) {
        args.insert(args.end(), {"--rasteriser", "software", "--mode", "320x240", "--record", record});
        Window window(dir.path, args);
        EXPECT_TRUE(wait_for_text(dir.path / record, "# seed 1\n")) << window.err();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double start = window.cpu_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double used = window.cpu_seconds() - start;
        EXPECT_EQ(window.close(), 0) << window.err();
        return used;
    };
    // A cap that spins costs as much as no cap at every attempt; one that sleeps may still
    // lose an attempt to a machine busy with other work, so up to three are made.
    double free_used = 0, capped_used = 0;
    for (int attempt = 1; attempt <= 3; attempt++) {
        free_used = cpu_over_three_seconds({}, "free.txt");
        // The cap saves four fifths only where the frames flat out come five times as fast
        // (not in a sanitizer's build, say).
        unsigned free_fps = 0;
        std::vector<std::string> free_stats = lines_starting(read_file(dir.path / "free.txt"), "# statistics fps ");
        ASSERT_EQ(free_stats.size(), 1u);
        ASSERT_EQ(std::sscanf(free_stats[0].c_str(), "# statistics fps %u", &free_fps), 1) << free_stats[0];
        if (free_fps < 400)
            GTEST_SKIP() << "frames flat out come at " << free_fps << " a second here, too slow to compare";
        capped_used = cpu_over_three_seconds({"--max-fps", "60"}, "capped.txt");
        std::printf("attempt %d: uncapped %.2f s (%u frames a second), capped %.2f s of processor time in 3 s\n",
                    attempt, free_used, free_fps, capped_used);
        if (free_used > 0.3 && capped_used < free_used / 5)
            break;
    }
    // Flat out, the program keeps a processor busy for a good part of the time.
    ASSERT_GT(free_used, 0.3) << "the uncapped run was starved or inactive; nothing to compare";
    EXPECT_LT(capped_used, free_used / 5) << "capped " << capped_used << " s, uncapped " << free_used << " s";

    std::string record = read_file(dir.path / "capped.txt");
    unsigned fps = 0, frames = 0;
    std::vector<std::string> stats = lines_starting(record, "# statistics ");
    ASSERT_EQ(stats.size(), 1u) << record;
    ASSERT_EQ(std::sscanf(stats[0].c_str(), "# statistics fps %u frames %u", &fps, &frames), 2) << stats[0];
    int last_tick = 0;
    std::string pose;
    ASSERT_TRUE(read_end(record, &last_tick, &pose)) << record;
    EXPECT_GT(fps, 0u);
    EXPECT_LE(fps, 62u);
    // Over the whole run too: ticks are 10 ms apart.
    EXPECT_LE(frames, 62.0 * last_tick / 100 + 5) << frames << " frames in " << last_tick << " ticks";
}

}  // namespace
