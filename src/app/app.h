#pragma once
// The application shell: start-up and shutdown, the message loop, the frame driver, the
// game tick and the window procedure.

#include <cstdint>

#include "platform/window/window.h"

// The state each part of the shell owns, declared beside it. Only the shell reads it; the
// parts below are handed what they need as arguments.
#include "app/frame.h"
#include "app/startup.h"
#include "app/tick.h"
#include "app/window_proc.h"

// Start-up and shutdown.
bool app_init(void* instance, void* prev_instance, int show_command); // start-up; false only when the class or the window cannot be made
int win_main(void* instance, void* prev_instance, const char* command_line, int show_command); // start-up, loop, shutdown; the exit code

// Set by the scripted runner: called after start-up (to set a pose), and after every
// drawn frame while that frame still holds frame_lock.
extern void (*after_startup_hook)();
extern void (*after_frame_hook)();

// Frame driver.
bool idle_frame();                         // draws a frame when active and not busy; true when there is nothing to do
void draw_frame();                         // one complete frame

// Game tick.
void tick_callback(uint32_t timer_id, uint32_t message, uintptr_t user, uintptr_t reserved1, uintptr_t reserved2);
void game_tick();                          // one 10 ms step: motion, keyboard, menu, shot and shake keys

// Window procedure.
intptr_t window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
