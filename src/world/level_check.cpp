// The load-time checks: every index, run and light map the renderer and the rasterisers
// follow without checking is proved to lie inside its array before the level is used.

#include <cstring>

#include "diag/diag.h"
#include "world/level_local.h"

namespace {

constexpr int MIN_CORNERS = 3;        // fewer cannot bound an area
constexpr int MAX_CORNERS = 31;       // the clip buffers hold 32 vertices: the corners and one a near-plane cut adds
constexpr int MAX_LIGHT_SAMPLES = 256; // light-map samples per row or column the board path's 256 x 256 buffer holds

void check_face(const Level* level, int32_t i)
{
    const Face* f = &level->faces[i];

    int count = f->corner_count;
    if (count < MIN_CORNERS || count > MAX_CORNERS)
        fatal_error("lev_load", "face %d: corner count %d is outside %d..%d", i, count, MIN_CORNERS, MAX_CORNERS);
    int64_t first = f->first_corner;
    if (first < 0 || first + count > level->vert_info_count)
        fatal_error("lev_load", "face %d: corner run %d..%d outside %d corner records", i, static_cast<int>(first),
                    static_cast<int>(first + count - 1), level->vert_info_count);

    if (f->portal_cell < -1 || f->portal_cell >= level->cell_count)
        fatal_error("lev_load", "face %d: portal cell %d outside %d cells", i, f->portal_cell, level->cell_count);

    if (std::memchr(f->texture_name, 0, sizeof f->texture_name) == nullptr)
        fatal_error("lev_load", "face %d: texture name holds no NUL in its 9 bytes", i);

    // Solid faces and translucent portals are drawn; solid faces other than sky are lit.
    bool solid = f->portal_cell == -1;
    bool drawn = solid || (f->flags & FACE_TRANSLUCENT);
    bool lit = solid && !(f->flags & FACE_SKY);
    int32_t a = f->light_map_cells_u, b = f->light_map_cells_v;
    if (drawn) {
        if (a < 1 || b < 1)
            fatal_error("lev_load", "face %d: light-map size %dx%d has a side below 1", i, a, b);
        if (a + 1 > MAX_LIGHT_SAMPLES || b + 1 > MAX_LIGHT_SAMPLES)
            fatal_error("lev_load", "face %d: light-map size %dx%d has a side above %d", i, a, b,
                        MAX_LIGHT_SAMPLES - 1);
    }
    if (lit) {
        int64_t offset = f->light_map_offset;
        int64_t bytes = static_cast<int64_t>(a + 1) * (b + 1) * 4;
        if (offset < 0)
            fatal_error("lev_load", "face %d: light-map offset %d is negative", i, f->light_map_offset);
        if (offset + bytes > level->light_map_bytes)
            fatal_error("lev_load", "face %d: light map %lld..%lld outside %d light-map bytes", i,
                        static_cast<long long>(offset), static_cast<long long>(offset + bytes - 1),
                        level->light_map_bytes);
    }
}

}  // namespace

void level_check(const Level* level)
{
    if (level->cell_count < 1)
        fatal_error("lev_load", "level has no cells");

    for (int32_t i = 0; i < level->vert_info_count; i++) {
        int v = level->vert_infos[i].vertex;
        if (v < 0 || v >= level->vertex_count)
            fatal_error("lev_load", "corner %d: vertex %d outside %d vertices", i, v, level->vertex_count);
    }

    for (int32_t i = 0; i < level->face_count; i++)
        check_face(level, i);

    for (int32_t i = 0; i < level->cell_count; i++) {
        const Cell* c = &level->cells[i];
        if (c->first_face < 0)
            fatal_error("lev_load", "cell %d: first face %d is negative", i, c->first_face);
        if (c->face_count < 0)
            fatal_error("lev_load", "cell %d: face count %d is negative", i, c->face_count);
        if (c->first_face + c->face_count > level->face_count)
            fatal_error("lev_load", "cell %d: face run %d..%d outside %d faces", i, c->first_face,
                        c->first_face + c->face_count - 1, level->face_count);
    }
}
