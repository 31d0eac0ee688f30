#include "ui_support.h"

#include "render/render.h"

// In place of the renderer's counters: what the statistics line shows.
int32_t test_render_counts[4];

void render_stats(int32_t* cells, int32_t* portals, int32_t* faces, int32_t* rejects)
{
    *cells = test_render_counts[0];
    *portals = test_render_counts[1];
    *faces = test_render_counts[2];
    *rejects = test_render_counts[3];
}
