// The PCX decoder: checks the header fields the program writes, then expands each row's
// runs (a byte 0xC0 + n followed by a value stands for n copies of it, any other byte for
// itself) into its red, green and blue planes. The size the header claims is checked
// against what the file's bytes can hold before the image is allocated; every read is
// checked against the file's end and every write against the row, so a damaged file is
// refused, never overrun.

#include "image/pcx_read.h"

#include <fstream>
#include <iterator>

#include "image/png_file.h"

namespace {

constexpr size_t PCX_HEADER_BYTES = 128;

uint16_t word_at(const uint8_t* bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

bool pcx_decode(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                std::string* error)
{
    if (size < PCX_HEADER_BYTES) {
        *error = "shorter than a PCX header";
        return false;
    }
    if (bytes[0] != 10 || bytes[2] != 1 || bytes[3] != 8 || bytes[65] != 3) {
        *error = "not a 24-bit run-length encoded PCX (manufacturer, encoding, bits or planes)";
        return false;
    }
    int32_t x_min = word_at(bytes, 4), y_min = word_at(bytes, 6);
    int32_t x_max = word_at(bytes, 8), y_max = word_at(bytes, 10);
    int32_t line_bytes = word_at(bytes, 66);
    int32_t w = x_max - x_min + 1, h = y_max - y_min + 1;
    if (w <= 0 || h <= 0 || w > PCX_MAX_WIDTH || h > PCX_MAX_HEIGHT || line_bytes < w || line_bytes > PCX_MAX_WIDTH) {
        *error = "bad image size in the PCX header";
        return false;
    }
    // No run crosses a row's end, and no file byte stands for more than 63 / 2 line bytes
    // (a pair for 63, a lone byte for one), so a row needs at least 2 / 63 of its bytes.
    size_t row_bytes = static_cast<size_t>(line_bytes) * 3;
    size_t least_bytes = static_cast<size_t>(h) * ((2 * row_bytes + PCX_MAX_RUN - 1) / PCX_MAX_RUN);
    if (size - PCX_HEADER_BYTES < least_bytes) {
        *error = "image data ends early: " + std::to_string(w) + " x " + std::to_string(h) + " needs at least " +
                 std::to_string(least_bytes) + " bytes, the file holds " + std::to_string(size - PCX_HEADER_BYTES);
        return false;
    }

    std::vector<uint8_t> row(row_bytes);
    rgb->assign(static_cast<size_t>(w) * h * 3, 0);
    size_t at = PCX_HEADER_BYTES;
    for (int32_t y = 0; y < h; y++) {
        size_t filled = 0;
        while (filled < row_bytes) {
            if (at >= size) {
                *error = "image data ends early, in row " + std::to_string(y);
                return false;
            }
            uint8_t b = bytes[at++];
            size_t count = 1;
            if (b >= 0xC0) {
                count = b - 0xC0;
                if (at >= size) {
                    *error = "image data ends inside a run, in row " + std::to_string(y);
                    return false;
                }
                b = bytes[at++];
            }
            if (count > row_bytes - filled) {
                *error = "a run crosses the end of row " + std::to_string(y);
                return false;
            }
            for (size_t i = 0; i < count; i++)
                row[filled++] = b;
        }
        uint8_t* dst = rgb->data() + static_cast<size_t>(y) * w * 3;
        for (int32_t x = 0; x < w; x++) {
            dst[x * 3 + 0] = row[x];
            dst[x * 3 + 1] = row[line_bytes + x];
            dst[x * 3 + 2] = row[2 * static_cast<size_t>(line_bytes) + x];
        }
    }
    *width = w;
    *height = h;
    return true;
}

bool pcx_file_to_png(const std::string& pcx_file, const std::string& png_file, std::string* error)
{
    std::ifstream in(pcx_file, std::ios::binary);
    if (!in) {
        *error = "cannot read " + pcx_file;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    std::string why;
    if (!pcx_decode(bytes.data(), bytes.size(), &rgb, &width, &height, &why)) {
        *error = pcx_file + ": " + why;
        return false;
    }
    if (!write_png_rgb(png_file, rgb.data(), width, height)) {
        *error = "cannot write " + png_file;
        return false;
    }
    return true;
}
