// The web presenter: keeps the last presented frame (for the runner's capture, as the
// scripted form does) and draws it on the page's canvas when the browser gets its turn,
// once per frame on the page's clock. The canvas takes the frame's size; the page scales
// it into a 4:3 area of the window, letterboxed. The 5-6-5 pixels are widened to 8-bit
// RGBA with their top bits repeated below, as the desktop presenter shows them.

#include <emscripten.h>
#include <wasm_simd128.h>

#include <vector>

#include "image/rgb565.h"
#include "platform/board/board.h"
#include "platform/platform_local.h"
#include "platform/presenter/presenter.h"
#include "platform/scripted.h"
#include "platform/web_local.h"

namespace {

std::vector<uint16_t> last_frame;    // rows packed
std::vector<uint8_t> rgba;           // the last frame widened for the canvas
int32_t last_width = 0, last_height = 0;
uint32_t present_count = 0;
uint32_t shown_count = 0;            // the present_count of the frame on the canvas
FrameSink frame_sink = nullptr;

// One row of n pixels copied inside the module: the page's C library hands every copy of
// 512 bytes or more to JavaScript, a call that costs more than a row's bytes. The empty
// statement on each vector keeps the compiler from turning the loop back into that call.
void copy_row(uint16_t* to, const uint16_t* from, int32_t n)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        v128_t v = wasm_v128_load(from + i);
        __asm__ volatile("" : "+r"(v));
        wasm_v128_store(to + i, v);
    }
    for (; i < n; i++)
        to[i] = from[i];
}

}  // namespace

EM_JS(void, page_show_frame, (const uint8_t* pixels, int width, int height), {
    if (Module.quarnelShowFrame)
        Module.quarnelShowFrame(HEAPU8.subarray(pixels, pixels + width * height * 4), width, height);
});

void present_frame(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    last_frame.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; y++)
        copy_row(&last_frame[static_cast<size_t>(y) * width],
                 reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                   static_cast<ptrdiff_t>(y) * pitch_bytes),
                 width);
    last_width = width;
    last_height = height;
    present_count += 1;
    if (frame_sink)
        frame_sink(pixels, width, height, pitch_bytes);
}

void presenter_show_latest()
{
    if (present_count == shown_count)
        return;
    shown_count = present_count;
    size_t count = last_frame.size();
    rgba.resize(count * 4);
    for (size_t i = 0; i < count; i++) {
        rgb_from_565(last_frame[i], &rgba[i * 4]);
        rgba[i * 4 + 3] = 255;
    }
    page_show_frame(rgba.data(), last_width, last_height);
}

void presenter_set_options(bool full_screen, bool vsync)
{
    // A page presents on the browser's animation frames, its vertical sync, always; and it
    // may go full screen only on the user's key or click (F11, the button).
    (void)full_screen;
    (void)vsync;
}

void scripted_set_frame_sink(FrameSink sink)
{
    frame_sink = sink;
}

void scripted_set_clear_colour(int32_t colour)
{
    // Both displays: the 2D display's back buffers and the board's.
    ddraw_set_clear_colour(colour);
    board_set_clear_colour(colour);
}

uint32_t scripted_present_count()
{
    return present_count;
}

bool scripted_last_frame(std::vector<uint16_t>* pixels, int32_t* width, int32_t* height)
{
    if (present_count == 0)
        return false;
    if (pixels)
        *pixels = last_frame;
    if (width)
        *width = last_width;
    if (height)
        *height = last_height;
    return true;
}

void web_reset_presenter()
{
    last_frame.clear();
    last_width = last_height = 0;
    present_count = shown_count = 0;
    frame_sink = nullptr;
    scripted_set_clear_colour(-1);
}
