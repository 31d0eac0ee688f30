// font_sheet: draws the statistics line in the small font and the main menu in the big
// font, with the engine's own text drawing, over a wall texture, and writes a PNG. It is
// how docs/fonts.png is made and how a change to the fonts is looked at.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/texture.h"
#include "image/png_file.h"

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

    if (!write_png_565(argv[2], frame.data(), WIDTH, HEIGHT, pitch)) {
        std::fprintf(stderr, "font_sheet: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
