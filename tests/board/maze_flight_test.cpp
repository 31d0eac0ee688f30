// A flight through the largest square maze, on the board and on software: depth first along its corridors
// from the first room, every door passed both ways, the camera in the middle of the rooms
// and doors (32 units or more from every wall). Each frame must be whole (no pixel left
// unwritten on the board; on software at most a few, its single-pixel cracks where edges
// meet) and the run must end without a fatal error, although the maze's light maps
// outnumber the board texture cache's lump records many times over. The suite flies the first
// first legs in coarse steps; QUARNEL_MAZE_LEGS=all (or a number of legs) flies in fine
// steps instead.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/startup.h"
#include "demo_scene.h"
#include "display/glide_device.h"
#include "platform/board/board.h"
#include "display/glide_cache.h"
#include "raster/lump_cache.h"
#include "render/render.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t SENTINEL = 0xF81F;
constexpr double ROOM = 160.0, EYE_HEIGHT = 64.0;
// Units and radians a frame: the long flight's, and the suite's coarse ones (the same
// route in fewer frames, far enough for the board's texture cache to reach its record
// limit and go on evicting by it for a while).
constexpr double FINE_STEP = 4.0, FINE_TURN = 0.06;
constexpr double COARSE_STEP = 40.0, COARSE_TURN = 0.4;
constexpr size_t COARSE_LEGS = 200;

struct Room {
    int i, j;
};

// The doors of levc's maze source, as room pairs; room r_I_J is number I * m + J.
std::map<int, std::vector<int>> maze_doors(const std::string& source, int m)
{
    std::map<int, std::vector<int>> doors;
    FILE* f = std::fopen(source.c_str(), "r");
    if (!f)
        return doors;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        int a, b, c, d;
        if (std::sscanf(line, "door r_%d_%d r_%d_%d", &a, &b, &c, &d) == 4) {
            doors[a * m + b].push_back(c * m + d);
            doors[c * m + d].push_back(a * m + b);
        }
    }
    std::fclose(f);
    return doors;
}

// Room centres in the order a depth-first walk passes them, returning the same way.
void walk(int room, int from, std::map<int, std::vector<int>>& doors, std::vector<int>* route)
{
    route->push_back(room);
    for (int next : doors[room]) {
        if (next == from)
            continue;
        walk(next, room, doors, route);
        route->push_back(room);
    }
}

int64_t unwritten(const uint16_t* buffer, int32_t stride)
{
    int64_t n = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            n += buffer[y * stride + x] == SENTINEL;
    return n;
}

struct FlightCase {
    const char* rasteriser;
    int64_t most_holes;  // per frame: none on the board; the software rasteriser's own cracks
};

void PrintTo(const FlightCase& c, std::ostream* os)
{
    *os << c.rasteriser;
}

class MazeFlight : public testing::TestWithParam<FlightCase> {};

