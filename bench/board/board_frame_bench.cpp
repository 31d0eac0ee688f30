// The board's frame time beside the software rasteriser's, on the demo level at the same
// poses, caches warm, the board on its default drawing threads (QUARNEL_BOARD_THREADS sets
// them). Frames are drawn, and the board's waited for, but not presented.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tests/board/demo_scene.h"
#include "app/app.h"
#include "display/display.h"
#include "image/rgb565.h"
#include "platform/board/board.h"
#include "platform/board/glide.h"

namespace {

constexpr int32_t POSES = 19;  // the demo level lists 19 viewpoints
std::vector<uint16_t> software_buffer(640 * 480);
bool board_ready = false;

bool scene()
{
    if (!demo_scene_open(QUARNEL_DATA_DIR))
        return false;
    if (!board_ready) {
        demo_use_board();
        board_ready = true;
    }
    return true;
}

void use_board()
{
    camera.rasteriser = RASTERISER_VOODOO;
}

void use_software()
{
    demo_use_software(software_buffer.data());
}

void dump(const char* dir, const char* kind, int32_t pose, const uint16_t* pixels, int32_t pitch_pixels)
{
    char path[512];
    std::snprintf(path, sizeof path, "%s/%s_%02d.ppm", dir, kind, pose);
    FILE* out = std::fopen(path, "wb");
    if (!out)
        return;
    std::fprintf(out, "P6\n640 480\n255\n");
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint16_t p = pixels[y * pitch_pixels + x];
            unsigned char rgb[3];
            palette_rgb_from_565(p, rgb);
            std::fwrite(rgb, 1, 3, out);
        }
    std::fclose(out);
}

void BM_BoardFrame(benchmark::State& state)
{
    if (!scene()) {
        state.SkipWithError("the demo level is not built");
        return;
    }
    DemoPose pose = demo_poses(QUARNEL_LEVEL_SOURCE, POSES)[state.range(0)];
    use_board();
    demo_draw(pose, 1000);  // warm the texture memory
    uint64_t before = board_pixels_written();
    for (auto _ : state) {
        demo_draw(pose, 1000);
        benchmark::DoNotOptimize(board_back_buffer());  // waits for the drawing threads
    }
    state.counters["pixels/frame"] = (double)(board_pixels_written() - before) / (double)state.iterations();
}
BENCHMARK(BM_BoardFrame)->DenseRange(0, POSES - 1)->Unit(benchmark::kMillisecond);

void BM_SoftwareFrame(benchmark::State& state)
{
    if (!scene()) {
        state.SkipWithError("the demo level is not built");
        return;
    }
    DemoPose pose = demo_poses(QUARNEL_LEVEL_SOURCE, POSES)[state.range(0)];
    use_software();
    demo_draw(pose, 1000);  // warm the lump cache
    for (auto _ : state)
        demo_draw(pose, 1000);
}
BENCHMARK(BM_SoftwareFrame)->DenseRange(0, POSES - 1)->Unit(benchmark::kMillisecond);

