// The peer's own pieces: the lines it reads from its children, the viewpoint list, the
// mapping of a traversal corner to OpenGL, the child processes, and the picture it draws
// against the board's golden frame of the same pose.

#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/png_file.h"
#include "replay/timedemo.h"
#include "peer_gl.h"
#include "peer_run.h"
#include "peer_scene.h"

namespace {

TEST(PeerLines, ViewpointLines)
{
    struct Case {
        const char* line;
        bool ok;
        const char* name;
        double pose[6];
    };
    const Case cases[] = {
        {"#   start         0     48    -40  0       0         0     start room\n", true, "start", {0, 48, -40, 0, 0, 0}},
        {"#   pool 180 120 170 -0.879 5.107 0", true, "pool", {180, 120, 170, -0.879, 5.107, 0}},
        {"#   name          x     y     z   pitch   yaw       roll  what it shows\n", false, "", {}},
        {"#   short 1 2 3 4 5\n", false, "", {}},
        {"#   junk 1 2 3 4 5 6abc\n", false, "", {}},
        {"pose start 0 48 -40 0 0 0\n", false, "", {}},
        {"", false, "", {}},
    };
    for (const Case& c : cases) {
        Viewpoint v;
        ASSERT_EQ(parse_viewpoint_line(c.line, &v), c.ok) << c.line;
        if (!c.ok)
            continue;
        EXPECT_EQ(v.name, c.name);
        for (int k = 0; k < 6; k++)
            EXPECT_DOUBLE_EQ(v.pose[k], c.pose[k]) << c.line;
    }
}

TEST(PeerLines, ViewpointListOnlyBetweenTheMarkers)
{
    std::string file = std::filesystem::temp_directory_path() / ("peer_viewpoints_" + std::to_string(getpid()));
    std::ofstream(file) << "#   before 1 1 1 0 0 0\n"
                           "#VIEWPOINTS-BEGIN\n"
                           "#   name x y z pitch yaw roll what\n"
                           "#   a 1 2 3 0.1 0.2 0\n"
                           "#   b 4 5 6 0 1.5 0.3 with words after\n"
                           "#VIEWPOINTS-END\n"
                           "#   after 9 9 9 0 0 0\n";
    std::vector<Viewpoint> v = read_viewpoints(file);
    std::filesystem::remove(file);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].name, "a");
    EXPECT_EQ(v[1].name, "b");
    EXPECT_DOUBLE_EQ(v[1].pose[5], 0.3);
    EXPECT_TRUE(read_viewpoints("/nonexistent/level.txt").empty());
}

// The parser reads the line the runner's own timedemo prints.
TEST(PeerLines, TimedemoLineFromTheTimedemo)
{
    timedemo_start();
    for (int i = 0; i < 5; i++)
        timedemo_frame();
    testing::internal::CaptureStdout();
    timedemo_report("board");
    std::string out = testing::internal::GetCapturedStdout();
    double mean = -1, median = -1;
    ASSERT_TRUE(parse_timedemo_ms(out, &mean, &median)) << out;
    EXPECT_GE(mean, 0.0);
    EXPECT_GE(median, 0.0);
    EXPECT_FALSE(parse_timedemo_ms("timedemo board: 5 frames in 0.1 s\n", &mean, &median));
}