TEST_P(MazeFlight, TheLargestSquareMazeFlownEndToEndLeavesNoPixelUnwritten)
{
    const bool board = std::string(GetParam().rasteriser) == "board";
    // QUARNEL_MAZE="N M SEED" flies another maze.
    int n = 26, m = 26, seed = 1;
    if (const char* e = std::getenv("QUARNEL_MAZE")) {
        ASSERT_EQ(std::sscanf(e, "%d %d %d", &n, &m, &seed), 3) << e;
    }
    std::string maze = std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(seed);
    fs::path dir = fs::temp_directory_path() / ("quarnel_maze_flight_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string lev = (dir / "maze.lev").string(), source = (dir / "maze.txt").string();
    std::string levc = QUARNEL_LEVC;
    std::string mip = std::string(QUARNEL_DATA_DIR) + "/test16.mip";
    if (!fs::exists(mip))
        GTEST_SKIP() << "no " << mip;
    ASSERT_EQ(std::system((levc + " --maze " + maze + " --textures " + mip + " -q -o " + lev).c_str()), 0);
    ASSERT_EQ(std::system((levc + " --maze-source " + maze + " > " + source).c_str()), 0);
    std::map<int, std::vector<int>> doors = maze_doors(source, m);
    ASSERT_EQ(doors.size(), static_cast<size_t>(n * m));
    std::vector<int> route;
    walk(0, -1, doors, &route);
    ASSERT_EQ(route.size(), static_cast<size_t>(2 * (n * m - 1) + 1));

    size_t legs = COARSE_LEGS;
    double step = COARSE_STEP, turn_rate = COARSE_TURN;
    if (const char* e = std::getenv("QUARNEL_MAZE_LEGS")) {
        legs = std::string(e) == "all" ? route.size() - 1 : static_cast<size_t>(std::atol(e));
        step = FINE_STEP;
        turn_rate = FINE_TURN;
    }
    if (legs > route.size() - 1)
        legs = route.size() - 1;

    ASSERT_TRUE(lev_load(lev.c_str(), &level));
    camera = Camera{};
    camera.lump_cache = cache_init(3145728);
    ASSERT_TRUE(use_texture_file(mip, 1223328));
    std::vector<uint16_t> software(640 * 480);
    if (board) {
        board_power_on();
        glide_initialised = false;
        demo_use_board();
        board_set_clear_colour(SENTINEL);
        grBufferSwap(0);  // the first back buffer cleared as well
    } else {
        demo_use_software(software.data());
    }

    auto centre = [m](int room) { return Vec3{(room / m) * ROOM + ROOM / 2, EYE_HEIGHT, (room % m) * ROOM + ROOM / 2}; };
    DemoPose pose{centre(route[0]), 0.0, 0.0};
    long frames = 0, whole = 0, cracked = 0;
    int64_t worst = 0;
    int32_t time_ms = 0;
    auto draw = [&]() {
        int64_t holes;
        if (board) {
            demo_draw(pose, time_ms += 16);
            grBufferSwap(0);
            holes = unwritten(board_front_buffer(), BOARD_STRIDE_PIXELS);
        } else {
            std::fill(software.begin(), software.end(), SENTINEL);
            demo_draw(pose, time_ms += 16);
            holes = unwritten(software.data(), 640);
        }
        frames++;
        whole += holes == 0;
        cracked += holes > 0 && holes <= GetParam().most_holes;
        if (holes > worst) {
            worst = holes;
            if (holes > GetParam().most_holes)
                ADD_FAILURE() << "frame " << frames << ": " << holes << " pixels unwritten at " << pose.position.x << " "
                          << pose.position.y << " " << pose.position.z << " yaw " << pose.yaw;
        }
    };
    for (size_t leg = 0; leg < legs; leg++) {
        Vec3 from = centre(route[leg]), to = centre(route[leg + 1]);
        double dx = to.x - from.x, dz = to.z - from.z;
        // Forward is (-sin yaw, 0, cos yaw): turn the short way round, then fly.
        double heading = std::atan2(-dx, dz);
        double turn = std::remainder(heading - pose.yaw, 2 * M_PI);
        for (double done = 0; std::fabs(turn - done) > 1e-9;) {
            double d = std::fmax(-turn_rate, std::fmin(turn_rate, turn - done));
            done += d;
            pose.yaw += d;
            draw();
        }
        double length = std::hypot(dx, dz);
        for (double s = step; s <= length + 1e-9; s += step) {
            pose.position = {from.x + dx * s / length, EYE_HEIGHT, from.z + dz * s / length};
            draw();
        }
        pose.position = to;
    }
    std::printf("%s: %zu legs, %ld frames, %ld whole, %ld with cracks, most unwritten %lld\n", GetParam().rasteriser,
                legs, frames, whole, cracked, static_cast<long long>(worst));
    EXPECT_LE(worst, GetParam().most_holes);
    if (board) {
        // Every face's light map is a texture of its own: the cache works at its record limit.
        std::printf("board texture cache: %d lump records in use of %d\n", glide_cache_lump_count(), MAX_GLIDE_LUMPS);
        EXPECT_EQ(glide_cache_lump_count(), MAX_GLIDE_LUMPS);
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Rasterisers, MazeFlight, testing::Values(FlightCase{"software", 8}, FlightCase{"board", 0}),
                         [](const testing::TestParamInfo<FlightCase>& info) { return std::string(info.param.rasteriser); });

}  // namespace
