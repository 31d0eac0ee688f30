/*
 * Sends messages straight to window_proc and checks its result and the globals it changes,
 * app_active and main_window. The fixture keeps the window's handle before each test and puts it
 * back afterwards, because handling WM_DESTROY clears main_window.
 */
#include "app_fixture.h"

namespace {

class WindowProcTest : public testing::Test {
protected:
    void SetUp() override
    {
        make_window_once();
        reset_shell();
        window = main_window;
    }
    void TearDown() override { main_window = window; }
    WindowHandle window = nullptr;
};

TEST_F(WindowProcTest, ActivateAppFollowsWparam)
{
    // The 7 shows that wparam is stored as it comes: app_active becomes 7, not 1.
    for (uintptr_t w : {uintptr_t{1}, uintptr_t{0}, uintptr_t{7}, uintptr_t{0}}) {
        window_proc(window, WM_ACTIVATEAPP, w, 0);
        EXPECT_EQ(app_active, static_cast<int>(w));
    }
}

TEST_F(WindowProcTest, CursorIsHiddenOnlyWhileActive)
{
    window_proc(window, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(window_proc(window, WM_SETCURSOR, 0, 0), 1);
    window_proc(window, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(window_proc(window, WM_SETCURSOR, 0, 0), def_window_proc(window, WM_SETCURSOR, 0, 0));
    // If the default also returned 1, the comparison above would pass even with the cursor still
    // hidden.
    EXPECT_NE(def_window_proc(window, WM_SETCURSOR, 0, 0), 1) << "the default result must differ for this test";
}

TEST_F(WindowProcTest, PaintIsValidatedWithResultOne)
{
    EXPECT_EQ(window_proc(window, WM_PAINT, 0, 0), 1);
}

TEST_F(WindowProcTest, DestroyForgetsTheWindowAndPostsQuitZero)
{
    window_proc(window, WM_DESTROY, 0, 0);
    EXPECT_EQ(main_window, nullptr);
    Message message{};
    bool quit = false;
    // Reads until the queue is empty, so the quit message is found behind any others.
    while (peek_message(&message))
        if (message.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(message.wparam, 0u);
        }
    EXPECT_TRUE(quit);
}

TEST_F(WindowProcTest, OtherMessagesGoToTheDefault)
{
    EXPECT_EQ(window_proc(window, 999, 3, 4), def_window_proc(window, 999, 3, 4));
}

}  // namespace
