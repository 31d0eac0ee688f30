#pragma once
// The 2D display: a display object with exclusive full-screen mode, display modes and
// their enumeration, a flipping chain of a primary surface with one or two back buffers,
// lock and unlock with address and pitch, flip, lost and restore. Surfaces live in memory
// (ddraw_memory.cpp, both forms); a flip hands the new front buffer to the presenter
// (presenter.h). Rows are padded: the pitch is the row's bytes plus 64, never width * 2.

#include <cstdint>

#include "platform/window/window.h"

using DDResult = int32_t;
enum : DDResult {
    DD_OK = 0,
    DDERR_GENERIC = -1,
    DDERR_SURFACELOST = -2,       // the screen was lost; Restore brings the chain back
    DDERR_OUTOFVIDEOMEMORY = -3,  // the chain does not fit video memory
    DDERR_INVALIDMODE = -4,       // the mode is not offered
    DDERR_SURFACEBUSY = -5,       // the surface is locked already
    DDERR_NOTFOUND = -6,
    DDERR_INVALIDPARAMS = -7,
    DDERR_OUTOFMEMORY = -8,       // the chain does not fit system memory either
    DDERR_NOEXCLUSIVEMODE = -9,   // the call needs the exclusive full-screen level
    DDERR_PRIMARYSURFACEALREADYEXISTS = -10, // the object has a primary chain already
    DDERR_NOTLOCKED = -11,        // unlock of a surface that is not locked
    DDERR_NOTFLIPPABLE = -12,     // flip of a surface that is not a flipping primary
};

enum : uint32_t { DDSCL_FULLSCREEN = 1, DDSCL_EXCLUSIVE = 2 };
enum : uint32_t {
    DDSD_CAPS = 1,
    DDSD_BACKBUFFERCOUNT = 2,
    DDSD_WIDTH = 4,
    DDSD_HEIGHT = 8,
    DDSD_PITCH = 16,
    DDSD_LPSURFACE = 32,
    DDSD_PIXELFORMAT = 64,
};
enum : uint32_t {
    DDSCAPS_PRIMARYSURFACE = 1,
    DDSCAPS_FLIP = 2,
    DDSCAPS_COMPLEX = 4,
    DDSCAPS_VIDEOMEMORY = 8,
    DDSCAPS_BACKBUFFER = 16,
    DDSCAPS_SYSTEMMEMORY = 32,    // reported by a lock: the chain lives in system memory
    DDSCAPS_FRONTBUFFER = 64,     // reported by a lock of the primary
};
enum : uint32_t { DDLOCK_WAIT = 1 };
enum : uint32_t { DDFLIP_WAIT = 1 };
enum : int32_t { DDENUMRET_CANCEL = 0, DDENUMRET_OK = 1 };

struct DDPixelFormat {
    uint32_t rgb_bit_count;   // 8, 15, 16, 24 or 32
};

// The surface description; callers set size to 108 before every call that takes one
// (calls given another size fail with DDERR_INVALIDPARAMS).
constexpr uint32_t DDSURFACEDESC_SIZE = 108;
struct DDSurfaceDesc {
    uint32_t size;
    uint32_t flags;               // DDSD_* bits saying which fields are valid
    uint32_t width;
    uint32_t height;
    int32_t pitch;                // bytes per row (after a lock)
    void* surface;                // first pixel (after a lock)
    uint32_t back_buffer_count;
    uint32_t caps;                // DDSCAPS_* bits
    DDPixelFormat pixel_format;
};

struct DirectDraw;
struct DirectDrawSurface;

using DDEnumModesCallback = int32_t (*)(const DDSurfaceDesc* desc, void* context);

DDResult direct_draw_create(DirectDraw** out);                                  // the default display driver's object
DDResult dd_set_cooperative_level(DirectDraw* dd, WindowHandle window, uint32_t flags); // DD_OK: the program owns the screen
DDResult dd_set_display_mode(DirectDraw* dd, int32_t width, int32_t height, int32_t bits); // sets a listed mode
DDResult dd_enum_display_modes(DirectDraw* dd, uint32_t flags, const DDSurfaceDesc* filter, void* context,
                               DDEnumModesCallback callback);                  // one callback per mode
DDResult dd_create_surface(DirectDraw* dd, DDSurfaceDesc* desc, DirectDrawSurface** out); // the flipping chain
DDResult dd_get_attached_surface(DirectDrawSurface* surface, uint32_t caps, DirectDrawSurface** out); // the chain's back buffer
DDResult dd_is_lost(DirectDrawSurface* surface);                                // DDERR_SURFACELOST after the screen was lost
DDResult dd_restore(DirectDrawSurface* surface);                                // makes the chain usable again
DDResult dd_lock(DirectDrawSurface* surface, DDSurfaceDesc* desc, uint32_t flags); // address and pitch of the whole surface
DDResult dd_unlock(DirectDrawSurface* surface);                                 // the pixels written are kept
DDResult dd_flip(DirectDrawSurface* primary, DirectDrawSurface* override_surface, uint32_t flags); // shows the back buffer
void dd_release_surface(DirectDrawSurface* surface);                            // releases a chain (primary) or a reference to its back buffer
void dd_release(DirectDraw* dd);                                                // gives the screen and mode back
