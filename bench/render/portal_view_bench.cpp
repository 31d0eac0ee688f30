// Whole software frames of the demo level with the portal view off, with its outlines and
// with its tint: render_view, the view and the statistics line into a 640 x 480 buffer at
// the level's viewpoints (surfaces already in the lump cache). The three frames of a pose
// are timed in turn, so a change in the machine's load falls on all alike; the median
// ratio of each view's frame to the plain frame is printed per pose (goal for the outlines:
// within 1.10).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../../tests/board/demo_scene.h"
#include "app/app.h"
#include "assets/font.h"
#include "assets/texture.h"
#include "display/display.h"
#include "raster/lump_cache.h"
#include "raster/raster.h"
#include "render/render.h"
#include "ui/overlay.h"
#include "ui/portal_view.h"
#include "world/level.h"

namespace {

struct Pose {
    const char* name;
    double x, y, z, pitch, yaw, roll;
};

// Viewpoints of the demo level (as the golden frames take them).
const Pose POSES[] = {
    {"start", 0, 48, -40, 0, 0, 0},
    {"courtyard", 0, 64, 100, 0.2, 0, 0},
    {"chain", 16, 56, 100, 0, 0, 0},
    {"gallery", 16, 56, 296, 0, 0, 0},
    {"glass", 40, 80, 168, 0, 4.712389, 0},
    {"mirror", -240, 64, 192, 0, 1.570796, 0},
};

// The demo level set up as the board's tests and benchmarks set it up, drawn on the
// software path, with the small font for the numbers and the statistics line.
bool scene_ready()
{
    static std::vector<uint16_t> frame(640 * 480);
    static bool ready = [] {
        if (!demo_scene_open(QUARNEL_DATA_DIR))
            return false;
        font_init();
        small_font = font_load((std::string(QUARNEL_DATA_DIR) + "/smalfont.fnt").c_str());
        if (small_font < 0)
            return false;
        demo_use_software(frame.data());
        return true;
    }();
    return ready;
}

// One frame as the frame driver draws it on the software path, with the view in mode.
void draw(int32_t mode)
{
    traversal_recording = mode != PORTAL_VIEW_OFF;
    render_view(&level, &camera, render_face);
    FrameTarget target{camera.frame_buffer, camera.frame_pitch, camera.screen_width, camera.screen_height};
    draw_portal_view(&target, mode, small_font);
    draw_statistics(&target, small_font, fps);
    benchmark::ClobberMemory();
}

double seconds(int32_t mode)
{
    auto t0 = std::chrono::steady_clock::now();
    draw(mode);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_PortalView(benchmark::State& state, Pose pose)
{
    if (!scene_ready()) {
        state.SkipWithError("the demo level, texture file or small font is missing; build quarnel_data");
        return;
    }
    camera.position = {pose.x, pose.y, pose.z};
    camera.pitch = pose.pitch;
    camera.yaw = pose.yaw;
    camera.roll = pose.roll;
    draw(PORTAL_VIEW_TINT);  // warms the surfaces of this pose

    std::vector<double> plain, outline, tint, outline_ratio, tint_ratio;
    for (auto _ : state) {
        double a = seconds(PORTAL_VIEW_OFF);
        double b = seconds(PORTAL_VIEW_OUTLINE);
        double c = seconds(PORTAL_VIEW_TINT);
        plain.push_back(a);
        outline.push_back(b);
        tint.push_back(c);
        outline_ratio.push_back(b / a);
        tint_ratio.push_back(c / a);
    }
    int32_t cells, portals, faces, rejects;
    render_stats(&cells, &portals, &faces, &rejects);
    state.counters["C"] = cells;
    state.counters["plain_us"] = median(plain) * 1e6;
    state.counters["outline_us"] = median(outline) * 1e6;
    state.counters["tint_us"] = median(tint) * 1e6;
    state.counters["outline/plain"] = median(outline_ratio);
    state.counters["tint/plain"] = median(tint_ratio);
}

}  // namespace

BENCHMARK_CAPTURE(BM_PortalView, start, POSES[0])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PortalView, courtyard, POSES[1])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PortalView, chain, POSES[2])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PortalView, gallery, POSES[3])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PortalView, glass, POSES[4])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PortalView, mirror, POSES[5])->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
