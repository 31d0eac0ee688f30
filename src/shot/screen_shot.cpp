// The screen-shot key's routine: the back buffer of the camera's rasteriser, at the
// camera's screen size, to "test.pcx". The caller (the game tick) holds frame_lock around
// it, so no frame is drawing meanwhile.

#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "display/ddraw_display.h"
#include "display/display.h"
#include "geom/camera.h"
#include "platform/board/glide.h"
#include "shot/pcx.h"

void save_screen_shot(const Camera* camera)
{
    uint16_t width = static_cast<uint16_t>(camera->screen_width);
    uint16_t height = static_cast<uint16_t>(camera->screen_height);

    if (camera->rasteriser == RASTERISER_SOFTWARE) {
        // No back buffer (the display is closed) is a lock that fails: nothing is written.
        if (!back_buffer)
            return;
        DDSurfaceDesc desc;
        std::memset(&desc, 0, sizeof desc);
        desc.size = DDSURFACEDESC_SIZE;
        if (dd_lock(back_buffer, &desc, DDLOCK_WAIT) != DD_OK)
            return;
        pcx_save("test.pcx", camera->bits_per_pixel, static_cast<const uint16_t*>(desc.surface), width, height,
                 static_cast<uint16_t>(desc.pitch));
        dd_unlock(back_buffer);
    } else if (camera->rasteriser == RASTERISER_VOODOO) {
        size_t bytes = static_cast<size_t>(width) * height * 2;
        uint16_t* block = static_cast<uint16_t*>(must_alloc(bytes, "save_screen_shot"));
        // A read-back that fails leaves the block unwritten: save nothing rather than
        // whatever the allocation happened to hold.
        if (grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, width, height, static_cast<FxU32>(width) * 2, block))
            pcx_save("test.pcx", camera->bits_per_pixel, block, width, height, static_cast<uint16_t>(width * 2));
        std::free(block);
    }
}
