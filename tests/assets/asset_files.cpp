/*
 * Builds texture and font files as byte vectors, so a test can cut or damage one in memory before
 * write_file puts it on disk. Both builders patch integers into a zeroed block of fixed layout,
 * then append the parts of variable length. TempDirTest moves the process into an empty directory
 * for one test, so tests can use bare file names.
 */
#include "asset_files.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Overwrites existing bytes, so at + 4 must not pass the end. The low byte goes first on any host:
// 0xDEADBEEF is stored as EF BE AD DE.
static void put32(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> texture_file(const std::vector<std::string>& names, uint32_t record_size,
                                  const std::vector<uint8_t>& header)
{
    size_t n = names.size();
    std::vector<uint8_t> out(4 + 32 * n, 0);
    put32(&out, 0, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; i++) {
        // The zero fill ends a shorter name. From 28 bytes on no NUL remains, since the offset
        // overwrites bytes 28 to 31.
        std::memcpy(&out[4 + 32 * i], names[i].data(), std::min<size_t>(names[i].size(), 32));
        put32(&out, 4 + 32 * i + 28, 0xDEADBEEF);   // not read: the library writes its offsets here
    }
    out.insert(out.end(), header.begin(), header.end());
    for (size_t i = 0; i < n; i++) {
        size_t at = out.size();
        out.resize(at + record_size, static_cast<uint8_t>(i + 1));
        if (record_size >= 4)
            put32(&out, at, static_cast<uint32_t>(i));
    }
    return out;
}

// Refused sizes are still kept, because font_file must write them for the loader to see. The
// product needs 64 bits: 65536 x 65536 is 2^32.
TestFont::TestFont(int32_t w, int32_t h) : width(w), height(h)
{
    for (int c = 0; c < 256; c++) {
        glyph_x[c] = 0;
        glyph_width[c] = -1;
    }
    // Sizes the loader must refuse get no strip: it is never read.
    if (w > 0 && h > 0 && static_cast<int64_t>(w) * h <= (1 << 24))
        strip.assign(static_cast<size_t>(w) * h, 0);
}

void TestFont::glyph(unsigned char code, int x, int w)
{
    glyph_x[code] = static_cast<int16_t>(x);
    glyph_width[code] = static_cast<int16_t>(w);
}

std::vector<uint8_t> font_file(const TestFont& f)
{
    // 14 header bytes, 256 glyph entries of 4 bytes and the palette: 14 + 1024 + 768 = 1806, where
    // the strip begins.
    std::vector<uint8_t> out(1806, 0);
    std::memcpy(out.data(), "FONT", 4);
    out[4] = f.version;
    put32(&out, 5, static_cast<uint32_t>(f.width));
    put32(&out, 9, static_cast<uint32_t>(f.height));
    out[13] = f.transparent;
    for (int c = 0; c < 256; c++) {
        uint16_t x = static_cast<uint16_t>(f.glyph_x[c]), w = static_cast<uint16_t>(f.glyph_width[c]);
        out[14 + 4 * c] = static_cast<uint8_t>(x & 0xFF);
        out[15 + 4 * c] = static_cast<uint8_t>(x >> 8);
        out[16 + 4 * c] = static_cast<uint8_t>(w & 0xFF);
        out[17 + 4 * c] = static_cast<uint8_t>(w >> 8);
    }
    std::memcpy(&out[1038], f.palette, 768);
    out.insert(out.end(), f.strip.begin(), f.strip.end());
    return out;
}

void TempDirTest::SetUp()
{
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/')
            c = '_';   // parameterised names must not nest directories
    old_dir = fs::current_path();
    dir = fs::temp_directory_path() / ("quarnel_assets_" + std::to_string(getpid()) + "_" + name);
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
}

void TempDirTest::TearDown()
{
    // Leave the directory before deleting it.
    fs::current_path(old_dir);
    fs::remove_all(dir);
}
