#pragma once
// PNG files through libpng: frames and pictures out as 8-bit RGB, written with fixed
// settings so the same pixels always give the same bytes; our own files read back exactly
// for comparisons; and any PNG read as 8-bit RGB, for the texture compiler's sources.

#include <cstdint>
#include <string>
#include <vector>

// Whether a written file says its colours are sRGB (an sRGB chunk before the pixels). The
// texture and font tools' pictures say so; the program's frames and shots do not.
enum PngColourNote { PNG_PLAIN, PNG_SRGB };

bool write_png_565(const std::string& file, const uint16_t* pixels, int32_t width, int32_t height,
                   int32_t pitch_bytes);   // one 5-6-5 frame as 8-bit RGB (top bits repeated below); false on failure
bool write_png_rgb(const std::string& file, const uint8_t* rgb, int32_t width, int32_t height,
                   PngColourNote note = PNG_PLAIN);   // packed 8-bit RGB rows; false on failure

// Reads an 8-bit RGB or RGBA PNG into packed RGB rows (alpha dropped, values as stored);
// false with the reason. Any other kind is refused: this reads back what we wrote.
bool read_png_rgb(const std::string& file, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                  std::string* error);

// The largest PNG source read_png_any_rgb takes, each side; a larger one is refused before
// its pixels are allocated (reading one takes its 8-bit pixels, 3 bytes each, and little more).
constexpr uint32_t PNG_SOURCE_MAX_SIDE = 4096;

// Reads any PNG (grey, palette, 16-bit; alpha dropped) as 8-bit RGB rows through libpng's
// own conversions; false with a message on failure.
bool read_png_any_rgb(const std::string& file, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                      std::string* error);
