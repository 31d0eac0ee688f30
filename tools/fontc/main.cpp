// fontc: the font compiler. Renders a TrueType font into a font file, or draws a preview of
// a font file.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "font_file.h"
#include "font_preview.h"
#include "font_render.h"

// Turns the command line into one of two jobs: drawing a preview picture of an existing font file,
// or rendering a TrueType font into a new one. main gathers the options in a FontStyle, hands it
// to render_font and writes the FontFile only if that succeeded. Failed work and bad option values
// leave through fail with exit code 1, while an unknown option or a wrong number of file names
// prints the usage text to stderr and gives 2.
static void print_usage(FILE* out)
{
    std::fprintf(out,
                 "usage: fontc [OPTIONS] FONT.ttf OUT.fnt   render a font file from a TrueType font\n"
                 "       fontc --preview FILE.fnt OUT.png   draw sample text with a font file over a grey checker\n"
                 "       fontc --help                       this text\n"
                 "\n"
                 "Options for rendering:\n"
                 "  --line-height N   largest line height in pixels (ascender + descender + 2 outline rows);\n"
                 "                    the largest pixel size that fits is used (default 24)\n"
                 "  --top RRGGBB      text colour at the top of the capitals (default ffffff)\n"
                 "  --bottom RRGGBB   text colour at the baseline (default ffffff)\n"
                 "  --outline RRGGBB  colour of the 1-pixel outline (default 000000)\n"
                 "\n"
                 "The glyphs of the printable ASCII codes %d..%d are rendered anti-aliased with FreeType,\n"
                 "outlined, and quantised into a palette whose index 0 is transparent. They stand side by\n"
                 "side in one strip as high as the line; every other code has glyph width -1. The file:\n"
                 "\"FONT\", version 1, strip width and height (int32), transparent index, 256 x (glyph x,\n"
                 "glyph width) as int16, a 768-byte RGB palette, then the strip row by row.\n",
                 FIRST_GLYPH, LAST_GLYPH);
}

// Returns the exit code so that main can report and leave in one statement.
static int fail(const std::string& message)
{
    std::fprintf(stderr, "fontc: %s\n", message.c_str());
    return 1;
}

static bool parse_rgb(const char* s, Rgb8* out)
{
    // Exactly six characters keep the loop below inside the string and the value within 24 bits.
    if (std::strlen(s) != 6) return false;
    // strtoul alone would accept leading spaces, a sign or a 0x prefix, so each character is
    // tested first. The cast matters because isxdigit is undefined for negative char values.
    for (int i = 0; i < 6; i++)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    // For "ff8000" the shifts by 16, 8 and 0, each cut to its low byte, give 255, 128 and 0.
    unsigned long v = std::strtoul(s, nullptr, 16);
    *out = Rgb8{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return true;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_usage(stdout);
        return 0;
    }
    std::string error;
    if (argc == 4 && std::strcmp(argv[1], "--preview") == 0) {
        FontFile font;
        if (!read_font_file(argv[2], &font, &error)) return fail(error);
        if (!write_font_preview(&font, argv[3], &error)) return fail(error);
        return 0;
    }
    // These defaults are repeated in the usage text, so change both together. A null font_path
    // means that no input file has been named yet.
    FontStyle style{nullptr, 24, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}};
    const char* out_path = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // An option that ends the line without its value fails this test and drops to the '-'
        // branch, which prints the usage.
        bool has_value = i + 1 < argc;
        if (std::strcmp(a, "--line-height") == 0 && has_value) {
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            // An empty value parses as 0 and an overflowing one saturates, so the range test
            // catches both before the cast to int.
            if (*end != '\0' || v < 6 || v > 200) return fail(std::string("--line-height must be 6..200, found '") + argv[i] + "'");
            style.line_height = static_cast<int>(v);
        } else if ((std::strcmp(a, "--top") == 0 || std::strcmp(a, "--bottom") == 0 || std::strcmp(a, "--outline") == 0) &&
                   has_value) {
            // The third character tells --top, --bottom and --outline apart.
            Rgb8* dest = a[2] == 't' ? &style.top : a[2] == 'b' ? &style.bottom : &style.outline;
            if (!parse_rgb(argv[++i], dest)) return fail(std::string(a) + " needs a colour RRGGBB, found '" + argv[i] + "'");
        } else if (a[0] == '-') {
            print_usage(stderr);
            return 2;
        } else if (!style.font_path) {
            style.font_path = a;
        } else if (!out_path) {
            out_path = a;
        } else {
            print_usage(stderr);
            return 2;
        }
    }
    if (!style.font_path || !out_path) {
        print_usage(stderr);
        return 2;
    }
    FontFile font;
    FontReport report;
    if (!render_font(&style, &font, &report, &error)) return fail(error);
    if (report.clipped_pixels > 0)
        std::fprintf(stderr, "fontc: warning: %d inked pixels fell outside the line and were dropped\n",
                     report.clipped_pixels);
    if (!write_font_file(out_path, &font, &error)) return fail(error);
    std::printf("fontc: %s: %d px glyphs, strip %d x %d (ascender %d, descender %d)\n", out_path, report.pixel_size,
                font.width, font.height, report.ascender, report.descender);
    return 0;
}
