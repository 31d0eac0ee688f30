#pragma once
// The recipe generators, one per entry of the recipe table (recipes.cpp).

#include "recipes.h"

void make_brick(const RecipeParams* p, Image* out);     // recipes_masonry.cpp
void make_stone(const RecipeParams* p, Image* out);
void make_cobble(const RecipeParams* p, Image* out);
void make_tiles(const RecipeParams* p, Image* out);
void make_marble(const RecipeParams* p, Image* out);
void make_plaster(const RecipeParams* p, Image* out);
void make_wood(const RecipeParams* p, Image* out);      // recipes_nature.cpp
void make_water(const RecipeParams* p, Image* out);
void make_lava(const RecipeParams* p, Image* out);
void make_slime(const RecipeParams* p, Image* out);
void make_sky(const RecipeParams* p, Image* out);
void make_sand(const RecipeParams* p, Image* out);
void make_grass(const RecipeParams* p, Image* out);
void make_metal(const RecipeParams* p, Image* out);     // recipes_metal.cpp
void make_panel(const RecipeParams* p, Image* out);
void make_grate(const RecipeParams* p, Image* out);
void make_glass(const RecipeParams* p, Image* out);
void make_mirror(const RecipeParams* p, Image* out);

float edge_distance(float u, float v, float w, float h);   // distance from (u, v) to the nearest side of a w x h box at the origin
Col moss_over(Col base, float x, float y, float amount, Col moss, float bias, uint32_t seed, float* height); // moss patches over a surface
