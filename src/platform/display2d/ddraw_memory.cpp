// The 2D display in memory, the same in both forms: a display object, the fixed list of
// modes a card of the time offered, and a flipping chain of one front buffer and one or two
// back buffers. A flip rotates the chain and hands the new front buffer to the presenter.
// Calls come from the window and tick threads, always under the engine's frame lock, so
// the chain itself takes no lock; the lost state is atomic (a focus change sets it).

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/display2d/ddraw.h"
#include "platform/faults.h"
#include "platform/platform_local.h"
#include "platform/presenter/presenter.h"

namespace {

struct ModeEntry {
    int16_t width, height, bits;
};

// The card's modes in the order it reports them: by resolution, and at each resolution
// 8, 15 (where offered), 16, 24 and 32 bits.
const ModeEntry mode_table[] = {
    {320, 200, 8},    {320, 200, 16},   {320, 200, 24},   {320, 200, 32},
    {320, 240, 8},    {320, 240, 15},   {320, 240, 16},   {320, 240, 24},   {320, 240, 32},
    {400, 300, 8},    {400, 300, 16},   {400, 300, 24},   {400, 300, 32},
    {512, 384, 8},    {512, 384, 16},   {512, 384, 24},   {512, 384, 32},
    {640, 400, 8},    {640, 400, 16},   {640, 400, 24},   {640, 400, 32},
    {640, 480, 8},    {640, 480, 15},   {640, 480, 16},   {640, 480, 24},   {640, 480, 32},
    {800, 600, 8},    {800, 600, 15},   {800, 600, 16},   {800, 600, 24},   {800, 600, 32},
    {1024, 768, 8},   {1024, 768, 16},  {1024, 768, 24},  {1024, 768, 32},
    {1152, 864, 8},   {1152, 864, 16},  {1152, 864, 24},  {1152, 864, 32},
    {1280, 960, 8},   {1280, 960, 16},  {1280, 960, 24},  {1280, 960, 32},
    {1280, 1024, 8},  {1280, 1024, 16}, {1280, 1024, 24}, {1280, 1024, 32},
    {1600, 1200, 8},  {1600, 1200, 16}, {1600, 1200, 24}, {1600, 1200, 32},
};

// Padding at the end of every row, so code that takes the pitch for width * 2 draws wrong.
constexpr int32_t ROW_PADDING = 64;
// Buffers of a chain: the front and at most two back buffers (more are refused).
constexpr int MAX_CHAIN_BUFFERS = 3;

std::atomic<int32_t> clear_colour{-1};

struct Chain;

}  // namespace

struct DirectDraw {
    bool exclusive;
    bool moded;
    int32_t width, height, bits;   // the display mode
    Chain* chain;                  // the primary chain, null while none exists
};

struct DirectDrawSurface {
    Chain* chain;
    int position;                  // 0: the front buffer (primary), 1: the back buffer
    bool locked;
};

