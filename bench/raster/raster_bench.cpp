// Software rasteriser kernels at 640 x 480: the span drawers per drawn pixel, the surface
// builders per built texel, and the memory-bound floor (one plain copy of a 640 x 480
// frame of 16-bit pixels) measured in the same run; the ratios to the floor are printed
// at the end.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/texture.h"
#include "geom/camera.h"
#include "raster/polygon.h"
#include "raster/span.h"
#include "raster/surface.h"
#include "world/level.h"

namespace {

// Each benchmark prepares its spans, vertices or builder inputs before the timed loop, then runs
// one kernel over buffers that are built once and shared. Inputs come from fixed seeds, so every
// run measures the same work. The drawers and the floor store their cost in a counter called
// ns_per_px; the reporter collects that counter as results arrive and divides by the floor's value
// once all benchmarks have finished. The surface builders use a counter of another name and so
// stay out of that comparison.
constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;
constexpr int32_t PIXELS = WIDTH * HEIGHT;
constexpr int32_t SURFACE_SIDE = 256;  // a 16 x 16-cell face at level 0

// A linear congruential step modulo 2^32, where unsigned wrap-around is intended. The low bits of
// such a sequence repeat after a few steps, so the shift drops eight of them and leaves a 24-bit
// result. The caller owns the state, which keeps each data set independent of the others.
uint32_t next_random(uint32_t* state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// The one destination for the floor copy and all drawers. Prepared spans keep raw pointers into
// it, so it must not be resized while they are in use.
std::vector<uint16_t>& frame()
{
    static std::vector<uint16_t> pixels(PIXELS);
    return pixels;
}

const std::vector<uint16_t>& surface()
{
    static std::vector<uint16_t> texels = [] {
        std::vector<uint16_t> t(SURFACE_SIDE * SURFACE_SIDE);
        uint32_t state = 7;
        for (uint16_t& texel : t)
            texel = static_cast<uint16_t>(next_random(&state));
        return t;
    }();
    return texels;
}

// Sized as a full texture record because BM_Build takes both the shade table at its start and the
// mip texels behind it from this one block.
std::vector<uint8_t>& texture()
{
    static std::vector<uint8_t> record = [] {
        std::vector<uint8_t> r(TEXTURE_RECORD_SIZE);
        uint32_t state = 3;
        for (uint8_t& byte : r)
            byte = static_cast<uint8_t>(next_random(&state));
        return r;
    }();
    return record;
}

void set_per_pixel(benchmark::State& state, double pixels_per_iteration)
{
    // The rate flag multiplies by the iteration count and divides by the elapsed time; the
    // inversion turns pixels per second into seconds per pixel. The stored value is therefore in
    // seconds: 307200 pixels in 30.72 us give 1e-10, which ReportRuns scales to 0.1 ns.
    state.counters["ns_per_px"] =
        benchmark::Counter(pixels_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: one plain copy of a whole 16-bit frame.
void BM_FloorFrameCopy(benchmark::State& state)
{
    static std::vector<uint16_t> source(PIXELS, 0x1234);
    for (auto _ : state) {
        std::memcpy(frame().data(), source.data(), PIXELS * sizeof(uint16_t));
        // Makes the compiler treat the written pixels as observed, so that it cannot drop or merge
        // the copies of successive iterations.
        benchmark::ClobberMemory();
    }
    set_per_pixel(state, PIXELS);
}
BENCHMARK(BM_FloorFrameCopy);

// A wall receding to the right across the whole screen: each of the 480 rows is one
// 640-pixel span whose depth runs from 1 to 6, texture 256 texels across.
void BM_SurfaceSpanReceding(benchmark::State& state)
{
    std::vector<SpanEnds> spans(HEIGHT);
    for (int32_t y = 0; y < HEIGHT; y++) {
        // Runs from 0.5 in the top row to about 254.97 in row 479, so v stays inside the 256
        // texels.
        const float v = 0.5f + y * (SURFACE_SIDE - 1.0f) / HEIGHT;
        SpanEnds& s = spans[y];
        // Both ends are given as 1/z, u/z and v/z, which are linear across the screen where u and
        // v are not. The left end has z = 1 and u = 0.5; the right end has z = 6 and u = 255.
        s = {1.0f, 0.5f, v, 1.0f / 6, 255.0f / 6, v / 6, WIDTH, frame().data() + y * WIDTH, surface().data(),
             SURFACE_SIDE, SURFACE_SIDE};
    }
    for (auto _ : state) {
        for (const SpanEnds& s : spans)
            draw_surface_span(&s);
        benchmark::ClobberMemory();
    }
    set_per_pixel(state, PIXELS);
}
BENCHMARK(BM_SurfaceSpanReceding);

// Short spans of 8 to 71 pixels at random places and slopes, as many small faces give.
void BM_SurfaceSpanShort(benchmark::State& state)
{
    std::vector<SpanEnds> spans;
    uint32_t random = 11;
    int64_t pixels = 0;
    // The last span may carry the total past PIXELS by up to 70, so the exact sum is kept for the
    // per-pixel figure.
    while (pixels < PIXELS) {
        const int32_t n = 8 + static_cast<int32_t>(next_random(&random) % 64);
        // The modulus keeps x + n below WIDTH, so a span never runs on into the next row.
        const int32_t x = static_cast<int32_t>(next_random(&random) % (WIDTH - n));
        const int32_t y = static_cast<int32_t>(next_random(&random) % HEIGHT);
        const float z0 = 1.0f + (next_random(&random) % 100) / 25.0f, z1 = z0 * 1.3f;
        // With n at most 71, u ends below 159 and v below 131, inside the surface without any
        // wrapping.
        const float u0 = 10.0f + next_random(&random) % 100, u1 = u0 + n * 0.7f;
        const float v0 = 10.0f + next_random(&random) % 100, v1 = v0 + n * 0.3f;
        spans.push_back({1 / z0, u0 / z0, v0 / z0, 1 / z1, u1 / z1, v1 / z1, n, frame().data() + y * WIDTH + x,
                         surface().data(), SURFACE_SIDE, SURFACE_SIDE});
        pixels += n;
    }
    for (auto _ : state) {
        for (const SpanEnds& s : spans)
            draw_surface_span(&s);
        benchmark::ClobberMemory();
    }
    set_per_pixel(state, static_cast<double>(pixels));
}
BENCHMARK(BM_SurfaceSpanShort);

// The other drawers over the same receding wall.
template <void (*DRAW)(const SpanStep*)>
void BM_StepSpanReceding(benchmark::State& state)
{
    std::vector<SpanStep> spans(HEIGHT);
    for (int32_t y = 0; y < HEIGHT; y++) {
        const float v = 0.5f + y * (SURFACE_SIDE / 2 - 1.0f) / HEIGHT;  // inside 16384 texels for the sky
        // Unlike SpanEnds, this form takes the left-hand values and a step per pixel, hence each
        // difference between the ends is divided by WIDTH. The surface is read as 128 x 128, with
        // u running from 0.5 towards 127.
        spans[y] = {1.0f, 0.5f, v, (1.0f / 6 - 1.0f) / WIDTH, (127.0f / 6 - 0.5f) / WIDTH, (v / 6 - v) / WIDTH,
                    WIDTH, frame().data() + y * WIDTH, surface().data(), 128, 128};
    }
    for (auto _ : state) {
        for (const SpanStep& s : spans)
            DRAW(&s);
        benchmark::ClobberMemory();
    }
    set_per_pixel(state, PIXELS);
}
BENCHMARK(BM_StepSpanReceding<scanline_draw>)->Name("BM_SkySpanReceding");
BENCHMARK(BM_StepSpanReceding<draw_translucent_span_565>)->Name("BM_TranslucentSpanReceding");

// A whole-screen polygon through the polygon set-up: a quadrilateral tilted in depth.
void BM_PolygonWholeScreen(benchmark::State& state)
{
    Camera camera{};
    camera_set_screen(&camera, WIDTH, HEIGHT);
    camera.frame_buffer = frame().data();
    // The pitch is in bytes, two for each 16-bit pixel.
    camera.frame_pitch = WIDTH * 2;
    camera.bits_per_pixel = 16;
    struct Corner {
        float x, y, z, u, v;
    };
    const Corner corners[] = {{0, 0, 1.0f, 0.5f, 0.5f},
                              {639, 0, 4.0f, 255.5f, 0.5f},
                              {639, 480, 4.0f, 255.5f, 255.5f},
                              {0, 480, 1.0f, 0.5f, 255.5f}};
    RasterVertex vertices[4];
    for (int i = 0; i < 4; i++)
        vertices[i] = {corners[i].x, corners[i].y, 1 / corners[i].z, corners[i].u / corners[i].z,
                       corners[i].v / corners[i].z};
    Face face{};
    for (auto _ : state) {
        draw_polygon(&face, surface().data(), SURFACE_SIDE, SURFACE_SIDE, 4, vertices, &camera);
        benchmark::ClobberMemory();
    }
    set_per_pixel(state, PIXELS);
}
BENCHMARK(BM_PolygonWholeScreen);

// Surface builders on a face of 8 x 8 light-map cells.
constexpr int32_t CELLS = 8;

Face builder_face()
{
    Face face{};
    face.light_map_cells_u = CELLS;
    face.light_map_cells_v = CELLS;
    // The level 0 to 2 builders take these origins as the literals 37 and 90 in BM_Build rather
    // than from the face, so change both places together.
    face.texture_u_origin = 37;
    face.texture_v_origin = 90;
    return face;
}

const std::vector<uint8_t>& light_map()
{
    static std::vector<uint8_t> map = [] {
        // Eight cells have nine sample points along a side, counting both edges, which makes 4 x 9
        // x 9 = 324 bytes.
        std::vector<uint8_t> m(4 * (CELLS + 1) * (CELLS + 1));
        uint32_t state = 5;
        for (uint8_t& byte : m)
            byte = static_cast<uint8_t>(next_random(&state));
        return m;
    }();
    return map;
}

// The values index BUILDER_LEVEL, so an entry added or moved here needs the same change there.
enum Builder { LIT_0, LIT_1, LIT_2, LIT_GENERIC_3, LIT_GENERIC_4, DIM, TRANSLUCENT, SKY };

// The mip level each builder is measured at.
constexpr int32_t BUILDER_LEVEL[] = {0, 1, 2, 3, 4, 0, 0, 0};

void BM_Build(benchmark::State& state, Builder builder)
{
    const int32_t level = BUILDER_LEVEL[builder];
    // A cell is 16 texels wide at level 0 and halves with each level: the side is 128 at level 0,
    // 32 at level 2 and 8 at level 4.
    const int32_t side = CELLS * (16 >> level);
    std::vector<uint16_t> out(side * side);
    const Face face = builder_face();
    const uint8_t* tex = texture().data();
    // The mip levels follow the shade table, so the level's offset counts from the end of that
    // table.
    const uint8_t* texels = tex + SHADE_TABLE_BYTES + MIP_LEVEL_OFFSET[level];
    const uint8_t* map = light_map().data();
    for (auto _ : state) {
        switch (builder) {
        case LIT_0: build_lit_surface_0(texels, out.data(), map, tex, CELLS, CELLS, 37, 90); break;
        case LIT_1: build_lit_surface_1(texels, out.data(), map, tex, CELLS, CELLS, 37, 90); break;
        case LIT_2: build_lit_surface_2(texels, out.data(), map, tex, CELLS, CELLS, 37, 90); break;
        case LIT_GENERIC_3:
        case LIT_GENERIC_4: build_lit_surface(texels, out.data(), map, &face, tex, level); break;
        case DIM: build_dim_surface(texels, out.data(), map, &face, tex, level); break;
        case TRANSLUCENT: build_translucent_surface(texels, out.data(), map, &face, tex, level); break;
        case SKY: build_sky_surface(texels, out.data(), map, &face, tex); break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_texel"] = benchmark::Counter(
        side * side, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_Build, lit_level0, LIT_0);
BENCHMARK_CAPTURE(BM_Build, lit_level1, LIT_1);
BENCHMARK_CAPTURE(BM_Build, lit_level2, LIT_2);
BENCHMARK_CAPTURE(BM_Build, lit_generic_level3, LIT_GENERIC_3);
BENCHMARK_CAPTURE(BM_Build, lit_generic_level4, LIT_GENERIC_4);
BENCHMARK_CAPTURE(BM_Build, dim_level0, DIM);
BENCHMARK_CAPTURE(BM_Build, translucent_level0, TRANSLUCENT);
BENCHMARK_CAPTURE(BM_Build, sky_level0, SKY);

// Console output as usual, then each drawer's (and each frame's) time per pixel over the
// floor's, and each frame's time over the floor's copy of a whole frame.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("ns_per_px");
            // Only plain iteration runs are kept: aggregates of repeated runs, failed runs and
            // benchmarks without the counter are passed over. When a benchmark is repeated, the
            // last repetition replaces the earlier ones.
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration && !run.error_occurred) {
                per_pixel_[run.benchmark_name()] = it->second.value * 1e9;
                // Real time per iteration, in nanoseconds.
                per_iteration_[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto floor = per_pixel_.find("BM_FloorFrameCopy");
        // A filter on the command line can leave the floor out; without it there is nothing to
        // divide by and no ratios are printed.
        if (floor == per_pixel_.end() || floor->second <= 0)
            return;
        std::printf("\nMemory-bound floor: %.4f ns per pixel (%.1f us per 640 x 480 frame)\n", floor->second,
                    floor->second * PIXELS / 1000);
        const double floor_frame = per_iteration_[floor->first];
        for (const auto& [name, ns] : per_pixel_) {
            if (name == floor->first)
                continue;
            std::printf("%-32s %.3f ns per drawn pixel = %.1f x the floor", name.c_str(), ns, ns / floor->second);
            // Matches names that begin with BM_Frame, the whole-frame benchmarks, whose pixels may
            // be drawn more or less than once; the time for the whole frame is therefore compared
            // as well.
            if (name.rfind("BM_Frame", 0) == 0)
                std::printf("; %.0f us per frame = %.1f x the floor's frame", per_iteration_[name] / 1000,
                            per_iteration_[name] / floor_frame);
            std::printf("\n");
        }
    }

private:
    // Both maps are keyed by benchmark name and filled together, so each name listed from the
    // first is also found in the second. They hold nanoseconds.
    std::map<std::string, double> per_pixel_;
    std::map<std::string, double> per_iteration_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is a mistyped option
    // and ends the run before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
