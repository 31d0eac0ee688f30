#pragma once
// Controls of the scripted platform, set by the scripted runner (quarnel-replay) and by
// tests before the program starts. Not part of the interactive form.

#include <cstdint>
#include <string>
#include <vector>

struct ScriptEvent {
    int32_t tick;   // the event takes effect at the keyboard read of this game tick (from 1)
    uint8_t key;    // standard keyboard code
    bool down;      // pressed (true) or released
};

// Parses a script ("TICK down KEY" / "TICK up KEY", '#' comments); false with "line N: ..." in error.
bool script_parse(const std::string& text, std::vector<ScriptEvent>* events, std::string* error);
void scripted_set_script(const std::vector<ScriptEvent>& events);   // the keys the keyboard device plays
// Virtual time: every peek_message that finds no message waiting advances the clock by the
// step and then runs, on the tick thread, each tick that has fallen due (one per timer
// period since the timer started), returning only when they are done.
void scripted_set_step(uint32_t ms);                                // virtual milliseconds per idle pass (default 10)
void scripted_set_real_time(bool on);                               // real threads and the real clock (stress runs)
void scripted_request_close();                                      // queues WM_CLOSE for the window (ends the run with the full shutdown)
void scripted_set_active(bool active);                              // a focus change: posts WM_ACTIVATEAPP if it changes; losing it
                                                                    // makes the keyboard lost and the surfaces lost at once
uint32_t scripted_virtual_time();                                   // the current virtual clock

// Presented frames: the last one is kept (unless turned off); a callback sees every one as
// it is presented.
using FrameSink = void (*)(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes);
void scripted_set_frame_sink(FrameSink sink);
void scripted_set_keep_last_frame(bool keep);                       // copy each presented frame for scripted_last_frame (default on)
// Each back buffer is cleared to this colour before it is handed out again (for finding
// pixels a frame leaves unwritten); -1 turns it off.
void scripted_set_clear_colour(int32_t colour);
uint32_t scripted_present_count();                                  // frames presented so far
bool scripted_last_frame(std::vector<uint16_t>* pixels, int32_t* width, int32_t* height); // the last one, rows packed; false if none, or not kept

// Back to the start state (no class, window, timer, messages, script, faults, frames;
// step 10, virtual clock 0): for tests that run several cases in one process.
void scripted_reset();
