// The keyboard device: its life (not acquired, acquired, lost in the background), the
// scripted key events taking effect at their read, argument checks and the faults.

#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard/dinput.h"
#include "platform/faults.h"
#include "platform/scripted.h"
#include "platform/window/window.h"

namespace {

intptr_t quiet_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return def_window_proc(window, message, wparam, lparam);
}

// Leaves each test with a keyboard device that has its format and cooperative level but is not
// acquired, and with a window that is not yet shown. A test brings the program to the foreground
// itself, with show_window, when it wants it there.
class DInputTest : public ::testing::Test {
protected:
    DirectInput* di = nullptr;
    DirectInputDevice* device = nullptr;
    WindowHandle window = nullptr;
    uint8_t state[256] = {};

    void SetUp() override
    {
        scripted_reset();
        WindowClass window_class{0, quiet_proc, nullptr, true, true, nullptr, "Quarnel"};
        ASSERT_TRUE(register_class(&window_class));
        window = create_window(0, "Quarnel", "Quarnel", 0, 0, 0, 640, 480);
        ASSERT_EQ(direct_input_create(nullptr, DIRECTINPUT_VERSION, &di), DI_OK);
        ASSERT_EQ(di_create_device(di, GUID_SysKeyboard, &device), DI_OK);
        ASSERT_EQ(di_set_data_format(device, &c_dfDIKeyboard), DI_OK);
        ASSERT_EQ(di_set_cooperative_level(device, window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    }
    void TearDown() override
    {
        // The device goes before the object that created it.
        di_release_device(device);
        di_release(di);
        scripted_reset();
    }

    // 256 is the size of the whole key table, one byte per key; any other test of the size calls
    // di_get_device_state directly.
    DIResult read() { return di_get_device_state(device, 256, state); }
};

TEST_F(DInputTest, AcquireWaitsForTheForeground)
{
    EXPECT_EQ(read(), DIERR_NOTACQUIRED);
    EXPECT_LT(di_acquire(device), 0);  // the window is not shown: another program has the foreground
    EXPECT_EQ(read(), DIERR_NOTACQUIRED);
    show_window(window, SW_SHOWNORMAL);
    ASSERT_EQ(di_acquire(device), DI_OK);
    EXPECT_EQ(read(), DI_OK);
    // Giving the device up leads back to DIERR_NOTACQUIRED, which is a different answer from the
    // DIERR_INPUTLOST of a device that lost the foreground.
    ASSERT_EQ(di_unacquire(device), DI_OK);
    EXPECT_EQ(read(), DIERR_NOTACQUIRED);
}

TEST_F(DInputTest, InputIsLostInTheBackgroundUntilReacquired)
{
    show_window(window, SW_SHOWNORMAL);
    ASSERT_EQ(di_acquire(device), DI_OK);
    ASSERT_EQ(read(), DI_OK);
    scripted_set_active(false);
    EXPECT_EQ(read(), DIERR_INPUTLOST);
    // Asked twice because reading the loss must not clear it: only a successful acquire does.
    EXPECT_EQ(read(), DIERR_INPUTLOST);
    EXPECT_LT(di_acquire(device), 0);
    scripted_set_active(true);
    EXPECT_EQ(read(), DIERR_INPUTLOST);  // regaining the foreground does not re-acquire by itself
    ASSERT_EQ(di_acquire(device), DI_OK);
    EXPECT_EQ(read(), DI_OK);
}

TEST_F(DInputTest, ABackgroundDeviceKeepsItsInput)
{
    // Replaces the foreground level chosen in the setup, and does so before the device is
    // acquired.
    ASSERT_EQ(di_set_cooperative_level(device, window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    // The window is not shown yet, so a foreground device would be refused here, as
    // AcquireWaitsForTheForeground checks.
    ASSERT_EQ(di_acquire(device), DI_OK);
    show_window(window, SW_SHOWNORMAL);
    scripted_set_active(false);
    EXPECT_EQ(read(), DI_OK);
}

TEST_F(DInputTest, ScriptEventsTakeEffectAtTheReadOfTheirTick)
{
    // An event is a read number, a key and whether it goes down. Events of one read are applied in
    // the order listed and only the outcome is seen: at read 6 B goes up and down again, so it
    // still reads as down and the release goes unnoticed.
    scripted_set_script({{2, DIK_A, true}, {4, DIK_A, false}, {4, DIK_B, true}, {6, DIK_B, false}, {6, DIK_B, true}});
    show_window(window, SW_SHOWNORMAL);
    EXPECT_EQ(read(), DIERR_NOTACQUIRED);  // a failed read does not count
    ASSERT_EQ(di_acquire(device), DI_OK);
    // read:                1  2  3  4  5  6
    const bool a_down[] = {0, 1, 1, 0, 0, 0};
    const bool b_down[] = {0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(read(), DI_OK);
        // A pressed key is marked by the top bit of its byte, 0x80.
        EXPECT_EQ((state[DIK_A] & 0x80) != 0, a_down[i]) << "read " << i + 1;
        EXPECT_EQ((state[DIK_B] & 0x80) != 0, b_down[i]) << "read " << i + 1;
        for (int k = 0; k < 256; k++) {
            if (k != DIK_A && k != DIK_B) {
                ASSERT_EQ(state[k], 0) << k;
            }
        }
    }
}

TEST_F(DInputTest, ArgumentsAreChecked)
{
    // The size must be that of the full key table; half of it is refused, even though the device
    // is not acquired.
    EXPECT_EQ(di_get_device_state(device, 128, state), DIERR_INVALIDPARAM);
    DIDataFormat joystick{32, 80};
    EXPECT_EQ(di_set_data_format(device, &joystick), DIERR_INVALIDPARAM);
    DirectInputDevice* other = nullptr;
    EXPECT_EQ(di_create_device(di, "GUID_SysMouse", &other), DIERR_DEVICENOTREG);

    // This device gets neither a data format nor a cooperative level. The window is shown before
    // the attempt, so that a missing foreground cannot be the reason for the refusal.
    DirectInputDevice* unformatted = nullptr;
    ASSERT_EQ(di_create_device(di, GUID_SysKeyboard, &unformatted), DI_OK);
    show_window(window, SW_SHOWNORMAL);
    EXPECT_EQ(di_acquire(unformatted), DIERR_INVALIDPARAM);
    di_release_device(unformatted);
}

// Ties a fault to the single setup step that it must break.
struct FaultCase {
    PlatformFault fault;
    int step;  // 0 create, 1 device, 2 data format, 3 cooperative level
};

// Does not build on DInputTest, whose setup asserts that each of these steps succeeds.
class DInputFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void TearDown() override { scripted_reset(); }
};

TEST_P(DInputFaultTest, EachFaultFailsItsStepOnly)
{
    scripted_reset();
    const FaultCase& c = GetParam();
    platform_set_fault(c.fault, true);
    DirectInput* di = nullptr;
    DirectInputDevice* device = nullptr;
    // A failed step is made again without the fault, so that the later steps can run.
    auto without_fault = [&c](auto call) {
        // The fault is switched on again afterwards, so the later steps run with it in force. That
        // is how the test shows they are not affected.
        platform_set_fault(c.fault, false);
        call();
        platform_set_fault(c.fault, true);
    };
    // Holds the first answer of each step; the answer of a repeated call is not kept, as it would
    // hide the failure.
    DIResult results[4];
    results[0] = direct_input_create(nullptr, DIRECTINPUT_VERSION, &di);
    if (results[0] < 0)
        without_fault([&] { direct_input_create(nullptr, DIRECTINPUT_VERSION, &di); });
    results[1] = di_create_device(di, GUID_SysKeyboard, &device);
    if (results[1] < 0)
        without_fault([&] { di_create_device(di, GUID_SysKeyboard, &device); });
    // The last two steps are not repeated on failure: a refused data format does not stop the
    // cooperative level from being set, and nothing follows that.
    results[2] = di_set_data_format(device, &c_dfDIKeyboard);
    results[3] = di_set_cooperative_level(device, nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    // Failures are negative, and exactly the step named by the case may be one; for
    // FAULT_DI_DATA_FORMAT only results[2] is below zero.
    for (int step = 0; step < 4; step++)
        EXPECT_EQ(results[step] < 0, step == c.step) << "step " << step;
    di_release_device(device);
    di_release(di);
}

INSTANTIATE_TEST_SUITE_P(Faults, DInputFaultTest,
                         ::testing::Values(FaultCase{FAULT_DI_CREATE, 0}, FaultCase{FAULT_DI_CREATE_DEVICE, 1},
                                           FaultCase{FAULT_DI_DATA_FORMAT, 2}, FaultCase{FAULT_DI_COOPERATIVE, 3}));

}  // namespace
