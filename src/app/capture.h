#pragma once
// Frame capture for the scripted runner: presented frames written as PNG files.

#include <cstdint>
#include <string>

void capture_start(const std::string& dir, uint32_t every); // from now on keep presented frames, writing every K-th to dir
void capture_finish();                                      // writes the last presented frame if it was not written yet
bool write_png_565(const std::string& file, const uint16_t* pixels, int32_t width, int32_t height,
                   int32_t pitch_bytes);                    // one 5-6-5 frame as an 8-bit RGB PNG; false on failure
