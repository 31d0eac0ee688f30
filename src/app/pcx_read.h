#pragma once
// Reading back the screen shots the program writes: 24-bit run-length encoded PCX files
// (ZSoft version 5, three 8-bit planes per row), for --shot-png and the tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t PCX_MAX_SIDE = 16384;  // a larger image is refused as malformed

// Decodes a whole file's bytes into packed 8-bit RGB rows; false with the reason.
bool pcx_decode(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                std::string* error);
// Reads pcx_file and writes it as an RGB PNG; false with the reason.
bool pcx_file_to_png(const std::string& pcx_file, const std::string& png_file, std::string* error);
