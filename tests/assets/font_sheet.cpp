// font_sheet: draws the statistics line in the small font and the main menu in the big
// font, with the engine's own text drawing, over a wall texture, and writes a PNG. It is
// how docs/fonts.png is made and how a change to the fonts is looked at.

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/texture.h"

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 240;

const char* USAGE =
    "usage: font_sheet DATA_DIR OUT.png [TEXTURE]\n"
    "\n"
    "Reads font1.fnt, smalfont.fnt and test16.mip from DATA_DIR, fills a 640 x 240 frame\n"
    "with TEXTURE (default \"brick\") at full brightness (shade row 31, mip level 0),\n"
    "draws the statistics line at the top-left in the small font and the menu\n"
    "(MODES, < SOFTWARE >, 3DFX VOODOO, QUIT) centred from y = 50 in the big font, and\n"
    "writes the frame to OUT.png.\n";

bool write_png(const char* path, const std::vector<uint16_t>& frame)
{
    // Made before setjmp: a libpng error jumps back past no destructor.
    std::vector<uint8_t> row(WIDTH * 3);
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, WIDTH, HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            uint16_t p = frame[y * WIDTH + x];
            int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            row[3 * x] = static_cast<uint8_t>(r << 3 | r >> 2);   // bits repeated: 31 shows as 255
            row[3 * x + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
            row[3 * x + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
        return argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    std::string dir = argv[1];
    const char* texture = argc == 4 ? argv[3] : "brick";

    font_init();
    int big = font_load((dir + "/font1.fnt").c_str());
    int small = font_load((dir + "/smalfont.fnt").c_str());
    if (big < 0 || small < 0) {
        std::fprintf(stderr, "font_sheet: cannot load the fonts in %s\n", dir.c_str());
        return 1;
    }
    if (!init_textures((dir + "/test16.mip").c_str(), 1223328, TEXTURE_RECORD_SIZE, 0, nullptr)) {
        std::fprintf(stderr, "font_sheet: cannot open %s/test16.mip\n", dir.c_str());
        return 1;
    }

    // The wall: mip level 0 tiled, each texel through the full-brightness shade row.
    const uint8_t* record = texture_ptr(texture);
    const uint8_t* texels = record + SHADE_TABLE_BYTES + MIP_LEVEL_OFFSET[0];
    std::vector<uint16_t> frame(WIDTH * HEIGHT);
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            uint8_t i = texels[(y % 128) * 128 + x % 128];
            const uint8_t* entry = record + 512 * 31 + 2 * i;
            frame[y * WIDTH + x] = static_cast<uint16_t>(entry[0] | entry[1] << 8);
        }

    uint16_t pitch = WIDTH * 2;
    draw_text(small, 0, 0, frame.data(), WIDTH, HEIGHT, pitch, "FPS %d  C%d  P%d  F%d E%d", 87, 12, 9, 143, 2);
    const char* items[] = {"MODES", "< SOFTWARE >", "3DFX VOODOO", "QUIT"};
    int step = font_height(big) + 2;
    for (int i = 0; i < 4; i++)
        draw_text_centred(big, 50 + i * step, frame.data(), WIDTH, HEIGHT, pitch, "%s", items[i]);

    if (!write_png(argv[2], frame)) {
        std::fprintf(stderr, "font_sheet: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
