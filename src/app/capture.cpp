/*
 * Takes each presented 5-6-5 frame through a sink, writes every K-th one as a numbered PNG and
 * keeps a packed copy of the latest. That copy lets the finishing call write the final frame when
 * its number fell between two multiples of K. The counters and the copy are plain globals without
 * a lock, so the start call must come before the frames and the finishing call after them.
 */
#include "app/capture.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/scripted.h"

namespace {

std::string capture_dir;
uint32_t capture_every = 1;
uint32_t presented = 0;           // frames presented so far
uint32_t last_written = 0;        // the number of the last frame written, 0 for none
bool write_failed = false;        // reported once
std::vector<uint16_t> last_frame; // the last presented frame, rows packed
int32_t last_width = 0, last_height = 0;

std::string frame_file(uint32_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06u.png", number);
    return capture_dir + "/" + name;
}

void write_frame(uint32_t number, const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch)
{
    std::string file = frame_file(number);
    // The number advances only on success, so capture_finish tries a last frame again if its write
    // failed here.
    if (write_png_565(file, pixels, width, height, pitch)) {
        last_written = number;
    } else if (!write_failed) {
        std::fprintf(stderr, "quarnel-replay: cannot write %s\n", file.c_str());
        write_failed = true;
    }
}

// Called on the window thread for every presented frame.
void frame_sink(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch)
{
    presented += 1;
    last_width = width;
    last_height = height;
    last_frame.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Copied row by row because pitch counts bytes and may exceed width * 2.
    for (int32_t y = 0; y < height; y++)
        std::memcpy(&last_frame[static_cast<size_t>(y) * width],
                    reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch,
                    static_cast<size_t>(width) * 2);
    // With capture_every 3, frames 3 and 6 are written here; a run ending at 7 leaves that one to
    // capture_finish.
    if (presented % capture_every == 0)
        write_frame(presented, pixels, width, height, pitch);
}

}  // namespace

bool write_png_565(const std::string& file, const uint16_t* pixels, int32_t width, int32_t height,
                   int32_t pitch_bytes)
{
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    // libpng reports an error in the calls below by jumping back here. The row buffer is built
    // before this point, so the jump skips no constructor and the return still frees it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; y++) {
        const uint16_t* src =
            reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch_bytes);
        for (int32_t x = 0; x < width; x++) {
            uint16_t p = src[x];
            uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            // Top bits repeated into the low ones, so full intensity is 255.
            row[x * 3 + 0] = static_cast<png_byte>((r << 3) | (r >> 2));
            // Green has six bits: 32 becomes 128 | 2 = 130, and 63 becomes 252 | 3 = 255.
            row[x * 3 + 1] = static_cast<png_byte>((g << 2) | (g >> 4));
            row[x * 3 + 2] = static_cast<png_byte>((b << 3) | (b >> 2));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may show only here.
    return std::fclose(out) == 0;
}

void capture_start(const std::string& dir, uint32_t every)
{
    capture_dir = dir;
    // Zero would make the modulo in frame_sink divide by zero.
    capture_every = every ? every : 1;
    presented = 0;
    last_written = 0;
    scripted_set_frame_sink(frame_sink);
}

void capture_finish()
{
    if (presented != 0 && last_written != presented)
        write_frame(presented, last_frame.data(), last_width, last_height, last_width * 2);
}
