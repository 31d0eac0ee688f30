#pragma once
// PNG files for the scripted runner and its tests: frames out as 8-bit RGB, and back in.

#include <cstdint>
#include <string>
#include <vector>

bool write_png_565(const std::string& file, const uint16_t* pixels, int32_t width, int32_t height,
                   int32_t pitch_bytes);   // one 5-6-5 frame as 8-bit RGB (top bits repeated below); false on failure
bool write_png_rgb(const std::string& file, const uint8_t* rgb, int32_t width, int32_t height); // packed 8-bit RGB rows; false on failure
// Reads an 8-bit RGB or RGBA PNG into packed RGB rows (alpha dropped); false with the reason.
bool read_png_rgb(const std::string& file, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                  std::string* error);
void rgb_from_565(uint16_t p, uint8_t* rgb);  // a 5-6-5 pixel as the 8-bit RGB the PNG files hold
