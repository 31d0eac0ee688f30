// Bitmap fonts and text. A font is one strip of 8-bit glyphs side by side with a palette;
// text is drawn glyph by glyph straight into a 16-bit 5-6-5 frame buffer, converting each
// drawn palette entry as it goes.

#include "assets/font.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "image/rgb565.h"

namespace {

constexpr uint32_t FONT_SIGNATURE = 0x544E4F46;   // "FONT"
constexpr uint8_t FONT_VERSION = 1;
constexpr int SPACE_ADVANCE = 10;                  // a space moves the pen this far in every font
constexpr int TEXT_BYTES = 1024;                   // formatted text is cut at 1023 characters

struct Font {
    int32_t width;          // strip width in pixels, also its bytes per row
    int32_t height;         // strip height: every glyph's height and the line height
    uint8_t transparent;    // palette index that is not drawn
    uint8_t* palette;       // 256 x (red, green, blue)
    uint8_t* bitmap;        // width x height palette indices
    int16_t glyph_x[256];   // first strip column of each code's glyph
    int16_t glyph_width[256]; // -1: no glyph for the code
};

Font fonts[MAX_FONTS];
int font_count = 0;          // numbers handed out, failed loads included
bool fonts_enabled = false;

int32_t get_i32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int16_t get_i16(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// One glyph with its top-left corner at (x, y), clipped to columns 0..right-1 and rows
// 0..bottom-1 so that no pixel lands outside the buffer the caller described.
void draw_glyph(const Font* f, unsigned char ch, int x, int y, uint16_t* buffer, int right, int bottom, int pitch)
{
    int row_pixels = pitch / 2;
    int width = f->glyph_width[ch];
    int col0 = x < 0 ? -x : 0;
    int col1 = x + width > right ? right - x : width;
    int row0 = y < 0 ? -y : 0;
    int row1 = y + f->height > bottom ? bottom - y : f->height;
    for (int r = row0; r < row1; r++) {
        const uint8_t* src = f->bitmap + static_cast<size_t>(r) * f->width + f->glyph_x[ch];
        ptrdiff_t dst = static_cast<ptrdiff_t>(y + r) * row_pixels + x;   // x may be negative: index, not pointer
        for (int c = col0; c < col1; c++) {
            uint8_t i = src[c];
            if (i == f->transparent)
                continue;
            const uint8_t* rgb = f->palette + 3 * i;
            buffer[dst + c] = pack_565(rgb[0], rgb[1], rgb[2]);
        }
    }
}

// The pen rules shared by draw_text and draw_text_centred.
void draw_string(int font, int x, int y, uint16_t* buffer, int right, int bottom, int pitch, const char* text)
{
    const Font* f = &fonts[font];
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        unsigned char ch = *p;
        int w = f->glyph_width[ch];
        if (w == -1)
            continue;
        int a = ch == ' ' ? SPACE_ADVANCE : w;
        if (x + a >= right) {
            x = 0;
            y += f->height;
        }
        if (y + f->height >= bottom) {
            x = 0;
            y = 0;
        }
        if (ch != ' ')
            draw_glyph(f, ch, x, y, buffer, right, bottom, pitch);
        x += a;
    }
}

}  // namespace

void font_init()
{
    fonts_enabled = true;
}

int font_load(const char* file_name)
{
    if (!fonts_enabled || font_count >= MAX_FONTS)
        return -1;
    int n = font_count++;   // used up from here, even if the load fails
    Font* f = &fonts[n];
    std::memset(f, 0, sizeof *f);

    int fd = open(file_name, O_RDONLY);
    if (fd < 0)
        return -1;
    uint8_t head[14];
    must_read(fd, head, 4, "font_load");
    if (static_cast<uint32_t>(get_i32(head)) != FONT_SIGNATURE) {
        close(fd);
        return -1;
    }
    must_read(fd, head + 4, 1, "font_load");
    if (head[4] != FONT_VERSION) {
        close(fd);
        return -1;
    }
    must_read(fd, head + 5, 9, "font_load");
    f->width = get_i32(head + 5);
    f->height = get_i32(head + 9);
    f->transparent = head[13];
    uint8_t table[1024];
    must_read(fd, table, sizeof table, "font_load");
    for (int c = 0; c < 256; c++) {
        f->glyph_x[c] = get_i16(table + 4 * c);
        f->glyph_width[c] = get_i16(table + 4 * c + 2);
    }

    // The drawing code indexes the strip with int arithmetic and trusts every glyph's
    // columns to lie inside it: prove both before anything is allocated.
    if (f->width <= 0 || f->height <= 0)
        fatal_error("font_load", "%s: strip size %dx%d is not positive", file_name, f->width, f->height);
    if (static_cast<int64_t>(f->width) * f->height > INT_MAX)
        fatal_error("font_load", "%s: strip size %dx%d is too large", file_name, f->width, f->height);
    for (int c = 0; c < 256; c++) {
        int x = f->glyph_x[c], w = f->glyph_width[c];
        if (w == -1)
            continue;
        if (w < -1 || x < 0 || x + w > f->width)
            fatal_error("font_load", "%s: glyph %d (x %d, width %d) lies outside the %d pixel strip", file_name, c, x,
                        w, f->width);
    }

    f->palette = static_cast<uint8_t*>(must_alloc(768, "font_load"));
    must_read(fd, f->palette, 768, "font_load");
    size_t strip = static_cast<size_t>(f->width) * static_cast<size_t>(f->height);
    f->bitmap = static_cast<uint8_t*>(must_alloc(strip, "font_load"));
    must_read(fd, f->bitmap, strip, "font_load");
    close(fd);
    return n;
}

void font_uninit()
{
    for (int n = 0; n < font_count; n++) {
        std::free(fonts[n].palette);
        std::free(fonts[n].bitmap);
        fonts[n].palette = nullptr;
        fonts[n].bitmap = nullptr;
    }
    font_count = 0;
    fonts_enabled = false;
}

int font_height(int font)
{
    return fonts[font].height;
}

int font_text_width(int font, const char* text)
{
    const Font* f = &fonts[font];
    int total = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p == ' ')
            total += SPACE_ADVANCE;
        else if (f->glyph_width[*p] != -1)
            total += f->glyph_width[*p];
    }
    return total;
}

void draw_text(int font, int x, int y, uint16_t* buffer, uint16_t right, uint16_t bottom, uint16_t pitch,
               const char* format, ...)
{
    char text[TEXT_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    draw_string(font, x, y, buffer, right, bottom, pitch, text);
}

void draw_text_centred(int font, int y, uint16_t* buffer, uint16_t width, uint16_t bottom, uint16_t pitch,
                       const char* format, ...)
{
    char text[TEXT_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    int x = (static_cast<int>(width) - font_text_width(font, text)) / 2;
    draw_string(font, x, y, buffer, width, bottom, pitch, text);
}
