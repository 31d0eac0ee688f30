#include "display/ddraw_display.h"

#include "display/display.h"

DirectDraw* ddraw = nullptr;
DirectDrawSurface* primary_surface = nullptr;
DirectDrawSurface* back_buffer = nullptr;

bool ddraw_open(WindowHandle window)
{
    if (direct_draw_create(&ddraw) != DD_OK) {
        ddraw = nullptr;
        return false;
    }
    // A refused cooperative level leaves the object created; ddraw_release frees it.
    return dd_set_cooperative_level(ddraw, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) == DD_OK;
}

// Tries to make the flipping chain with the given back-buffer count and capabilities.
static bool create_chain(uint32_t back_buffers, uint32_t caps)
{
    DDSurfaceDesc desc{};
    desc.size = 108;
    desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.back_buffer_count = back_buffers;
    desc.caps = caps;
    DirectDrawSurface* surface = nullptr;
    if (dd_create_surface(ddraw, &desc, &surface) != DD_OK)
        return false;
    primary_surface = surface;
    return true;
}

bool ddraw_set_mode(int32_t width, int32_t height, int32_t bits)
{
    // A refused mode leaves the previous mode and its surfaces in place.
    if (dd_set_display_mode(ddraw, width, height, bits) != DD_OK)
        return false;

    if (back_buffer) {
        dd_release_surface(back_buffer);
        back_buffer = nullptr;
    }
    if (primary_surface) {
        dd_release_surface(primary_surface);
        primary_surface = nullptr;
    }

    // Two back buffers in video memory if the card allows, then one, then one in system memory.
    const uint32_t chain_caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    if (!create_chain(2, chain_caps | DDSCAPS_VIDEOMEMORY) && !create_chain(1, chain_caps | DDSCAPS_VIDEOMEMORY) &&
        !create_chain(1, chain_caps))
        return false;

    DirectDrawSurface* attached = nullptr;
    if (dd_get_attached_surface(primary_surface, DDSCAPS_BACKBUFFER, &attached) != DD_OK)
        return false;
    back_buffer = attached;
    return true;
}

void ddraw_release()
{
    if (back_buffer) {
        dd_release_surface(back_buffer);
        back_buffer = nullptr;
    }
    if (primary_surface) {
        dd_release_surface(primary_surface);
        primary_surface = nullptr;
    }
    if (ddraw) {
        dd_release(ddraw);
        ddraw = nullptr;
    }
}

int32_t ddraw_mode_found(const DDSurfaceDesc* desc, void* context)
{
    (void)context;
    uint32_t bits = desc->pixel_format.rgb_bit_count;
    // The list is full at MAX_DISPLAY_MODES entries; later modes are left out.
    if ((bits == 15 || bits == 16) && mode_count < MAX_DISPLAY_MODES) {
        mode_list[mode_count].width = static_cast<int32_t>(desc->width);
        mode_list[mode_count].height = static_cast<int32_t>(desc->height);
        mode_count += 1;
    }
    return DDENUMRET_OK;
}
