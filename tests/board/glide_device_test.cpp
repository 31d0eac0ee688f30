// The board's display set-up: the ceiling log2 table, start-up once per run, the window at
// either height with the fixed rendering state, close and deactivate, and a cache that is
// empty after every mode set.

#include <gtest/gtest.h>

#include "app/app.h"
#include "board_fixture.h"
#include "display/display.h"
#include "display/glide_cache.h"
#include "display/glide_device.h"
#include "platform/window/window.h"

namespace {

// Both ends are inclusive: every count from "from" to "to" must give the same result.
struct Log2Range {
    int32_t from, to, expect;
};

TEST(CeilLog2Test, SmallestPowerOfTwoHoldingTheCount)
{
    // The ranges break just after each power of two: 8 still fits in 2^3 and gives 3, while 9
    // needs 2^4 and gives 4. Counts 0 and 1 both give 0.
    const Log2Range ranges[] = {{0, 1, 0}, {2, 2, 1}, {3, 4, 2}, {5, 8, 3}, {9, 16, 4}, {65, 128, 7}, {129, 255, 8},
                                {256, 256, 8}, {257, 512, 9}};
    for (const Log2Range& r : ranges)
        for (int32_t i = r.from; i <= r.to; i++)
            EXPECT_EQ(ceil_log2(i), r.expect) << i;
}

TEST(CeilLog2Test, TableIsFilledOnlyForTheBoard)
{
    camera = Camera{};
    // No logarithm here is negative, so -5 marks the entry as untouched. It must survive the
    // software build, and the board build must then replace it with 8, as 128 < 200 <= 256.
    log2_table[200] = -5;
    camera.rasteriser = RASTERISER_SOFTWARE;
    build_log2_table(camera.rasteriser);
    EXPECT_EQ(log2_table[200], -5);
    camera.rasteriser = RASTERISER_VOODOO;
    build_log2_table(camera.rasteriser);
    for (int32_t i = 0; i < 256; i++)
        EXPECT_EQ(log2_table[i], ceil_log2(i)) << i;
}

class GlideDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        clear_faults();
        board_power_on();
        // These flags are globals that outlive a test. Clearing them lets glide_open start the
        // library again instead of only reactivating it.
        glide_initialised = false;
        glide_window_open = false;
        camera = Camera{};
        camera.rasteriser = RASTERISER_VOODOO;
    }
    void TearDown() override { clear_faults(); }
};

TEST_F(GlideDeviceTest, OpenStartsTheLibraryOnceAndReactivatesAfter)
{
    // Other tests in the same process also start the library, so only the difference from this
    // count is checked.
    int32_t before = board_glide_init_count();
    glide_open();
    EXPECT_TRUE(glide_initialised);
    EXPECT_EQ(board_glide_init_count(), before + 1);
    ASSERT_TRUE(glide_set_mode(&camera, 480));
    // With false, the window closes and the board goes inactive, but the library stays started, so
    // the next glide_open does not raise the count.
    glide_close(false);
    EXPECT_FALSE(board_window_is_open());
    EXPECT_FALSE(board_is_active());
    glide_open();
    EXPECT_EQ(board_glide_init_count(), before + 1);
    EXPECT_TRUE(board_is_active());
}

TEST_F(GlideDeviceTest, HeightSelectsTheResolutionAndTheCamerasScreen)
{
    glide_open();
    ASSERT_TRUE(glide_set_mode(&camera, 400));
    EXPECT_EQ(board_window_height(), 400);
    EXPECT_EQ(camera.screen_width, 640);
    EXPECT_EQ(camera.screen_height, 400);
    EXPECT_EQ(camera.bits_per_pixel, 16);
    // A mode change closes the open window first (the board opens only one).
    ASSERT_TRUE(glide_set_mode(&camera, 600));
    // A request for 600 opens 480 lines, and the camera takes the height that was opened, not the
    // one asked for.
    EXPECT_EQ(board_window_height(), 480);
    EXPECT_EQ(camera.screen_height, 480);
    // The centre follows the opened height: 480 / 2 + 0.5 = 240.5, where 600 would have given
    // 300.5.
    EXPECT_DOUBLE_EQ(camera.y_centre, 240.5);
}

TEST_F(GlideDeviceTest, ModeSetLeavesTheFixedRenderingState)
{
    glide_open();
    ASSERT_TRUE(glide_set_mode(&camera, 480));
    BoardDrawState state;
    board_draw_state(&state);
    EXPECT_EQ(state.draw.cc_function, GR_COMBINE_FUNCTION_SCALE_OTHER);
    EXPECT_EQ(state.draw.cc_factor, GR_COMBINE_FACTOR_ONE);
    EXPECT_EQ(state.draw.cc_local, GR_COMBINE_LOCAL_CONSTANT);
    EXPECT_EQ(state.draw.cc_other, GR_COMBINE_OTHER_TEXTURE);
    EXPECT_EQ(state.draw.mipmap_mode, GR_MIPMAP_NEAREST);
    EXPECT_EQ(state.draw.min_filter, GR_TEXTUREFILTER_BILINEAR);
    EXPECT_EQ(state.draw.mag_filter, GR_TEXTUREFILTER_BILINEAR);
    EXPECT_EQ(state.draw.cull_mode, GR_CULL_DISABLE);
    EXPECT_EQ(state.draw.fog_colour, 0u);
    EXPECT_EQ(state.draw.fog_mode, GR_FOG_DISABLE);
    GrFog_t table[GR_FOG_TABLE_SIZE];
    // The expected table is built with the same near and far distances. It is loaded at mode set
    // even though the fog mode is still disabled.
    guFogGenerateLinear(table, 35.0f, 300.0f);
    for (int i = 0; i < GR_FOG_TABLE_SIZE; i++)
        EXPECT_EQ(state.draw.fog_table[i], table[i]) << i;
    EXPECT_EQ(board_back_buffer()[0], 0);
}

