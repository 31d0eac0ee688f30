#pragma once
// Full-colour images as the texture compiler works on them: floats 0..1 per channel, row by
// row from the top. PNG files are read and written through the shared codec (src/image),
// with the tools' messages; the pictures written are marked sRGB.

#include <cstdint>
#include <string>
#include <vector>

#include "image/png_file.h"

struct Rgb8 {
    uint8_t r, g, b;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;  // 3 floats per pixel, width * height pixels
};

void image_init(Image* image, int width, int height);           // sizes the image and fills it with black
float* image_pixel(Image* image, int x, int y);                 // address of pixel (x, y); coordinates wrap around the edges
const float* image_pixel(const Image* image, int x, int y);     // read-only form of the above
Rgb8 image_rgb8(const Image* image, int x, int y);              // pixel (x, y) rounded and clamped to 8 bits per channel

bool png_read_rgb8(const char* path, std::vector<uint8_t>* rgb, int* width, int* height,
                   std::string* error);                                 // any PNG (grey, palette, alpha dropped) as 8-bit RGB rows; false with a message on failure
bool png_read(const char* path, Image* out, std::string* error);        // the same as an Image
bool png_write_rgb8(const char* path, const uint8_t* rgb, int width, int height,
                    std::string* error);                                // writes 8-bit RGB rows (3 bytes per pixel); false with a message on failure
void image_resample(const Image* in, int width, int height, Image* out); // area-filtered resize that treats the source as tiling
void image_resample_rgb8(const uint8_t* rgb, int in_width, int in_height, int width, int height,
                         Image* out);                                   // the same from 8-bit RGB rows, without a full-size float copy
