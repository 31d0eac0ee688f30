// The scripted presenter: keeps the last presented frame (unless told not to) and hands
// every one to the frame sink (the runner's capture). Keeping it is a copy of the whole
// frame, a cache-missing pass over 600 KB every frame; the runner, which sees each frame
// through its sink, turns it off.

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/platform_local.h"
#include "platform/presenter/presenter.h"
#include "platform/board/board.h"
#include "platform/scripted.h"
#include "platform/scripted_local.h"

namespace {

std::mutex presenter_mutex;
std::vector<uint16_t> last_frame;    // rows packed
int32_t last_width = 0, last_height = 0;
uint32_t present_count = 0;
FrameSink frame_sink = nullptr;
bool keep_last_frame = true;
bool last_frame_kept = false;        // last_frame holds the last presented frame

}  // namespace

void present_frame(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    FrameSink sink;
    {
        std::lock_guard<std::mutex> hold(presenter_mutex);
        last_frame_kept = keep_last_frame;
        if (keep_last_frame) {
            last_frame.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
            for (int32_t y = 0; y < height; y++)
                std::memcpy(&last_frame[static_cast<size_t>(y) * width],
                            reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch_bytes,
                            static_cast<size_t>(width) * 2);
        }
        last_width = width;
        last_height = height;
        present_count += 1;
        sink = frame_sink;
    }
    // Outside the lock: the sink may ask for the last frame itself.
    if (sink)
        sink(pixels, width, height, pitch_bytes);
}

void scripted_set_frame_sink(FrameSink sink)
{
    std::lock_guard<std::mutex> hold(presenter_mutex);
    frame_sink = sink;
}

void scripted_set_keep_last_frame(bool keep)
{
    std::lock_guard<std::mutex> hold(presenter_mutex);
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
    std::lock_guard<std::mutex> hold(presenter_mutex);
    return present_count;
}

bool scripted_last_frame(std::vector<uint16_t>* pixels, int32_t* width, int32_t* height)
{
    std::lock_guard<std::mutex> hold(presenter_mutex);
    if (present_count == 0 || !last_frame_kept)
        return false;
    if (pixels)
        *pixels = last_frame;
    if (width)
        *width = last_width;
    if (height)
        *height = last_height;
    return true;
}

void presenter_scripted_reset()
{
    std::lock_guard<std::mutex> hold(presenter_mutex);
    last_frame.clear();
    last_width = last_height = 0;
    present_count = 0;
    frame_sink = nullptr;
    keep_last_frame = true;
    last_frame_kept = false;
    ddraw_set_clear_colour(-1);
    board_set_clear_colour(-1);
}

void presenter_set_options(bool full_screen, bool vsync)
{
    (void)full_screen;
    (void)vsync;
}
