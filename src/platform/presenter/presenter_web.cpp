// The web presenter: keeps the last presented frame (as the scripted form does, unless
// told it need not; then only the frames presented just before the browser's turn) and
// draws it on the page's canvas when the browser gets its turn, once per frame on the
// page's clock. The canvas takes the frame's size; the page scales
// it into a 4:3 area of the window, letterboxed. The 5-6-5 pixels are widened to 8-bit
// RGBA with their top bits repeated below, as the desktop presenter shows them.

#include <emscripten.h>
#include <wasm_simd128.h>

#include <cstring>
#include <vector>

#include "image/rgb565.h"
#include "platform/board/board.h"
#include "platform/platform_local.h"
#include "platform/presenter/presenter.h"
#include "platform/scripted.h"
#include "platform/web_local.h"

namespace {

std::vector<uint16_t> last_frame;    // rows last_pitch pixels apart
size_t last_pitch = 0;
std::vector<uint8_t> rgba;           // the last frame widened for the canvas
int32_t last_width = 0, last_height = 0;
uint32_t present_count = 0;
uint32_t kept_count = 0;             // the present_count of the frame in last_frame
uint32_t shown_count = 0;            // the present_count of the frame on the canvas
bool keep_last_frame = true;         // copy every frame, not only those the canvas shows
FrameSink frame_sink = nullptr;

}  // namespace

EM_JS(void, page_show_frame, (const uint8_t* pixels, int width, int height), {
    if (Module.quarnelShowFrame)
        Module.quarnelShowFrame(HEAPU8.subarray(pixels, pixels + width * height * 4), width, height);
});

namespace {

void keep_frame(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes)
{
    // The rows are kept as they lie, pitch and all, in one copy: a page's C library hands
    // every copy of 512 bytes or more to JavaScript, a call that costs more than a row's
    // bytes, and one call for the frame costs the least.
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    last_pitch = pitch_bytes % 2 == 0 && pitch_bytes >= width * 2 ? static_cast<size_t>(pitch_bytes) / 2 : w;
    last_frame.resize((h - 1) * last_pitch + w);
    if (last_pitch * 2 == static_cast<size_t>(pitch_bytes))
        std::memcpy(last_frame.data(), pixels, last_frame.size() * 2);
    else
        for (size_t y = 0; y < h; y++)
            std::memcpy(&last_frame[y * w],
                        reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch_bytes, w * 2);
    last_width = width;
    last_height = height;
}

}  // namespace

void present_frame(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    present_count += 1;
    // Where no one asks for the last frame (the runner sees each through its sink), only
    // the frames the canvas shows are copied: those presented just before the browser's
    // turn.
    if (keep_last_frame || web_turn_next_pass()) {
        keep_frame(pixels, width, height, pitch_bytes);
        kept_count = present_count;
    }
    if (frame_sink)
        frame_sink(pixels, width, height, pitch_bytes);
}

void presenter_show_latest()
{
    if (kept_count == shown_count)
        return;
    shown_count = kept_count;
    const size_t w = static_cast<size_t>(last_width), h = static_cast<size_t>(last_height);
    rgba.resize(w * h * 4);
    // Eight pixels at a time: each channel widened in 16-bit lanes, then red and green,
    // blue and the opaque alpha paired as bytes and interleaved into four RGBA pixels each.
    const v128_t five = wasm_i16x8_splat(31), six = wasm_i16x8_splat(63), opaque = wasm_i16x8_splat((int16_t)0xFF00);
    for (size_t y = 0; y < h; y++) {
        const uint16_t* row = &last_frame[y * last_pitch];
        uint8_t* out = &rgba[y * w * 4];
        size_t i = 0;
        for (; i + 8 <= w; i += 8) {
            v128_t p = wasm_v128_load(row + i);
            v128_t r = wasm_u16x8_shr(p, 11);
            v128_t g = wasm_v128_and(wasm_u16x8_shr(p, 5), six);
            v128_t b = wasm_v128_and(p, five);
            r = wasm_v128_or(wasm_i16x8_shl(r, 3), wasm_u16x8_shr(r, 2));
            g = wasm_v128_or(wasm_i16x8_shl(g, 2), wasm_u16x8_shr(g, 4));
            b = wasm_v128_or(wasm_i16x8_shl(b, 3), wasm_u16x8_shr(b, 2));
            v128_t rg = wasm_v128_or(r, wasm_i16x8_shl(g, 8));
            v128_t ba = wasm_v128_or(b, opaque);
            wasm_v128_store(out + i * 4, wasm_i16x8_shuffle(rg, ba, 0, 8, 1, 9, 2, 10, 3, 11));
            wasm_v128_store(out + i * 4 + 16, wasm_i16x8_shuffle(rg, ba, 4, 12, 5, 13, 6, 14, 7, 15));
        }
        for (; i < w; i++) {
            rgb_from_565(row[i], out + i * 4);
            out[i * 4 + 3] = 255;
        }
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

void scripted_set_keep_last_frame(bool keep)
{
    // The canvas is drawn from a copy when the browser gets its turn: without keep, the
    // frames presented just before it are copied still.
    keep_last_frame = keep;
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
    if (present_count == 0 || kept_count != present_count)
        return false;
    if (pixels) {
        const size_t w = static_cast<size_t>(last_width);
        pixels->resize(w * static_cast<size_t>(last_height));
        for (size_t y = 0; y < static_cast<size_t>(last_height); y++)
            std::memcpy(&(*pixels)[y * w], &last_frame[y * last_pitch], w * 2);
    }
    if (width)
        *width = last_width;
    if (height)
        *height = last_height;
    return true;
}

void web_reset_presenter()
{
    last_frame.clear();
    last_pitch = 0;
    last_width = last_height = 0;
    present_count = kept_count = shown_count = 0;
    keep_last_frame = true;
    frame_sink = nullptr;
    scripted_set_clear_colour(-1);
}
