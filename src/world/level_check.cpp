// The load-time checks: every index, run and light map the renderer and the rasterisers
// follow without checking is proved to lie inside its array before the level is used.

#include <cmath>
#include <cstring>

#include "assets/texture.h"
#include "diag/diag.h"
#include "world/level_local.h"

namespace {

constexpr int MIN_CORNERS = 3;        // fewer cannot bound an area
constexpr int MAX_CORNERS = 31;       // the clip buffers hold 32 vertices: the corners and one a near-plane cut adds
constexpr int MAX_LIGHT_SAMPLES = 256; // light-map samples per row or column the board path's 256 x 256 buffer holds
// Positions and plane distances past this are refused: eight times the level compiler's
// coordinate range, far inside what the view transform and the rasterisers' numbers hold.
constexpr double MAX_COORDINATE = 1048576.0;
constexpr double MAX_DISTANCE = 2.0 * MAX_COORDINATE;  // a unit normal dotted with a corner
constexpr double MAX_NORMAL_COMPONENT = 2.0;           // normals are unit vectors

// Stops the load when a real the renderer computes with is not a finite number or lies past
// its bound; names the file, the record and the field.
void check_real(const char* file_name, const char* record, int32_t i, const char* field, double value, double bound)
{
    if (!std::isfinite(value))
        fatal_error("lev_load", "%s: %s %d: %s %g is not a finite number", file_name, record, i, field, value);
    if (std::fabs(value) > bound)
        fatal_error("lev_load", "%s: %s %d: %s %g is beyond %g", file_name, record, i, field, value, bound);
}

void check_position(const char* file_name, const char* record, int32_t i, const Vec3& p)
{
    check_real(file_name, record, i, "x", p.x, MAX_COORDINATE);
    check_real(file_name, record, i, "y", p.y, MAX_COORDINATE);
    check_real(file_name, record, i, "z", p.z, MAX_COORDINATE);
}

// The reals the renderer reads: vertex positions, face planes, corner texture coordinates
// (finite; their size the rasterisers cope with) and player starts. The cells' reserved
// vectors and other entities are never read.
void check_reals(const Level* level, const char* file_name)
{
    for (int32_t i = 0; i < level->vertex_count; i++)
        check_position(file_name, "vertex", i, level->vertices[i].position);
    for (int32_t i = 0; i < level->face_count; i++) {
        const Face* f = &level->faces[i];
        check_real(file_name, "face", i, "normal x", f->normal.x, MAX_NORMAL_COMPONENT);
        check_real(file_name, "face", i, "normal y", f->normal.y, MAX_NORMAL_COMPONENT);
        check_real(file_name, "face", i, "normal z", f->normal.z, MAX_NORMAL_COMPONENT);
        check_real(file_name, "face", i, "distance", f->distance, MAX_DISTANCE);
    }
    for (int32_t i = 0; i < level->vert_info_count; i++) {
        check_real(file_name, "corner", i, "u", level->vert_infos[i].u, HUGE_VAL);
        check_real(file_name, "corner", i, "v", level->vert_infos[i].v, HUGE_VAL);
    }
    for (int32_t i = 0; i < level->entity_count; i++)
        if (level->entities[i].kind == PLAYER_START)
            check_position(file_name, "player start", i, level->entities[i].position);
}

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

void level_check(const Level* level, const char* file_name)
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

    check_reals(level, file_name);
}

void level_check_textures(const Level* level)
{
    // The faces the rasterisers draw with their texture: solid faces and translucent portals.
    for (int32_t i = 0; i < level->face_count; i++) {
        const Face* f = &level->faces[i];
        if ((f->portal_cell == -1 || (f->flags & FACE_TRANSLUCENT)) && !texture_exists(f->texture_name))
            fatal_error("level_textures", "Texture '%s' not found (face %d)", f->texture_name, i);
    }
}
