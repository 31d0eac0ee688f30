#pragma once
// The recipe file that lists the textures to build, one texture per entry:
//
//   # comment lines start with '#'; blank lines are ignored
//   NAME RECIPE [KEY=VALUE]...      a procedural texture; VALUE is a number or #rrggbb
//   NAME png FILE                   a PNG image of at most 4096 x 4096, resampled to 128 x 128
//                                   if it is another size
//
// An entry may run over several lines by ending each line but its last with '\'. NAME is
// 1-27 letters, digits or '_' and must be unique (ignoring case); FILE is relative to the
// recipe file's folder. Every recipe takes seed=N besides its own parameters (mipc --help).

#include <string>
#include <vector>

#include "image.h"
#include "mip_file.h"
#include "recipes.h"

extern const char RECIPE_EXAMPLE[];   // a small complete recipe file, shown by --help and built by the tests

struct TextureSource {
    char name[MAX_TEXTURE_NAME + 1];
    int line;                 // first line of the entry
    std::string png_path;     // set for a png entry (already joined with the folder)
    RecipeParams params;      // set for a recipe entry (params.recipe is null for png)
};

bool parse_recipes(const char* text, const char* file_label, const char* folder,
                   std::vector<TextureSource>* out, std::string* error); // parses a whole file's text; error is "file:line: message"
bool read_recipe_file(const char* path, std::vector<TextureSource>* out,
                      std::string* error);                               // reads and parses a recipe file
bool make_source_image(const TextureSource* source, Image* out,
                       std::string* error);                              // the 128 x 128 image of one entry
