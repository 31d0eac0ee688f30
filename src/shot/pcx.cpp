// The PCX writer: 16-bit pixels become three 8-bit planes per row (red, green, blue), each
// plane run-length encoded on its own behind a 128-byte ZSoft version 5 header.

#include "shot/pcx.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "image/rgb565.h"

namespace {

constexpr size_t PCX_BUFFER_BYTES = 16384;   // encoded bytes are written out each time it fills
constexpr int MAX_RUN = 63;                  // a run byte holds the count in its low six bits

// The open file and the output buffer of one pcx_save call.
struct PcxOutput {
    int fd;
    uint8_t* buffer;
    size_t fill;
};

void write_out(int fd, const void* bytes, size_t count)
{
    // Write errors are not checked: a full disk leaves a short file.
    ssize_t n = write(fd, bytes, count);
    (void)n;
}

void write_byte(PcxOutput* out, uint8_t b)
{
    write_out(out->fd, &b, 1);
}

void write_word(PcxOutput* out, uint16_t w)
{
    write_byte(out, static_cast<uint8_t>(w & 0xFF));
    write_byte(out, static_cast<uint8_t>(w >> 8));
}

void put_byte(PcxOutput* out, uint8_t b)
{
    out->buffer[out->fill++] = b;
    if (out->fill == PCX_BUFFER_BYTES) {
        write_out(out->fd, out->buffer, out->fill);
        out->fill = 0;
    }
}

void emit_run(PcxOutput* out, uint8_t value, int count)
{
    // A lone value with its top two bits clear stands for itself; anything else needs a count byte.
    if (count > 1 || value >= 0xC0) {
        put_byte(out, static_cast<uint8_t>(0xC0 + count));
        put_byte(out, value);
    } else {
        put_byte(out, value);
    }
}

uint8_t channel(uint16_t p, int plane, bool five_five_five)
{
    if (five_five_five) {
        switch (plane) {
        case 0: return static_cast<uint8_t>(((p >> 10) & 31) << 3);
        case 1: return static_cast<uint8_t>(((p >> 5) & 31) << 3);
        default: return static_cast<uint8_t>((p & 31) << 3);
        }
    }
    uint8_t rgb[3];
    palette_rgb_from_565(p, rgb);
    return rgb[plane < 2 ? plane : 2];
}

// One plane of one row as a scan line; runs never cross into the next plane or row.
void encode_plane(PcxOutput* out, const uint8_t* row, uint16_t width, int plane, bool five_five_five)
{
    int count = 0;
    uint8_t value = 0;
    for (uint16_t x = 0; x < width; x++) {
        uint16_t p;
        std::memcpy(&p, row + 2 * static_cast<size_t>(x), 2);   // rows need not be 2-byte aligned
        uint8_t v = channel(p, plane, five_five_five);
        if (count == 0) {
            value = v;
            count = 1;
        } else if (v == value && count < MAX_RUN) {
            count++;
        } else {
            emit_run(out, value, count);
            value = v;
            count = 1;
        }
    }
    if (count > 0)
        emit_run(out, value, count);
}

void write_header(PcxOutput* out, uint16_t width, uint16_t height)
{
    write_byte(out, 10);      // manufacturer
    write_byte(out, 5);       // version
    write_byte(out, 1);       // run-length encoding
    write_byte(out, 8);       // bits per pixel per plane
    write_word(out, 0);       // x minimum
    write_word(out, 0);       // y minimum
    write_word(out, static_cast<uint16_t>(width - 1));   // x maximum
    write_word(out, static_cast<uint16_t>(height - 1));  // y maximum
    write_word(out, 150);     // horizontal dpi
    write_word(out, 150);     // vertical dpi
    for (int i = 0; i < 48; i++)
        write_byte(out, 0);   // 16-colour palette, unused
    write_byte(out, 0);       // reserved
    write_byte(out, 3);       // colour planes
    write_word(out, width);   // bytes per line of one plane
    write_word(out, 1);       // palette information: colour
    for (int i = 0; i < 58; i++)
        write_byte(out, 0);   // filler
}

}  // namespace

void pcx_save(const char* name, uint8_t bits, const uint16_t* pixels, uint16_t width, uint16_t height,
              uint16_t pitch)
{
    PcxOutput out;
    out.buffer = static_cast<uint8_t*>(must_alloc(PCX_BUFFER_BYTES, "pcx_save"));
    out.fill = 0;
    out.fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out.fd < 0) {
        std::free(out.buffer);
        return;
    }

    write_header(&out, width, height);
    bool five_five_five = bits == 15;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pixels);
    for (uint16_t r = 0; r < height; r++) {
        const uint8_t* row = base + static_cast<size_t>(r) * pitch;
        for (int plane = 0; plane < 3; plane++)
            encode_plane(&out, row, width, plane, five_five_five);
    }

    write_out(out.fd, out.buffer, out.fill);
    close(out.fd);
    std::free(out.buffer);
}
