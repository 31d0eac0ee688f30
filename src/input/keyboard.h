#pragma once
// The keyboard read as one 256-byte snapshot per game tick, with the previous snapshot
// kept so a key held down can be told from a key just pressed.

#include <cstdint>

#include "platform/keyboard/dinput.h"
#include "platform/window/window.h"

extern uint8_t key_state[256];       // current snapshot; bit 7 set while a key is down
extern uint8_t prev_key_state[256];  // the previous tick's snapshot

bool keyboard_open(void* instance, WindowHandle window); // creates the program instance's device for the window; shows a box naming the failed step and returns false on failure
bool keyboard_read();                      // copies key_state to prev_key_state, then reads a fresh state (re-acquiring as needed)
void keyboard_close();                     // releases the device and the object; safe when nothing is open
void keyboard_error_box(WindowHandle window, int32_t code, const char* step); // box with the step's name under "Quarnel"
inline bool key_down(int k) { return (key_state[k] & 0x80) != 0; }
inline bool key_pressed(int k) { return (key_state[k] & 0x80) != 0 && (prev_key_state[k] & 0x80) == 0; }
