#pragma once
// Reading back the screen shots the program writes: 24-bit run-length encoded PCX files
// (ZSoft version 5, three 8-bit planes per row), for --shot-png and the tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest image the program saves: its largest display mode. A larger one (or a line
// longer than this width) cannot be one of its shots and is refused as malformed.
constexpr int32_t PCX_MAX_WIDTH = 1600;
constexpr int32_t PCX_MAX_HEIGHT = 1200;
// The most bytes one run can stand for: a marker byte 0xC0 + n holds n up to 63, so a
// pair of file bytes gives at most 63 line bytes. A file too short for the size its header
// claims is refused before anything is allocated.
constexpr int32_t PCX_MAX_RUN = 63;

// Decodes a whole file's bytes into packed 8-bit RGB rows; false with the reason.
bool pcx_decode(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                std::string* error);
// Reads pcx_file and writes it as an RGB PNG; false with the reason.
bool pcx_file_to_png(const std::string& pcx_file, const std::string& png_file, std::string* error);