TEST_F(GlideDeviceTest, EveryModeSetEmptiesTheTextureCache)
{
    glide_open();
    ASSERT_TRUE(glide_set_mode(&camera, 480));
    EXPECT_EQ(glide_cache_find("brick"), -1);
    glide_cache_item_space("brick", 21856);
    EXPECT_EQ(glide_cache_find("brick"), 0);
    ASSERT_TRUE(glide_set_mode(&camera, 400));
    EXPECT_EQ(glide_cache_find("brick"), -1);
    // The mode set put the counter back to 0 and the lookup above made it 1. Without the reset,
    // this third lookup would have made it 3.
    EXPECT_EQ(glide_access_counter, 1);
}

TEST_F(GlideDeviceTest, FailedWindowLeavesTheFlagAndTheNewScreen)
{
    glide_open();
    platform_set_fault(FAULT_BOARD_WINDOW, true);
    EXPECT_FALSE(glide_set_mode(&camera, 400));
    // After a failed open the flag is still true, so it does not prove that a window exists;
    // board_window_is_open() tells that.
    EXPECT_TRUE(glide_window_open);
    EXPECT_EQ(camera.screen_height, 400);
    platform_set_fault(FAULT_BOARD_WINDOW, false);
    EXPECT_TRUE(glide_set_mode(&camera, 480));  // closes the window that never opened, harmlessly
    EXPECT_TRUE(board_window_is_open());
}

TEST_F(GlideDeviceTest, FullCloseShutsTheLibraryDown)
{
    glide_open();
    ASSERT_TRUE(glide_set_mode(&camera, 480));
    glide_close(true);
    EXPECT_FALSE(board_window_is_open());
    // Opening a window directly bypasses glide_open, which would start the library again, so the
    // refusal shows that the library itself is down.
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT,
                              2, 1));
}

using GlideDeviceDeathTest = GlideDeviceTest;

TEST_F(GlideDeviceDeathTest, NoBoardEndsTheProcessWithoutAMessage)
{
    platform_set_fault(FAULT_NO_BOARD, true);
    // The exit happens in a child process, so the test run goes on; "^$" requires its error output
    // to be empty.
    EXPECT_EXIT(glide_open(), testing::ExitedWithCode(1), "^$");
}

// The window is kept in the global main_window and reused, so its class is registered only once
// per process. The function returns void because the ASSERT macros need that.
void make_window_once()
{
    if (main_window)
        return;
    WindowClass window_class{};
    window_class.window_proc = window_proc;
    window_class.class_name = "Quarnel";
    ASSERT_TRUE(register_class(&window_class));
    main_window = create_window(WS_EX_APPWINDOW, "Quarnel", "Quarnel", WS_POPUP, 0, 0, 640, 480);
    ASSERT_NE(main_window, nullptr);
    show_window(main_window, SW_SHOWNORMAL);
    Message message;
    // Handles the messages queued by creating and showing the window before the display is opened
    // on it.
    while (peek_message(&message))
        dispatch_message(&message);
}

TEST_F(GlideDeviceTest, SwitchingAwayAndBackStartsTheLibraryOnce)
{
    make_window_once();
    rasteriser_count = detect_rasterisers(rasteriser_list);
    int32_t before = board_glide_init_count();
    const int32_t order[] = {RASTERISER_SOFTWARE, RASTERISER_VOODOO, RASTERISER_SOFTWARE, RASTERISER_VOODOO};
    // Nothing is open yet, so the first display_close in the loop gets the kind that stands for no
    // rasteriser.
    camera.rasteriser = RASTERISER_NONE;
    for (int32_t kind : order) {
        // Closing must come before the assignment below, while camera.rasteriser still names the
        // display that is open.
        display_close(camera.rasteriser, false);
        camera.rasteriser = kind;
        ASSERT_TRUE(display_open(&camera, main_window)) << kind;
        EXPECT_FALSE(display_busy);
        EXPECT_EQ(board_window_is_open(), kind == RASTERISER_VOODOO);
    }
    // The board was opened twice in the loop, but only the first opening started the library.
    EXPECT_EQ(board_glide_init_count(), before + 1);
    EXPECT_TRUE(board_is_active());
    EXPECT_EQ(mode_count, 2);
    display_close(camera.rasteriser, false);
    EXPECT_FALSE(board_is_active());
}

}  // namespace
