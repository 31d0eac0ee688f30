/*
 * Checks how camera_set_screen turns a screen size into scales, centres and a projection factor,
 * and how the three turn functions add to an angle and wrap it. Each test builds its own zeroed
 * Camera, so no state passes between them. The expected numbers are written out by hand and not
 * computed with the camera's own code.
 */
#include <gtest/gtest.h>

#include "geom/camera.h"

namespace {

struct ScreenCase {
    int w, h;
    double x_scale, y_scale, x_centre, y_centre, projection_factor;
};

class CameraScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(CameraScreen, SetsScalesCentresAndProjection)
{
    const ScreenCase& c = GetParam();
    Camera cam{};
    camera_set_screen(&cam, c.w, c.h);
    EXPECT_EQ(cam.screen_width, c.w);
    EXPECT_EQ(cam.screen_height, c.h);
    EXPECT_DOUBLE_EQ(cam.x_scale, c.x_scale);
    EXPECT_DOUBLE_EQ(cam.y_scale, c.y_scale);
    EXPECT_DOUBLE_EQ(cam.x_centre, c.x_centre);
    EXPECT_DOUBLE_EQ(cam.y_centre, c.y_centre);
    EXPECT_DOUBLE_EQ(cam.projection_factor, c.projection_factor);
}

// The table follows x_scale = w / 2, y_scale = -2h / 3, and centres at half the size plus 0.5. The
// factor is the smaller of 3.2 / w and 2.4 / h: 800 x 400 gives 0.004 against 0.006, so width
// decides, while 320 x 400 gives 0.01 against 0.006, so height does.
INSTANTIATE_TEST_SUITE_P(Modes, CameraScreen,
                         testing::Values(ScreenCase{640, 480, 320, -320, 320.5, 240.5, 2.4 / 480},
                                         ScreenCase{640, 400, 320, -266.66666666666666, 320.5, 200.5, 3.2 / 640},
                                         ScreenCase{320, 240, 160, -160, 160.5, 120.5, 0.01},
                                         ScreenCase{800, 400, 400, -266.66666666666666, 400.5, 200.5, 3.2 / 800},
                                         ScreenCase{320, 400, 160, -266.66666666666666, 160.5, 200.5, 2.4 / 400}));

TEST(CameraScreen, FourByThreeUsesHeightAndWideUsesWidth)
{
    Camera cam{};
    camera_set_screen(&cam, 640, 480);
    EXPECT_DOUBLE_EQ(cam.projection_factor, 0.005);
    // 3.2 / 640 is 0.005 again, while the height formula would give 2.4 / 400 = 0.006.
    camera_set_screen(&cam, 640, 400);
    EXPECT_DOUBLE_EQ(cam.projection_factor, 0.005);
}

TEST(CameraTurn, WrapsOnceAtTheUpperEndOnly)
{
    Camera cam{};
    cam.yaw = 6.2;
    camera_turn_yaw(&cam, 0.1);
    EXPECT_DOUBLE_EQ(cam.yaw, 6.3 - 6.283185);

    cam.yaw = 0.05;
    camera_turn_yaw(&cam, -0.1);
    // Below zero nothing is added, so the yaw stays at -0.05 and goes on falling.
    EXPECT_DOUBLE_EQ(cam.yaw, 0.05 - 0.1);
    camera_turn_yaw(&cam, -0.1);
    EXPECT_LT(cam.yaw, -0.1);

    // The wrap constant is not 2 pi, and an angle exactly at it wraps to 0.
    cam.pitch = 0;
    camera_turn_pitch(&cam, ANGLE_WRAP);
    EXPECT_EQ(cam.pitch, 0.0);

    // A large amount wraps only once and can stay above the wrap.
    cam.roll = 0;
    camera_turn_roll(&cam, 20.0);
    // 20 - 6.283185 leaves 13.716815, still more than one wrap.
    EXPECT_DOUBLE_EQ(cam.roll, 20.0 - ANGLE_WRAP);
    EXPECT_GT(cam.roll, ANGLE_WRAP);
}

TEST(CameraTurn, EachTurnTouchesOnlyItsAngle)
{
    Camera cam{};
    // The amounts are exact in binary and below the wrap, so plain equality holds.
    camera_turn_pitch(&cam, 0.25);
    camera_turn_yaw(&cam, 0.5);
    camera_turn_roll(&cam, 0.75);
    EXPECT_EQ(cam.pitch, 0.25);
    EXPECT_EQ(cam.yaw, 0.5);
    EXPECT_EQ(cam.roll, 0.75);
}

}  // namespace
