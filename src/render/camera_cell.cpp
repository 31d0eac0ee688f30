// The search for the cell (or the two cells) that hold the camera: every cell in index
// order, each tested against the planes of its faces.

#include <cmath>

#include "render/render_local.h"

namespace {

// Per cell, the place in its run of faces of the face that last put the camera outside
// it. A cell holds the camera only when no face excludes it, so the order of the faces
// does not change the answer; trying that face first usually settles the cell with one
// test while the camera moves, instead of a walk over its faces. Cells past the capacity
// are tested in plain face order.
constexpr int32_t MAX_HINTED_CELLS = 32768;
int16_t exclusion_hint[MAX_HINTED_CELLS];

// dot(p - q, n), with the operations of vec_sub and vec_dot in their order (y, z, then x),
// written out because this test runs for many faces every frame.
inline double dot_of_offset(const Vec3* p, const Vec3* q, const Vec3* n)
{
    double x = p->x - q->x;
    double y = p->y - q->y;
    double z = p->z - q->z;
    return y * n->y + z * n->z + x * n->x;
}

// The face's first corner stands for its plane; a point on the plane is inside. A sky face
// makes its cell one the camera can never stand in.
bool face_excludes(const Vec3* position, const Level* level, int32_t f)
{
    const Face* face = &level->faces[f];
    const Vec3* corner = &level->vertices[level->vert_infos[face->first_corner].vertex].position;
    double d = dot_of_offset(position, corner, &face->normal);
    return d < 0.0 || (face->flags & FACE_SKY);
}

bool cell_holds(const Vec3* position, const Level* level, int32_t i)
{
    const Cell* cell = &level->cells[i];
    int32_t count = cell->face_count;
    int32_t start = i < MAX_HINTED_CELLS ? exclusion_hint[i] : 0;
    if (start < 0 || start >= count)
        start = 0;  // from another level, or none yet
    for (int32_t k = 0; k < count; k++) {
        int32_t offset = start + k < count ? start + k : start + k - count;
        if (face_excludes(position, level, cell->first_face + offset)) {
            if (i < MAX_HINTED_CELLS)
                exclusion_hint[i] = static_cast<int16_t>(offset);
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t locate_camera_cell(const Vec3* position, const Level* level)
{
    int32_t result = -1;
    for (int32_t i = 0; i < level->cell_count; i++) {
        if (!cell_holds(position, level, i))
            continue;
        if (result != -1)
            return static_cast<int32_t>((static_cast<uint32_t>(result) << 16) + static_cast<uint32_t>(i));
        result = i;
    }
    if (result != -1) {
        render_state.last_camera_cell = result;
        return result;
    }
    return render_state.last_camera_cell;
}

int32_t first_cell_holding(const Vec3* position, const Level* level)
{
    for (int32_t i = 0; i < level->cell_count; i++)
        if (cell_holds(position, level, i))
            return i;
    return -1;
}

// Normals of one plane seen from its two sides: opposite to within this (unit normals).
constexpr double PLANE_MATCH = 1e-9;

int32_t near_portal_cell(const Vec3* position, const Level* level, int32_t cell)
{
    const Cell* c = &level->cells[cell];
    for (int32_t k = 0; k < c->face_count; k++) {
        const Face* face = &level->faces[c->first_face + k];
        int32_t other = face->portal_cell;
        if (other < 0 || other >= level->cell_count || other == cell || (face->flags & FACE_MIRROR))
            continue;
        // The back-face test's own distance: closer than its threshold, the portal is
        // turned away and the cell behind it would not be drawn from here.
        double d = vec_dot(position, &face->normal) - face->distance;
        if (!(d < BACK_FACE_EPSILON))
            continue;
        // The cell behind holds the camera but for the portal's plane (its faces there,
        // the portal back and the wall round it, face the other way), crossed by less than
        // the threshold: every other face as in the cell search.
        const Cell* o = &level->cells[other];
        bool holds = true;
        for (int32_t g = 0; g < o->face_count && holds; g++) {
            const Face* back = &level->faces[o->first_face + g];
            const Vec3* corner = &level->vertices[level->vert_infos[back->first_corner].vertex].position;
            double e = dot_of_offset(position, corner, &back->normal);
            bool on_plane = vec_dot(&back->normal, &face->normal) < -1.0 + PLANE_MATCH &&
                            std::fabs(back->distance + face->distance) < BACK_FACE_EPSILON;
            double limit = on_plane ? -BACK_FACE_EPSILON : 0.0;
            holds = !(e < limit) && !(back->flags & FACE_SKY);
        }
        // Also found when the camera stands on the plane itself and the cell behind is cell
        // 0: the cell search's packed pair cannot tell (0, k) from k alone.
        if (holds)
            return other;
    }
    return -1;
}
