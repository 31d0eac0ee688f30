// Image helpers, and the texture tools' PNG reading and writing through the shared codec.

#include "image.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "image/png_file.h"

// Keeps float RGB images and resizes them, and moves 8-bit PNG pixels in and out. Pixel lookups on
// an Image go through one wrapping index, so neighbours beyond an edge come from the opposite
// side. Both resize calls hand a small pixel-fetching function to the same resample template, one
// reading floats and the other raw bytes. PNG input arrives as bytes and is divided by 255 to
// become an Image, while image_rgb8 goes the other way by rounding and clamping.
void image_init(Image* image, int width, int height)
{
    image->width = width;
    image->height = height;
    image->rgb.assign(static_cast<size_t>(width) * height * 3, 0.0f);
}

// The remainder in C++ keeps the sign of its left operand, so a negative one is lifted by one full
// side: at width 128, x = -1 stays -1 after the remainder and becomes 127. Neither side may be
// zero, because it is the divisor.
static size_t pixel_index(const Image* image, int x, int y)
{
    x %= image->width;
    if (x < 0) x += image->width;
    y %= image->height;
    if (y < 0) y += image->height;
    return (static_cast<size_t>(y) * image->width + x) * 3;
}

float* image_pixel(Image* image, int x, int y)
{
    return &image->rgb[pixel_index(image, x, y)];
}

const float* image_pixel(const Image* image, int x, int y)
{
    return &image->rgb[pixel_index(image, x, y)];
}

static uint8_t to_byte(float v)
{
    // Rounding comes first and the range tests before the cast, since converting a float outside
    // 0..255 to uint8_t is undefined. 0.5 gives 127.5, which rounds to 128.
    float s = std::round(v * 255.0f);
    if (s < 0.0f) return 0;
    if (s > 255.0f) return 255;
    return static_cast<uint8_t>(s);
}

Rgb8 image_rgb8(const Image* image, int x, int y)
{
    const float* p = image_pixel(image, x, y);
    return Rgb8{to_byte(p[0]), to_byte(p[1]), to_byte(p[2])};
}

bool png_read_rgb8(const char* path, std::vector<uint8_t>* rgb, int* width, int* height, std::string* error)
{
    int32_t w = 0, h = 0;
    if (!read_png_any_rgb(path, rgb, &w, &h, error)) return false;
    *width = w;
    *height = h;
    return true;
}

bool png_read(const char* path, Image* out, std::string* error)
{
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;
    if (!png_read_rgb8(path, &bytes, &width, &height, error)) return false;
    image_init(out, width, height);
    // The loop runs over the bytes, so it relies on the reader giving exactly width * height * 3
    // of them, the size image_init has just set.
    for (size_t i = 0; i < bytes.size(); i++) out->rgb[i] = bytes[i] / 255.0f;
    return true;
}

bool png_write_rgb8(const char* path, const uint8_t* rgb, int width, int height, std::string* error)
{
    // Cleared so that an error left by some earlier call is not added to this message; the reason
    // is appended only if errno is set afterwards.
    errno = 0;
    if (!write_png_rgb(path, rgb, width, height, PNG_SRGB)) {
        *error = std::string("cannot write '") + path + "'";
        if (errno != 0) *error += std::string(": ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Each output pixel averages a 4 x 4 grid of bilinear samples over its footprint, with
// wrap-around addressing so that a tiling source stays tiling. pixel(x, y) gives the
// source's three channels at wrapped coordinates.
template <typename Pixel>
static void resample(int in_width, int in_height, Pixel pixel, int width, int height, Image* out)
{
    // The result is built apart and moved into out at the end, so out may be the very image that
    // pixel reads from.
    Image result;
    image_init(&result, width, height);
    const int SUB = 4;
    double sx = static_cast<double>(in_width) / width;
    double sy = static_cast<double>(in_height) / height;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            double acc[3] = {0, 0, 0};
            for (int j = 0; j < SUB; j++) {
                for (int i = 0; i < SUB; i++) {
                    // Pixel centres lie at half coordinates, hence the final -0.5. Shrinking 256
                    // to 128 makes sx 2, and output pixel 0 samples at -0.25, 0.25, 0.75 and 1.25.
                    double fx = (x + (i + 0.5) / SUB) * sx - 0.5;
                    double fy = (y + (j + 0.5) / SUB) * sy - 0.5;
                    // floor is needed because a plain cast rounds towards zero: -0.25 must give x0
                    // = -1 and tx = 0.75, which blends a quarter of the wrapped last column with
                    // three quarters of column 0.
                    int x0 = static_cast<int>(std::floor(fx));
                    int y0 = static_cast<int>(std::floor(fy));
                    double tx = fx - x0, ty = fy - y0;
                    float a[3], b[3], c[3], d[3];
                    pixel(x0, y0, a);
                    pixel(x0 + 1, y0, b);
                    pixel(x0, y0 + 1, c);
                    pixel(x0 + 1, y0 + 1, d);
                    for (int k = 0; k < 3; k++) {
                        double top = a[k] + (b[k] - a[k]) * tx;
                        double bottom = c[k] + (d[k] - c[k]) * tx;
                        acc[k] += top + (bottom - top) * ty;
                    }
                }
            }
            float* p = image_pixel(&result, x, y);
            for (int k = 0; k < 3; k++) p[k] = static_cast<float>(acc[k] / (SUB * SUB));
        }
    }
    *out = std::move(result);
}

void image_resample(const Image* in, int width, int height, Image* out)
{
    resample(in->width, in->height, [in](int x, int y, float* v) {
        const float* p = image_pixel(in, x, y);
        v[0] = p[0];
        v[1] = p[1];
        v[2] = p[2];
    }, width, height, out);
}

void image_resample_rgb8(const uint8_t* rgb, int in_width, int in_height, int width, int height, Image* out)
{
    // The same values png_read would have stored, so both roads give the same image.
    resample(in_width, in_height, [=](int x, int y, float* v) {
        // There is no Image here for image_pixel to work on, so the same wrap is repeated on the
        // raw rows.
        x %= in_width;
        if (x < 0) x += in_width;
        y %= in_height;
        if (y < 0) y += in_height;
        const uint8_t* p = rgb + (static_cast<size_t>(y) * in_width + x) * 3;
        v[0] = p[0] / 255.0f;
        v[1] = p[1] / 255.0f;
        v[2] = p[2] / 255.0f;
    }, width, height, out);
}
