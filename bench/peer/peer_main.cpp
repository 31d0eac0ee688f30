// peer_bench: the board against a peer that does the same work with OpenGL on Mesa's CPU
// rasteriser. Per viewpoint, in one run: the software frame and the board frame as the
// runner's timedemo times them (the whole frame), the board at several thread counts, the
// peer on one thread and on every core, and their ratios.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/png_file.h"
#include "peer_gl.h"
#include "peer_run.h"
#include "peer_scene.h"

namespace {

constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;
// Spent before the clock starts, so what a first draw costs stays out of the median and the mean.
constexpr int32_t PEER_WARM_FRAMES = 5;       // drawn before the timed ones (first-use costs)
const int32_t BOARD_THREADS[] = {1, 2, 4, 8};  // then the board's own default; 1 first, pinned
// run_all links these into the runner's working directory and removes the links with it.
const char* const DATA_FILES[] = {"celltest.lev", "test16.mip", "font1.fnt", "smalfont.fnt"};

const char USAGE[] =
    "Usage: peer_bench [OPTION]...\n"
    "Times, at each viewpoint of the demo level, the whole frame of quarnel-replay's\n"
    "timedemo on the software rasteriser and on the board (QUARNEL_BOARD_THREADS=1, 2, 4,\n"
    "8 and unset: the default), and a peer drawing the same faces (taken from our own\n"
    "traversal) with OpenGL through OSMesa (llvmpipe) at LP_NUM_THREADS=1 and at every\n"
    "core: base texture bilinear from its 8 mip levels, linear black fog from 35 to 300,\n"
    "the light map multiplied in a second pass, depth test, 640 x 480. Each figure is the\n"
    "median frame of its run. It prints one row per viewpoint and the ratios board\n"
    "default / peer on every core, board 1 thread / peer 1 thread, board default /\n"
    "software. The board on one thread and the peer on one thread run on the same one\n"
    "processor, so that their ratio does not depend on which processor each was given.\n"
    "The two ratios against the peer are taken in rounds: in each round the board on\n"
    "one thread, the peer on one thread, the board on its default threads and the peer\n"
    "on every core run one after the other; the table shows the median of each over\n"
    "the rounds and the median of the rounds' ratios, and each round's ratios follow\n"
    "the table (the host's speed changes from one second to the next).\n"
    "\n"
    "Options:\n"
    "  --frames N        frames per run (default 100)\n"
    "  --only A,B,...    only these viewpoints (names from the level source)\n"
    "  --png DIR         also write DIR/peer_NAME.png (the peer's frame) and\n"
    "                    DIR/board_NAME.png (the runner's capture of the same pose)\n"
    "  --replay FILE     the runner to time (default: the one built with this program)\n"
    "  --cpu N           the processor for the one-thread runs (default: the first this\n"
    "                    program may run on); --cpu any leaves them unpinned\n"
    "  --peer-child      (used by the program itself) draw and time the peer only,\n"
    "                    printing one \"peer NAME FACES MEDIAN MEAN\" line per viewpoint\n"
    "  --help            show this text and exit\n";

struct Options {
    int32_t frames = 100;
    // Held between 1 and 100 by parse_options, so each list of round times has at least one entry.
    int32_t rounds = 5;
    // Empty means every viewpoint of the level source.
    std::vector<std::string> only;
    std::string png_dir;
    std::string replay = QUARNEL_REPLAY;
    bool child = false;
    int cpu = -2;  // the one-thread runs' processor; -1 unpinned, -2 the first allowed
};

// Empty items are dropped, so "a,,b," gives a and b, and a text of commas alone gives an empty
// list, which chosen_viewpoints takes as no restriction.
std::vector<std::string> split_commas(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

// A whole number from 1 to most, the whole text; false for anything else.
bool parse_count(const char* text, long most, int32_t* out)
{
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
    // refused. A number too large for a long comes back as LONG_MAX, which the test against most
    // refuses too.
    if (end == text || *end || n < 1 || n > most)
        return false;
    *out = static_cast<int32_t>(n);
    return true;
}

// Walks the arguments once, and each option that takes a value steps i over it. An option that
// lacks its value, such as a final "--frames", matches no branch and ends in the same false as an
// unknown one.
bool parse_options(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (a == "--frames" && has_value) {
            if (!parse_count(argv[++i], 100000, &o->frames))
                return false;
        } else if (a == "--rounds" && has_value) {
            if (!parse_count(argv[++i], 100, &o->rounds))
                return false;
        } else if (a == "--only" && has_value) {
            o->only = split_commas(argv[++i]);
        } else if (a == "--png" && has_value) {
            // Made absolute here, so the path names the same directory for this program and for
            // the peer child that receives it, whatever directory either runs in.
            o->png_dir = std::filesystem::absolute(argv[++i]).string();
        } else if (a == "--replay" && has_value) {
            o->replay = argv[++i];
        } else if (a == "--cpu" && has_value) {
            std::string value = argv[++i];
            if (value == "any") {
                // The one way to ask for -1: cpu_allowed refuses negative numbers, so neither -1
                // nor -2 can be typed as a processor.
                o->cpu = -1;
            } else {
                char* end = nullptr;
                long n = std::strtol(value.c_str(), &end, 10);
                // The empty text needs its own test: strtol would return 0 with end on the
                // terminator, and processor 0 would be taken as the choice.
                if (value.empty() || *end || !cpu_allowed(static_cast<int>(n))) {
                    std::fprintf(stderr, "peer_bench: processor %s is not one this program may run on\n",
                                 value.c_str());
                    return false;
                }
                o->cpu = static_cast<int>(n);
            }
        } else if (a == "--peer-child") {
            o->child = true;
        } else {
            return false;
        }
    }
    return true;
}

// The result keeps the order of the level source, not that of --only, and names the source does
// not list are passed over in silence. An unreadable source gives an empty list, which run_all
// reports as no viewpoints.
std::vector<Viewpoint> chosen_viewpoints(const Options& o)
{
    std::vector<Viewpoint> all = read_viewpoints(QUARNEL_LEVEL_SOURCE), out;
    for (const Viewpoint& v : all)
        if (o.only.empty() || std::find(o.only.begin(), o.only.end(), v.name) != o.only.end())
            out.push_back(v);
    return out;
}

// The drawing side, run as a process of its own by run_peer. The scene has to be open before
// record_faces walks it, and the context before peer_gl_prepare makes textures in it. Results
// leave only through standard output, which the parent parses line by line; messages go to
// standard error, so they never mix with the results.
int peer_child(const Options& o)
{
    if (!peer_scene_open(QUARNEL_DATA_DIR)) {
        std::fprintf(stderr, "peer_bench: the demo level's files are not in %s\n", QUARNEL_DATA_DIR);
        return 1;
    }
    std::string renderer;
    if (!peer_gl_open(WIDTH, HEIGHT, &renderer)) {
        std::fprintf(stderr, "peer_bench: OSMesa gave no context\n");
        return 1;
    }
    // run_peer looks for this prefix; parse_peer_line refuses the line because it does not start
    // with "peer ".
    std::printf("renderer %s\n", renderer.c_str());
    using Clock = std::chrono::steady_clock;
    for (const Viewpoint& v : chosen_viewpoints(o)) {
        // The traversal and the texture making happen once, before the clock starts, so the peer's
        // times hold the drawing of an already recorded list and nothing else.
        FaceList list = record_faces(v, WIDTH, HEIGHT);
        peer_gl_prepare(list);
        for (int32_t i = 0; i < PEER_WARM_FRAMES; i++)
            peer_gl_draw(list);
        std::vector<double> ms;
        for (int32_t i = 0; i < o.frames; i++) {
            // A steady clock is needed here: a wall clock set back or forward during the run would
            // distort a frame's time.
            Clock::time_point start = Clock::now();
            peer_gl_draw(list);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        // Each time is divided before it is added; parse_count keeps frames at 1 or more, so the
        // divisor is not zero.
        double mean = 0;
        for (double m : ms)
            mean += m / static_cast<double>(ms.size());
        std::printf("%s\n", format_peer_line({v.name, static_cast<int>(list.faces.size()), median(ms), mean}).c_str());
        if (!o.png_dir.empty()) {
            std::vector<uint8_t> rgb;
            // Reads back the last timed frame, after the timing is over, so writing a picture does
            // not touch the figures of this viewpoint.
            peer_gl_read_rgb(&rgb);
            std::string file = o.png_dir + "/peer_" + v.name + ".png";
            if (!write_png_rgb(file, rgb.data(), WIDTH, HEIGHT))
                std::fprintf(stderr, "peer_bench: cannot write %s\n", file.c_str());
        }
        // Standard output is a pipe when run_peer starts this process and would be held back in a
        // block; flushing hands over each viewpoint's line as soon as it is ready.
        std::fflush(stdout);
    }
    peer_gl_close();
    return 0;
}

// The peer at one thread count for every viewpoint, in a child process of its own.
std::vector<PeerResult> run_peer(const Options& o, int threads, bool write_png, int cpu, std::string* renderer = nullptr)
{
    // /proc/self/exe starts the same program again wherever it is installed. The rounds are not
    // passed on, since only run_all uses them.
    std::vector<std::string> args = {"/proc/self/exe", "--peer-child", "--frames", std::to_string(o.frames)};
    if (!o.only.empty()) {
        std::string names;
        for (const std::string& n : o.only)
            names += (names.empty() ? "" : ",") + n;
        args.insert(args.end(), {"--only", names});
    }
    if (write_png)
        args.insert(args.end(), {"--png", o.png_dir});
    std::string out;
    int code = 0;
    std::vector<PeerResult> results;
    // The thread count travels in the environment because llvmpipe reads it there. A child that
    // ends with a non-zero code yields an empty list even if it printed some lines, and callers
    // must check for that before taking the first entry.
    if (!run_child(args, {{"LP_NUM_THREADS", std::to_string(threads)}}, &out, &code, cpu) || code != 0) {
        std::fprintf(stderr, "peer_bench: the peer run at %d threads failed\n", threads);
        return results;
    }
    std::istringstream lines(out);
    std::string line;
    // Lines of neither kind are skipped, so other output from the child does no harm. The 9 below
    // is the length of "renderer " with its space.
    while (std::getline(lines, line)) {
        PeerResult r;
        if (parse_peer_line(line, &r))
            results.push_back(r);
        else if (line.rfind("renderer ", 0) == 0 && renderer)
            *renderer = line.substr(9);
    }
    return results;
}

// Nine significant digits without trailing zeros: 0.5 becomes "0.5" and 1234.567891 becomes
// "1234.56789". Even with a sign and an exponent the text fits the 40 bytes.
std::string pose_text(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The runner's arguments for a still camera at the viewpoint.
std::vector<std::string> runner_args(const Options& o, const Viewpoint& v, const char* rasteriser, int32_t frames,
                                     const std::string& hold_script, const std::string& run_dir)
{
    // The six pose numbers must directly follow --pose, in the order of Viewpoint::pose; the other
    // options come after them.
    std::vector<std::string> args = {o.replay, "--rasteriser", rasteriser, "--pose"};
    for (double p : v.pose)
        args.push_back(pose_text(p));
    args.insert(args.end(), {"--frames", std::to_string(frames), "--script", hold_script, "--dir", run_dir});
    return args;
}

// The median whole frame of the runner's timedemo; -1 when the run fails.
double runner_frame_ms(const Options& o, const Viewpoint& v, const char* rasteriser, const std::string& threads,
                       const std::string& hold_script, const std::string& run_dir, int cpu)
{
    std::vector<std::string> args = runner_args(o, v, rasteriser, o.frames, hold_script, run_dir);
    args.push_back("--benchmark");
    std::string out;
    int code = 0;
    double mean = 0, median = 0;
    // An empty threads text makes run_child remove QUARNEL_BOARD_THREADS, so the runner uses its
    // own default even when the caller's shell sets the variable.
    if (!run_child(args, {{"QUARNEL_BOARD_THREADS", threads}}, &out, &code, cpu) || code != 0 ||
        !parse_timedemo_ms(out, &mean, &median)) {
        std::fprintf(stderr, "peer_bench: the %s run at %s failed\n", rasteriser, v.name.c_str());
        return -1;
    }
    return median;
}

// The faces the runner's own frame draws at the viewpoint (its F); with --png also its frame.
int runner_faces(const Options& o, const Viewpoint& v, const std::string& hold_script, const std::string& run_dir)
{
    // A single frame is enough, because the camera is still and only the face count and the
    // picture are wanted; this run is not timed.
    std::vector<std::string> args = runner_args(o, v, "board", 1, hold_script, run_dir);
    args.push_back("--stats");
    std::string capture = run_dir + "/capture";
    if (!o.png_dir.empty())
        args.insert(args.end(), {"--capture", capture});
    std::string out;
    int code = 0;
    if (!run_child(args, {}, &out, &code) || code != 0)
        return -1;
    if (!o.png_dir.empty()) {
        std::error_code error;
        // The error_code form reports a failure instead of throwing, so a missing picture costs a
        // message and the face count is still returned.
        std::filesystem::rename(capture + "/frame_000001.png", o.png_dir + "/board_" + v.name + ".png", error);
        if (error)
            std::fprintf(stderr, "peer_bench: no capture of %s\n", v.name.c_str());
    }
    return parse_last_faces(out);
}

std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    // Takes the first matching line. In "model name : X" the text starts two characters after the
    // colon, past the space, which gives "X".
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
            return line.substr(line.find(':') + 2);
    return "unknown processor";
}

// A failed run is stored as -1, so a ratio with one prints as 0.00 instead of a misleading
// negative number.
double ratio(double a, double b)
{
    return a > 0 && b > 0 ? a / b : 0.0;
}

// Sets up the runner's directory, then for each viewpoint takes the face count, the single runs
// (software and the board at 2, 4 and 8 threads) and the rounds, and prints its row at once. The
// per-round ratios are gathered in round_lines and printed after the table, so they do not break
// it up.
int run_all(const Options& o)
{
    std::vector<Viewpoint> viewpoints = chosen_viewpoints(o);
    if (viewpoints.empty()) {
        std::fprintf(stderr, "peer_bench: no viewpoints (see --only and %s)\n", QUARNEL_LEVEL_SOURCE);
        return 1;
    }
    if (!o.png_dir.empty())
        std::filesystem::create_directories(o.png_dir);

    // A directory of its own for the runner (it writes debug.txt where it runs), holding
    // links to the data files, and a script that presses nothing: the camera stays put.
    char run_dir_template[] = "/tmp/peer_bench_XXXXXX";
    // mkdtemp writes the unique name over the X's, which is why the template is a writable array
    // and the path is copied only afterwards.
    if (!mkdtemp(run_dir_template)) {
        std::fprintf(stderr, "peer_bench: cannot make a directory in /tmp\n");
        return 1;
    }
    std::string run_dir = run_dir_template;
    for (const char* name : DATA_FILES)
        std::filesystem::create_symlink(std::string(QUARNEL_DATA_DIR) + "/" + name, run_dir + "/" + name);
    std::string hold_script = run_dir + "/hold.txt";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before any runner opens it.
    std::ofstream(hold_script) << "# no keys: the camera holds its pose\n";

    int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::printf("peer_bench: %d x %d, %d frames per run, median frame ms; %s, %d hardware threads\n", WIDTH, HEIGHT,
                o.frames, cpu_model().c_str(), cores);
    // The two one-thread runs share one processor and run one after the other at each
    // viewpoint: this machine's processors differ in speed from one to another and from
    // minute to minute.
    int one_cpu = o.cpu == -2 ? first_allowed_cpu() : o.cpu;
    // Still -1 when the user asked for any processor or the first allowed one could not be found;
    // the one-thread runs are then unpinned and no processor is named.
    if (one_cpu >= 0)
        std::printf("board1 and peer1 on processor %d, one after the other\n", one_cpu);
    // A run apart for the pictures, its timings thrown away, so that writing files never falls
    // inside the rounds.
    if (!o.png_dir.empty())
        run_peer(o, cores, true, -1);

    std::printf("%d rounds; board1, peer1, board default and peer: medians of the rounds; the ratios\n"
                "against the peer: medians of the rounds' own ratios\n",
                o.rounds);
    std::printf("%-14s %5s %8s %8s %8s %8s %8s %8s %8s %8s %9s %9s %8s\n", "viewpoint", "faces", "software", "board1",
                "board2", "board4", "board8", "board", "peer1", "peer", "brd/peer", "b1/peer1", "brd/sw");
    std::printf("%-14s %5s %8s %8s %8s %8s %8s %8s %8s %8s %9s %9s %8s\n", "", "", "", "", "", "", "", "default", "",
                ("x" + std::to_string(cores)).c_str(), "", "", "");
    std::string round_lines, renderer = "unknown";
    for (const Viewpoint& v : viewpoints) {
        int faces = runner_faces(o, v, hold_script, run_dir);
        double software = runner_frame_ms(o, v, "software", "", hold_script, run_dir, -1);
        // Slots 1 to 3 hold the runs at 2, 4 and 8 threads. One thread is timed in the rounds
        // instead, so slot 0 is neither filled nor read.
        double board[4];
        for (int k = 1; k < 4; k++)
            board[k] = runner_frame_ms(o, v, "board", std::to_string(BOARD_THREADS[k]), hold_script, run_dir, -1);
        // A copy narrowed to this viewpoint, so each peer child draws just this one and its result
        // is the first entry of the list.
        Options one = o;
        one.only = {v.name};
        std::vector<double> board1, peer1, board_default, peer_all;
        int peer_faces = -1;
        // Each pair to be compared runs close together: board1 next to peer1, then board default
        // next to peer on every core. Changing this order would let a drift in the host's speed
        // leak into the ratios.
        for (int32_t r = 0; r < o.rounds; r++) {
            board1.push_back(runner_frame_ms(o, v, "board", "1", hold_script, run_dir, one_cpu));
            const std::vector<PeerResult> p1 = run_peer(one, 1, false, one_cpu);
            peer1.push_back(p1.empty() ? -1 : p1[0].median_ms);
            board_default.push_back(runner_frame_ms(o, v, "board", "", hold_script, run_dir, -1));
            const std::vector<PeerResult> pn = run_peer(one, cores, false, -1, &renderer);
            // A failed run still adds an entry, -1, so index r means the same round in all four
            // lists; median_of_round_ratios and the per-round lines below depend on that.
            peer_all.push_back(pn.empty() ? -1 : pn[0].median_ms);
            if (!pn.empty())
                peer_faces = pn[0].faces;
        }
        // Not the quotient of the two medians printed in the row, which may come from different
        // rounds, so dividing those columns by hand can give another figure.
        double default_ratio = median_of_round_ratios(board_default, peer_all);
        double one_ratio = median_of_round_ratios(board1, peer1);
        double board_default_ms = median(board_default);
        std::printf("%-14s %5d %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %9.2f %9.2f %8.2f\n", v.name.c_str(), faces,
                    software, median(board1), board[1], board[2], board[3], board_default_ms, median(peer1),
                    median(peer_all), default_ratio, one_ratio, ratio(board_default_ms, software));
        // Both must draw the same work: the runner's face count against the peer's.
        if (peer_faces >= 0 && peer_faces != faces)
            std::printf("  %s: the runner drew %d faces, the peer %d\n", v.name.c_str(), faces, peer_faces);
        char line[64];
        std::snprintf(line, sizeof line, "%-14s", v.name.c_str());
        round_lines += line;
        for (int32_t r = 0; r < o.rounds; r++) {
            std::snprintf(line, sizeof line, "  %.2f %.2f", ratio(board_default[r], peer_all[r]), ratio(board1[r], peer1[r]));
            round_lines += line;
        }
        round_lines += "\n";
        std::fflush(stdout);
    }
    std::printf("\neach round's brd/peer and b1/peer1:\n%s", round_lines.c_str());
    std::printf("peer renderer: %s\n", renderer.c_str());
    // Deletes the links themselves, not the data files they point to.
    std::filesystem::remove_all(run_dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse_options(argc, argv, &o)) {
        std::fputs(USAGE, stderr);
        // 2 marks a bad command line; 1 is what run_all and peer_child return when they cannot do
        // their work.
        return 2;
    }
    return o.child ? peer_child(o) : run_all(o);
}
