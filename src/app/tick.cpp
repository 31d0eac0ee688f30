// The 10 ms game tick: camera motion with damping, the keyboard, the flying controls or
// the menu, and the screen-shot, shake and portal-view keys. Runs on the timer's thread.

#include <cmath>

#include "app/app.h"
#include "app/flight_record.h"
#include "diag/diag.h"
#include "display/display.h"
#include "input/keyboard.h"
#include "platform/keyboard/dinput.h"
#include "shot/pcx.h"
#include "ui/portal_view.h"

int32_t tick_count = 0;
bool menu_open = false;
bool modes_open = false;
int32_t menu_selection = 1;
Vec3 velocity{0, 0, 0};
double pitch_rate = 0, yaw_rate = 0, roll_rate = 0;

namespace {

constexpr double LINEAR_IMPULSE = 0.13;
constexpr double ANGULAR_IMPULSE = 0.0097;
constexpr double LINEAR_DAMPING = 0.55;
constexpr double ANGULAR_DAMPING = 0.38;

// Steps 2-4: integrate, rotate, damp. Called under frame_lock.
void move_camera()
{
    camera.position.x += velocity.x;
    camera.position.y += velocity.y;
    camera.position.z += velocity.z;
    camera_turn_pitch(&camera, pitch_rate);
    camera_turn_yaw(&camera, yaw_rate);
    camera_turn_roll(&camera, roll_rate);
    velocity.x *= LINEAR_DAMPING;
    velocity.y *= LINEAR_DAMPING;
    velocity.z *= LINEAR_DAMPING;
    pitch_rate *= ANGULAR_DAMPING;
    yaw_rate *= ANGULAR_DAMPING;
    roll_rate *= ANGULAR_DAMPING;
}

// The held flying keys, in their order of testing. Called under frame_lock.
void fly()
{
    double yaw = camera.yaw;
    bool alt = key_down(DIK_LMENU) || key_down(DIK_RMENU);  // read once, before the arrows
    if (key_down(DIK_UP)) {
        velocity.x -= LINEAR_IMPULSE * std::sin(yaw);
        velocity.z += LINEAR_IMPULSE * std::cos(yaw);
    }
    if (key_down(DIK_DOWN)) {
        velocity.x += LINEAR_IMPULSE * std::sin(yaw);
        velocity.z -= LINEAR_IMPULSE * std::cos(yaw);
    }
    if (key_down(DIK_D))
        velocity.y += LINEAR_IMPULSE;
    if (key_down(DIK_C))
        velocity.y -= LINEAR_IMPULSE;
    if (key_down(DIK_N))
        roll_rate += ANGULAR_IMPULSE;
    if (key_down(DIK_M))
        roll_rate -= ANGULAR_IMPULSE;
    if (key_down(DIK_LEFT)) {
        if (alt) {
            velocity.x -= LINEAR_IMPULSE * std::cos(yaw);
            velocity.z -= LINEAR_IMPULSE * std::sin(yaw);
        } else {
            yaw_rate += ANGULAR_IMPULSE;
        }
    }
    if (key_down(DIK_RIGHT)) {
        if (alt) {
            velocity.x += LINEAR_IMPULSE * std::cos(yaw);
            velocity.z += LINEAR_IMPULSE * std::sin(yaw);
        } else {
            yaw_rate -= ANGULAR_IMPULSE;
        }
    }
    if (key_down(DIK_A))
        pitch_rate += ANGULAR_IMPULSE;
    if (key_down(DIK_Z))
        pitch_rate -= ANGULAR_IMPULSE;
}

// The main items: MODES, the offered rasterisers, QUIT. Every test runs, even after an
// earlier one changed the state. Called under frame_lock.
void main_items()
{
    if (key_pressed(DIK_ESCAPE))
        menu_open = false;  // the selection is kept for the next opening
    if (key_pressed(DIK_UP)) {
        menu_selection -= 1;
        if (menu_selection < 0)
            menu_selection = rasteriser_count;
    }
    if (key_pressed(DIK_DOWN)) {
        menu_selection += 1;
        if (menu_selection > rasteriser_count)
            menu_selection = 0;
    }
    if (key_pressed(DIK_RETURN)) {
        if (menu_selection < 0 || menu_selection > rasteriser_count) {
            // Past QUIT there is no item (and no rasteriser_list entry in use): nothing to do.
        } else if (menu_selection == 0) {
            modes_open = true;  // selection 0 highlights the first mode
        } else if (menu_selection == rasteriser_count) {
            display_close(camera.rasteriser, true);
            program_exit(0);
        } else if (rasteriser_list[menu_selection] != camera.rasteriser) {
            display_close(camera.rasteriser, false);
            camera.rasteriser = rasteriser_list[menu_selection];
            display_open(&camera, main_window);  // a failure leaves display_busy set: no frames until a later change succeeds
        }
    }
}

// The mode list of the active back end. Every test runs, even after ESCAPE has gone back
// to the main items; from then on UP and DOWN wrap within the main items, which are the
// list now showing, so the selection never points past QUIT. Called under frame_lock.
void mode_items()
{
    if (key_pressed(DIK_ESCAPE)) {
        modes_open = false;
        menu_selection = 0;  // "MODES" highlighted again
    }
    if (mode_count == 0)
        return;
    int32_t last = modes_open ? mode_count - 1 : rasteriser_count;
    if (key_pressed(DIK_UP)) {
        menu_selection -= 1;
        if (menu_selection < 0)
            menu_selection = last;
    }
    if (key_pressed(DIK_DOWN)) {
        menu_selection += 1;
        if (menu_selection > last)
            menu_selection = 0;
    }
    if (key_pressed(DIK_RETURN) && menu_selection >= 0 && menu_selection < mode_count) {
        const DisplayMode& mode = mode_list[menu_selection];
        if (mode.width != camera.screen_width || mode.height != camera.screen_height)
            display_set_mode(&camera, mode.width, mode.height, 16);  // a failure leaves display_busy set
    }
}

// For the whole tick, the frame loop starts no new frame: otherwise it takes frame_lock
// again the moment a frame ends, and a tick (which takes the lock twice) can wait frame
// after frame.
struct TickTurn {
    TickTurn() { frame_lock_waiters.fetch_add(1); }
    ~TickTurn() { frame_lock_waiters.fetch_sub(1); }
};

}  // namespace

