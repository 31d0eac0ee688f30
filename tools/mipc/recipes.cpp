// The recipe table and parameter access.

#include "recipes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recipes_local.h"
#include "texture.h"

// Ties each recipe name to its parameter list and generator, and gives access to parameter values
// by name. find_recipe picks an entry, recipe_defaults fills a RecipeParams from it, values can
// then be replaced at the index find_param returns, and make_recipe_image runs the generator,
// which reads them back through num, inum and colour. One index serves the declarations and both
// value arrays, so a position found in the recipe's list is valid in number and colour too.
#define NUM(n, d, lo, hi, h) {n, PARAM_NUMBER, d, lo, hi, 0, h}
#define INT(n, d, lo, hi, h) {n, PARAM_INTEGER, d, lo, hi, 0, h}
// All three macros fill ParamDef by position, so a change to its field order has to be repeated
// here. COL leaves the number and its range at zero; NUM and INT leave the colour at zero.
#define COL(n, c, h) {n, PARAM_COLOUR, 0, 0, 0, c, h}

// Parameter names here must match the strings the generators pass to num, inum and colour; a
// mismatch compiles and aborts only when that generator runs. The ranges matter to the generators
// as well: make_brick divides by rows and cols, so their lower limit is 1, while make_marble tests
// slabs before dividing and can accept 0. Unused parameter slots are zero-filled, and their null
// name ends the list.
static const Recipe RECIPES[] = {
    {"brick", "bricks in running bond with mortar joints",
     {COL("colour", 0x9a4a32, "brick colour"), COL("colour2", 0x6e3022, "second brick colour (bricks vary between the two)"),
      COL("mortar", 0xa8a294, "mortar colour"), INT("rows", 8, 1, 64, "courses across the texture"),
      INT("cols", 4, 1, 32, "bricks per course"), NUM("gap", 2, 0, 8, "mortar width in texels"),
      NUM("rough", 0.5, 0, 1, "surface grain"), NUM("soot", 0, 0, 1, "dark weathering")},
     make_brick},
    {"stone", "dressed stone blocks of random widths",
     {COL("colour", 0x8a8780, "stone colour"), COL("colour2", 0x66625b, "second stone colour"),
      COL("mortar", 0x45423d, "joint colour"), INT("rows", 4, 1, 16, "courses across the texture"),
      NUM("gap", 2, 0, 6, "joint width in texels"), NUM("moss", 0, 0, 1, "moss cover"),
      COL("moss_colour", 0x4f6e26, "moss colour")},
     make_stone},
    {"cobble", "rounded cobbles in dark gaps",
     {COL("colour", 0x86807a, "stone colour"), COL("colour2", 0x5b5650, "second stone colour"),
      COL("gap_colour", 0x2a2622, "colour between the stones"), INT("cells", 6, 2, 24, "stones across the texture"),
      NUM("moss", 0, 0, 1, "moss in the gaps"), COL("moss_colour", 0x4a6a22, "moss colour")},
     make_cobble},
    {"tiles", "square tiles with grout, optionally chequered or speckled",
     {COL("colour", 0xd8dde0, "tile colour"), COL("colour2", 0xd8dde0, "alternate tile colour (chequer)"),
      COL("grout", 0x8a8c88, "grout colour"), INT("count", 8, 1, 32, "tiles across the texture"),
      NUM("gap", 1.5, 0, 8, "grout width in texels"), NUM("vary", 0.05, 0, 0.5, "tile-to-tile brightness change"),
      NUM("speckle", 0, 0, 1, "dark speckles (acoustic tile look)"), NUM("dirt", 0.2, 0, 1, "grime"),
      NUM("bevel", 1, 0, 4, "edge bevel strength")},
     make_tiles},
    {"wood", "wood grain, optionally as boards with joints",
     {COL("light", 0xb07a44, "light wood"), COL("dark", 0x6a4020, "dark grain"),
      INT("rings", 9, 1, 40, "grain lines across the texture"), INT("planks", 0, 0, 16, "boards across (0 = one solid piece)"),
      COL("gap_colour", 0x2a1a0e, "joint colour"), NUM("nails", 0, 0, 1, "nail heads at board ends")},
     make_wood},
    {"metal", "metal plates with seams and rivets, optionally rusted",
     {COL("colour", 0x8c9196, "metal colour"), INT("plates", 2, 1, 8, "plates across the texture"),
      INT("rivets", 5, 0, 16, "rivets along each plate edge"), NUM("brushed", 0.5, 0, 1, "brushed streaks"),
      NUM("rust", 0, 0, 1, "rust cover"), COL("rust_colour", 0x8a4a1e, "rust colour")},
     make_metal},
    {"panel", "machine panels with bevelled insets and lamps",
     {COL("colour", 0x6c7680, "frame colour"), COL("inset", 0x4a535c, "inset colour"),
      COL("lamp", 0x40d0ff, "lamp colour"), INT("split", 2, 1, 4, "panels across the texture")},
     make_panel},
    {"grate", "a grid of metal bars over a dark void",
     {COL("colour", 0x7a7e80, "bar colour"), COL("hole", 0x08080a, "void colour"),
      INT("holes", 8, 2, 32, "holes across the texture"), NUM("bar", 4, 1, 12, "bar width in texels"),
      NUM("rust", 0.3, 0, 1, "rust on the bars"), COL("rust_colour", 0x7a4422, "rust colour")},
     make_grate},
    {"water", "rippled water",
     {COL("deep", 0x0d4a5c, "deep colour"), COL("light", 0x5ec8c0, "ripple highlight"),
      NUM("waves", 1, 0.2, 3, "ripple strength")},
     make_water},
    {"lava", "glowing cracks between dark crust",
     {COL("hot", 0xffb020, "hottest colour"), COL("glow", 0xd02808, "glow colour"),
      COL("crust", 0x301008, "crust colour"), INT("cells", 5, 2, 16, "crust plates across the texture")},
     make_lava},
    {"slime", "thick bubbling goo",
     {COL("colour", 0x5ad02a, "goo colour"), COL("dark", 0x14400a, "deep colour"),
      COL("shine", 0xd8ff90, "highlight colour")},
     make_slime},
    {"glass", "pale glass with faint streaks",
     {COL("colour", 0x9cc8c4, "glass colour"), COL("streak", 0xdaf0ec, "streak colour"),
      INT("streaks", 5, 1, 20, "streaks across the texture")},
     make_glass},
    {"sky", "clouds over blue",
     {COL("colour", 0x3a78d0, "sky colour"), COL("colour2", 0x6aa4e8, "second sky colour"),
      COL("cloud", 0xf4f6fa, "cloud colour"), NUM("cover", 0.5, 0, 1, "cloud cover")},
     make_sky},
    {"mirror", "a pale reflective tint",
     {COL("colour", 0xb8c8d8, "tint"), COL("colour2", 0xdce6f0, "sheen colour")},
     make_mirror},
    {"marble", "veined marble",
     {COL("colour", 0xe6e2da, "base colour"), COL("vein", 0x6a6660, "vein colour"),
      INT("veins", 3, 1, 12, "vein bands across the texture"), INT("slabs", 0, 0, 8, "slab joints across (0 = none)")},
     make_marble},
    {"sand", "fine sand with ripples",
     {COL("colour", 0xd6b87c, "sand colour"), COL("colour2", 0xb0925a, "shadow colour"),
      INT("ripples", 6, 0, 16, "ripples across the texture")},
     make_sand},
    {"grass", "short grass",
     {COL("colour", 0x4c8a2a, "grass colour"), COL("dark", 0x1e4410, "shadow colour"),
      COL("tip", 0xa8c450, "dry tip colour")},
     make_grass},
    {"plaster", "a plain plaster wall",
     {COL("colour", 0xc4b8a0, "plaster colour"), COL("colour2", 0xa89c84, "stain colour"),
      NUM("rough", 0.4, 0, 1, "trowel roughness")},
     make_plaster},
};

