/*
 * Draws frames through draw_frame and idle_frame and checks what they leave in the shell's
 * globals: the frame counter, the frames-per-second window, the time stamp and the camera pose.
 * The fixture starts from a reset shell with no rasteriser and counts finished frames through
 * after_frame_hook and presented ones through the scripted presenter, so a skipped frame shows as
 * a missing count. Tests that render derive from the same fixture, share assets loaded once, and
 * are skipped when the game data is not found. Faults are switched on after display_open, so they
 * strike the frame and not the opening.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app_fixture.h"
#include "assets/font.h"
#include "assets/texture.h"
#include "platform/scripted.h"
#include "platform/timer/timer.h"
#include "raster/lump_cache.h"

namespace {

int frames_seen;        // after_frame_hook calls
int frames_presented;   // frames handed to the scripted presenter
void count_frame() { frames_seen += 1; }
void count_presented(const uint16_t*, int32_t, int32_t, int32_t) { frames_presented += 1; }

class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        make_window_once();
        reset_shell();
        camera.rasteriser = RASTERISER_NONE;
        // Zeroed after the reset and just before the counting callbacks go in, so each test starts
        // from nought.
        frames_seen = frames_presented = 0;
        after_frame_hook = count_frame;
        scripted_set_frame_sink(count_presented);
    }
    void TearDown() override
    {
        scripted_set_frame_sink(nullptr);
        reset_shell();
    }
    void set_pose(double x, double y, double z, double pitch, double yaw, double roll)
    {
        camera.position = Vec3{x, y, z};
        camera.pitch = pitch;
        camera.yaw = yaw;
        camera.roll = roll;
    }
    // Positions are compared exactly because the shake moves them by whole numbers from -40 to 40,
    // which add to and subtract from the small values used here without rounding.
    void expect_pose(double x, double y, double z, double pitch, double yaw, double roll)
    {
        EXPECT_EQ(camera.position.x, x);
        EXPECT_EQ(camera.position.y, y);
        EXPECT_EQ(camera.position.z, z);
        // Adding an offset and taking it back may round in the last place.
        EXPECT_NEAR(camera.pitch, pitch, 1e-12);
        EXPECT_NEAR(camera.yaw, yaw, 1e-12);
        EXPECT_NEAR(camera.roll, roll, 1e-12);
    }
};

// The result of idle_frame tells its caller whether it may sleep: true for an inactive program,
// false while the display is busy, since that state is expected to pass.
TEST_F(FrameTest, InactiveProgramDrawsNothingAndMaySleep)
{
    app_active = 0;
    EXPECT_TRUE(idle_frame());
    EXPECT_EQ(frame_count, 0u);
    EXPECT_EQ(frames_seen, 0);
}

TEST_F(FrameTest, BusyDisplayDrawsNothingButKeepsPolling)
{
    display_busy = true;
    EXPECT_FALSE(idle_frame());
    EXPECT_EQ(frame_count, 0u);
    EXPECT_EQ(frames_seen, 0);
}

TEST_F(FrameTest, NoRasteriserStillCountsFrames)
{
    for (uint32_t i = 1; i <= 3; i++) {
        EXPECT_FALSE(idle_frame());
        EXPECT_EQ(frame_count, i);
    }
    EXPECT_EQ(frames_seen, 3);
    EXPECT_EQ(frames_presented, 0);
}

TEST_F(FrameTest, StampsTheTimeSinceStartUp)
{
    // Puts the start-up 1234 ms in the past. The exact match below needs the clock to read the
    // same here and inside the frame.
    start_time = time_get_time() - 1234;
    draw_frame();
    EXPECT_EQ(camera.time_ms, 1234);
}

TEST_F(FrameTest, FramesPerSecondUpdateRule)
{
    struct {
        const char* name;
        uint32_t window_start_frames;  // fps_frames
        uint32_t frames_before;        // frame_count before the frame
        uint32_t elapsed;              // ms since fps_time
        bool updated;
        uint32_t fps;
    } cases[] = {
        {"250 frames over 1001 ms", 0, 249, 1001, true, 249},
        {"exactly one second is not enough", 10, 20, 1000, false, 77},
        {"counts past 2^32 / 1000 still subtract", 4294967, 4294967 + 249, 1001, true, 249},
        {"slow frames give 0", 0, 0, 5000, true, 0},
        {"2000 frames over 1001 ms", 0, 1999, 1001, true, 1998},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t now = time_get_time();
        // A marker no updating case expects, so a frame that leaves the rate alone is told apart
        // from one that computes it.
        fps = 77;
        fps_frames = c.window_start_frames;
        frame_count = c.frames_before;
        // Unsigned arithmetic: if the clock reads less than the elapsed time, this wraps instead
        // of going negative.
        fps_time = now - c.elapsed;
        draw_frame();
        ASSERT_EQ(time_get_time(), now) << "the clock moved during the frame; the case cannot be set up";
        EXPECT_EQ(frame_count, c.frames_before + 1);
        EXPECT_EQ(fps, c.fps);
        EXPECT_EQ(fps_time, c.updated ? now : now - c.elapsed);
        // A new window starts from the count that includes the frame just drawn; without an update
        // the old window start must survive.
        EXPECT_EQ(fps_frames, c.updated ? c.frames_before + 1 : c.window_start_frames);
    }
}

// The offsets a shake draws after srand(seed), in the order of the six rand() calls.
struct ShakeOffsets {
    float pitch, yaw, roll;
    double x, y, z;
    int next;  // the rand() after the six
};
// Predicts a shake by making the same draws in the same order. It leaves the generator seven
// numbers on, so a caller must seed again before drawing the frame.
ShakeOffsets offsets_for(unsigned seed)
{
    std::srand(seed);
    ShakeOffsets s;
    // Angle offsets run from 0 to 3.14 and are never negative, so a shake can carry an angle over
    // the wrap only upwards. The float type matters: the same sum in double would differ in the
    // last digits.
    s.pitch = static_cast<float>(std::rand() % 315) * 0.01f;
    s.yaw = static_cast<float>(std::rand() % 315) * 0.01f;
    s.roll = static_cast<float>(std::rand() % 315) * 0.01f;
    s.x = std::rand() % 81 - 40;
    s.y = std::rand() % 81 - 40;
    s.z = std::rand() % 81 - 40;
    s.next = std::rand();
    return s;
}

TEST_F(FrameTest, ShakeIsUndoneAfterTheFrame)
{
    ShakeOffsets expected = offsets_for(11);
    shake_enabled = true;
    set_pose(1.5, -2, 300, 0.25, 1, 2);
    std::srand(11);
    draw_frame();
    // Equal to the seventh number of the seed only if the frame drew exactly six; one more or one
    // fewer would shift the sequence.
    EXPECT_EQ(std::rand(), expected.next) << "the shake draws six random numbers";
    expect_pose(1.5, -2, 300, 0.25, 1, 2);
    EXPECT_EQ(frame_count, 1u);
}

TEST_F(FrameTest, ShakenAngleThatWrapsComesBackLower)
{
    // A yaw just below the wrap, so the shake's yaw offset carries it over.
    unsigned seed = 1;
    // Looks for a seed whose yaw offset is at least 0.02, so that half of it is far larger than
    // any rounding error.
    while (offsets_for(seed).yaw < 0.02f)
        seed++;
    ShakeOffsets s = offsets_for(seed);
    // Half an offset below the wrap, so the whole offset lands half an offset beyond it. With an
    // offset of 0.5 the yaw starts at ANGLE_WRAP - 0.25, is shaken and wrapped to 0.25, and ends
    // at -0.25 once the offset is taken back: the start less ANGLE_WRAP.
    double yaw = ANGLE_WRAP - s.yaw / 2;
    shake_enabled = true;
    set_pose(0, 0, 0, 0, yaw, 0);
    std::srand(seed);
    draw_frame();
    EXPECT_NEAR(camera.yaw, yaw - ANGLE_WRAP, 1e-9);
    EXPECT_EQ(camera.position.x, 0);
}

TEST_F(FrameTest, FailedLockAbandonsTheFrameButUndoesTheShake)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    platform_set_fault(FAULT_DD_LOCK, true);
    for (bool shaking : {false, true}) {
        SCOPED_TRACE(shaking ? "shaking" : "still");
        shake_enabled = shaking;
        set_pose(10, 20, 30, 0.5, 6.2, 3);
        frame_count = 40;
        fps = 33;
        fps_frames = 0;
        fps_time = time_get_time() - 5000;  // a counted frame would update fps
        uint32_t window_start = fps_time;
        ShakeOffsets expected = offsets_for(5);
        std::srand(5);
        draw_frame();
        EXPECT_EQ(frame_count, 40u);
        EXPECT_EQ(fps, 33u);
        EXPECT_EQ(fps_time, window_start);
        // Yaw is the one angle that can wrap here: pitch reaches at most 0.5 + 3.14 = 3.64 and
        // roll 6.14, both below the 6.2 that stays unwrapped without a shake.
        expect_pose(10, 20, 30, 0.5, shaking && 6.2 + expected.yaw >= ANGLE_WRAP ? 6.2 - ANGLE_WRAP : 6.2, 3);
        if (shaking) {
            EXPECT_EQ(std::rand(), expected.next);
        }
    }
    EXPECT_EQ(frames_seen, 0);
    EXPECT_EQ(frames_presented, 0);
}

TEST_F(FrameTest, FrameWaitsForTheFrameLock)
{
    std::atomic<bool> done{false};
    std::unique_lock<std::mutex> hold(frame_lock);
    std::thread frame([&] {
        draw_frame();
        done = true;
    });
    // Gives the thread time to run up to the lock held here; a frame that ignored the lock would
    // be counted by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    EXPECT_EQ(frame_count, 0u);
    // Must come before the join: the thread cannot finish while this test holds the lock, so
    // joining first would wait for ever.
    hold.unlock();
    frame.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(frame_count, 1u);
}

TEST_F(FrameTest, DisplayChangeBetweenTheTestAndTheLockSkipsTheFrame)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    display_close(camera.rasteriser, false);  // as the tick would, after idle_frame read the flag
    // Called directly, past idle_frame's own test, so draw_frame itself has to notice that the
    // display is gone.
    draw_frame();
    EXPECT_EQ(frame_count, 0u);
    EXPECT_EQ(frames_presented, 0);
}

// Frames that render need the level, textures, fonts and lump cache, as start-up loads them.
class DrawnFrameTest : public FrameTest {
protected:
    // Runs once for the whole suite, so the assets are loaded a single time and shared. Without
    // game data it returns early with the reason set, and SetUp then skips each test.
    static void SetUpTestSuite()
    {
        data = data_dir_or_reason(&reason);
        if (data.empty())
            return;
        namespace fs = std::filesystem;
        font_init();
        big_font = font_load((fs::path(data) / "font1.fnt").c_str());
        small_font = font_load((fs::path(data) / "smalfont.fnt").c_str());
        ASSERT_TRUE(lev_load((fs::path(data) / "celltest.lev").c_str(), &level));
        ASSERT_EQ(init_textures((fs::path(data) / "test16.mip").c_str(), 1223328, 38229, 0, nullptr), 1);
        lump_cache = cache_init(3145728);
    }
    void SetUp() override
    {
        // Skipping leaves SetUp here, before the base fixture is prepared; TearDown still runs.
        if (data.empty())
            GTEST_SKIP() << reason;
        FrameTest::SetUp();
        camera.lump_cache = lump_cache;
        // Stands the camera on the first player start, a place inside the level; with none in the
        // level the position stays as it was.
        for (int32_t i = 0; i < level.entity_count; i++)
            if (level.entities[i].kind == PLAYER_START) {
                camera.position = level.entities[i].position;
                break;
            }
    }
    static std::string data, reason;
    static int32_t lump_cache;
};
std::string DrawnFrameTest::data, DrawnFrameTest::reason;
int32_t DrawnFrameTest::lump_cache;

TEST_F(DrawnFrameTest, SoftwareFrameIsDrawnIntoTheLockedBackBufferAndFlipped)
{
    camera.rasteriser = RASTERISER_SOFTWARE;
    ASSERT_TRUE(display_open(&camera, main_window));
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "surface lost" : "surface kept");
        platform_set_fault(FAULT_DD_LOST, lost);  // the frame restores the chain first
        uint32_t before = frame_count;
        int presented = frames_presented;
        draw_frame();
        EXPECT_EQ(frame_count, before + 1);
        EXPECT_EQ(frames_presented, presented + 1);
        EXPECT_NE(camera.frame_buffer, nullptr);
        // The pitch is in bytes: 640 pixels of two bytes each are the least a row can take, and a
        // surface may pad its rows beyond that.
        EXPECT_GE(camera.frame_pitch, 640 * 2);
    }
}

TEST_F(DrawnFrameTest, BoardFrameIsSwappedEvenWhenTheOverlayLockFails)
{
    camera.rasteriser = RASTERISER_VOODOO;
    ASSERT_TRUE(display_open(&camera, main_window));
    uint16_t* untouched = camera.frame_buffer;
    for (bool lock_fails : {false, true}) {
        SCOPED_TRACE(lock_fails ? "lock fails" : "lock works");
        // The lock is needed only to draw the overlay into the board's buffer, so its failure must
        // cost neither the swap nor the frame count.
        platform_set_fault(FAULT_BOARD_LFB_LOCK, lock_fails);
        uint32_t before = frame_count;
        int presented = frames_presented;
        draw_frame();
        EXPECT_EQ(frame_count, before + 1);
        EXPECT_EQ(frames_presented, presented + 1);
        EXPECT_EQ(camera.frame_buffer, untouched);  // the board path leaves it alone
    }
    display_close(camera.rasteriser, false);
}

}  // namespace
