/*
 * Gives the texture tests their scratch paths, whole-file byte access and single-colour images.
 * Nothing here reports an error: a file that cannot be opened reads as empty, and a failed write
 * leaves the caller to find out.
 */
#pragma once
// Small helpers shared by the texture compiler's tests.

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "image.h"

// A scratch folder of its own for each test process, removed by the tests that use it.
inline std::string scratch_path(const std::string& leaf)
{
    // The process id keeps test processes running side by side apart; within one process the same
    // leaf gives the same path again.
    return "/tmp/mipc_tests_" + std::to_string(getpid()) + "_" + leaf;
}

inline std::vector<uint8_t> read_all(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

inline void write_all(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline void fill(Image* image, int width, int height, Rgb8 c)
{
    image_init(image, width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            float* p = image_pixel(image, x, y);
            // Bytes 0 to 255 become 0 to 1: 51 gives 0.2.
            p[0] = c.r / 255.0f;
            p[1] = c.g / 255.0f;
            p[2] = c.b / 255.0f;
        }
}

inline void set_pixel(Image* image, int x, int y, Rgb8 c)
{
    float* p = image_pixel(image, x, y);
    p[0] = c.r / 255.0f;
    p[1] = c.g / 255.0f;
    p[2] = c.b / 255.0f;
}
