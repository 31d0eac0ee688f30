// The keyboard read over the scripted device: edges and held keys, taps between reads,
// loss in the background and re-acquiring, and the open failures' boxes.

#include "input/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/faults.h"
#include "platform/scripted.h"
#include "platform/window/window.h"

namespace {

// Each test opens the keyboard on a window of the scripted platform and reads it against scripted
// key events, each placed at a numbered step. Before a test the fixture resets the platform,
// clears the two global key arrays and shows a window, so nothing carries over from the test
// before. The tests then step through keyboard_read and judge it by its result, by key_down and
// key_pressed, or by the arrays themselves. A parameterized suite on the same fixture makes one
// step of the open fail at a time.
intptr_t quiet_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return def_window_proc(window, message, wparam, lparam);
}

class KeyboardTest : public ::testing::Test {
protected:
    WindowHandle window = nullptr;

    void SetUp() override
    {
        scripted_reset();
        // A key left down here by an earlier test would be copied into prev_key_state by the first
        // read, and key_pressed would then miss its first press.
        std::memset(key_state, 0, sizeof key_state);
        std::memset(prev_key_state, 0, sizeof prev_key_state);
        WindowClass window_class{0, quiet_proc, nullptr, true, true, nullptr, "Quarnel"};
        ASSERT_TRUE(register_class(&window_class));
        window = create_window(0, "Quarnel", "Quarnel", 0, 0, 0, 640, 480);
        show_window(window, SW_SHOWNORMAL);  // the program is active from here
    }
    void TearDown() override
    {
        keyboard_close();
        scripted_reset();
    }
};

TEST_F(KeyboardTest, HeldKeyIsPressedOnceAndDownInEveryRead)
{
    // The key goes down at read 1 and up at read 20, so reads 1 to 19 see it held and only read 1
    // reports it as pressed.
    scripted_set_script({{1, DIK_UP, true}, {20, DIK_UP, false}});
    ASSERT_TRUE(keyboard_open(nullptr, window));
    for (int read = 1; read < 20; read++) {
        ASSERT_TRUE(keyboard_read());
        EXPECT_TRUE(key_down(DIK_UP)) << read;
        EXPECT_EQ(key_pressed(DIK_UP), read == 1) << read;
    }
    ASSERT_TRUE(keyboard_read());
    EXPECT_FALSE(key_down(DIK_UP));
    EXPECT_FALSE(key_pressed(DIK_UP));
}

TEST_F(KeyboardTest, KeyPressedAndReleasedBetweenTwoReadsIsNotSeen)
{
    // Both events fall at step 3. A read takes the state of the keys at that moment and not the
    // events between, so the press and the release cancel out.
    scripted_set_script({{3, DIK_S, true}, {3, DIK_S, false}});
    ASSERT_TRUE(keyboard_open(nullptr, window));
    for (int read = 1; read <= 5; read++) {
        ASSERT_TRUE(keyboard_read());
        EXPECT_FALSE(key_down(DIK_S)) << read;
        EXPECT_FALSE(key_pressed(DIK_S)) << read;
    }
}

TEST_F(KeyboardTest, LostDeviceIsReacquiredOnTheFirstReadBackInTheForeground)
{
    scripted_set_script({{1, DIK_A, true}, {2, DIK_B, true}});
    ASSERT_TRUE(keyboard_open(nullptr, window));
    ASSERT_TRUE(keyboard_read());
    EXPECT_TRUE(key_pressed(DIK_A));

    scripted_set_active(false);
    EXPECT_FALSE(keyboard_read());
    EXPECT_FALSE(keyboard_read());

    scripted_set_active(true);
    ASSERT_TRUE(keyboard_read());  // re-acquires and returns a fresh state
    // B went down after the first read, so it counts as a new press here. A must not: the failed
    // reads have to leave its bit in key_state, or it would look released and then pressed again.
    EXPECT_TRUE(key_pressed(DIK_B));
    EXPECT_TRUE(key_down(DIK_A));
    EXPECT_FALSE(key_pressed(DIK_A));
}

TEST_F(KeyboardTest, ReadInTheBackgroundFailsButStillKeepsThePreviousState)
{
    ASSERT_TRUE(keyboard_open(nullptr, window));
    scripted_set_active(false);
    // The down bit is set by hand, as no read has succeeded yet. The failing read must still copy
    // key_state to prev_key_state.
    key_state[DIK_T] = 0x80;
    EXPECT_FALSE(keyboard_read());  // the first acquire fails while another program is active
    EXPECT_EQ(prev_key_state[DIK_T], 0x80);
}

TEST_F(KeyboardTest, CloseIsSafeInAnyStateAndLeavesNothingToRead)
{
    keyboard_close();
    EXPECT_FALSE(keyboard_read());
    ASSERT_TRUE(keyboard_open(nullptr, window));
    ASSERT_TRUE(keyboard_read());
    keyboard_close();
    keyboard_close();
    EXPECT_FALSE(keyboard_read());
}

struct OpenFailure {
    PlatformFault fault;
    const char* box;
};

class KeyboardOpenTest : public KeyboardTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(KeyboardOpenTest, EachFailingStepShowsItsOwnName)
{
    platform_set_fault(GetParam().fault, true);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(keyboard_open(nullptr, window));
    // The whole captured text is compared, so a second message from a later step would fail the
    // test too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().box);
}

INSTANTIATE_TEST_SUITE_P(Steps, KeyboardOpenTest,
                         ::testing::Values(OpenFailure{FAULT_DI_CREATE, "Quarnel: DirectInputCreate\n"},
                                           OpenFailure{FAULT_DI_CREATE_DEVICE, "Quarnel: CreateDevice\n"},
                                           OpenFailure{FAULT_DI_DATA_FORMAT, "Quarnel: SetDataFormat\n"},
                                           OpenFailure{FAULT_DI_COOPERATIVE, "Quarnel: SetCooperativeLevel\n"}));

}  // namespace