void tick_callback(uint32_t id, uint32_t message, uintptr_t user, uintptr_t reserved1, uintptr_t reserved2)
{
    (void)id;
    (void)message;
    (void)user;
    (void)reserved1;
    (void)reserved2;
    game_tick();
}

void game_tick()
{
    TickTurn turn;
    tick_count += 1;
    {
        std::lock_guard<std::mutex> hold(frame_lock);
        move_camera();
    }

    // Motion goes on and dies away by itself while the keyboard cannot be read.
    bool read = keyboard_read();
    record_keys(tick_count, read);
    if (!read)
        return;

    std::lock_guard<std::mutex> hold(frame_lock);
    if (key_down(DIK_F12)) {
        display_close(camera.rasteriser, true);
        program_exit(0);
    }

    if (!menu_open) {
        if (key_pressed(DIK_ESCAPE))
            menu_open = true;  // the flying keys of this tick still act
        fly();
    } else if (!modes_open) {
        main_items();
    } else {
        mode_items();
    }

    if (key_pressed(DIK_S))
        save_screen_shot(&camera);
    if (key_pressed(DIK_T))
        shake_enabled = !shake_enabled;
    if (key_pressed(DIK_F10))
        portal_view = portal_view == PORTAL_VIEW_TINT ? PORTAL_VIEW_OFF : portal_view + 1;  // off, outlines, tint
}