namespace {

struct Chain {
    DirectDraw* owner;             // null once the object was released before the chain
    int buffer_count;              // 1 + back buffers
    int front;                     // the buffer now at the front; position p is (front + p) % count
    uint8_t* buffers[MAX_CHAIN_BUFFERS];
    int32_t width, height, bits, bytes_per_pixel, pitch;
    uint32_t caps;                 // as created (video or system memory)
    int references;                // the primary plus every handed-out back-buffer reference
    bool primary_released;
    DirectDrawSurface primary;
    DirectDrawSurface back;
    uint16_t* convert;             // a 15-bit frame turned into 5-6-5 for the presenter
};

uint8_t* buffer_at(Chain* chain, int position)
{
    return chain->buffers[(chain->front + position) % chain->buffer_count];
}

void fill_buffer(Chain* chain, uint8_t* buffer, int32_t colour)
{
    if (chain->bytes_per_pixel != 2)
        return;
    uint16_t value = static_cast<uint16_t>(colour);
    for (int32_t y = 0; y < chain->height; y++) {
        uint16_t* row = reinterpret_cast<uint16_t*>(buffer + static_cast<ptrdiff_t>(y) * chain->pitch);
        for (int32_t x = 0; x < chain->width; x++)
            row[x] = value;
    }
}

void free_chain(Chain* chain)
{
    for (int i = 0; i < chain->buffer_count; i++)
        std::free(chain->buffers[i]);
    std::free(chain->convert);
    std::free(chain);  // a plain record: nothing to destroy
}

void drop_reference(Chain* chain)
{
    chain->references -= 1;
    if (chain->references == 0)
        free_chain(chain);
}

bool screen_lost()
{
    return platform_fault(FAULT_DD_LOST);
}

void present_front(Chain* chain)
{
    const uint8_t* front = buffer_at(chain, 0);
    if (chain->bits == 16) {
        present_frame(reinterpret_cast<const uint16_t*>(front), chain->width, chain->height, chain->pitch);
    } else if (chain->bits == 15) {
        // 5-5-5 to 5-6-5: green gets one more bit, its top bit repeated below.
        for (int32_t y = 0; y < chain->height; y++) {
            const uint16_t* src = reinterpret_cast<const uint16_t*>(front + static_cast<ptrdiff_t>(y) * chain->pitch);
            uint16_t* dst = chain->convert + static_cast<ptrdiff_t>(y) * chain->width;
            for (int32_t x = 0; x < chain->width; x++) {
                uint16_t p = src[x];
                uint16_t g5 = (p >> 5) & 31;
                dst[x] = static_cast<uint16_t>(((p & 0x7C00) << 1) | (((g5 << 1) | (g5 >> 4)) << 5) | (p & 31));
            }
        }
        present_frame(chain->convert, chain->width, chain->height, chain->width * 2);
    }
    // 8, 24 and 32-bit chains are not shown: the presenter takes 5-6-5 frames only.
}

}  // namespace

void ddraw_set_clear_colour(int32_t colour)
{
    clear_colour.store(colour < 0 ? -1 : (colour & 0xFFFF));
}

DDResult direct_draw_create(DirectDraw** out)
{
    if (!out)
        return DDERR_INVALIDPARAMS;
    if (platform_fault(FAULT_DD_CREATE))
        return DDERR_GENERIC;
    DirectDraw* dd = new (platform_alloc(sizeof(DirectDraw), "the display object")) DirectDraw{};
    // The desktop mode until a mode is set.
    dd->width = 640;
    dd->height = 480;
    dd->bits = 16;
    *out = dd;
    return DD_OK;
}

