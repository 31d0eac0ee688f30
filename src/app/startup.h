#pragma once
// The state start-up makes and the rest of the shell reads: the program instance, the main
// window, the fonts, the one level (and its file's name) and the one camera, and the game
// tick's timer.

#include <cstdint>

#include "geom/camera.h"
#include "platform/window/window.h"
#include "world/level.h"

extern void* instance;
extern WindowHandle main_window;           // null once the window is destroyed
extern void* accelerator_table;            // always null: the program has no accelerators
extern int big_font, small_font;           // menu font, statistics font
extern Level level;                        // the one level
extern Camera camera;                      // the one viewer
extern uint32_t start_time;                // clock at start-up
extern uint32_t timer_id;                  // the game tick's timer
extern const char* level_file_name;        // "celltest.lev"; the scripted runner may name another file
