// The keyboard read through the input device: opened at start-up on the window thread,
// read once per game tick on the tick thread (re-acquiring whenever the device says it
// was lost or not acquired), closed at shutdown after the timer is killed.

#include "input/keyboard.h"

#include <cstring>

uint8_t key_state[256];
uint8_t prev_key_state[256];

namespace {

DirectInput* direct_input = nullptr;
DirectInputDevice* keyboard_device = nullptr;

}  // namespace

void keyboard_error_box(WindowHandle window, int32_t code, const char* step)
{
    (void)code;  // the failure code is not shown
    message_box(window, step, "Quarnel", MB_OK);
}

bool keyboard_open(void* instance, WindowHandle window)
{
    // Objects made before a failing step are kept: the program ends right after.
    DIResult result = direct_input_create(instance, DIRECTINPUT_VERSION, &direct_input);
    if (result < 0) {
        direct_input = nullptr;
        keyboard_error_box(window, result, "DirectInputCreate");
        return false;
    }
    result = di_create_device(direct_input, GUID_SysKeyboard, &keyboard_device);
    if (result < 0) {
        keyboard_device = nullptr;
        keyboard_error_box(window, result, "CreateDevice");
        return false;
    }
    result = di_set_data_format(keyboard_device, &c_dfDIKeyboard);
    if (result < 0) {
        keyboard_error_box(window, result, "SetDataFormat");
        return false;
    }
    result = di_set_cooperative_level(keyboard_device, window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    if (result < 0) {
        keyboard_error_box(window, result, "SetCooperativeLevel");
        return false;
    }
    // Not acquired here: the first read acquires the device.
    return true;
}

bool keyboard_read()
{
    std::memcpy(prev_key_state, key_state, sizeof key_state);
    if (!keyboard_device)
        return false;
    for (;;) {
        DIResult result = di_get_device_state(keyboard_device, sizeof key_state, key_state);
        if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED) {
            // No retry count: the loop ends when the state is read or the acquire fails.
            if (di_acquire(keyboard_device) < 0)
                return false;
            continue;
        }
        return result >= 0;
    }
}

void keyboard_close()
{
    if (keyboard_device) {
        di_unacquire(keyboard_device);
        di_release_device(keyboard_device);
        keyboard_device = nullptr;
    }
    if (direct_input) {
        di_release(direct_input);
        direct_input = nullptr;
    }
}
