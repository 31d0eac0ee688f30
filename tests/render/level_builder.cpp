/*
 * Grows a level in vectors, then lends it to the renderer as a Level of raw pointers. A cell is
 * opened first, and box or face then append to the last cell, with corners going through vertex so
 * that equal positions share an index. finish comes last, because it sizes the scratch arrays from
 * the final counts and takes the pointers. The camera helpers at the end give tests a pose and a
 * direct projection to compare with.
 */
#include "level_builder.h"

#include <cmath>
#include <cstring>

int32_t TestLevel::vertex(Vec3 p)
{
    for (size_t i = 0; i < vertices.size(); i++) {
        const Vec3& q = vertices[i].position;
        // Exact comparison is enough because adjoining boxes are given the same coordinates: two
        // corridor cells end up with 12 vertices, not 16.
        if (q.x == p.x && q.y == p.y && q.z == p.z)
            return static_cast<int32_t>(i);
    }
    vertices.push_back(Vertex{p});
    return static_cast<int32_t>(vertices.size() - 1);
}

int32_t TestLevel::begin_cell(int32_t flags)
{
    Cell cell{};
    // A cell owns one contiguous run of faces starting here, so its faces must all be added before
    // the next begin_cell.
    cell.first_face = static_cast<int16_t>(faces.size());
    cell.face_count = 0;
    cell.flags = flags;
    cells.push_back(cell);
    return static_cast<int32_t>(cells.size() - 1);
}

int32_t TestLevel::face(const std::vector<Vec3>& given, FaceDesc desc, const Vec3* inside)
{
    std::vector<Vec3> corners = given;
    Vec3 e1, e2, n;
    vec_sub(&corners[1], &corners[0], &e1);
    vec_sub(&corners[2], &corners[0], &e2);
    vec_cross(&e1, &e2, &n);
    if (inside) {
        Vec3 to_inside;
        vec_sub(inside, &corners[0], &to_inside);
        // A negative dot product means the normal points away from the inside. For the z = 10 wall
        // of a box -10..10, n is (0, 0, 400) and to_inside is (10, 10, -10), giving -4000, so the
        // corners are reversed and n becomes (0, 0, -400).
        if (vec_dot(&n, &to_inside) < 0.0) {
            std::vector<Vec3> reversed(corners.rbegin(), corners.rend());
            corners = reversed;
            vec_sub(&corners[1], &corners[0], &e1);
            vec_sub(&corners[2], &corners[0], &e2);
            vec_cross(&e1, &e2, &n);
        }
    }
    // The distance below is measured along a unit normal, so this must come first; that same wall
    // gets distance -10.
    vec_normalise(&n, &n);

    Face f{};
    f.normal = n;
    f.distance = vec_dot(&n, &corners[0]);
    f.first_corner = static_cast<int16_t>(vert_infos.size());
    f.portal_cell = desc.portal_cell;
    std::strcpy(f.texture_name, "TEST");
    f.corner_count = static_cast<uint8_t>(corners.size());
    f.light_map_cells_u = 1;
    f.light_map_cells_v = 1;
    f.texture_u_origin = 5;
    f.texture_v_origin = 7;
    // Sixteen bytes per face: face 3 starts at 48, and finish sizes light_maps to match.
    f.light_map_offset = static_cast<int32_t>(faces.size()) * 16;
    f.flags = desc.flags;
    for (size_t k = 0; k < corners.size(); k++) {
        VertInfo vi{};
        vi.vertex = static_cast<int16_t>(vertex(corners[k]));
        // Texture coordinates that differ from corner to corner.
        vi.u = 16.0 * static_cast<double>(k) + 1.0;
        vi.v = 8.0 * static_cast<double>(k) + 2.0;
        vert_infos.push_back(vi);
    }
    faces.push_back(f);
    cells.back().face_count++;
    return static_cast<int32_t>(faces.size() - 1);
}

std::vector<Vec3> box_side(Vec3 lo, Vec3 hi, int side)
{
    switch (side) {
    case SIDE_LEFT:
        return {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}};
    case SIDE_RIGHT:
        return {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}};
    case SIDE_BOTTOM:
        return {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}};
    case SIDE_TOP:
        return {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    case SIDE_BACK:
        return {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}};
    default:
        return {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    }
}

void TestLevel::box(Vec3 lo, Vec3 hi, const std::array<FaceDesc, 6>& sides, const std::array<int, 6>& order,
                    const std::array<bool, 6>& present)
{
    Vec3 centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    for (int side : order)
        if (present[side])
            face(box_side(lo, hi, side), sides[side], &centre);
}

Level* TestLevel::finish()
{
    size_t n = vertices.size();
    view_positions.assign(n, Vec3{1e300, -1e300, 1e300});
    // Junk marks: the renderer must not trust what the loader left.
    view_valid.assign(n, 1);
    // Four doubles per vertex, viewed below as rows of double[4].
    projected.assign(4 * n, 7e7);
    projected_valid.assign(n, 1);
    light_maps.assign(16 * faces.size() + 16, 0);

    level.vertex_count = static_cast<int32_t>(n);
    level.face_count = static_cast<int32_t>(faces.size());
    level.cell_count = static_cast<int32_t>(cells.size());
    level.vert_info_count = static_cast<int32_t>(vert_infos.size());
    level.entity_count = 0;
    // These point into the vectors, so adding to the level afterwards can leave them dangling, and
    // the TestLevel must outlive the use of the Level.
    level.vertices = vertices.data();
    level.faces = faces.data();
    level.cells = cells.data();
    level.vert_infos = vert_infos.data();
    level.view_positions = view_positions.data();
    level.view_valid = view_valid.data();
    level.projected = reinterpret_cast<double(*)[4]>(projected.data());
    level.projected_valid = projected_valid.data();
    level.light_maps = light_maps.data();
    level.light_map_bytes = static_cast<int32_t>(light_maps.size());
    level.entities = nullptr;
    return &level;
}

Camera test_camera(Vec3 position, double yaw, double pitch, double roll)
{
    Camera c{};
    camera_set_screen(&c, 640, 480);
    c.position = position;
    c.yaw = yaw;
    c.pitch = pitch;
    c.roll = roll;
    c.rasteriser = 1;
    c.bits_per_pixel = 16;
    return c;
}

std::array<double, 4> reference_projection(const Camera& camera, Vec3 p)
{
    Mat3 m;
    make_view_matrix(camera.pitch, camera.yaw, camera.roll, &m);
    Vec3 d, v;
    // Translate first, then rotate, since the matrix turns about the eye. From (0, 0, -9) with no
    // rotation, the point (10, 10, 10) gets depth 19 and x = 320.5 + 320 * 10 / 19, about 488.92.
    vec_sub(&p, &camera.position, &d);
    vec_transform(&d, &m, &v);
    return {camera.x_centre + camera.x_scale * (v.x / v.z), camera.y_centre + camera.y_scale * (v.y / v.z), v.z,
            1.0 / v.z};
}
