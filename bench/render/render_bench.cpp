// Time of render_view alone, with a face drawer that draws nothing, at fixed poses of the
// demo level and of the large grid level. Prints the cost per visited cell and, at poses
// that visit about as many cells, the ratio of the grid's frame to the demo's.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "render/render.h"
#include "world/level.h"

namespace {

// The face drawer: the traversal alone is timed.
void draw_nothing(const Face*, int32_t, int32_t, const ClipVertex*, Camera*, const uint8_t*) {}

struct Pose {
    std::string name;
    Vec3 position;
    double yaw;
};

struct LoadedLevel {
    const char* label;
    Level level{};
    bool loaded = false;
};

LoadedLevel demo{"demo"};
LoadedLevel grid{"grid"};
double matched_ratio = 0.0;  // the last median ratio of the paired frames

Camera camera_at(const Pose& pose)
{
    Camera c{};
    camera_set_screen(&c, 640, 480);
    c.position = pose.position;
    c.yaw = pose.yaw;
    c.rasteriser = 1;
    c.bits_per_pixel = 16;
    return c;
}

int32_t cells_seen(Level* level, const Pose& pose)
{
    Camera c = camera_at(pose);
    render_view(level, &c, draw_nothing);
    int32_t cells, portals, faces, rejects;
    render_stats(&cells, &portals, &faces, &rejects);
    return cells;
}

Vec3 player_start(const Level& level)
{
    for (int32_t i = 0; i < level.entity_count; i++)
        if (level.entities[i].kind == PLAYER_START)
            return level.entities[i].position;
    return Vec3{0, 0, 0};
}

// Four headings from the player start.
std::vector<Pose> start_poses(const Level& level)
{
    std::vector<Pose> poses;
    const char* names[] = {"start_yaw0", "start_yaw90", "start_yaw180", "start_yaw270"};
    for (int k = 0; k < 4; k++)
        poses.push_back({names[k], player_start(level), k * M_PI / 2});
    return poses;
}

// The centre of a cell's corners: inside it, since cells are convex.
Vec3 cell_centre(const Level& level, int32_t cell)
{
    Vec3 sum{0, 0, 0};
    int n = 0;
    const Cell& c = level.cells[cell];
    for (int32_t f = c.first_face; f < c.first_face + c.face_count; f++) {
        const Face& face = level.faces[f];
        for (int k = 0; k < face.corner_count; k++) {
            const Vec3& p = level.vertices[level.vert_infos[face.first_corner + k].vertex].position;
            sum.x += p.x;
            sum.y += p.y;
            sum.z += p.z;
            n++;
        }
    }
    if (n)
        sum = {sum.x / n, sum.y / n, sum.z / n};
    return sum;
}

// Among the grid's cell centres and eight headings, the pose whose frame visits the number
// of cells closest to target (the first such pose).
Pose matching_pose(Level* level, int32_t target, int32_t* found)
{
    Pose best{"matched", {0, 0, 0}, 0};
    int32_t best_cells = -1;
    for (int32_t cell = 0; cell < level->cell_count; cell++) {
        for (int k = 0; k < 8; k++) {
            Pose p{"matched", cell_centre(*level, cell), k * M_PI / 4};
            int32_t c = cells_seen(level, p);
            if (best_cells < 0 || std::abs(c - target) < std::abs(best_cells - target)) {
                best = p;
                best_cells = c;
            }
        }
    }
    *found = best_cells;
    return best;
}

void bm_render_view(benchmark::State& state, Level* level, Pose pose)
{
    Camera cam = camera_at(pose);
    for (auto _ : state) {
        render_view(level, &cam, draw_nothing);
        benchmark::ClobberMemory();
    }
    int32_t cells, portals, faces, rejects;
    render_stats(&cells, &portals, &faces, &rejects);
    state.counters["C"] = cells;
    state.counters["P"] = portals;
    state.counters["F"] = faces;
    state.counters["E"] = rejects;
    // Seconds per visited cell and per face that reached the screen clip (drawn or
    // rejected by its box), printed as times.
    const auto per = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["per_cell"] = benchmark::Counter(static_cast<double>(cells), per);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces + rejects), per);
}

