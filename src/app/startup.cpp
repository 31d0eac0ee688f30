// Start-up, the message loop and the shutdown order.

#include <cstdio>

#include "app/app.h"
#include "app/frame_cap.h"
#include "assets/font.h"
#include "assets/texture.h"
#include "diag/diag.h"
#include "display/display.h"
#include "input/keyboard.h"
#include "platform/timer/timer.h"
#include "platform/window/window.h"
#include "raster/lump_cache.h"

const char* level_file_name = "celltest.lev";

// A start-up failure: the box, then the end of the process. No shutdown step runs.
[[noreturn]] static void startup_failure(const char* text, const char* caption)
{
    message_box(nullptr, text, caption, MB_ICONERROR | MB_OK);
    program_exit(1);
}

// The camera starts at the first PLAYER_START in file order, else at the origin.
static void place_camera()
{
    camera.position = Vec3{0, 0, 0};
    for (int32_t i = 0; i < level.entity_count; i++) {
        if (level.entities[i].kind == PLAYER_START) {
            camera.position = level.entities[i].position;
            break;
        }
    }
    camera.pitch = 0;
    camera.yaw = 0;
    camera.roll = 0;
}

bool app_init(void* inst, void* prev_instance, int show_command)
{
    instance = inst;

    if (!prev_instance) {
        WindowClass window_class{};
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.window_proc = window_proc;
        window_class.icon_name = "AppIcon";
        window_class.arrow_cursor = true;
        window_class.black_background = true;
        window_class.menu_name = "AppMenu";
        window_class.class_name = "Quarnel";
        if (!register_class(&window_class))
            return false;
    }

    // The program carries neither this table nor the class's menu, so both come back null.
    accelerator_table = load_accelerators("AppAccel");

    main_window = create_window(WS_EX_APPWINDOW, "Quarnel", "Quarnel", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                                640, 480);
    // Without a window the program never becomes active and would wait for messages
    // forever, unseen: end as for the class, with no message.
    if (!main_window)
        return false;
    show_window(main_window, show_command);
    update_window(main_window);

    // The probe comes before any data file is read.
    rasteriser_count = detect_rasterisers(rasteriser_list);

    font_init();
    big_font = font_load("font1.fnt");
    if (big_font == -1)
        startup_failure("Couldn't load font1.fnt", "File error");
    small_font = font_load("smalfont.fnt");
    if (small_font == -1)
        startup_failure("Couldn't load smalfont.fnt", "File error");
    if (!lev_load(level_file_name, &level))
        startup_failure("Couldn't load level", "File error");
    if (init_textures("test16.mip", 1223328, 38229, 0, nullptr) == 0)
        startup_failure("Couldn't read .mip file", "File error");
    level_check_textures(&level);

    camera.lump_cache = cache_init(3145728);
    start_time = time_get_time();
    place_camera();

    // Software is chosen even without a 2D display; the display then fails to open below.
    camera.rasteriser = rasteriser_available(RASTERISER_VOODOO) ? RASTERISER_VOODOO : RASTERISER_SOFTWARE;

    if (!keyboard_open(instance, main_window))
        startup_failure("Couldn't start DirectInput", "Keyboard error");

    // From here on the game tick runs on its own thread, before the display is open.
    timer_id = time_set_event(10, 0, tick_callback, 0, TIME_PERIODIC);
    if (timer_id == 0)
        startup_failure("Couldn't start timer", "Game error");

    bool opened;
    {
        std::lock_guard<std::mutex> hold(frame_lock);
        opened = display_open(&camera, main_window);
    }
    if (!opened)
        startup_failure("Couldn't start rasteriser", "Graphics error");
    return true;
}

// The run's cache statistics; skipped when the file cannot be created.
static void write_debug_file()
{
    // Text mode and binary mode are the same here: "\n" is the line end.
    FILE* file = std::fopen("debug.txt", "w");
    if (!file)
        return;
    std::fprintf(file, "Glide\n-----\n");
    std::fprintf(file, "Hits %d Misses %d\n", camera.voodoo_hits, camera.voodoo_misses);
    std::fprintf(file, "\nSoftware\n-----\n");
    std::fprintf(file, "Hits %d Misses %d\n", camera.software_hits, camera.software_misses);
    std::fprintf(file, "Num game refreshes %d\n", tick_count);
    std::fclose(file);
}

int win_main(void* inst, void* prev_instance, const char* command_line, int show_command)
{
    (void)command_line;  // the options are read by the program's main
    if (!app_init(inst, prev_instance, show_command))
        return 0;
    if (after_startup_hook)
        after_startup_hook();

    Message message{};
    for (;;) {
        if (peek_message(&message)) {
            if (message.message == WM_QUIT)
                break;
            if (main_window && translate_accelerator(main_window, accelerator_table, &message))
                continue;
            translate_message(&message);
            dispatch_message(&message);
            continue;
        }
        // Nothing waiting: draw a frame (when the cap lets one be drawn), or sleep while
        // the program is in the background.
        if (!frame_cap_due()) {
            frame_cap_nap();
            continue;
        }
        if (idle_frame())
            wait_message();
        else
            frame_cap_drawn();
    }

    // No tick starts after the timer is killed, so the rest runs on this thread alone.
    time_kill_event(timer_id);
    keyboard_close();
    {
        std::lock_guard<std::mutex> hold(frame_lock);
        display_close(camera.rasteriser, true);
    }
    font_uninit();
    cache_uninit(camera.lump_cache);
    write_debug_file();
    return static_cast<int>(message.wparam);
}
