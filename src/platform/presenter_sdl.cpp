// The interactive presenter: shows the last presented frame in the window, scaled into a
// 4:3 area (as a monitor of the time showed any mode) and letterboxed in black. A
// streaming 5-6-5 texture on SDL's software renderer keeps the colours exact. A frame
// presented on another thread is copied and shown at the window thread's next pump.

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform_local.h"
#include "platform/presenter.h"
#include "platform/sdl_local.h"

namespace {

std::mutex frame_mutex;             // guards the frame copy below
uint16_t* frame = nullptr;          // the last frame, rows packed
size_t frame_capacity = 0;          // pixels the copy can hold; a bigger frame grows it
int32_t frame_width = 0, frame_height = 0;
bool frame_pending = false;         // presented and not shown yet

// Window thread only.
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int32_t texture_width = 0, texture_height = 0;

void show()
{
    if (!renderer)
        return;
    {
        std::lock_guard<std::mutex> hold(frame_mutex);
        frame_pending = false;
        if (!frame)
            return;
        if (!texture || texture_width != frame_width || texture_height != frame_height) {
            if (texture)
                SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, frame_width,
                                        frame_height);
            texture_width = frame_width;
            texture_height = frame_height;
            if (!texture)
                return;
        }
        SDL_UpdateTexture(texture, nullptr, frame, frame_width * 2);
    }
    int out_width = 0, out_height = 0;
    SDL_GetRendererOutputSize(renderer, &out_width, &out_height);
    SDL_Rect area;
    if (out_width * 3 >= out_height * 4) {
        area.h = out_height;
        area.w = out_height * 4 / 3;
    } else {
        area.w = out_width;
        area.h = out_width * 3 / 4;
    }
    area.x = (out_width - area.w) / 2;
    area.y = (out_height - area.h) / 2;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &area);
    SDL_RenderPresent(renderer);
}

}  // namespace

void present_frame(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    {
        std::lock_guard<std::mutex> hold(frame_mutex);
        size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (needed > frame_capacity) {
            std::free(frame);
            frame = static_cast<uint16_t*>(platform_alloc(needed * 2, "the presented frame"));
            frame_capacity = needed;
        }
        for (int32_t y = 0; y < height; y++)
            std::memcpy(frame + static_cast<size_t>(y) * width,
                        reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch_bytes,
                        static_cast<size_t>(width) * 2);
        frame_width = width;
        frame_height = height;
        frame_pending = true;
    }
    if (on_window_thread())
        show();
}

void presenter_attach(SDL_Window* new_window)
{
    window = new_window;
    // The software renderer gives exact colours (the GL one under Mesa is off by one in
    // green), drawing into a plain X11 window surface rather than one SDL would back with
    // a GL texture; nearest sampling keeps the pixels sharp when scaled.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer)
        std::fprintf(stderr, "quarnel: no renderer for the window (%s); frames are not shown\n", SDL_GetError());
}

void presenter_detach()
{
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    texture_width = texture_height = 0;
}

void presenter_show_pending()
{
    bool pending;
    {
        std::lock_guard<std::mutex> hold(frame_mutex);
        pending = frame_pending;
    }
    if (pending)
        show();
}

void presenter_redraw()
{
    show();
}

void presenter_toggle_fullscreen()
{
    if (!window)
        return;
    bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    show();
}
