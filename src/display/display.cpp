#include "display/display.h"

#include <cstring>

#include "display/ddraw_display.h"
#include "display/glide_device.h"
#include "geom/camera.h"
#include "platform/display2d/ddraw.h"
#include "platform/board/glide.h"

int32_t rasteriser_list[MAX_RASTERISERS];
int32_t rasteriser_count;
DisplayMode mode_list[MAX_DISPLAY_MODES];
int32_t mode_count;
std::atomic<bool> display_busy{false};

int32_t detect_rasterisers(int32_t* list)
{
    list[0] = RASTERISER_NONE;
    int32_t n = 1;

    // The 2D display counts when its object can be made; the probe is released at once.
    DirectDraw* probe = nullptr;
    if (direct_draw_create(&probe) == DD_OK) {
        list[n] = RASTERISER_SOFTWARE;
        dd_release(probe);
        n = 2;
    }

    // The board query is allowed before the board's library is started.
    GrHwConfiguration config{};
    grSstQueryBoards(&config);
    if (config.num_sst > 0) {
        list[n] = RASTERISER_VOODOO;
        n += 1;
    }
    return n;
}

bool rasteriser_available(int32_t kind)
{
    for (int32_t i = 0; i < rasteriser_count; i++)
        if (rasteriser_list[i] == kind)
            return true;
    return false;
}

void rasteriser_name(int32_t kind, char* buffer)
{
    const char* name;
    switch (kind) {
    case RASTERISER_NONE: name = "NONE"; break;
    case RASTERISER_SOFTWARE: name = "SOFTWARE"; break;
    case RASTERISER_VOODOO: name = "3DFX VOODOO"; break;
    default: return;  // the buffer keeps what it held
    }
    std::memcpy(buffer, name, std::strlen(name) + 1);
}

void build_mode_list(int32_t rasteriser)
{
    switch (rasteriser) {
    case RASTERISER_SOFTWARE:
        mode_count = 0;
        dd_enum_display_modes(ddraw, 0, nullptr, nullptr, ddraw_mode_found);
        break;
    case RASTERISER_VOODOO:
        mode_list[0] = {640, 480};
        mode_list[1] = {640, 400};
        mode_count = 2;
        break;
    default:
        break;  // no back end: the list keeps its previous entries
    }
}

bool display_open(Camera* camera, WindowHandle window)
{
    camera->screen_width = 640;
    camera->screen_height = 480;
    camera->bits_per_pixel = 16;

    switch (camera->rasteriser) {
    case RASTERISER_SOFTWARE:
        if (!ddraw_open(window))
            return false;  // display_busy keeps its value
        break;
    case RASTERISER_VOODOO:
        glide_open();
        break;
    default:
        break;
    }
    build_log2_table(camera->rasteriser);
    build_mode_list(camera->rasteriser);

    // display_set_mode clears display_busy when it succeeds.
    return display_set_mode(camera, camera->screen_width, camera->screen_height, camera->bits_per_pixel);
}

bool display_set_mode(Camera* camera, int32_t width, int32_t height, int32_t bits)
{
    display_busy = true;
    switch (camera->rasteriser) {
    case RASTERISER_SOFTWARE:
        if (!ddraw_set_mode(width, height, bits))
            return false;  // stays busy: no frames until a later mode set succeeds
        camera_set_screen(camera, width, height);
        camera->bits_per_pixel = static_cast<uint8_t>(bits);
        glide_window_open = false;
        break;
    case RASTERISER_VOODOO:
        // The board runs at 640 x 400 for a height of 400 and at 640 x 480 otherwise.
        if (!glide_set_mode(camera, height))
            return false;
        break;
    default:
        break;
    }
    display_busy = false;
    return true;
}

void display_close(int32_t rasteriser, bool full)
{
    // Stays set until the next successful display_set_mode.
    display_busy = true;
    switch (rasteriser) {
    case RASTERISER_SOFTWARE:
        ddraw_release();
        break;
    case RASTERISER_VOODOO:
        glide_close(full);
        break;
    default:
        break;
    }
}