// The two matched frames in turn, each timed on its own, so that a change in the machine's
// load during the run falls on both alike. Reports the median ratio of the two.
void bm_matched_pair(benchmark::State& state, Pose demo_pose, Pose grid_pose)
{
    Camera demo_cam = camera_at(demo_pose);
    Camera grid_cam = camera_at(grid_pose);
    std::vector<double> ratios;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        render_view(&demo.level, &demo_cam, draw_nothing);
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        render_view(&grid.level, &grid_cam, draw_nothing);
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty())
        matched_ratio = ratios[ratios.size() / 2];
    state.counters["grid/demo"] = matched_ratio;
}

// What one linear pass over every vertex mark of a level costs (the clearing a frame stamp
// replaces), for comparison with the frame.
void bm_clear_marks(benchmark::State& state, Level* level)
{
    for (auto _ : state) {
        for (int32_t i = 0; i < level->vertex_count; i++) {
            level->view_valid[i] = 0;
            level->projected_valid[i] = 0;
        }
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = level->vertex_count;
}

// Keeps each benchmark's time per frame (the median when repeated) so the ratio can be
// printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                singles[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    bool has(const std::string& name) const { return medians.count(name) || singles.count(name); }
    double time(const std::string& name) const
    {
        auto m = medians.find(name);
        return m != medians.end() ? m->second : singles.at(name);
    }

private:
    std::map<std::string, double> medians, singles;
};

bool load(LoadedLevel* l, const char* file)
{
    std::string path = std::string(QUARNEL_DATA_DIR) + "/" + file;
    if (access(path.c_str(), R_OK) != 0) {
        std::printf("skipping the %s level: %s is missing (build the target quarnel_data)\n", l->label, path.c_str());
        return false;
    }
    l->loaded = lev_load(path.c_str(), &l->level);
    if (!l->loaded)
        std::printf("skipping the %s level: %s cannot be opened\n", l->label, path.c_str());
    else
        std::printf("%s level %s: %d cells, %d faces, %d vertices\n", l->label, file, l->level.cell_count,
                    l->level.face_count, l->level.vertex_count);
    return l->loaded;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    load(&demo, "celltest.lev");
    load(&grid, "grid.lev");
    if (!demo.loaded && !grid.loaded) {
        std::printf("no level to measure\n");
        return 0;
    }

    std::string demo_match, grid_match;
    int32_t target = 0;
    if (demo.loaded) {
        for (const Pose& p : start_poses(demo.level))
            benchmark::RegisterBenchmark(("render_view/demo/" + p.name).c_str(), bm_render_view, &demo.level, p);
        target = cells_seen(&demo.level, start_poses(demo.level)[0]);
        demo_match = "render_view/demo/start_yaw0";
        benchmark::RegisterBenchmark("clear_marks/demo", bm_clear_marks, &demo.level);
    }
    if (grid.loaded) {
        for (const Pose& p : start_poses(grid.level))
            benchmark::RegisterBenchmark(("render_view/grid/" + p.name).c_str(), bm_render_view, &grid.level, p);
        if (demo.loaded) {
            int32_t found = 0;
            Pose p = matching_pose(&grid.level, target, &found);
            std::printf("demo start (yaw 0) visits %d cells; grid pose at (%.1f, %.1f, %.1f) yaw %.0f deg visits %d\n",
                        target, p.position.x, p.position.y, p.position.z, p.yaw * 180 / M_PI, found);
            grid_match = "render_view/grid/matched";
            benchmark::RegisterBenchmark(grid_match.c_str(), bm_render_view, &grid.level, p);
            benchmark::RegisterBenchmark("matched_pair", bm_matched_pair, start_poses(demo.level)[0], p);
        }
        benchmark::RegisterBenchmark("clear_marks/grid", bm_clear_marks, &grid.level);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.has(demo_match) && reporter.has(grid_match)) {
        double ratio = reporter.time(grid_match) / reporter.time(demo_match);
        std::printf("grid frame / demo frame at about the same cells visited: %.2fx from the two runs, "
                    "%.2fx median of the frames timed in turn (goal: within 1.5x)\n",
                    ratio, matched_ratio);
    }
    benchmark::Shutdown();
    return 0;
}
