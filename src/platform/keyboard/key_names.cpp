// Names of the standard keyboard codes: each DIK_ constant's name without the prefix.
// Scripts name keys this way ("120 down UP").

#include <strings.h>

#include "platform/keyboard/dinput.h"

namespace {

// Translates between key names and keyboard codes through one constant table, scanned from the top
// in both directions, so the two lookups cannot disagree. script_parse takes the name-to-code
// direction to turn a script line's third word into ScriptEvent's key, which later indexes the
// 256-byte key state. Nothing here changes at run time, so the lookups need no lock and no set-up
// call.
struct KeyName {
    uint8_t code;
    const char* name;
};

// Both scans stop at the first match, so a repeated code or name further down would never be
// reached. A key missing here cannot be named in a script, even if the web form's own page_keys
// table has it.
const KeyName key_names[] = {
    {DIK_ESCAPE, "ESCAPE"},
    {DIK_1, "1"},
    {DIK_2, "2"},
    {DIK_3, "3"},
    {DIK_4, "4"},
    {DIK_5, "5"},
    {DIK_6, "6"},
    {DIK_7, "7"},
    {DIK_8, "8"},
    {DIK_9, "9"},
    {DIK_0, "0"},
    {DIK_MINUS, "MINUS"},
    {DIK_EQUALS, "EQUALS"},
    {DIK_BACK, "BACK"},
    {DIK_TAB, "TAB"},
    {DIK_Q, "Q"},
    {DIK_W, "W"},
    {DIK_E, "E"},
    {DIK_R, "R"},
    {DIK_T, "T"},
    {DIK_Y, "Y"},
    {DIK_U, "U"},
    {DIK_I, "I"},
    {DIK_O, "O"},
    {DIK_P, "P"},
    {DIK_LBRACKET, "LBRACKET"},
    {DIK_RBRACKET, "RBRACKET"},
    {DIK_RETURN, "RETURN"},
    {DIK_LCONTROL, "LCONTROL"},
    {DIK_A, "A"},
    {DIK_S, "S"},
    {DIK_D, "D"},
    {DIK_F, "F"},
    {DIK_G, "G"},
    {DIK_H, "H"},
    {DIK_J, "J"},
    {DIK_K, "K"},
    {DIK_L, "L"},
    {DIK_SEMICOLON, "SEMICOLON"},
    {DIK_APOSTROPHE, "APOSTROPHE"},
    {DIK_GRAVE, "GRAVE"},
    {DIK_LSHIFT, "LSHIFT"},
    {DIK_BACKSLASH, "BACKSLASH"},
    {DIK_Z, "Z"},
    {DIK_X, "X"},
    {DIK_C, "C"},
    {DIK_V, "V"},
    {DIK_B, "B"},
    {DIK_N, "N"},
    {DIK_M, "M"},
    {DIK_COMMA, "COMMA"},
    {DIK_PERIOD, "PERIOD"},
    {DIK_SLASH, "SLASH"},
    {DIK_RSHIFT, "RSHIFT"},
    {DIK_MULTIPLY, "MULTIPLY"},
    {DIK_LMENU, "LMENU"},
    {DIK_SPACE, "SPACE"},
    {DIK_CAPITAL, "CAPITAL"},
    {DIK_F1, "F1"},
    {DIK_F2, "F2"},
    {DIK_F3, "F3"},
    {DIK_F4, "F4"},
    {DIK_F5, "F5"},
    {DIK_F6, "F6"},
    {DIK_F7, "F7"},
    {DIK_F8, "F8"},
    {DIK_F9, "F9"},
    {DIK_F10, "F10"},
    {DIK_NUMLOCK, "NUMLOCK"},
    {DIK_SCROLL, "SCROLL"},
    {DIK_NUMPAD7, "NUMPAD7"},
    {DIK_NUMPAD8, "NUMPAD8"},
    {DIK_NUMPAD9, "NUMPAD9"},
    {DIK_SUBTRACT, "SUBTRACT"},
    {DIK_NUMPAD4, "NUMPAD4"},
    {DIK_NUMPAD5, "NUMPAD5"},
    {DIK_NUMPAD6, "NUMPAD6"},
    {DIK_ADD, "ADD"},
    {DIK_NUMPAD1, "NUMPAD1"},
    {DIK_NUMPAD2, "NUMPAD2"},
    {DIK_NUMPAD3, "NUMPAD3"},
    {DIK_NUMPAD0, "NUMPAD0"},
    {DIK_DECIMAL, "DECIMAL"},
    {DIK_F11, "F11"},
    {DIK_F12, "F12"},
    {DIK_NUMPADENTER, "NUMPADENTER"},
    {DIK_RCONTROL, "RCONTROL"},
    {DIK_DIVIDE, "DIVIDE"},
    {DIK_SYSRQ, "SYSRQ"},
    {DIK_RMENU, "RMENU"},
    {DIK_PAUSE, "PAUSE"},
    {DIK_HOME, "HOME"},
    {DIK_UP, "UP"},
    {DIK_PRIOR, "PRIOR"},
    {DIK_LEFT, "LEFT"},
    {DIK_RIGHT, "RIGHT"},
    {DIK_END, "END"},
    {DIK_DOWN, "DOWN"},
    {DIK_NEXT, "NEXT"},
    {DIK_INSERT, "INSERT"},
    {DIK_DELETE, "DELETE"},
    {DIK_LWIN, "LWIN"},
    {DIK_RWIN, "RWIN"},
    {DIK_APPS, "APPS"},
};

}  // namespace

// The whole name must match: "up" gives DIK_UP, but "DIK_UP" gives -1. A digit is a key's name,
// not a code, so "1" gives DIK_1.
int key_code_from_name(const char* name)
{
    if (!name)
        return -1;
    // Case does not matter: "up", "Up" and "UP" are the same key.
    for (const KeyName& key : key_names)
        if (strcasecmp(key.name, name) == 0)
            return key.code;
    // Codes are unsigned bytes, so -1 can't be mistaken for one. Callers must test for it before
    // narrowing, as script_parse does: cast to uint8_t it would become 255.
    return -1;
}

// The comparison is made as int, so a code outside 0 to 255 matches nothing instead of wrapping
// round to another key. The returned text is a string literal, which the caller must not free.
const char* key_name_from_code(int code)
{
    for (const KeyName& key : key_names)
        if (key.code == code)
            return key.name;
    return nullptr;
}