DDResult dd_set_cooperative_level(DirectDraw* dd, WindowHandle window, uint32_t flags)
{
    (void)window;
    if (!dd)
        return DDERR_INVALIDPARAMS;
    if (platform_fault(FAULT_DD_COOPERATIVE))
        return DDERR_GENERIC;
    dd->exclusive = (flags & (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE)) == (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
    return DD_OK;
}

DDResult dd_set_display_mode(DirectDraw* dd, int32_t width, int32_t height, int32_t bits)
{
    if (!dd)
        return DDERR_INVALIDPARAMS;
    if (!dd->exclusive)
        return DDERR_NOEXCLUSIVEMODE;
    if (platform_fault(FAULT_DD_SET_MODE))
        return DDERR_INVALIDMODE;
    for (const ModeEntry& mode : mode_table) {
        if (mode.width == width && mode.height == height && mode.bits == bits) {
            dd->width = width;
            dd->height = height;
            dd->bits = bits;
            dd->moded = true;
            return DD_OK;
        }
    }
    return DDERR_INVALIDMODE;
}

DDResult dd_enum_display_modes(DirectDraw* dd, uint32_t flags, const DDSurfaceDesc* filter, void* context,
                               DDEnumModesCallback callback)
{
    (void)flags;
    (void)filter;  // every mode is reported; the program passes no filter
    if (!dd || !callback)
        return DDERR_INVALIDPARAMS;
    for (const ModeEntry& mode : mode_table) {
        DDSurfaceDesc desc{};
        desc.size = DDSURFACEDESC_SIZE;
        desc.flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc.width = static_cast<uint32_t>(mode.width);
        desc.height = static_cast<uint32_t>(mode.height);
        desc.pitch = mode.width * ((mode.bits + 7) / 8) + ROW_PADDING;
        desc.pixel_format.rgb_bit_count = static_cast<uint32_t>(mode.bits);
        if (callback(&desc, context) == DDENUMRET_CANCEL)
            break;
    }
    return DD_OK;
}

DDResult dd_create_surface(DirectDraw* dd, DDSurfaceDesc* desc, DirectDrawSurface** out)
{
    if (!dd || !desc || !out || desc->size != DDSURFACEDESC_SIZE || !(desc->flags & DDSD_CAPS))
        return DDERR_INVALIDPARAMS;
    // Only the primary surface, with or without a flipping chain, is offered.
    uint32_t caps = desc->caps;
    if (!(caps & DDSCAPS_PRIMARYSURFACE))
        return DDERR_INVALIDPARAMS;
    int back_count = 0;
    if (caps & DDSCAPS_FLIP) {
        if (!(desc->flags & DDSD_BACKBUFFERCOUNT) || desc->back_buffer_count < 1 ||
            desc->back_buffer_count > MAX_CHAIN_BUFFERS - 1)
            return DDERR_INVALIDPARAMS;
        if (!dd->exclusive)
            return DDERR_NOEXCLUSIVEMODE;
        back_count = static_cast<int>(desc->back_buffer_count);
    }
    if (dd->chain)
        return DDERR_PRIMARYSURFACEALREADYEXISTS;

    // The switchable card limits, from the most to the least demanding request.
    if (platform_fault(FAULT_DD_SURFACE))
        return (caps & DDSCAPS_VIDEOMEMORY) ? DDERR_OUTOFVIDEOMEMORY : DDERR_OUTOFMEMORY;
    if (platform_fault(FAULT_DD_VIDEO_MEMORY) && (caps & DDSCAPS_VIDEOMEMORY))
        return DDERR_OUTOFVIDEOMEMORY;
    if (platform_fault(FAULT_DD_SECOND_BACK_BUFFER) && back_count >= 2)
        return DDERR_OUTOFVIDEOMEMORY;

    Chain* chain = new (platform_alloc(sizeof(Chain), "a surface chain")) Chain{};
    chain->owner = dd;
    chain->buffer_count = 1 + back_count;
    chain->width = dd->width;
    chain->height = dd->height;
    chain->bits = dd->bits;
    chain->bytes_per_pixel = (dd->bits + 7) / 8;
    chain->pitch = dd->width * chain->bytes_per_pixel + ROW_PADDING;
    chain->caps = (caps & DDSCAPS_VIDEOMEMORY) ? caps : (caps | DDSCAPS_SYSTEMMEMORY);
    size_t bytes = static_cast<size_t>(chain->pitch) * static_cast<size_t>(chain->height);
    for (int i = 0; i < chain->buffer_count; i++) {
        chain->buffers[i] = static_cast<uint8_t*>(platform_alloc(bytes, "a surface"));
        std::memset(chain->buffers[i], 0, bytes);
    }
    if (chain->bits == 15)
        chain->convert = static_cast<uint16_t*>(
            platform_alloc(static_cast<size_t>(chain->width) * chain->height * 2, "a converted frame"));
    chain->references = 1;
    chain->primary = DirectDrawSurface{chain, 0, false};
    chain->back = DirectDrawSurface{chain, 1, false};
    int32_t colour = clear_colour.load();
    if (colour >= 0)
        for (int position = 1; position < chain->buffer_count; position++)
            fill_buffer(chain, buffer_at(chain, position), colour);
    dd->chain = chain;
    *out = &chain->primary;
    return DD_OK;
}

DDResult dd_get_attached_surface(DirectDrawSurface* surface, uint32_t caps, DirectDrawSurface** out)
{
    if (!surface || !out)
        return DDERR_INVALIDPARAMS;
    Chain* chain = surface->chain;
    if (surface != &chain->primary || !(caps & DDSCAPS_BACKBUFFER) || chain->buffer_count < 2)
        return DDERR_NOTFOUND;
    chain->references += 1;
    *out = &chain->back;
    return DD_OK;
}

DDResult dd_is_lost(DirectDrawSurface* surface)
{
    if (!surface)
        return DDERR_INVALIDPARAMS;
    return screen_lost() ? DDERR_SURFACELOST : DD_OK;
}

DDResult dd_restore(DirectDrawSurface* surface)
{
    if (!surface)
        return DDERR_INVALIDPARAMS;
    // The memory is kept; a real card's contents would be undefined, and every frame
    // redraws the whole back buffer anyway.
    platform_set_fault(FAULT_DD_LOST, false);
    return DD_OK;
}

DDResult dd_lock(DirectDrawSurface* surface, DDSurfaceDesc* desc, uint32_t flags)
{
    (void)flags;  // nothing is ever drawing into a surface behind the caller's back
    if (!surface || !desc || desc->size != DDSURFACEDESC_SIZE)
        return DDERR_INVALIDPARAMS;
    if (screen_lost())
        return DDERR_SURFACELOST;
    if (surface->locked)
        return DDERR_SURFACEBUSY;
    if (platform_fault(FAULT_DD_LOCK))
        return DDERR_GENERIC;
    Chain* chain = surface->chain;
    surface->locked = true;
    desc->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
    desc->width = static_cast<uint32_t>(chain->width);
    desc->height = static_cast<uint32_t>(chain->height);
    desc->pitch = chain->pitch;
    desc->surface = buffer_at(chain, surface->position);
    desc->back_buffer_count = static_cast<uint32_t>(chain->buffer_count - 1);
    desc->caps = (chain->caps & ~DDSCAPS_PRIMARYSURFACE) |
                 (surface->position == 0 ? (DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER) : DDSCAPS_BACKBUFFER);
    desc->pixel_format.rgb_bit_count = static_cast<uint32_t>(chain->bits);
    return DD_OK;
}

DDResult dd_unlock(DirectDrawSurface* surface)
{
    if (!surface)
        return DDERR_INVALIDPARAMS;
    if (!surface->locked)
        return DDERR_NOTLOCKED;
    surface->locked = false;
    return DD_OK;
}

DDResult dd_flip(DirectDrawSurface* primary, DirectDrawSurface* override_surface, uint32_t flags)
{
    (void)flags;
    if (!primary)
        return DDERR_INVALIDPARAMS;
    Chain* chain = primary->chain;
    if (primary != &chain->primary || chain->buffer_count < 2)
        return DDERR_NOTFLIPPABLE;
    if (override_surface && override_surface != &chain->back)
        return DDERR_INVALIDPARAMS;
    if (screen_lost())
        return DDERR_SURFACELOST;
    if (chain->primary.locked || chain->back.locked)
        return DDERR_SURFACEBUSY;
    chain->front = (chain->front + 1) % chain->buffer_count;
    present_front(chain);
    int32_t colour = clear_colour.load();
    if (colour >= 0)
        fill_buffer(chain, buffer_at(chain, 1), colour);
    return DD_OK;
}

void dd_release_surface(DirectDrawSurface* surface)
{
    if (!surface)
        return;
    Chain* chain = surface->chain;
    if (surface == &chain->primary) {
        if (chain->primary_released)
            return;
        chain->primary_released = true;
        if (chain->owner)
            chain->owner->chain = nullptr;
    }
    surface->locked = false;
    drop_reference(chain);
}

void dd_release(DirectDraw* dd)
{
    if (!dd)
        return;
    // A chain still held keeps its memory until its own release; it no longer has an owner.
    if (dd->chain)
        dd->chain->owner = nullptr;
    std::free(dd);
}