double cpu_seconds(clockid_t which)
{
    timespec t;
    clock_gettime(which, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

constexpr int32_t BLOCK_FRAMES = 10;  // frames per timed block of the thread-count benchmarks

// One timed block of frames at the pose on the board as it is set: adds its real time to
// *wall and returns the processor time the whole process used for it.
double timed_block(const DemoPose& pose, double* wall)
{
    double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    auto wall0 = std::chrono::steady_clock::now();
    for (int32_t f = 0; f < BLOCK_FRAMES; f++) {
        demo_draw(pose, 1000);
        benchmark::DoNotOptimize(board_back_buffer());
    }
    *wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
}

// The board's frame at one pose on 1, 2, 4, 8 drawing threads and the default (0): the
// processor time the whole process spends per frame beside the frame's time, and the
// calling thread's own share (traversal, set-up, queueing, and its wait for the workers).
void BM_BoardFrameCpu(benchmark::State& state)
{
    if (!scene()) {
        state.SkipWithError("the demo level is not built");
        return;
    }
    DemoPose pose = demo_poses(QUARNEL_LEVEL_SOURCE, POSES)[state.range(1)];
    use_board();
    board_set_threads((int32_t)state.range(0));
    demo_draw(pose, 1000);  // warm the texture memory, start the workers
    board_back_buffer();
    double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID), caller0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        demo_draw(pose, 1000);
        benchmark::DoNotOptimize(board_back_buffer());  // waits for the drawing threads
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double frames = (double)state.iterations();
    state.counters["frame_ms"] = 1000 * wall / frames;
    state.counters["cpu_ms"] = 1000 * (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / frames;
    state.counters["caller_cpu_ms"] = 1000 * (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - caller0) / frames;
    state.counters["threads"] = board_thread_count();
    board_set_threads(0);
}
BENCHMARK(BM_BoardFrameCpu)
    ->ArgsProduct({{1, 2, 4, 8, 0}, {0}})
    ->ArgNames({"threads", "pose"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The processors this process may run on.
std::vector<int> allowed_processors()
{
    std::vector<int> list;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int p = 0; p < CPU_SETSIZE; p++)
            if (CPU_ISSET(p, &set))
                list.push_back(p);
    return list;
}

// Keeps the calling thread on one processor (-1: on any of `all`).
void run_on(int processor, const std::vector<int>& all)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (processor >= 0)
        CPU_SET(processor, &set);
    else
        for (int p : all)
            CPU_SET(p, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// CPU time per frame on N drawing threads (0: the default) against one thread at one
// pose, measured in alternating blocks of frames so that a machine whose speed drifts
// (other programs, clock changes) weighs on both alike: cpu_ratio is the process's
// processor time per frame on N threads over that on one, frame_ratio the frame times'.
// The N threads' time is spread over many processors; where processors differ in speed
// (a virtual machine's processors share their cores with other guests) one thread's time
// depends on which one it ran on, so each one-thread block runs on the next processor of
// those allowed in turn, and the reference is their mean: cpu1_least_ms and cpu1_most_ms
// are the fastest and the slowest processor's one-thread time per frame, and
// cpu_ratio_worst the N threads' time over the fastest processor's.
void BM_BoardThreadsCpuRatio(benchmark::State& state)
{
    if (!scene()) {
        state.SkipWithError("the demo level is not built");
        return;
    }
    DemoPose pose = demo_poses(QUARNEL_LEVEL_SOURCE, POSES)[state.range(1)];
    use_board();
    const std::vector<int> processors = allowed_processors();
    const int32_t count = std::max<int32_t>(1, (int32_t)processors.size());
    std::vector<double> cpu1(count, 0.0);     // one thread's CPU on each processor
    std::vector<int32_t> blocks1(count, 0);
    double cpu = 0, wall[2] = {0, 0};
    int32_t threads = 0, turn = 0;
    for (auto _ : state) {
        for (int32_t k = 0; k < 2; k++) {
            // Pinned for the one-thread block only: the workers, started below, take the
            // calling thread's processors.
            const int32_t slot = turn % count;
            run_on(k == 0 && !processors.empty() ? processors[slot] : -1, processors);
            board_set_threads(k == 0 ? 1 : (int32_t)state.range(0));
            demo_draw(pose, 1000);  // starts the workers, outside the timing
            board_back_buffer();
            if (k == 1)
                threads = board_thread_count();
            double used = timed_block(pose, &wall[k]);
            if (k == 0) {
                cpu1[slot] += used;
                blocks1[slot]++;
            } else {
                cpu += used;
            }
        }
        turn++;
    }
    run_on(-1, processors);
    // Per frame on each processor visited, and their mean.
    double sum = 0, least = 0, most = 0;
    int32_t visited = 0;
    for (int32_t p = 0; p < count; p++) {
        if (blocks1[p] == 0)
            continue;
        double per_frame = cpu1[p] / (blocks1[p] * BLOCK_FRAMES);
        sum += per_frame;
        least = visited == 0 ? per_frame : std::min(least, per_frame);
        most = std::max(most, per_frame);
        visited++;
    }
    double one = visited > 0 ? sum / visited : 0;
    double frames = (double)state.iterations() * BLOCK_FRAMES;
    double many = cpu / frames;
    state.counters["cpu1_ms"] = 1000 * one;
    state.counters["cpu1_least_ms"] = 1000 * least;
    state.counters["cpu1_most_ms"] = 1000 * most;
    state.counters["processors"] = visited;
    state.counters["cpu_ms"] = 1000 * many;
    state.counters["frame1_ms"] = 1000 * wall[0] / frames;
    state.counters["frame_ms"] = 1000 * wall[1] / frames;
    state.counters["cpu_ratio"] = one > 0 ? many / one : 0;
    state.counters["cpu_ratio_worst"] = least > 0 ? many / least : 0;
    state.counters["frame_ratio"] = wall[1] / wall[0];
    state.counters["threads"] = threads;
    board_set_threads(0);
}
BENCHMARK(BM_BoardThreadsCpuRatio)
    ->ArgsProduct({{2, 4, 8, 0}, {0}})
    ->ArgNames({"threads", "pose"})
    ->MinTime(2.0)  // about 30 rounds: each processor's one-thread block twice
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same as BM_BoardThreadsCpuRatio for several thread counts in one run, their blocks
// taken in turn with the one-thread block (on the next processor each round), so that
// every count meets the machine's drift alike: for choosing the default count on a quiet
// and on a busy machine. Per count N: cpu_ratio_N (processor time per frame over one
// thread's, the mean over the processors visited) and frame_ms_N; cpu1_ms and frame1_ms
// are one thread's. QUARNEL_BENCH_THREADS lists the counts (default "2,4,6,8,10,12,14").
void BM_BoardThreadCounts(benchmark::State& state)
{
    if (!scene()) {
        state.SkipWithError("the demo level is not built");
        return;
    }
    std::vector<int32_t> counts;
    const char* list = std::getenv("QUARNEL_BENCH_THREADS");
    for (const char* at = list && *list ? list : "2,4,6,8,10,12,14"; *at;) {
        char* end;
        long n = std::strtol(at, &end, 10);
        if (end == at || n < 1 || n > 16) {
            state.SkipWithError("QUARNEL_BENCH_THREADS is a list of counts from 1 to 16, such as 4,8,10");
            return;
        }
        counts.push_back((int32_t)n);
        at = *end == ',' ? end + 1 : end;
    }
    DemoPose pose = demo_poses(QUARNEL_LEVEL_SOURCE, POSES)[state.range(0)];
    use_board();
    const std::vector<int> processors = allowed_processors();
    const size_t kinds = counts.size() + 1;  // one thread first
    std::vector<double> cpu(kinds, 0.0), wall(kinds, 0.0);
    std::vector<double> cpu1(std::max<size_t>(1, processors.size()), 0.0);
    std::vector<int32_t> blocks1(cpu1.size(), 0);
    int32_t turn = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < kinds; k++) {
            const size_t slot = (size_t)turn % cpu1.size();
            run_on(k == 0 && !processors.empty() ? processors[slot] : -1, processors);
            board_set_threads(k == 0 ? 1 : counts[k - 1]);
            demo_draw(pose, 1000);  // starts the workers, outside the timing
            board_back_buffer();
            double used = timed_block(pose, &wall[k]);
            cpu[k] += used;
            if (k == 0) {
                cpu1[slot] += used;
                blocks1[slot]++;
            }
        }
        turn++;
    }
    run_on(-1, processors);
    double sum = 0;
    int32_t visited = 0;
    for (size_t p = 0; p < cpu1.size(); p++)
        if (blocks1[p] > 0) {
            sum += cpu1[p] / (blocks1[p] * BLOCK_FRAMES);
            visited++;
        }
    double frames = (double)state.iterations() * BLOCK_FRAMES;
    double one = visited > 0 ? sum / visited : 0;
    state.counters["cpu1_ms"] = 1000 * one;
    state.counters["frame1_ms"] = 1000 * wall[0] / frames;
    for (size_t k = 1; k < kinds; k++) {
        std::string n = std::to_string(counts[k - 1]);
        state.counters["cpu_ratio_" + n] = one > 0 ? cpu[k] / frames / one : 0;
        state.counters["frame_ms_" + n] = 1000 * wall[k] / frames;
    }
    board_set_threads(0);
}
BENCHMARK(BM_BoardThreadCounts)
    ->Arg(0)
    ->ArgName("pose")
    ->MinTime(6.0)  // about 30 rounds
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Both rasterisers at every pose in turn, timed in the same run: the ratio of the board's
// frame time to the software's. QUARNEL_BENCH_DUMP=dir also writes both frames as PPM.
void BM_BoardOverSoftware(benchmark::State& state)
{
    if (!scene()) {
        state.SkipWithError("the demo level is not built");
        return;
    }
    std::vector<DemoPose> poses = demo_poses(QUARNEL_LEVEL_SOURCE, POSES);
    for (int32_t p = 0; p < (int32_t)poses.size(); p++) {  // warm both caches at every pose
        use_board();
        demo_draw(poses[p], 1000);
        use_software();
        demo_draw(poses[p], 1000);
    }
    if (const char* dir = std::getenv("QUARNEL_BENCH_DUMP"))
        for (int32_t p = 0; p < (int32_t)poses.size(); p++) {
            use_board();
            demo_draw(poses[p], 1000);
            dump(dir, "board", p, board_back_buffer(), BOARD_STRIDE_PIXELS);
            use_software();
            demo_draw(poses[p], 1000);
            dump(dir, "software", p, software_buffer.data(), 640);
        }
    using clock = std::chrono::steady_clock;
    double board_s = 0, software_s = 0;
    for (auto _ : state) {
        for (const DemoPose& pose : poses) {
            use_board();
            auto t0 = clock::now();
            demo_draw(pose, 1000);
            board_back_buffer();  // waits for the drawing threads
            auto t1 = clock::now();
            use_software();
            demo_draw(pose, 1000);
            auto t2 = clock::now();
            board_s += std::chrono::duration<double>(t1 - t0).count();
            software_s += std::chrono::duration<double>(t2 - t1).count();
        }
    }
    double frames = (double)state.iterations() * (double)poses.size();
    state.counters["board_ms"] = 1000 * board_s / frames;
    state.counters["software_ms"] = 1000 * software_s / frames;
    state.counters["ratio"] = board_s / software_s;
}
BENCHMARK(BM_BoardOverSoftware)->Unit(benchmark::kMillisecond);

}  // namespace