TEST(PeerLines, TimedemoAndStatsValues)
{
    double mean = 0, median = 0;
    ASSERT_TRUE(parse_timedemo_ms("x\ntimedemo frame ms: mean 9.593  p50 9.357  p95 11.937  p99 15.258  worst 21.650\n",
                                  &mean, &median));
    EXPECT_DOUBLE_EQ(mean, 9.593);
    EXPECT_DOUBLE_EQ(median, 9.357);

    struct Case {
        const char* output;
        int faces;
    };
    const Case cases[] = {
        {"frame 1 cell 0 C 27 P 26 F 91 E 65\n", 91},
        {"frame 1 cell 0 C 2 P 1 F 10 E 0\nframe 2 cell 3 C 2 P 1 F 12 E 0\n", 12},
        {"timedemo frame ms: mean 1 p50 1\n", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_last_faces(c.output), c.faces) << c.output;
}

TEST(PeerLines, PeerLineRoundTrip)
{
    PeerResult in{"mirror_angle", 37, 2.3612, 2.5}, out;
    ASSERT_TRUE(parse_peer_line(format_peer_line(in), &out));
    EXPECT_EQ(out.viewpoint, in.viewpoint);
    EXPECT_EQ(out.faces, in.faces);
    EXPECT_NEAR(out.median_ms, in.median_ms, 1e-4);
    EXPECT_NEAR(out.mean_ms, in.mean_ms, 1e-4);
    const char* rejected[] = {"peer start 91 1.5", "peer start 91 1.5 2.0 extra", "renderer llvmpipe", ""};
    for (const char* line : rejected)
        EXPECT_FALSE(parse_peer_line(line, &out)) << line;
}

// A ratio is taken within each round, so a round where the host was slow for both runs
// counts like any other, and a failed run leaves only its own round out.
TEST(PeerRounds, MedianOfEachRoundsRatio)
{
    struct Case {
        std::vector<double> a, b;
        double ratio;
    };
    const Case cases[] = {
        {{2, 4, 3}, {10, 20, 10}, 0.2},               // slow second round: its ratio is the same
        {{2, 5, 3, 1}, {10, 10, 10, 10}, 0.25},       // even count: mean of the middle two
        {{1, -1, 3}, {10, 10, -1}, 0.1},              // failed runs leave their rounds out
        {{-1, -1}, {5, 5}, 0.0},                      // nothing left
        {{1, 2, 3}, {10, 10}, 0.15},                  // rounds beyond the shorter list ignored
        {{}, {}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(median_of_round_ratios(c.a, c.b), c.ratio);
    // Medians of the values themselves: odd, even, unsorted, none.
    EXPECT_DOUBLE_EQ(median({3, 1, 2}), 2.0);
    EXPECT_DOUBLE_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_DOUBLE_EQ(median({}), 0.0);
}

TEST(PeerGl, LightMapSizes)
{
    struct Case {
        int16_t cells_u, cells_v;
        int32_t samples_u, samples_v, width, height;
    };
    const Case cases[] = {
        {1, 1, 2, 2, 2, 2},       {3, 1, 4, 2, 4, 2},       {4, 7, 5, 8, 8, 8},
        {0, 0, 1, 1, 1, 1},       {255, 2, 256, 3, 256, 4}, {300, 40, 256, 41, 256, 64},
    };
    for (const Case& c : cases) {
        Face face{};
        face.light_map_cells_u = c.cells_u;
        face.light_map_cells_v = c.cells_v;
        LightMapSize s = light_map_size(face);
        EXPECT_EQ(s.samples_u, c.samples_u) << c.cells_u;
        EXPECT_EQ(s.samples_v, c.samples_v) << c.cells_v;
        EXPECT_EQ(s.width, c.width) << c.cells_u;
        EXPECT_EQ(s.height, c.height) << c.cells_v;
    }
}

// A corner must land, after OpenGL's divide by w, on the same pixel with the same texel
// and light-map sample the board would use.
TEST(PeerGl, CornerMapping)
{
    struct Case {
        double x, y, z, u, v;      // screen pixels, depth, texel (origin included)
        double ndc_x, ndc_y;       // where it must land
        double base_s, base_t;     // texture coordinates
        double light_s, light_t;
    };
    Face face{};
    face.texture_u_origin = 32;
    face.texture_v_origin = 16;
    face.light_map_cells_u = 3;    // 4 samples across: texture 4 wide
    face.light_map_cells_v = 1;    // 2 samples down: texture 2 high
    // Point (x, y) lands on the centre of pixel (x, y): half a pixel on, 1/640 and 1/480
    // of the device square's half-width.
    constexpr double HX = 1.0 / 640, HY = 1.0 / 480;
    const Case cases[] = {
        {0, 0, 1, 32, 16, -1 + HX, 1 - HY, 0.25, 0.125, 0.5 / 4, 0.5 / 2},
        {640, 480, 10, 64, 32, 1 + HX, -1 - HY, 0.5, 0.25, 2.5 / 4, 1.5 / 2},
        {320, 240, 250, 160, 16, HX, -HY, 1.25, 0.125, 8.5 / 4, 0.5 / 2},
        {160, 360, 2, 40, 24, -0.5 + HX, -0.5 - HY, 40.0 / 128, 24.0 / 128, 1.0 / 4, 1.0 / 2},
    };
    LightMapSize light = light_map_size(face);
    double last_depth = -2;
    for (const Case& c : cases) {
        ClipVertex corner{};
        corner.x = c.x;
        corner.y = c.y;
        corner.z = c.z;
        corner.inv_z = 1.0 / c.z;
        corner.u_over_z = c.u / c.z;
        corner.v_over_z = c.v / c.z;
        PeerGlVertex g = peer_gl_vertex(corner, face, light, 640, 480);
        EXPECT_NEAR(g.clip[3], c.z, 1e-4 * c.z);
        EXPECT_NEAR(g.clip[0] / g.clip[3], c.ndc_x, 1e-6) << c.x;
        EXPECT_NEAR(g.clip[1] / g.clip[3], c.ndc_y, 1e-6) << c.y;
        EXPECT_NEAR(g.base[0], c.base_s, 1e-6) << c.u;
        EXPECT_NEAR(g.base[1], c.base_t, 1e-6) << c.v;
        EXPECT_NEAR(g.light[0], c.light_s, 1e-6) << c.u;
        EXPECT_NEAR(g.light[1], c.light_t, 1e-6) << c.v;
        EXPECT_FLOAT_EQ(g.fog, static_cast<float>(c.z));
        // Inside the depth range, and farther corners deeper (the cases grow in z except the last).
        double depth = g.clip[2] / g.clip[3];
        EXPECT_GT(depth, -1.0);
        EXPECT_LT(depth, 1.0);
        if (c.z > 2) {
            EXPECT_GT(depth, last_depth) << c.z;
        }
        last_depth = depth;
    }
}

TEST(PeerRun, ChildOutputEnvironmentAndExitCode)
{
    setenv("PEER_TEST_KEPT", "kept", 1);
    setenv("PEER_TEST_GONE", "present", 1);
    struct Case {
        const char* script;
        EnvChanges env;
        const char* out;
        int code;
    };
    const Case cases[] = {
        {"echo $PEER_TEST_KEPT", {}, "kept\n", 0},
        {"echo $PEER_TEST_SET", {{"PEER_TEST_SET", "4"}}, "4\n", 0},
        {"echo $PEER_TEST_KEPT", {{"PEER_TEST_KEPT", "changed"}}, "changed\n", 0},
        {"echo x${PEER_TEST_GONE}x", {{"PEER_TEST_GONE", ""}}, "xx\n", 0},
        {"printf 'a\\nb'; exit 3", {}, "a\nb", 3},
    };
    for (const Case& c : cases) {
        std::string out;
        int code = -2;
        ASSERT_TRUE(run_child({"/bin/sh", "-c", c.script}, c.env, &out, &code)) << c.script;
        EXPECT_EQ(out, c.out) << c.script;
        EXPECT_EQ(code, c.code) << c.script;
    }
    std::string out;
    int code = 0;
    EXPECT_FALSE(run_child({"/nonexistent/program"}, {}, &out, &code));
    unsetenv("PEER_TEST_KEPT");
    unsetenv("PEER_TEST_GONE");
}

// A pinned child runs on its one processor only; the caller keeps all of its own, and an
// unpinned child gets the caller's.
TEST(PeerRun, ChildPinnedToOneProcessor)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = -1, last = -1;  // pinned to the last, so that a pin falling back to the first shows
    for (int k = 0; k < CPU_SETSIZE; k++)
        if (CPU_ISSET(k, &before)) {
            first = first < 0 ? k : first;
            last = k;
        }
    ASSERT_GE(first, 0);
    EXPECT_EQ(first_allowed_cpu(), first);
    EXPECT_TRUE(cpu_allowed(last));
    EXPECT_FALSE(cpu_allowed(-1));
    EXPECT_FALSE(cpu_allowed(CPU_SETSIZE));

    const char* const LIST = "grep Cpus_allowed_list /proc/self/status";
    std::string own, out;
    int code = -1;
    ASSERT_TRUE(run_child({"/bin/sh", "-c", LIST}, {}, &own, &code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(run_child({"/bin/sh", "-c", LIST}, {}, &out, &code, last));
    EXPECT_EQ(out, "Cpus_allowed_list:\t" + std::to_string(last) + "\n");
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
    std::ifstream status("/proc/self/status");
    std::string line, parent;
    while (std::getline(status, line))
        if (line.rfind("Cpus_allowed_list:", 0) == 0)
            parent = line + "\n";
    EXPECT_EQ(own, parent);
}

// The peer's frame at a pose against the board's golden frame of it: the same faces with
// the same textures, light maps and fog, so they differ only by the board's dither, its
// filter's rounding and the statistics line (the top rows, left out here).
TEST(PeerGl, PictureMatchesTheBoardsGoldenFrame)
{
    ASSERT_TRUE(peer_scene_open(QUARNEL_DATA_DIR)) << "the demo level is not built in " << QUARNEL_DATA_DIR;
    std::string renderer;
    ASSERT_TRUE(peer_gl_open(640, 480, &renderer));
    struct Case {
        const char* name;
        double pose[6];
    };
    // From the golden poses: plain rooms, the sky, a mirror and the translucent glass.
    const Case cases[] = {
        {"start", {0, 48, -40, 0, 0, 0}},
        {"courtyard", {0, 64, 100, 0.2, 0, 0}},
        {"mirror", {-240, 64, 192, 0, 1.570796, 0}},
        {"glass", {40, 80, 168, 0, 4.712389, 0}},
        {"glass_back", {230, 80, 170, 0, 1.570796, 0}},  // the glass over the sky
        {"shadows", {-130, 90, -500, -0.3, 5.50, 0}},
    };
    constexpr int TOP_ROWS_LEFT_OUT = 16;  // the statistics line
    for (const Case& c : cases) {
        Viewpoint v{c.name, {}};
        for (int k = 0; k < 6; k++)
            v.pose[k] = c.pose[k];
        FaceList list = record_faces(v, 640, 480);
        ASSERT_GT(list.faces.size(), 0u) << c.name;
        peer_gl_prepare(list);
        peer_gl_draw(list);
        std::vector<uint8_t> peer, golden;
        peer_gl_read_rgb(&peer);
        int32_t w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(read_png_rgb(std::string(QUARNEL_GOLDEN_DIR) + "/board/" + c.name + ".png", &golden, &w, &h, &error))
            << error;
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        double sum = 0;
        int64_t far_off = 0;  // channels more than 48 apart
        for (size_t i = 3 * 640 * TOP_ROWS_LEFT_OUT; i < golden.size(); i++) {
            int d = std::abs(static_cast<int>(peer[i]) - static_cast<int>(golden[i]));
            sum += d;
            far_off += d > 48;
        }
        double channels = static_cast<double>(golden.size() - 3 * 640 * TOP_ROWS_LEFT_OUT);
        std::printf("%s: mean difference %.2f, %.3f %% of channels more than 48 apart\n", c.name, sum / channels,
                    100.0 * far_off / channels);
        // A light map left off, fog left off or texels three off all fail one of these.
        EXPECT_LT(sum / channels, 5.0) << c.name;
        EXPECT_LT(far_off / channels, 0.002) << c.name;
    }
    peer_gl_close();
}

}  // namespace
