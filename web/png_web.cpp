// The image library's PNG files in the web build, where there is no libpng: 8-bit RGB
// written with stored (uncompressed) deflate blocks, which every PNG reader takes. Reading
// PNG files is for the desktop tools and tests; in a page it fails with the reason.

#include <cstdio>
#include <vector>

#include "image/png_file.h"
#include "image/rgb565.h"

namespace {

// CRC-32 lookup table with one entry per byte value, all zero until the first crc32 call fills it.
uint32_t crc_table[256];

// Works one byte at a time through the table. Because the value is inverted on entry and on
// return, an earlier result can be passed back as crc to carry on over more bytes; 0 starts
// afresh.
uint32_t crc32(const uint8_t* bytes, size_t count, uint32_t crc = 0)
{
    // Entry 1 tells whether the table is built, since entry 0 stays zero even in a filled table.
    if (crc_table[1] == 0) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            crc_table[n] = c;
        }
    }
    crc = ~crc;
    for (size_t i = 0; i < count; i++)
        crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Most significant byte first, the order both PNG fields and the Adler-32 trailer need: 640
// becomes 00 00 02 80.
void put32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<uint8_t>(v >> shift));
}

// The type must supply four characters. The length field counts the data alone, while the CRC
// covers type and data, so start is taken after the length is written.
void put_chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    put32(out, crc32(out->data() + start, out->size() - start));
}

// The filtered rows (a 0 filter byte before each) as a zlib stream of stored blocks.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw)
{
    constexpr size_t BLOCK = 65535;  // the most a stored block holds
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // Tested at the end so that empty input still yields one final block, which the stream needs.
    // 70000 bytes give a block of 65535 with flag 0, then one of 4465 with flag 1.
    do {
        size_t n = raw.size() - at < BLOCK ? raw.size() - at : BLOCK;
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        // The length is repeated as its complement, low byte first: 4465 is stored as 71 11 8E EE.
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;  // Adler-32 of the raw bytes
    for (uint8_t byte : raw) {
        // Reducing at each step keeps both sums below 65521, so each fits its 16-bit half of the
        // trailer.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(&z, b << 16 | a);
    return z;
}

// Calls row_of(y, row) once per row, top to bottom; it must fill all width * 3 bytes, because the
// buffer is reused. The whole PNG is built in memory before the file is opened, so bad dimensions
// leave an existing file untouched.
template <typename RowOf>
bool write_rows(const std::string& file, int32_t width, int32_t height, PngColourNote note, RowOf row_of)
{
    if (width <= 0 || height <= 0)
        return false;
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < height; y++) {
        row_of(y, row.data());
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(&header, static_cast<uint32_t>(width));
    put32(&header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
    put_chunk(&png, "IHDR", header);
    if (note == PNG_SRGB)
        put_chunk(&png, "sRGB", {0});  // perceptual
    put_chunk(&png, "IDAT", zlib_stored(raw));
    put_chunk(&png, "IEND", {});
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    // Buffered bytes may only reach the disk on closing, so a failure here also counts as a failed
    // write.
    if (std::fclose(out) != 0)
        ok = false;
    return ok;
}

}  // namespace

bool write_png_565(const std::string& file, const uint16_t* pixels, int32_t width, int32_t height,
                   int32_t pitch_bytes)
{
    return write_rows(file, width, height, PNG_PLAIN, [&](int32_t y, uint8_t* row) {
        // The pitch is in bytes, so the step is made on a byte pointer: with a pitch of 8, row 2
        // starts at byte 16 even if the width is 3.
        const uint16_t* line = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                                 static_cast<ptrdiff_t>(y) * pitch_bytes);
        for (int32_t x = 0; x < width; x++)
            rgb_from_565(line[x], row + x * 3);
    });
}

bool write_png_rgb(const std::string& file, const uint8_t* rgb, int32_t width, int32_t height, PngColourNote note)
{
    return write_rows(file, width, height, note, [&](int32_t y, uint8_t* row) {
        // Rows are tightly packed here, with no padding between them.
        const uint8_t* line = rgb + static_cast<size_t>(y) * width * 3;
        std::copy(line, line + static_cast<size_t>(width) * 3, row);
    });
}

bool read_png_rgb(const std::string& file, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                  std::string* error)
{
    (void)rgb;
    (void)width;
    (void)height;
    // The output arguments keep their old values; error may be null.
    if (error)
        *error = file + ": reading PNG files is not part of the web build";
    return false;
}

bool read_png_any_rgb(const std::string& file, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                      std::string* error)
{
    return read_png_rgb(file, rgb, width, height, error);
}
