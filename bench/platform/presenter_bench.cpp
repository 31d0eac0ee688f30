// Presenting alone: milliseconds per present of a 640 x 480 frame of the demo level into a
// window of 640 x 480, 1280 x 960, 1440 x 1080 and 1920 x 1080, on SDL's software and
// accelerated renderers, beside the frame's own cost (render_view of the same view on the
// software rasteriser). Needs an X display with room for a 1920 x 1080 window (-noreset:
// each benchmark closes its window, and a server resetting turns the next one away):
//   xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ../bench/platform/presenter_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/texture.h"
#include "display/display.h"
#include "geom/camera.h"
#include "platform/presenter/presenter.h"
#include "platform/sdl_local.h"
#include "platform/window/window.h"
#include "raster/lump_cache.h"
#include "raster/raster.h"
#include "render/render.h"
#include "world/level.h"

namespace {

constexpr int FRAME_WIDTH = 640, FRAME_HEIGHT = 480;

struct World {
    bool ready = false;
    Level level{};
    Camera camera{};
    std::vector<uint16_t> frame;
};

// The courtyard of the demo level, drawn once; without the data files a plain ramp
// stands in for the picture (presenting costs the same whatever the pixels).
World& world()
{
    static World w = [] {
        World w;
        w.frame.resize(FRAME_WIDTH * FRAME_HEIGHT);
        for (size_t i = 0; i < w.frame.size(); i++)
            w.frame[i] = static_cast<uint16_t>(i);
        const std::string dir = QUARNEL_DATA_DIR;
        if (!lev_load((dir + "/celltest.lev").c_str(), &w.level) ||
            !init_textures((dir + "/test16.mip").c_str(), 1223328, TEXTURE_RECORD_SIZE, 0, nullptr))
            return w;
        camera_set_screen(&w.camera, FRAME_WIDTH, FRAME_HEIGHT);
        w.camera.frame_buffer = w.frame.data();
        w.camera.frame_pitch = FRAME_WIDTH * 2;
        w.camera.bits_per_pixel = 16;
        w.camera.rasteriser = RASTERISER_SOFTWARE;
        w.camera.lump_cache = cache_init(3145728);
        w.camera.position = {0, 64, 100};
        w.camera.pitch = 0.2;
        render_view(&w.level, &w.camera, render_face);  // also fills the lump cache for the timed frames
        w.ready = true;
        return w;
    }();
    return w;
}

intptr_t bench_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return def_window_proc(window, message, wparam, lparam);
}

void drain_messages()
{
    Message message{};
    while (peek_message(&message))
        dispatch_message(&message);
}

void BM_Frame(benchmark::State& state)
{
    World& w = world();
    if (!w.ready) {
        state.SkipWithError("the demo level or texture file is missing; run from build/release/data");
        return;
    }
    for (auto _ : state) {
        render_view(&w.level, &w.camera, render_face);
        benchmark::ClobberMemory();
    }
}

// One present as the program makes it after each frame: the frame handed over, then the
// window's messages taken.
void BM_Present(benchmark::State& state, const char* renderer, int width, int height)
{
    World& w = world();
    setenv("QUARNEL_RENDERER", renderer, 1);
    static bool registered = false;
    if (!registered) {
        WindowClass window_class{CS_HREDRAW | CS_VREDRAW, bench_proc, "AppIcon", true, true, nullptr, "Quarnel"};
        registered = register_class(&window_class);
    }
    WindowHandle window = create_window(WS_EX_APPWINDOW, "Quarnel", "Quarnel", WS_POPUP, 0, 0, width, height);
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    show_window(window, SW_SHOWNORMAL);
    for (int i = 0; i < 30; i++) {  // the window mapped and every buffer made before timing
        present_frame(w.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, FRAME_WIDTH * 2);
        drain_messages();
    }
    state.SetLabel(presenter_renderer_name());
    for (auto _ : state) {
        present_frame(w.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, FRAME_WIDTH * 2);
        drain_messages();
    }
    destroy_window(window);
}

}  // namespace

BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);
#define PRESENT(renderer, width, height)                                                                  \
    BENCHMARK_CAPTURE(BM_Present, renderer##_##width##x##height, #renderer, width, height)              \
        ->Unit(benchmark::kMillisecond)                                                                 \
        ->UseRealTime()                                                                                  \
        ->Iterations(300)
PRESENT(software, 640, 480);
PRESENT(software, 1280, 960);
PRESENT(software, 1440, 1080);
PRESENT(software, 1920, 1080);
PRESENT(accelerated, 640, 480);
PRESENT(accelerated, 1280, 960);
PRESENT(accelerated, 1440, 1080);
PRESENT(accelerated, 1920, 1080);

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr,
                     "presenter_bench: needs an X display, e.g. xvfb-run -a -s \"-screen 0 1920x1080x24 -noreset\" %s\n",
                     argv[0]);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
