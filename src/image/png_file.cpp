// PNG files through libpng: written with fixed settings, so the same pixels always give
// the same bytes; read back exactly for comparisons, or through libpng's conversions for
// sources of any kind.

#include "image/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "image/rgb565.h"

namespace {

// The libpng part of a write: rows made one at a time by row_of(y, row) into the caller's
// row buffer. Only plain values live in this frame, for libpng's longjmp on an error.
template <typename RowOf>
bool write_png_core(FILE* out, int32_t width, int32_t height, PngColourNote note, png_byte* row, RowOf& row_of)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // An error inside libpng jumps back to this point with a nonzero value. png and info are set
    // before setjmp and not reassigned before such a jump, so they are still valid to destroy
    // here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The colour note has to be set before png_write_info, which writes the header chunks out.
    if (note == PNG_SRGB)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; y++) {
        row_of(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Writes the rows row_of makes; false on any failure.
template <typename RowOf>
bool write_rows(const std::string& file, int32_t width, int32_t height, PngColourNote note, RowOf row_of)
{
    // Bad sizes are refused before fopen, whose "wb" mode would empty an existing file.
    if (width <= 0 || height <= 0)
        return false;
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    bool written = write_png_core(out, width, height, note, row.data(), row_of);
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // counts too, since buffered bytes may reach the disk only now and fail there.
    return std::fclose(out) == 0 && written;
}

}  // namespace

bool write_png_565(const std::string& file, const uint16_t* pixels, int32_t width, int32_t height,
                   int32_t pitch_bytes)
{
    return write_rows(file, width, height, PNG_PLAIN, [&](int32_t y, png_byte* row) {
        // The pitch is in bytes and may exceed width * 2, so rows are stepped through a byte
        // pointer. With a pitch of 1280, row 2 starts 2560 bytes in.
        const uint16_t* src =
            reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch_bytes);
        for (int32_t x = 0; x < width; x++)
            rgb_from_565(src[x], row + x * 3);
    });
}

bool write_png_rgb(const std::string& file, const uint8_t* rgb, int32_t width, int32_t height, PngColourNote note)
{
    // The source rows are packed without padding: 640 pixels take 1920 bytes.
    size_t row_bytes = static_cast<size_t>(width) * 3;
    return write_rows(file, width, height, note, [&](int32_t y, png_byte* row) {
        const uint8_t* src = rgb + static_cast<size_t>(y) * row_bytes;
        for (size_t i = 0; i < row_bytes; i++)
            row[i] = src[i];
    });
}

namespace {

// The outcome leaves read_png_core as a plain value, and read_png_rgb turns it into message
// strings outside the frame that calls setjmp.
enum PngReadResult { PNG_READ_OK, PNG_READ_NO_MEMORY, PNG_READ_BROKEN, PNG_READ_WRONG_KIND };

// The libpng part of a read. Only plain values live in this frame, so a longjmp out of
// libpng's error handler leaves nothing half-made behind; the vectors belong to the caller.
PngReadResult read_png_core(FILE* in, std::vector<uint8_t>* rgb, std::vector<png_byte>* row, int32_t* width,
                            int32_t* height)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PNG_READ_NO_MEMORY;
    }
    // Errors raised by the libpng calls below come back here. By then rgb may be resized and
    // partly filled, so its content counts only when the read succeeds.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PNG_READ_BROKEN;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int type = png_get_color_type(png, info);
    // No libpng conversion is requested, so the file must already hold 8-bit RGB or RGBA samples.
    // Interlaced files are refused because the loop below reads each row once, in a single pass.
    // The side limit is checked before the buffers are sized and caps rgb at 16384 * 16384 * 3
    // bytes.
    bool ok = png_get_bit_depth(png, info) == 8 && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA) &&
              w > 0 && h > 0 && w <= 16384 && h <= 16384 && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
    if (!ok) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PNG_READ_WRONG_KIND;
    }
    int channels = type == PNG_COLOR_TYPE_RGB ? 3 : 4;
    row->resize(static_cast<size_t>(w) * channels);
    rgb->resize(static_cast<size_t>(w) * h * 3);
    for (png_uint_32 y = 0; y < h; y++) {
        png_read_row(png, row->data(), nullptr);
        uint8_t* dst = rgb->data() + static_cast<size_t>(y) * w * 3;
        // Alpha is dropped, not blended, so the colour samples stay exactly as stored. In an RGBA
        // row, pixel 2 is read from bytes 8 to 10 and written to bytes 6 to 8.
        for (png_uint_32 x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                dst[x * 3 + c] = (*row)[x * channels + c];
    }
    // Reads on to the end of the PNG, so an error after the last row still makes the read fail.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return PNG_READ_OK;
}

}  // namespace

bool read_png_rgb(const std::string& file, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                  std::string* error)
{
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        *error = "cannot open " + file;
        return false;
    }
    std::vector<png_byte> row;
    PngReadResult result = read_png_core(in, rgb, &row, width, height);
    // read_png_core leaves the file open on every outcome, so this one call closes it for success
    // and failure alike.
    std::fclose(in);
    switch (result) {
    case PNG_READ_OK: return true;
    case PNG_READ_NO_MEMORY: *error = "out of memory reading " + file; break;
    case PNG_READ_BROKEN: *error = file + " is not a readable PNG"; break;
    case PNG_READ_WRONG_KIND: *error = file + " is not an 8-bit RGB PNG"; break;
    }
    return false;
}

// Uses libpng's simplified interface, which reports errors through return values and img.message.
// No setjmp is needed, so strings and vectors can be used freely here.
bool read_png_any_rgb(const std::string& file, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                      std::string* error)
{
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        *error = "cannot open '" + file + "'";
        return false;
    }
    png_image img;
    // libpng requires the structure to be zeroed and its version set before the read begins.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&img, f)) {
        *error = "'" + file + "' is not a readable PNG: " + img.message;
        std::fclose(f);
        return false;
    }
    // The size is checked before the pixels are allocated: a few hundred bytes of PNG can
    // claim an image of gigabytes.
    if (img.width == 0 || img.height == 0 || img.width > PNG_SOURCE_MAX_SIDE || img.height > PNG_SOURCE_MAX_SIDE) {
        *error = "'" + file + "' is " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                 ": a PNG source may be at most " + std::to_string(PNG_SOURCE_MAX_SIDE) + " x " +
                 std::to_string(PNG_SOURCE_MAX_SIDE);
        // A successful begin leaves libpng holding read state, which has to be released when the
        // pixels are never read.
        png_image_free(&img);
        std::fclose(f);
        return false;
    }
    // Asks for 8-bit RGB, so libpng converts grey, palette and 16-bit sources to three bytes per
    // pixel.
    img.format = PNG_FORMAT_RGB;
    // The zero fill matters for images with alpha: with no background colour passed, libpng
    // composites onto what the buffer holds, so transparent areas come out black. Old content of a
    // reused vector would otherwise show through.
    rgb->assign(PNG_IMAGE_SIZE(img), 0);
    // The row stride of 0 means packed rows, matching the size allocated above.
    if (!png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr)) {
        *error = "'" + file + "': " + img.message;
        png_image_free(&img);
        std::fclose(f);
        // The buffer may be partly written, so it is emptied and its memory given back before the
        // failure is reported.
        rgb->clear();
        rgb->shrink_to_fit();
        return false;
    }
    // png_image_finish_read has already released libpng's state, leaving just the file to close.
    std::fclose(f);
    *width = static_cast<int32_t>(img.width);
    *height = static_cast<int32_t>(img.height);
    return true;
}
