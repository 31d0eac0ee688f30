// The web keyboard: the page's key events (KeyboardEvent.code, the key's place on the
// keyboard whatever its layout), mapped to the standard keyboard codes and held in a
// 256-byte state that each read copies, as the device the program was written for. The
// runner's script replaces the page's keys on virtual time, or when it holds any key.

#include <emscripten.h>

#include <cstring>
#include <vector>

#include "platform/keyboard/dinput.h"
#include "platform/platform_local.h"
#include "platform/scripted.h"
#include "platform/web_local.h"

namespace {

struct PageKey {
    const char* code;   // KeyboardEvent.code
    uint8_t key;
};

const PageKey page_keys[] = {
    {"Escape", DIK_ESCAPE},       {"Digit1", DIK_1},           {"Digit2", DIK_2},
    {"Digit3", DIK_3},            {"Digit4", DIK_4},           {"Digit5", DIK_5},
    {"Digit6", DIK_6},            {"Digit7", DIK_7},           {"Digit8", DIK_8},
    {"Digit9", DIK_9},            {"Digit0", DIK_0},           {"Minus", DIK_MINUS},
    {"Equal", DIK_EQUALS},        {"Backspace", DIK_BACK},     {"Tab", DIK_TAB},
    {"KeyQ", DIK_Q},              {"KeyW", DIK_W},             {"KeyE", DIK_E},
    {"KeyR", DIK_R},              {"KeyT", DIK_T},             {"KeyY", DIK_Y},
    {"KeyU", DIK_U},              {"KeyI", DIK_I},             {"KeyO", DIK_O},
    {"KeyP", DIK_P},              {"BracketLeft", DIK_LBRACKET}, {"BracketRight", DIK_RBRACKET},
    {"Enter", DIK_RETURN},        {"ControlLeft", DIK_LCONTROL}, {"KeyA", DIK_A},
    {"KeyS", DIK_S},              {"KeyD", DIK_D},             {"KeyF", DIK_F},
    {"KeyG", DIK_G},              {"KeyH", DIK_H},             {"KeyJ", DIK_J},
    {"KeyK", DIK_K},              {"KeyL", DIK_L},             {"Semicolon", DIK_SEMICOLON},
    {"Quote", DIK_APOSTROPHE},    {"Backquote", DIK_GRAVE},    {"ShiftLeft", DIK_LSHIFT},
    {"Backslash", DIK_BACKSLASH}, {"KeyZ", DIK_Z},             {"KeyX", DIK_X},
    {"KeyC", DIK_C},              {"KeyV", DIK_V},             {"KeyB", DIK_B},
    {"KeyN", DIK_N},              {"KeyM", DIK_M},             {"Comma", DIK_COMMA},
    {"Period", DIK_PERIOD},       {"Slash", DIK_SLASH},        {"ShiftRight", DIK_RSHIFT},
    {"NumpadMultiply", DIK_MULTIPLY}, {"AltLeft", DIK_LMENU},  {"Space", DIK_SPACE},
    {"CapsLock", DIK_CAPITAL},    {"F1", DIK_F1},              {"F2", DIK_F2},
    {"F3", DIK_F3},               {"F4", DIK_F4},              {"F5", DIK_F5},
    {"F6", DIK_F6},               {"F7", DIK_F7},              {"F8", DIK_F8},
    {"F9", DIK_F9},               {"F10", DIK_F10},            {"NumLock", DIK_NUMLOCK},
    {"ScrollLock", DIK_SCROLL},   {"Numpad7", DIK_NUMPAD7},    {"Numpad8", DIK_NUMPAD8},
    {"Numpad9", DIK_NUMPAD9},     {"NumpadSubtract", DIK_SUBTRACT}, {"Numpad4", DIK_NUMPAD4},
    {"Numpad5", DIK_NUMPAD5},     {"Numpad6", DIK_NUMPAD6},    {"NumpadAdd", DIK_ADD},
    {"Numpad1", DIK_NUMPAD1},     {"Numpad2", DIK_NUMPAD2},    {"Numpad3", DIK_NUMPAD3},
    {"Numpad0", DIK_NUMPAD0},     {"NumpadDecimal", DIK_DECIMAL}, {"F11", DIK_F11},
    {"F12", DIK_F12},             {"NumpadEnter", DIK_NUMPADENTER}, {"ControlRight", DIK_RCONTROL},
    {"NumpadDivide", DIK_DIVIDE}, {"PrintScreen", DIK_SYSRQ},  {"AltRight", DIK_RMENU},
    {"Pause", DIK_PAUSE},         {"Home", DIK_HOME},          {"ArrowUp", DIK_UP},
    {"PageUp", DIK_PRIOR},        {"ArrowLeft", DIK_LEFT},     {"ArrowRight", DIK_RIGHT},
    {"End", DIK_END},             {"ArrowDown", DIK_DOWN},     {"PageDown", DIK_NEXT},
    {"Insert", DIK_INSERT},       {"Delete", DIK_DELETE},      {"MetaLeft", DIK_LWIN},
    {"MetaRight", DIK_RWIN},      {"ContextMenu", DIK_APPS},
};

uint8_t page_state[256];             // the page's keys, in standard codes
// Where the page writes a key event's code (ASCII, NUL-terminated) before web_key; a
// longer code is cut short by the page and so matches no key.
char event_code[32];

std::vector<ScriptEvent> script;
size_t next_event = 0;
int32_t reads = 0;                   // successful reads so far
uint8_t script_state[256];

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* web_key_code()
{
    return event_code;
}

// A key event of the page, its code written at web_key_code(): 1 when the program knows
// the key (the page then keeps the browser from acting on it), 0 when it does not.
EMSCRIPTEN_KEEPALIVE int web_key(int down)
{
    event_code[sizeof event_code - 1] = '\0';
    for (const PageKey& key : page_keys) {
        if (std::strcmp(key.code, event_code) == 0) {
            page_state[key.key] = down ? 0x80 : 0;
            return 1;
        }
    }
    return 0;
}

}  // extern "C"

void web_release_keys()
{
    std::memset(page_state, 0, sizeof page_state);
}

void scripted_set_script(const std::vector<ScriptEvent>& events)
{
    script = events;
    next_event = 0;
    reads = 0;
    std::memset(script_state, 0, sizeof script_state);
}

void keyboard_source_read(uint8_t state[256])
{
    if (!web_virtual_time() && script.empty()) {
        std::memcpy(state, page_state, sizeof page_state);
        return;
    }
    // An event at tick N takes effect at the Nth successful read.
    reads += 1;
    while (next_event < script.size() && script[next_event].tick <= reads) {
        const ScriptEvent& event = script[next_event++];
        script_state[event.key] = event.down ? 0x80 : 0;
    }
    std::memcpy(state, script_state, sizeof script_state);
}

void web_reset_keyboard()
{
    script.clear();
    next_event = 0;
    reads = 0;
    std::memset(script_state, 0, sizeof script_state);
    web_release_keys();
}
