// Whole frames of the demo level on the software path: render_view into a 640 x 480
// buffer at a few poses, with the lit surfaces already in the lump cache (the pose is drawn
// once before timing). Reports the time per frame and per drawn pixel; the ratio to the
// memory-bound floor is printed with the kernels' at the end of the run.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assets/texture.h"
#include "display/display.h"
#include "geom/camera.h"
#include "raster/lump_cache.h"
#include "raster/raster.h"
#include "raster/polygon.h"
#include "render/render.h"
#include "world/level.h"

namespace {

struct Pose {
    const char* name;
    double x, y, z, pitch, yaw, roll;
};

// Viewpoints of the demo level.
const Pose POSES[] = {
    {"start", 0, 48, -40, 0, 0, 0},
    {"courtyard", 0, 64, 100, 0.2, 0, 0},
    {"chain", 16, 56, 100, 0, 0, 0},
    {"glass", 40, 80, 168, 0, 4.712389, 0},
    {"mirror", -240, 64, 192, 0, 1.570796, 0},
    {"shadows", -130, 90, -500, -0.3, 5.50, 0},
};

struct World {
    bool ready = false;
    Level level{};
    Camera camera{};
    std::vector<uint16_t> frame;
};

World& world()
{
    static World w = [] {
        World w;
        const std::string dir = QUARNEL_DATA_DIR;
        if (!lev_load((dir + "/celltest.lev").c_str(), &w.level))
            return w;
        if (!init_textures((dir + "/test16.mip").c_str(), 1223328, TEXTURE_RECORD_SIZE, 0, nullptr))
            return w;
        w.frame.assign(640 * 480, 0);
        camera_set_screen(&w.camera, 640, 480);
        w.camera.frame_buffer = w.frame.data();
        w.camera.frame_pitch = 640 * 2;
        w.camera.bits_per_pixel = 16;
        w.camera.rasteriser = RASTERISER_SOFTWARE;
        w.camera.lump_cache = cache_init(3145728);
        w.ready = true;
        return w;
    }();
    return w;
}

void BM_Frame(benchmark::State& state, Pose pose)
{
    World& w = world();
    if (!w.ready) {
        state.SkipWithError("the demo level or texture file is missing; build quarnel_data");
        return;
    }
    Camera& camera = w.camera;
    camera.position = {pose.x, pose.y, pose.z};
    camera.pitch = pose.pitch;
    camera.yaw = pose.yaw;
    camera.roll = pose.roll;
    render_view(&w.level, &camera, render_face);  // warms the surfaces of this pose

    const int32_t misses_before = camera.software_misses;
    const int64_t pixels_before = pixels_drawn;
    for (auto _ : state) {
        render_view(&w.level, &camera, render_face);
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations());
    const double per_frame = static_cast<double>(pixels_drawn - pixels_before) / frames;
    state.counters["drawn_px"] = per_frame;
    state.counters["ns_per_px"] = benchmark::Counter(per_frame, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
    state.counters["misses"] = (camera.software_misses - misses_before) / frames;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Frame, start, POSES[0])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, courtyard, POSES[1])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, chain, POSES[2])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, glass, POSES[3])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, mirror, POSES[4])->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, shadows, POSES[5])->Unit(benchmark::kMicrosecond);
