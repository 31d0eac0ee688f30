// A flight through the largest square maze on the board: depth first along its corridors
// from the first room, every door passed both ways, the camera in the middle of the rooms
// and doors (32 units or more from every wall). Each frame must be whole (no pixel left
// unwritten) and the run must end without a fatal error, although the maze's light maps
// outnumber the texture cache's lump records many times over. The suite flies the first
// legs; QUARNEL_MAZE_LEGS=all (or a number) flies more.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
#include "raster/lump_cache.h"
#include "render/render.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t SENTINEL = 0xF81F;
constexpr double ROOM = 160.0, EYE_HEIGHT = 64.0;
constexpr double STEP = 4.0;      // units a frame
constexpr double TURN = 0.06;     // radians a frame

struct Room {
    int i, j;
};

// The doors of levc's maze source, as room pairs.
std::map<int, std::vector<int>> maze_doors(const std::string& source, int n)
{
    std::map<int, std::vector<int>> doors;
    FILE* f = std::fopen(source.c_str(), "r");
    if (!f)
        return doors;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        int a, b, c, d;
        if (std::sscanf(line, "door r_%d_%d r_%d_%d", &a, &b, &c, &d) == 4) {
            doors[a * n + b].push_back(c * n + d);
            doors[c * n + d].push_back(a * n + b);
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

int64_t unwritten()
{
    const uint16_t* buffer = board_front_buffer();
    int64_t n = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            n += buffer[y * BOARD_STRIDE_PIXELS + x] == SENTINEL;
    return n;
}

TEST(MazeFlight, TheLargestSquareMazeFlownOnTheBoardLeavesNoPixelUnwritten)
{
    const int n = 26;
    fs::path dir = fs::temp_directory_path() / ("quarnel_maze_flight_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string lev = (dir / "maze.lev").string(), source = (dir / "maze.txt").string();
    std::string levc = QUARNEL_LEVC;
    std::string mip = std::string(QUARNEL_DATA_DIR) + "/test16.mip";
    if (!fs::exists(mip))
        GTEST_SKIP() << "no " << mip;
    ASSERT_EQ(std::system((levc + " --maze 26 26 1 --textures " + mip + " -q -o " + lev).c_str()), 0);
    ASSERT_EQ(std::system((levc + " --maze-source 26 26 1 > " + source).c_str()), 0);
    std::map<int, std::vector<int>> doors = maze_doors(source, n);
    ASSERT_EQ(doors.size(), static_cast<size_t>(n * n));
    std::vector<int> route;
    walk(0, -1, doors, &route);
    ASSERT_EQ(route.size(), static_cast<size_t>(2 * (n * n - 1) + 1));

    size_t legs = 8;
    if (const char* e = std::getenv("QUARNEL_MAZE_LEGS"))
        legs = std::string(e) == "all" ? route.size() - 1 : static_cast<size_t>(std::atol(e));
    if (legs > route.size() - 1)
        legs = route.size() - 1;

    ASSERT_TRUE(lev_load(lev.c_str(), &level));
    camera = Camera{};
    camera.lump_cache = cache_init(3145728);
    ASSERT_TRUE(use_texture_file(mip, 1223328));
    board_power_on();
    glide_initialised = false;
    demo_use_board();
    board_set_clear_colour(SENTINEL);
    grBufferSwap(0);  // the first back buffer cleared as well

    auto centre = [n](int room) { return Vec3{(room / n) * ROOM + ROOM / 2, EYE_HEIGHT, (room % n) * ROOM + ROOM / 2}; };
    DemoPose pose{centre(route[0]), 0.0, 0.0};
    long frames = 0, whole = 0;
    int64_t worst = 0;
    int32_t time_ms = 0;
    auto draw = [&]() {
        demo_draw(pose, time_ms += 16);
        grBufferSwap(0);
        int64_t holes = unwritten();
        frames++;
        whole += holes == 0;
        if (holes > worst) {
            worst = holes;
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
            double d = std::fmax(-TURN, std::fmin(TURN, turn - done));
            done += d;
            pose.yaw += d;
            draw();
        }
        double length = std::hypot(dx, dz);
        for (double s = STEP; s <= length + 1e-9; s += STEP) {
            pose.position = {from.x + dx * s / length, EYE_HEIGHT, from.z + dz * s / length};
            draw();
        }
        pose.position = to;
    }
    std::printf("%zu legs, %ld frames, %ld whole, most unwritten %lld; board texture misses %d, hits %d\n", legs,
                frames, whole, static_cast<long long>(worst), camera.voodoo_misses, camera.voodoo_hits);
    EXPECT_EQ(whole, frames);
    fs::remove_all(dir);
}

}  // namespace
