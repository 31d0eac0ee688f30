#pragma once
// The procedural recipes: each makes one 128 x 128 tiling image from a few named
// parameters (numbers and #rrggbb colours) and a seed.

#include <cstdint>

#include "image.h"
#include "recipe_util.h"

enum ParamKind { PARAM_NUMBER, PARAM_INTEGER, PARAM_COLOUR };  // an integer is a number that must be whole

struct ParamDef {
    const char* name;    // null ends a recipe's list
    ParamKind kind;
    double number;       // default for a number
    double lo, hi;       // accepted range for a number
    uint32_t colour;     // default for a colour, 0xRRGGBB
    const char* help;    // one short line for --help
};

// A recipe listing more parameters than this fails to compile (too many initialisers).
const int MAX_RECIPE_PARAMS = 16;

struct RecipeParams;

struct Recipe {
    const char* name;
    const char* summary;
    ParamDef params[MAX_RECIPE_PARAMS];
    void (*make)(const RecipeParams* params, Image* out);
};

struct RecipeParams {
    const Recipe* recipe;
    uint32_t seed;                       // every recipe takes seed=N (default 1)
    double number[MAX_RECIPE_PARAMS];    // by the index of the recipe's parameter
    uint32_t colour[MAX_RECIPE_PARAMS];
};

int recipe_count();                                             // how many recipes there are
const Recipe* recipe_at(int index);                             // recipe by index, for --help
const Recipe* find_recipe(const char* name);                    // recipe by exact name, or null
int find_param(const Recipe* recipe, const char* name);         // index of a parameter, or -1
void recipe_defaults(const Recipe* recipe, RecipeParams* out);  // every parameter at its default, seed 1
double num(const RecipeParams* params, const char* name);       // a number parameter; aborts on a name the recipe lacks
int inum(const RecipeParams* params, const char* name);         // the same rounded to an int
Col colour(const RecipeParams* params, const char* name);       // a colour parameter; aborts on a name the recipe lacks
void make_recipe_image(const RecipeParams* params, Image* out); // runs the recipe into a fresh 128 x 128 image
