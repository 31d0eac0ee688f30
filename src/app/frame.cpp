// The frame driver: one complete frame per idle pass of the message loop.

#include <cstdlib>
#include <thread>

#include "app/app.h"
#include "display/ddraw_display.h"
#include "display/display.h"
#include "platform/display2d/ddraw.h"
#include "platform/board/glide.h"
#include "platform/timer/timer.h"
#include "raster/raster.h"
#include "render/render.h"
#include "ui/overlay.h"
#include "ui/portal_view.h"

uint32_t frame_count = 0;
uint32_t fps = 0;
uint32_t fps_time = 0;
uint32_t fps_frames = 0;
bool shake_enabled = false;
int32_t portal_view = PORTAL_VIEW_OFF;
bool trace_traversal = false;

namespace {

// One frame's shake, kept so the undo can take exactly these offsets back.
struct Shake {
    Vec3 saved_position;
    float pitch, yaw, roll;
};

void apply_shake(Shake* shake)
{
    shake->saved_position = camera.position;
    // The order of the six rand() calls fixes the random sequence: pitch, yaw, roll, x, y, z.
    shake->pitch = static_cast<float>(std::rand() % 315) * 0.01f;
    shake->yaw = static_cast<float>(std::rand() % 315) * 0.01f;
    shake->roll = static_cast<float>(std::rand() % 315) * 0.01f;
    camera.position.x += static_cast<double>(std::rand() % 81 - 40);
    camera.position.y += static_cast<double>(std::rand() % 81 - 40);
    camera.position.z += static_cast<double>(std::rand() % 81 - 40);
    camera_turn_pitch(&camera, shake->pitch);
    camera_turn_yaw(&camera, shake->yaw);
    camera_turn_roll(&camera, shake->roll);
}

void undo_shake(const Shake* shake)
{
    camera.position = shake->saved_position;
    camera_turn_pitch(&camera, -static_cast<double>(shake->pitch));
    camera_turn_yaw(&camera, -static_cast<double>(shake->yaw));
    camera_turn_roll(&camera, -static_cast<double>(shake->roll));
}

// The overlays over a finished frame, in the order they lie: the portal view in the mode
// given, the statistics line, the menu.
void draw_overlays(uint16_t* pixels, int32_t pitch, int32_t view_mode)
{
    FrameTarget target{pixels, pitch, camera.screen_width, camera.screen_height};
    MenuState menu{menu_open, modes_open, menu_selection};
    draw_portal_view(&target, view_mode, small_font);
    draw_statistics(&target, small_font, fps);
    draw_menu(&target, &menu, big_font, small_font);
}

// The 2D display: the whole frame between one lock and one unlock of the back buffer.
// False when the lock fails and the frame is abandoned.
bool present_software()
{
    if (dd_is_lost(primary_surface) == DDERR_SURFACELOST)
        dd_restore(primary_surface);

    DDSurfaceDesc desc{};
    desc.size = 108;
    if (dd_lock(back_buffer, &desc, DDLOCK_WAIT) != DD_OK)
        return false;
    camera.frame_pitch = desc.pitch;
    camera.frame_buffer = static_cast<uint16_t*>(desc.surface);

    render_view(&level, &camera, render_face);
    draw_overlays(camera.frame_buffer, camera.frame_pitch, portal_view);

    dd_unlock(back_buffer);
    dd_flip(primary_surface, nullptr, DDFLIP_WAIT);
    return true;
}

// The board: faces go straight to the board; only the overlays are drawn under the
// frame-buffer lock, which is skipped (with its unlock) when the lock fails. The lock is
// write-only, so the portal view's tint, which reads every pixel, is left out here: the
// board shows the outlines and numbers.
void present_board()
{
    render_view(&level, &camera, render_face);

    GrLfbInfo_t info{};
    info.size = 20;
    if (grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_ANY, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                  &info)) {
        uint16_t* pixels = static_cast<uint16_t*>(info.lfbPtr);
        int32_t stride = static_cast<int32_t>(info.strideInBytes);
        draw_overlays(pixels, stride, portal_view == PORTAL_VIEW_TINT ? PORTAL_VIEW_OUTLINE : portal_view);
        grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    }
    grBufferSwap(0);
}

}  // namespace

bool idle_frame()
{
    if (!app_active)
        return true;  // in the background: the loop may sleep until a message arrives
    if (!display_busy)
        draw_frame();
    return false;
}

void draw_frame()
{
    while (frame_lock_waiters.load() > 0)
        std::this_thread::yield();
    std::lock_guard<std::mutex> hold(frame_lock);

    // A display change may have started between the idle pass's test and taking the lock;
    // then there is nothing to draw into until it has finished.
    if (display_busy)
        return;

    camera.time_ms = static_cast<int32_t>(time_get_time() - start_time);

    // Decided once: the undo follows whether the shake ran in this frame, not the flag.
    Shake shake{};
    bool shaken = shake_enabled;
    if (shaken)
        apply_shake(&shake);

    // The traversal is recorded only for the portal view or the trace; drawing is the same.
    traversal_recording = portal_view != PORTAL_VIEW_OFF || trace_traversal;

    bool counted = true;
    switch (camera.rasteriser) {
    case RASTERISER_SOFTWARE:
        counted = present_software();
        break;
    case RASTERISER_VOODOO:
        present_board();
        break;
    default:
        break;  // nothing to draw into; the frame still counts
    }

    if (counted) {
        frame_count += 1;
        uint32_t now = time_get_time();
        uint32_t elapsed = now - fps_time;
        if (elapsed > 1000) {
            fps = (frame_count * 1000 - fps_frames * 1000) / elapsed;
            fps_time = now;
            fps_frames = frame_count;
        }
    }

    if (shaken)
        undo_shake(&shake);

    if (counted && after_frame_hook)
        after_frame_hook();
}