int recipe_count()
{
    // The count follows the table, so adding an entry needs no other change here.
    return static_cast<int>(sizeof RECIPES / sizeof RECIPES[0]);
}

// The index is not checked; it must be from 0 to recipe_count() - 1.
const Recipe* recipe_at(int index)
{
    return &RECIPES[index];
}

const Recipe* find_recipe(const char* name)
{
    // The first match wins, so a second entry with the same name could never be found by name.
    for (const Recipe& r : RECIPES)
        if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

int find_param(const Recipe* recipe, const char* name)
{
    // The bound is tested before the name because a recipe using all MAX_RECIPE_PARAMS slots has
    // no null name to stop at.
    for (int i = 0; i < MAX_RECIPE_PARAMS && recipe->params[i].name; i++)
        if (std::strcmp(recipe->params[i].name, name) == 0) return i;
    return -1;
}

void recipe_defaults(const Recipe* recipe, RecipeParams* out)
{
    // Clearing must come first: it zeroes the slots beyond the recipe's last parameter, which the
    // loop below does not reach.
    std::memset(out, 0, sizeof *out);
    out->recipe = recipe;
    out->seed = 1;
    for (int i = 0; i < MAX_RECIPE_PARAMS && recipe->params[i].name; i++) {
        // Both arrays are filled whatever the kind, as the unused default is zero. For brick, slot
        // 0 gets number 0 and colour 0x9a4a32, and slot 3 gets number 8 and colour 0.
        out->number[i] = recipe->params[i].number;
        out->colour[i] = recipe->params[i].colour;
    }
}

// A recipe asking for a parameter it does not declare is a fault in this program.
static int param_index(const RecipeParams* params, const char* name, ParamKind kind)
{
    int i = find_param(params->recipe, name);
    // A missing name borrows the requested kind, so params[-1] is never read; the i < 0 test below
    // still catches it.
    ParamKind have = i < 0 ? kind : params->recipe->params[i].kind;
    // Integers are stored as numbers, so num and inum accept both numeric kinds. Callers therefore
    // ask for PARAM_NUMBER or PARAM_COLOUR, since a request for PARAM_INTEGER could not match
    // after this step.
    if (have == PARAM_INTEGER) have = PARAM_NUMBER;
    if (i < 0 || have != kind) {
        std::fprintf(stderr, "mipc: recipe '%s' has no %s parameter '%s'\n", params->recipe->name,
                     kind == PARAM_NUMBER ? "number" : "colour", name);
        // Stopping here keeps a caller from indexing the value arrays with -1 or reading a colour
        // slot as a number.
        std::abort();
    }
    return i;
}

double num(const RecipeParams* params, const char* name)
{
    return params->number[param_index(params, name, PARAM_NUMBER)];
}

int inum(const RecipeParams* params, const char* name)
{
    // lround rounds halves away from zero, so 2.5 becomes 3, where a plain cast would cut it to 2.
    return static_cast<int>(std::lround(num(params, name)));
}

Col colour(const RecipeParams* params, const char* name)
{
    // The packed colour is unpacked on each call, which is why the generators fetch their colours
    // once, ahead of the texel loops.
    return col_hex(params->colour[param_index(params, name, PARAM_COLOUR)]);
}

// params->recipe must not be null, so a TextureSource for a png entry cannot be passed through
// here.
void make_recipe_image(const RecipeParams* params, Image* out)
{
    // The image gets its size before the generator runs, because generators write texels straight
    // into it and do no sizing of their own.
    image_init(out, TEXTURE_SIDE, TEXTURE_SIDE);
    params->recipe->make(params, out);
}
