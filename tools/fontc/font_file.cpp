// Encoding, decoding and checking font files.

#include "font_file.h"

#include <cstdio>
#include <cstring>

// Turns a FontFile into the bytes of a font file and back. Multi-byte numbers go through put16,
// put32, get16 and get32 one byte at a time, low byte first, so neither the machine's byte order
// nor unaligned offsets matter. write_font_file encodes in memory before it opens the file;
// read_font_file collects the bytes and leaves the format checks to font_from_bytes. Failures come
// back as false with a message in error.
static void put16(std::vector<uint8_t>* out, size_t at, uint16_t v)
{
    (*out)[at] = static_cast<uint8_t>(v & 255);
    (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}

static void put32(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void font_to_bytes(const FontFile* font, std::vector<uint8_t>* out)
{
    // The size comes from the strip itself, while the reader expects width times height; the
    // caller has to keep the two equal.
    out->assign(FONT_STRIP_OFFSET + font->strip.size(), 0);
    std::memcpy(out->data(), "FONT", 4);
    (*out)[4] = 1;
    put32(out, 5, static_cast<uint32_t>(font->width));
    put32(out, 9, static_cast<uint32_t>(font->height));
    (*out)[13] = font->transparent;
    for (int c = 0; c < FONT_CODES; c++) {
        // A width of -1 is stored as the bytes FF FF and comes back as -1 through get16.
        put16(out, FONT_GLYPH_TABLE_OFFSET + 4 * c, static_cast<uint16_t>(font->glyph_x[c]));
        put16(out, FONT_GLYPH_TABLE_OFFSET + 4 * c + 2, static_cast<uint16_t>(font->glyph_width[c]));
    }
    std::memcpy(out->data() + FONT_PALETTE_OFFSET, font->palette, 768);
    if (!font->strip.empty()) std::memcpy(out->data() + FONT_STRIP_OFFSET, font->strip.data(), font->strip.size());
}

static int32_t get32(const uint8_t* p)
{
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

static int16_t get16(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// out is filled as the checks proceed, so after a false return it may hold part of the rejected
// file.
bool font_from_bytes(const uint8_t* bytes, size_t size, FontFile* out, std::string* error)
{
    // Comes first, so that the fixed-offset reads below stay inside the buffer.
    if (size < static_cast<size_t>(FONT_STRIP_OFFSET)) {
        *error = "too short for a font header (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (std::memcmp(bytes, "FONT", 4) != 0) {
        *error = "no \"FONT\" signature";
        return false;
    }
    if (bytes[4] != 1) {
        *error = "version " + std::to_string(bytes[4]) + ", expected 1";
        return false;
    }
    out->width = get32(bytes + 5);
    out->height = get32(bytes + 9);
    out->transparent = bytes[13];
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the
    // limit.
    if (out->width <= 0 || out->height <= 0 ||
        static_cast<int64_t>(out->width) * out->height > MAX_FONT_STRIP_BYTES) {
        *error = "bad strip size " + std::to_string(out->width) + " x " + std::to_string(out->height);
        return false;
    }
    size_t strip = static_cast<size_t>(out->width) * out->height;
    if (size != FONT_STRIP_OFFSET + strip) {
        *error = "size " + std::to_string(size) + " does not match a " + std::to_string(out->width) + " x " +
                 std::to_string(out->height) + " strip (expected " + std::to_string(FONT_STRIP_OFFSET + strip) + ")";
        return false;
    }
    for (int c = 0; c < FONT_CODES; c++) {
        out->glyph_x[c] = get16(bytes + FONT_GLYPH_TABLE_OFFSET + 4 * c);
        out->glyph_width[c] = get16(bytes + FONT_GLYPH_TABLE_OFFSET + 4 * c + 2);
        int x = out->glyph_x[c], w = out->glyph_width[c];
        // A code without a glyph has no columns, so its x is not checked.
        if (w == -1) continue;
        if (w < -1 || x < 0 || x + w > out->width) {
            *error = "glyph " + std::to_string(c) + " (x " + std::to_string(x) + ", width " + std::to_string(w) +
                     ") lies outside the strip";
            return false;
        }
    }
    std::memcpy(out->palette, bytes + FONT_PALETTE_OFFSET, 768);
    out->strip.assign(bytes + FONT_STRIP_OFFSET, bytes + size);
    return true;
}

bool write_font_file(const char* path, const FontFile* font, std::string* error)
{
    std::vector<uint8_t> bytes;
    font_to_bytes(font, &bytes);
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        *error = std::string("cannot create '") + path + "'";
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a failed write, and its own result counts because buffered bytes may
    // not be written out until then.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        *error = std::string("cannot write '") + path + "'";
        std::remove(path);
    }
    return ok;
}

bool read_font_file(const char* path, FontFile* out, std::string* error)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot open '") + path + "'";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // No strip within the limit can match such a length, so font_from_bytes refuses the data
        // and reading on is pointless.
        if (bytes.size() > static_cast<size_t>(FONT_STRIP_OFFSET + MAX_FONT_STRIP_BYTES)) break;
    }
    std::fclose(f);
    if (!font_from_bytes(bytes.data(), bytes.size(), out, error)) {
        *error = std::string("'") + path + "': " + *error;
        return false;
    }
    return true;
}
