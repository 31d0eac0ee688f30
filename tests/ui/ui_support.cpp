#include "ui_support.h"

#include <cstring>
#include <fstream>

#include "app/app.h"
#include "display/display.h"
#include "render/render.h"

// The shell's state the overlays read.
Camera camera;
uint32_t fps;
bool menu_open;
bool modes_open;
int32_t menu_selection;
int big_font = -1, small_font = -1;

// The display's lists.
int32_t rasteriser_list[MAX_RASTERISERS];
int32_t rasteriser_count;
DisplayMode mode_list[MAX_DISPLAY_MODES];
int32_t mode_count;

void rasteriser_name(int32_t kind, char* buffer)
{
    const char* name = kind == RASTERISER_SOFTWARE ? "SOFTWARE" : kind == RASTERISER_VOODOO ? "3DFX VOODOO" : "NONE";
    std::strcpy(buffer, name);
}

int32_t test_render_counts[4];

void render_stats(int32_t* cells, int32_t* portals, int32_t* faces, int32_t* rejects)
{
    *cells = test_render_counts[0];
    *portals = test_render_counts[1];
    *faces = test_render_counts[2];
    *rejects = test_render_counts[3];
}
