// The interactive presenter: shows the last presented frame in the window, scaled into a
// 4:3 area (as a monitor of the time showed any mode) and letterboxed in black. Each frame
// is widened from 5-6-5 to XRGB8888 here, by bit replication, and uploaded to a streaming
// texture: every colour then reaches the window exact on any renderer that samples the
// nearest texel, and no renderer takes its slow converting path. SDL's accelerated
// renderer is used where one can be made and its GL does not draw on the CPU, else its
// software one; QUARNEL_RENDERER (software or accelerated) chooses. A frame presented on
// another thread is copied and shown at the window thread's next pump.

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <SDL_opengl.h>

#include "image/rgb565.h"
#include "platform/platform_local.h"
#include "platform/presenter/presenter.h"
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
char renderer_name[32] = "";        // SDL's name of the renderer in use, "" while none
bool full_screen_wanted = false;    // presenter_set_options: full screen from the start
bool vsync_wanted = false;          // presenter_set_options: present with vertical sync

// One row of 5-6-5 pixels widened to 0x00RRGGBB by bit replication (31 and 63 become 255),
// as the capture widens them; eight pixels at a time: the fixed inner loop is one the
// compiler turns into vector code at the release build's -O2 (about four times the speed
// of the plain loop).
void widen_row(uint32_t* out, const uint16_t* in, int32_t count)
{
    int32_t i = 0;
    for (; i + 8 <= count; i += 8)
        for (int32_t j = 0; j < 8; j++)
            out[i + j] = xrgb_from_565(in[i + j]);
    for (; i < count; i++)
        out[i] = xrgb_from_565(in[i]);
}

// Copies the frame into the texture (made again when the frame's size changes). Holds the
// frame lock; false if there is nothing to show.
bool upload()
{
    std::lock_guard<std::mutex> hold(frame_mutex);
    frame_pending = false;
    if (!frame)
        return false;
    if (!texture || texture_width != frame_width || texture_height != frame_height) {
        if (texture)
            SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, frame_width,
                                    frame_height);
        texture_width = frame_width;
        texture_height = frame_height;
        if (!texture)
            return false;
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0)
        return false;
    for (int32_t y = 0; y < frame_height; y++)
        widen_row(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch),
                  frame + static_cast<size_t>(y) * frame_width, frame_width);
    SDL_UnlockTexture(texture);
    return true;
}

void show()
{
    if (!renderer || !upload())
        return;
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
    // Only bars need the black: a 4:3 window is covered by the frame whole.
    if (area.w != out_width || area.h != out_height) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    SDL_RenderCopy(renderer, texture, nullptr, &area);
    SDL_RenderPresent(renderer);
}

// The first of SDL's drivers of the kind asked for that can be made for the window: the
// driver named "software", or any other that calls itself accelerated. Naming the
// driver's index leaves SDL's own driver hint out of the choice.
SDL_Renderer* make_renderer(bool software)
{
    int drivers = SDL_GetNumRenderDrivers();
    for (int i = 0; i < drivers; i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0)
            continue;
        bool is_software = std::strcmp(info.name, "software") == 0;
        if (is_software != software || (!software && !(info.flags & SDL_RENDERER_ACCELERATED)))
            continue;
        if (SDL_Renderer* made =
                SDL_CreateRenderer(window, i, software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED))
            return made;
    }
    return nullptr;
}

// True when the accelerated renderer just made is an OpenGL one whose GL draws on the CPU
// (Mesa's llvmpipe, softpipe or swrast: what a machine without a GPU, Xvfb for one, gets).
// There SDL's software renderer presents in a quarter of the time or less. The GL's own name
// is put in gl_name.
bool gl_on_cpu(SDL_Renderer* made, char* gl_name, size_t size)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(made, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    // The renderer's context is current once it is made.
    using GetString = const GLubyte*(APIENTRY*)(GLenum);
    GetString get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER)) : nullptr;
    if (!name)
        return false;
    std::snprintf(gl_name, size, "%s", name);
    return std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software Rasterizer");
}

// Vertical sync on the renderer just made. SDL's software renderer copies each frame to
// the window's surface, which does not wait for the vertical blank, so it is reported as
// offering none; an accelerated one is asked, and its answer believed.
void start_vsync(const SDL_RendererInfo& info)
{
    bool synced = false;
    if (info.flags & SDL_RENDERER_ACCELERATED) {
        SDL_RendererInfo after;
        synced = SDL_RenderSetVSync(renderer, 1) == 0 && SDL_GetRendererInfo(renderer, &after) == 0 &&
                 (after.flags & SDL_RENDERER_PRESENTVSYNC);
    }
    if (!synced)
        std::fprintf(stderr,
                     "quarnel: --vsync: SDL's %s renderer offers no vertical sync; frames are presented without "
                     "it (--max-fps caps the frame rate)\n",
                     renderer_name);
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
    // The software renderer draws into a plain X11 window surface rather than one SDL
    // would back with a GL texture. No renderer waits for the vertical blank: the frame
    // rate stays uncapped, as the statistics line reports it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");

    // QUARNEL_RENDERER=accelerated insists on the accelerated renderer; left unset, one
    // whose GL draws on the CPU gives way to the software renderer, which is faster there.
    // The note after the renderer's name says why it is not the one asked for.
    const char* asked = std::getenv("QUARNEL_RENDERER");
    bool want_software = asked && std::strcmp(asked, "software") == 0;
    bool insist = asked && std::strcmp(asked, "accelerated") == 0;
    char note[200] = "";
    if (asked && *asked && !want_software && !insist)
        std::snprintf(note, sizeof note, "; QUARNEL_RENDERER is software or accelerated, not \"%.40s\"", asked);
    if (!want_software) {
        renderer = make_renderer(false);
        size_t used = std::strlen(note);
        char gl_name[96] = "";
        if (!renderer) {
            std::snprintf(note + used, sizeof note - used, "; no accelerated renderer: %s", SDL_GetError());
        } else if (!insist && gl_on_cpu(renderer, gl_name, sizeof gl_name)) {
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
            std::snprintf(note + used, sizeof note - used, "; the accelerated one draws on the CPU (%s)", gl_name);
        }
    }
    if (!renderer)
        renderer = make_renderer(true);
    if (!renderer) {
        std::fprintf(stderr, "quarnel: no renderer for the window (%s); frames are not shown\n", SDL_GetError());
        return;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    std::snprintf(renderer_name, sizeof renderer_name, "%s", info.name);
    for (char* c = note; *c; c++)
        if (*c == '\n' || *c == '\r')
            *c = ' ';  // one line
    std::fprintf(stderr, "quarnel: presenting on SDL's %s renderer (%s)%s\n", renderer_name,
                 (info.flags & SDL_RENDERER_ACCELERATED) ? "accelerated" : "software", note);
    if (vsync_wanted)
        start_vsync(info);
}

bool presenter_full_screen_wanted()
{
    return full_screen_wanted;
}

void presenter_set_options(bool full_screen, bool vsync)
{
    full_screen_wanted = full_screen;
    vsync_wanted = vsync;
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
    renderer_name[0] = 0;
}

const char* presenter_renderer_name()
{
    return renderer_name;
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
