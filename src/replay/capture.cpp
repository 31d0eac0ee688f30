// The runner's frame sink. Every frame the 2D display flips or the board swaps comes here
// on the window thread, under frame_lock. With holes on, scripted_set_clear_colour has
// the 2D display clear its back buffers to the sentinel and the board fill its new back
// buffer after each swap; only the board's first back buffer, drawn into before any swap,
// is filled here, once, right after start-up (capture_after_startup).

#include "replay/capture.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/png_file.h"
#include "replay/contact_sheet.h"
#include "platform/board/board.h"
#include "platform/scripted.h"

namespace {

CaptureSettings settings;
bool started = false;
uint32_t presented = 0;           // frames presented so far
uint32_t last_written = 0;        // the number of the last frame written, 0 for none
uint32_t failed_frames = 0;       // frames that could not be written; the first is named
bool sheet_failed = false;
std::vector<uint16_t> last_frame; // the last presented frame, rows packed
int32_t last_width = 0, last_height = 0;
FrameReport report{};

std::string frame_file(uint32_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06u.png", number);
    return settings.dir + "/" + name;
}

void write_frame(uint32_t number, const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch)
{
    std::string file = frame_file(number);
    if (write_png_565(file, pixels, width, height, pitch)) {
        last_written = number;
        return;
    }
    if (failed_frames == 0)
        std::fprintf(stderr, "quarnel-replay: cannot write %s\n", file.c_str());
    failed_frames += 1;
}

// The first back buffer, which no swap has filled.
void clear_board_back_buffer()
{
    int32_t height = board_window_height();
    uint16_t* buffer = board_back_buffer();
    for (int32_t y = 0; y < height; y++) {
        uint16_t* row = buffer + static_cast<ptrdiff_t>(y) * BOARD_STRIDE_PIXELS;
        for (int32_t x = 0; x < 640; x++)
            row[x] = static_cast<uint16_t>(settings.holes_colour);
    }
}

void frame_sink(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch)
{
    presented += 1;
    last_width = width;
    last_height = height;
    // Kept for capture_finish, which writes the last frame and adds it to the sheet; a run
    // that only counts holes or hashes frames needs no copy.
    if (!settings.dir.empty() || !settings.sheet_file.empty()) {
        last_frame.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; y++)
            std::memcpy(&last_frame[static_cast<size_t>(y) * width],
                        reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch,
                        static_cast<size_t>(width) * 2);
    }

    report.frames += 1;
    report.number = presented;
    report.width = width;
    report.height = height;
    report.holes = settings.holes_colour >= 0 ? count_colour(pixels, width, height, pitch,
                                                             static_cast<uint16_t>(settings.holes_colour), report.hole_box)
                                              : -1;
    report.last_column_holes = report.holes > 0 ? count_colour(pixels + (width - 1), 1, height, pitch,
                                                               static_cast<uint16_t>(settings.holes_colour))
                                                : 0;
    report.hash = settings.hash ? frame_hash(pixels, width, height, pitch) : 0;

    if (presented % settings.every == 0) {
        if (!settings.dir.empty())
            write_frame(presented, pixels, width, height, pitch);
        if (!settings.sheet_file.empty())
            sheet_offer(pixels, width, height, pitch, presented);
    }
}

}  // namespace

uint64_t frame_hash(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch_bytes;
        for (int32_t i = 0; i < width * 2; i++)
            mix(row[i]);
    }
    return h;
}

int64_t count_colour(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes, uint16_t colour,
                     int32_t* box)
{
    int64_t n = 0;
    int32_t x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < height; y++) {
        const uint16_t* row =
            reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch_bytes);
        for (int32_t x = 0; x < width; x++) {
            if (row[x] != colour)
                continue;
            n += 1;
            x0 = x < x0 ? x : x0;
            x1 = x > x1 ? x : x1;
            y0 = y < y0 ? y : y0;
            y1 = y;
        }
    }
    if (box) {
        box[0] = x0;
        box[1] = y0;
        box[2] = x1;
        box[3] = y1;
    }
    return n;
}

void capture_start(const CaptureSettings& s)
{
    settings = s;
    started = true;
    if (settings.every == 0)
        settings.every = 1;
    presented = 0;
    last_written = 0;
    failed_frames = 0;
    sheet_failed = false;
    report = FrameReport{};
    sheet_reset();
    scripted_set_clear_colour(settings.holes_colour);
    scripted_set_frame_sink(frame_sink);
}

void capture_after_startup()
{
    if (settings.holes_colour >= 0 && board_window_is_open())
        clear_board_back_buffer();
}

FrameReport capture_take_report()
{
    FrameReport r = report;
    report.frames = 0;
    return r;
}

void capture_finish()
{
    if (presented == 0)
        return;
    if (!settings.dir.empty() && last_written != presented)
        write_frame(presented, last_frame.data(), last_width, last_height, last_width * 2);
    if (failed_frames > 1)
        std::fprintf(stderr, "quarnel-replay: %u frames could not be written to %s\n", failed_frames, settings.dir.c_str());
    if (!settings.sheet_file.empty()) {
        sheet_add_last(last_frame.data(), last_width, last_height, last_width * 2, presented);
        if (!sheet_write(settings.sheet_file)) {
            std::fprintf(stderr, "quarnel-replay: cannot write %s\n", settings.sheet_file.c_str());
            sheet_failed = true;
        }
    }
}

bool capture_failed()
{
    return failed_frames > 0 || sheet_failed;
}

bool capture_started()
{
    return started;
}
