#pragma once
// The application shell: start-up and shutdown, the message loop, the frame driver, the
// game tick and the window procedure, and the state they share.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "geom/camera.h"
#include "platform/window/window.h"
#include "world/level.h"

// Start-up and shutdown.
extern void* instance;
extern WindowHandle main_window;           // null once the window is destroyed
extern void* accelerator_table;            // always null: the program has no accelerators
extern int big_font, small_font;           // menu font, statistics font
extern Level level;                        // the one level
extern Camera camera;                      // the one viewer
extern uint32_t start_time;                // clock at start-up
extern uint32_t timer_id;                  // the game tick's timer
extern const char* level_file_name;        // "celltest.lev"; the scripted runner may name another file

bool app_init(void* instance, void* prev_instance, int show_command); // start-up; false only when the class or the window cannot be made
int win_main(void* instance, void* prev_instance, const char* command_line, int show_command); // start-up, loop, shutdown; the exit code

// Set by the scripted runner: called after start-up (to set a pose), and after every
// drawn frame while that frame still holds frame_lock.
extern void (*after_startup_hook)();
extern void (*after_frame_hook)();

// The frame lock: held by a frame from the camera stamp to the undo of the shake, and by
// the tick around its camera updates and every display change.
extern std::mutex frame_lock;
// Ticks under way. The frame loop takes frame_lock again right after releasing it, which
// can keep a waiting tick out for as long as frames keep coming; a frame waits for a tick
// under way to finish before it starts.
extern std::atomic<int32_t> frame_lock_waiters;

// Frame driver.
extern uint32_t frame_count;
extern uint32_t fps;
extern uint32_t fps_time;
extern uint32_t fps_frames;
extern bool shake_enabled;
extern int32_t portal_view;                // PortalViewMode drawn over each frame; F10 steps through the modes
extern bool trace_traversal;               // record each frame's traversal even with the view off (the runner's trace)
bool idle_frame();                         // draws a frame when active and not busy; true when there is nothing to do
void draw_frame();                         // one complete frame

// Game tick.
extern int32_t tick_count;
extern bool menu_open;
extern bool modes_open;
extern int32_t menu_selection;
extern Vec3 velocity;                      // camera displacement added per tick
extern double pitch_rate, yaw_rate, roll_rate; // radians added to the angles per tick
void tick_callback(uint32_t timer_id, uint32_t message, uintptr_t user, uintptr_t reserved1, uintptr_t reserved2);
void game_tick();                          // one 10 ms step: motion, keyboard, menu, shot and shake keys

// Window procedure.
extern int app_active;                     // non-zero while the program is the active application
intptr_t window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
