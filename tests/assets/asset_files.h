#pragma once
// Texture and font files for the asset tests, written at the offsets of their formats,
// and a directory of its own for each test (the fatal paths write "error.txt").

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::string read_text(const std::string& path);

// A texture file: the directory names in order, then one record per name of record_size
// bytes, record i filled with the byte i + 1 except bytes 0..3, which hold i (little-endian).
std::vector<uint8_t> texture_file(const std::vector<std::string>& names, uint32_t record_size,
                                  const std::vector<uint8_t>& header = {});

// A font made in the test: every code starts without a glyph (width -1).
struct TestFont {
    int32_t width = 0, height = 0;
    uint8_t transparent = 0;
    int16_t glyph_x[256];
    int16_t glyph_width[256];
    uint8_t palette[768] = {};
    std::vector<uint8_t> strip;
    uint8_t version = 1;
    TestFont(int32_t w, int32_t h);
    void glyph(unsigned char code, int x, int width);   // sets a code's strip columns
};
std::vector<uint8_t> font_file(const TestFont& font);

class TempDirTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path old_dir, dir;
};
