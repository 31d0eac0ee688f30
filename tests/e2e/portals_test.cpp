// The portal view and the traversal trace in the runner: the trace's per-cell shares add
// up to each frame's counters over the tour; with the view off (the trace on) the frames
// are the same to the bit, with it on they change and the counters do not; the tint is
// drawn on the software rasteriser only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

struct Totals {
    int c = 0, p = 0, f = 0, e = 0;
};

// One frame's trace as read back: its header's counters, the sums of its cell lines, and
// what its tree showed.
struct FrameTrace {
    Totals header, sum;
    int entries = 0, dropped = 0, deepest = 0, lines = 0, last_depth = -1;
    bool mirror = false, translucent = false, bad_tree = false;
};

TEST(PortalsTrace, SharesAddUpToTheCountersOnEveryFrameOfTheTour)
{
    struct Case {
        const char* rasteriser;
        const char* step;
        int last_tick;  // 0: the whole tour
    } cases[] = {{"software", "60", 0}, {"board", "100", 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rasteriser);
        RunDir dir(std::string("portals_trace_") + c.rasteriser);
        NEED_DATA(dir);
        std::string script = (fs::path(scripts_dir()) / "tour.txt").string();
        if (c.last_tick) {
            dir.write("part.txt", script_prefix(read_file(script), c.last_tick));
            script = "part.txt";
        }
        RunResult run = dir.run({"--rasteriser", c.rasteriser, "--step", c.step, "--script", script, "--stats", "--trace"});
        ASSERT_EQ(run.code, 0) << run.err;

        std::vector<FrameTrace> frames;
        std::vector<Totals> stats;
        std::istringstream in(run.out);
        std::string line;
        while (std::getline(in, line)) {
            Totals t;
            int n = 0, cell = 0;
            if (std::sscanf(line.c_str(), "frame %d cell %d C %d P %d F %d E %d", &n, &cell, &t.c, &t.p, &t.f, &t.e) == 6) {
                stats.push_back(t);
                continue;
            }
            FrameTrace ft;
            if (std::sscanf(line.c_str(), "trace %d C %d P %d F %d E %d entries %d dropped %d", &n, &ft.header.c,
                            &ft.header.p, &ft.header.f, &ft.header.e, &ft.entries, &ft.dropped) == 7) {
                frames.push_back(ft);
                continue;
            }
            if (frames.empty() || line.compare(0, 2, "  ") != 0)
                continue;
            FrameTrace& f = frames.back();
            size_t indent = line.find_first_not_of(' ');
            int depth = -1, faces = 0, portals = 0, rejects = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + indent, "cell %d depth %d", &cell, &depth), 2) << line;
            size_t at = line.find(" faces ");
            ASSERT_NE(at, std::string::npos) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + at, " faces %d portals %d rejects %d", &faces, &portals, &rejects), 3)
                << line;
            // A tree in visiting order: roots at depth 0, each line at most one deeper than
            // the one before, indented two spaces a level.
            if (indent != static_cast<size_t>(2 * (depth + 1)) || depth > f.last_depth + 1 ||
                (depth == 0) != (line.find(" root ") != std::string::npos))
                f.bad_tree = true;
            f.last_depth = depth;
            f.lines++;
            f.sum.f += faces;
            f.sum.p += portals;
            f.sum.e += rejects;
            f.deepest = std::max(f.deepest, depth);
            f.mirror = f.mirror || line.find(" mirror ") != std::string::npos;
            f.translucent = f.translucent || line.find(" translucent ") != std::string::npos;
        }
        ASSERT_EQ(frames.size(), stats.size());
        ASSERT_GT(frames.size(), 30u);
        int mirrors = 0, glass = 0, deep = 0, bad = 0;
        for (size_t i = 0; i < frames.size(); i++) {
            const FrameTrace& f = frames[i];
            const Totals& s = stats[i];
            bool good = f.header.c == s.c && f.header.p == s.p && f.header.f == s.f && f.header.e == s.e &&
                        f.lines == f.entries && f.entries + f.dropped == s.c && f.sum.f == s.f && f.sum.p == s.p &&
                        f.sum.e == s.e && !f.bad_tree;
            if (!good && bad++ < 5)
                ADD_FAILURE() << "frame " << i + 1 << ": stats C" << s.c << " P" << s.p << " F" << s.f << " E" << s.e
                              << ", trace header C" << f.header.c << " P" << f.header.p << " F" << f.header.f << " E"
                              << f.header.e << ", " << f.lines << " lines of " << f.entries << " entries, sums P"
                              << f.sum.p << " F" << f.sum.f << " E" << f.sum.e << (f.bad_tree ? ", not a tree" : "");
            mirrors += f.mirror;
            glass += f.translucent;
            deep += f.deepest >= 5;
        }
        EXPECT_EQ(bad, 0);
        // The flight passes the glass window, and on the whole tour the mirror hall and the
        // long gallery chain.
        EXPECT_GT(glass, 0);
        if (!c.last_tick) {
            EXPECT_GT(mirrors, 0);
            EXPECT_GT(deep, 0);
        }
    }
}

std::vector<std::string> hashes(const std::string& out)
{
    return lines_starting(out, "hash ");
}

TEST(PortalsView, OffLeavesTheFramesAsTheyWereOnChangesThemButNotTheCounters)
{
    RunDir dir("portals_view");
    NEED_DATA(dir);
    dir.write("part.txt", script_prefix(read_file(fs::path(scripts_dir()) / "tour.txt"), 6000));
    for (const char* rasteriser : {"software", "board"}) {
        SCOPED_TRACE(rasteriser);
        std::vector<std::string> base = {"--rasteriser", rasteriser, "--step", "100", "--script", "part.txt",
                                         "--frame-hash", "--stats"};
        auto with = [&](std::vector<std::string> extra) {
            std::vector<std::string> args = base;
            args.insert(args.end(), extra.begin(), extra.end());
            RunResult r = dir.run(args);
            EXPECT_EQ(r.code, 0) << r.err;
            return r;
        };
        RunResult plain = with({}), traced = with({"--trace"}), outlined = with({"--portals"}),
                  tinted = with({"--portals", "tint"});
        std::vector<std::string> h_plain = hashes(plain.out);
        ASSERT_GT(h_plain.size(), 50u);
        // Recording the traversal for the trace draws nothing.
        EXPECT_EQ(hashes(traced.out), h_plain);
        // The view changes the pixels of the frames, never what the renderer counted.
        std::vector<std::string> h_outlined = hashes(outlined.out), h_tinted = hashes(tinted.out);
        ASSERT_EQ(h_outlined.size(), h_plain.size());
        ASSERT_EQ(h_tinted.size(), h_plain.size());
        size_t changed = 0, tint_differs = 0;
        for (size_t i = 0; i < h_plain.size(); i++) {
            changed += h_outlined[i] != h_plain[i];
            tint_differs += h_tinted[i] != h_outlined[i];
        }
        EXPECT_EQ(changed, h_plain.size());  // every frame shows at least its camera cell's number
        for (const RunResult* r : {&traced, &outlined, &tinted})
            EXPECT_EQ(lines_starting(r->out, "frame "), lines_starting(plain.out, "frame "));
        if (std::string(rasteriser) == "software")
            EXPECT_EQ(tint_differs, h_plain.size());
        else
            EXPECT_EQ(tint_differs, 0u);  // the board shows the outlines for the tint
    }
}

}  // namespace
