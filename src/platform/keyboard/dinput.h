#pragma once
// The keyboard device: the whole keyboard as a 256-byte state indexed by the standard
// keyboard codes (bit 7 set while a key is down), "input lost" / "not acquired" while the
// window is in the background. Interactive form maps SDL scancodes; scripted form plays a
// script of presses and releases at given ticks.

#include <cstdint>

#include "platform/window/window.h"

using DIResult = int32_t;
enum : DIResult {
    DI_OK = 0,
    DIERR_GENERIC = -1,
    DIERR_INPUTLOST = -2,     // the device was taken away (the program lost the foreground)
    DIERR_NOTACQUIRED = -3,   // the device must be acquired before it can be read
    DIERR_OTHERAPPHASPRIO = -4, // acquire refused: another program has the foreground
    DIERR_INVALIDPARAM = -5,    // a wrong argument, or acquire before the data format is set
    DIERR_DEVICENOTREG = -6,    // no such device
};

enum : uint32_t { DISCL_NONEXCLUSIVE = 1, DISCL_FOREGROUND = 2, DISCL_BACKGROUND = 4 };
constexpr uint32_t DIRECTINPUT_VERSION = 0x0500;

struct DIDataFormat {
    uint32_t object_count;   // 256 one-byte key objects
    uint32_t data_size;      // 256-byte device state
};
extern const DIDataFormat c_dfDIKeyboard;    // the standard keyboard data format
extern const char* const GUID_SysKeyboard;   // the system keyboard

struct DirectInput;
struct DirectInputDevice;

DIResult direct_input_create(void* instance, uint32_t version, DirectInput** out); // the input object
DIResult di_create_device(DirectInput* di, const char* guid, DirectInputDevice** out); // GUID_SysKeyboard only
DIResult di_set_data_format(DirectInputDevice* device, const DIDataFormat* format); // c_dfDIKeyboard only
DIResult di_set_cooperative_level(DirectInputDevice* device, WindowHandle window, uint32_t flags); // DISCL_* bits
DIResult di_acquire(DirectInputDevice* device);        // fails while the program is in the background (foreground devices)
DIResult di_unacquire(DirectInputDevice* device);      // gives the device up; reads report DIERR_NOTACQUIRED
DIResult di_get_device_state(DirectInputDevice* device, uint32_t size, void* state); // 256 bytes; DIERR_INPUTLOST after a focus loss until re-acquired
void di_release_device(DirectInputDevice* device);     // frees the device
void di_release(DirectInput* di);                      // frees the object

// Standard keyboard codes (the scan codes of the standard keyboard data format).
enum : uint8_t {
    DIK_ESCAPE = 0x01, DIK_1 = 0x02, DIK_2 = 0x03, DIK_3 = 0x04, DIK_4 = 0x05, DIK_5 = 0x06, DIK_6 = 0x07,
    DIK_7 = 0x08, DIK_8 = 0x09, DIK_9 = 0x0A, DIK_0 = 0x0B, DIK_MINUS = 0x0C, DIK_EQUALS = 0x0D,
    DIK_BACK = 0x0E, DIK_TAB = 0x0F, DIK_Q = 0x10, DIK_W = 0x11, DIK_E = 0x12, DIK_R = 0x13, DIK_T = 0x14,
    DIK_Y = 0x15, DIK_U = 0x16, DIK_I = 0x17, DIK_O = 0x18, DIK_P = 0x19, DIK_LBRACKET = 0x1A,
    DIK_RBRACKET = 0x1B, DIK_RETURN = 0x1C, DIK_LCONTROL = 0x1D, DIK_A = 0x1E, DIK_S = 0x1F, DIK_D = 0x20,
    DIK_F = 0x21, DIK_G = 0x22, DIK_H = 0x23, DIK_J = 0x24, DIK_K = 0x25, DIK_L = 0x26, DIK_SEMICOLON = 0x27,
    DIK_APOSTROPHE = 0x28, DIK_GRAVE = 0x29, DIK_LSHIFT = 0x2A, DIK_BACKSLASH = 0x2B, DIK_Z = 0x2C,
    DIK_X = 0x2D, DIK_C = 0x2E, DIK_V = 0x2F, DIK_B = 0x30, DIK_N = 0x31, DIK_M = 0x32, DIK_COMMA = 0x33,
    DIK_PERIOD = 0x34, DIK_SLASH = 0x35, DIK_RSHIFT = 0x36, DIK_MULTIPLY = 0x37, DIK_LMENU = 0x38,
    DIK_SPACE = 0x39, DIK_CAPITAL = 0x3A, DIK_F1 = 0x3B, DIK_F2 = 0x3C, DIK_F3 = 0x3D, DIK_F4 = 0x3E,
    DIK_F5 = 0x3F, DIK_F6 = 0x40, DIK_F7 = 0x41, DIK_F8 = 0x42, DIK_F9 = 0x43, DIK_F10 = 0x44,
    DIK_NUMLOCK = 0x45, DIK_SCROLL = 0x46, DIK_NUMPAD7 = 0x47, DIK_NUMPAD8 = 0x48, DIK_NUMPAD9 = 0x49,
    DIK_SUBTRACT = 0x4A, DIK_NUMPAD4 = 0x4B, DIK_NUMPAD5 = 0x4C, DIK_NUMPAD6 = 0x4D, DIK_ADD = 0x4E,
    DIK_NUMPAD1 = 0x4F, DIK_NUMPAD2 = 0x50, DIK_NUMPAD3 = 0x51, DIK_NUMPAD0 = 0x52, DIK_DECIMAL = 0x53,
    DIK_F11 = 0x57, DIK_F12 = 0x58, DIK_NUMPADENTER = 0x9C, DIK_RCONTROL = 0x9D, DIK_DIVIDE = 0xB5,
    DIK_SYSRQ = 0xB7, DIK_RMENU = 0xB8, DIK_PAUSE = 0xC5, DIK_HOME = 0xC7, DIK_UP = 0xC8, DIK_PRIOR = 0xC9,
    DIK_LEFT = 0xCB, DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0, DIK_NEXT = 0xD1, DIK_INSERT = 0xD2,
    DIK_DELETE = 0xD3, DIK_LWIN = 0xDB, DIK_RWIN = 0xDC, DIK_APPS = 0xDD,
};

int key_code_from_name(const char* name);   // "UP", "LMENU", "A" ... (a code's name without DIK_); -1 if unknown
const char* key_name_from_code(int code);    // the reverse; null for a code without a name
