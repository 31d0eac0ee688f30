// mipc: the texture compiler. Builds the texture file from a recipe file, lists the names
// in a texture file, or draws a contact sheet of one.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image.h"
#include "mip_file.h"
#include "recipe_file.h"
#include "recipes.h"
#include "sheet.h"

// Runs one job per call, chosen by the number of arguments and the first of them: build a texture
// file, list its names, draw a sheet or print help. A build turns the recipe file into sources,
// each source into an image and then a record, and writes the file only after the last one has
// succeeded. Errors travel as strings from the helpers to fail, which prints them and supplies the
// exit status.
static void print_usage(FILE* out)
{
    // The arguments after the text fill its placeholders by position: record size, the PNG side
    // limit twice, the name limit, then the example. A placeholder added to the text needs its
    // argument at the matching place.
    std::fprintf(out,
                 "usage: mipc RECIPES.txt OUT.mip     build a texture file from a recipe file\n"
                 "       mipc --list FILE.mip         print the texture names, one a line\n"
                 "       mipc --sheet FILE.mip OUT.png draw every texture (level 0 at shade rows 31\n"
                 "                                    and 15, levels 1-7 below) into a PNG\n"
                 "       mipc --help                  this text\n"
                 "\n"
                 "Each texture becomes a %d-byte record: a 32-row shade table of RGB565 colours\n"
                 "(row 31 the texture's own 256-colour palette, row 0 black) and an 8-bit mip\n"
                 "pyramid from 128 x 128 down to 1 x 1. The file is a 32-bit texture count, one\n"
                 "32-byte directory entry per texture (NUL-terminated name), then the records.\n"
                 "\n"
                 "Recipe file: one texture per entry, in file order.\n"
                 "  # comment lines start with '#'; blank lines are ignored\n"
                 "  NAME RECIPE [KEY=VALUE]...   procedural; VALUE is a number or #rrggbb\n"
                 "  NAME png FILE                a PNG (relative to the recipe file) of at most\n"
                 "                               %u x %u, resampled to 128 x 128 if it is\n"
                 "                               another size\n"
                 "An entry continues on the next line when a line ends with '\\'. NAME is 1-%d\n"
                 "letters, digits or '_', unique ignoring case. Every recipe takes seed=N.\n"
                 "Example:\n%s\n"
                 "Recipes and their parameters (default, range):\n",
                 TEXTURE_RECORD_SIZE, PNG_SOURCE_MAX_SIDE, PNG_SOURCE_MAX_SIDE, MAX_TEXTURE_NAME, RECIPE_EXAMPLE);
    for (int i = 0; i < recipe_count(); i++) {
        const Recipe* r = recipe_at(i);
        std::fprintf(out, "  %s: %s\n", r->name, r->summary);
        // A recipe with fewer than MAX_RECIPE_PARAMS parameters ends its list with a null name,
        // while a full one has no such end mark, so both tests are needed, the index first.
        for (int k = 0; k < MAX_RECIPE_PARAMS && r->params[k].name; k++) {
            const ParamDef& s = r->params[k];
            if (s.kind == PARAM_COLOUR)
                std::fprintf(out, "      %-12s #%06x       %s\n", s.name, s.colour, s.help);
            else
                std::fprintf(out, "      %-12s %-6g %g..%-5g %s%s\n", s.name, s.number, s.lo, s.hi, s.help,
                             s.kind == PARAM_INTEGER ? " (whole)" : "");
        }
    }
}

// Returns 1 so that callers can print and leave in one statement; main keeps 2 for a command line
// it does not understand.
static int fail(const std::string& message)
{
    std::fprintf(stderr, "mipc: %s\n", message.c_str());
    return 1;
}

static int build(const char* recipes, const char* out_path)
{
    std::vector<TextureSource> sources;
    std::string error;
    if (!read_recipe_file(recipes, &sources, &error)) return fail(error);
    // Sized once up front, so textures[i] always belongs to sources[i] and the file keeps the
    // order of the recipe file.
    std::vector<NamedTexture> textures(sources.size());
    for (size_t i = 0; i < sources.size(); i++) {
        Image image;
        if (!make_source_image(&sources[i], &image, &error))
            return fail(std::string(recipes) + ":" + std::to_string(sources[i].line) + ": " + error);
        // Copies the whole array with its zero padding, which parse_entry has laid down, so the
        // name arrives terminated.
        std::memcpy(textures[i].name, sources[i].name, sizeof textures[i].name);
        build_texture(&image, &textures[i].record, nullptr);
    }
    if (!write_texture_file(out_path, textures, &error)) return fail(error);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_usage(stdout);
        return 0;
    }
    std::string error;
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
        std::vector<NamedTexture> textures;
        if (!read_texture_file(argv[2], &textures, &error)) return fail(error);
        for (const NamedTexture& t : textures) std::printf("%s\n", t.name);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--sheet") == 0) {
        std::vector<NamedTexture> textures;
        if (!read_texture_file(argv[2], &textures, &error)) return fail(error);
        if (!write_contact_sheet(textures, argv[3], &error)) return fail(error);
        return 0;
    }
    // A leading '-' is refused in both places so that a mistyped option, such as --lst FILE.mip,
    // shows the usage text instead of being taken for a recipe file with FILE.mip as the output to
    // overwrite. A file whose name does start with '-' can be given as ./-name.
    if (argc == 3 && argv[1][0] != '-' && argv[2][0] != '-') return build(argv[1], argv[2]);
    print_usage(stderr);
    return 2;
}
