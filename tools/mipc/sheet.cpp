// Contact sheet drawing, with a tiny built-in 5 x 7 lettering for the names.

#include "sheet.h"

#include <cctype>
#include <cstring>

#include "image.h"

namespace {

// 5 x 7 glyphs, one string of 7 rows per character; '#' is ink.
struct Letter {
    // Letters are stored in lower case only; draw_label lowers its text before searching.
    char ch;
    // draw_label reads 7 rows of 5 characters without checking, so a new glyph needs exactly that
    // shape.
    const char* rows[7];
};

const Letter LETTERS[] = {
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."}},
    {'c', {".....", ".....", ".####", "#....", "#....", "#....", ".####"}},
    {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".####"}},
    {'f', {"..##.", ".#...", "####.", ".#...", ".#...", ".#...", ".#..."}},
    {'g', {".....", ".....", ".####", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'j', {"...#.", ".....", "..##.", "...#.", "...#.", "#..#.", ".##.."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
    {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'p', {".....", ".....", "####.", "#...#", "####.", "#....", "#...."}},
    {'q', {".....", ".....", ".####", "#...#", ".####", "....#", "....#"}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "####.", ".#...", ".#...", ".#...", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####"}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'w', {".....", ".....", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {'y', {".....", ".....", "#...#", "#...#", ".####", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
};

// Drawing positions use the literal 128 as well, so this layout has to change together with the
// texture side.
const int CELL_W = 2 * 128 + 12;   // row 31 and row 15 side by side, plus a margin
// From the top: level 0, a gap of 4, level 1 as the tallest small level, then 14 rows that hold
// the 7-row label and its spacing.
const int CELL_H = 128 + 4 + 64 + 14;
const int COLUMNS = 4;

// Pixels are stored row by row, three bytes each without padding, so rgb must hold width * height
// * 3 bytes before anything is plotted.
struct Canvas {
    int width, height;
    std::vector<uint8_t> rgb;
};

void plot(Canvas* c, int x, int y, Rgb8 v)
{
    // Everything is drawn through here, so this one test clips labels and levels that run over the
    // sheet; a negative x would otherwise land in the row above.
    if (x < 0 || y < 0 || x >= c->width || y >= c->height) return;
    uint8_t* p = &c->rgb[(static_cast<size_t>(y) * c->width + x) * 3];
    p[0] = v.r;
    p[1] = v.g;
    p[2] = v.b;
}

// Each character takes 6 columns, 5 of ink and 1 of space. A cell of 268 holds 44 characters, and
// a longer name runs into the next cell.
void draw_label(Canvas* c, int x, int y, const char* text)
{
    for (; *text; text++, x += 6) {
        // tolower is only defined for unsigned char values and EOF, so a negative char has to be
        // converted first.
        char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
        // A character with no glyph matches nothing and leaves a blank, because the outer loop
        // still advances x.
        for (const Letter& l : LETTERS) {
            if (l.ch != ch) continue;
            for (int r = 0; r < 7; r++)
                for (int k = 0; k < 5; k++)
                    if (l.rows[r][k] == '#') plot(c, x + k, y + r, Rgb8{230, 230, 230});
        }
    }
}

// Draws one level of a texture through one shade row, each texel as a zoom x zoom block.
void draw_level(Canvas* c, const TextureRecord* t, int level, int row, int x0, int y0, int zoom)
{
    int side = mip_level_side(level);
    const uint8_t* texels = t->pyramid + mip_level_offset(level);
    // The whole-number division by zoom repeats texels: at zoom 2, pixels 0 and 1 both read texel
    // 0. Each texel is a palette index that goes through the shade row and then from 565 to 8
    // bits, so the sheet shows the stored colours and not the source image.
    for (int y = 0; y < side * zoom; y++)
        for (int x = 0; x < side * zoom; x++)
            plot(c, x0 + x, y0 + y, unpack_rgb565(t->shade_table[row][texels[(y / zoom) * side + x / zoom]]));
}

}  // namespace

// Sizes the canvas from the texture count, fills it, draws the cells left to right and top to
// bottom, and hands the finished pixels to the PNG writer.
bool write_contact_sheet(const std::vector<NamedTexture>& textures, const char* png_path, std::string* error)
{
    int count = static_cast<int>(textures.size());
    // Rounds up so that a part-filled last row gets its space: 5 textures give (5 + 3) / 4 = 2
    // rows.
    int rows = (count + COLUMNS - 1) / COLUMNS;
    Canvas c;
    c.width = COLUMNS * CELL_W + 8;
    // An empty list still gets one row, so the image has a usable height and shows background
    // only.
    c.height = (rows > 0 ? rows : 1) * CELL_H + 8;
    // Every byte is set to 40, a dark grey, and this also allocates the storage plot writes into.
    c.rgb.assign(static_cast<size_t>(c.width) * c.height * 3, 40);
    for (int i = 0; i < count; i++) {
        // Texture 5 goes to column 1 of row 1, at x0 = 276 and y0 = 218.
        int x0 = 8 + (i % COLUMNS) * CELL_W, y0 = 8 + (i / COLUMNS) * CELL_H;
        // Points into the list, since a record holds a whole table and pyramid and is costly to
        // copy.
        const TextureRecord* t = &textures[i].record;
        draw_level(&c, t, 0, 31, x0, y0, 1);
        draw_level(&c, t, 0, 15, x0 + 128, y0, 1);
        // Levels 1..7 at full brightness, shown at their own size below.
        int x = x0;
        for (int level = 1; level < MIP_LEVELS; level++) {
            draw_level(&c, t, level, 31, x, y0 + 132, 1);
            // Levels 64 down to 1 wide take 127 columns, and six gaps of 4 make 151, well within
            // the cell.
            x += mip_level_side(level) + 4;
        }
        draw_label(&c, x0, y0 + 132 + 64 + 3, textures[i].name);
    }
    // The writer's result and error text go straight back to the caller.
    return png_write_rgb8(png_path, c.rgb.data(), c.width, c.height, error);
}
