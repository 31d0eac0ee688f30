// The shell's state shared by start-up, the frame driver, the game tick and the display.

#include "app/app.h"

void* instance = nullptr;
WindowHandle main_window = nullptr;
void* accelerator_table = nullptr;
int big_font = -1;
int small_font = -1;
Level level;
Camera camera;
uint32_t start_time = 0;
uint32_t timer_id = 0;

void (*after_startup_hook)() = nullptr;
void (*after_frame_hook)() = nullptr;

std::mutex frame_lock;
std::atomic<int32_t> frame_lock_waiters{0};
