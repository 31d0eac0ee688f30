#include <cstring>

#include "assets/texture.h"
#include "diag/diag.h"
#include "display/display.h"
#include "raster/lump_cache.h"
#include "raster/polygon.h"
#include "raster/raster.h"
#include "raster/surface.h"

namespace {

// Vertices one face may bring to the software path; a face with more is not drawn (the
// clip stages hand over at most MAX_CLIP_VERTICES).
constexpr int32_t MAX_RASTER_VERTICES = 256;
constexpr int32_t MAX_MIP_LEVEL = 4;
constexpr double MIP_SCALE[MAX_MIP_LEVEL + 1] = {1.0, 0.5, 0.25, 0.125, 0.0625};
constexpr int32_t DIMMED_KEY_BIT = 1 << 27;
constexpr int MIP_KEY_SHIFT = 28;
// Bytes of a surface's lump per light-map sample: one 16 x 16 cell of 2-byte texels.
constexpr int64_t LUMP_BYTES_PER_SAMPLE = 512;

// Mip level from the depth of the polygon's nearest point: depth times the size of one
// pixel at depth 1, truncated and capped. A nearest 1/z that is not a positive number
// counts as far away.
int32_t choose_mip_level(const Face* face, int32_t count, const ClipVertex* vertices, double projection_factor)
{
    if (face->flags & FACE_SKY)
        return 0;
    double nearest = vertices[0].inv_z;
    for (int32_t i = 1; i < count; i++) {
        if (vertices[i].inv_z > nearest)
            nearest = vertices[i].inv_z;
    }
    const double level = projection_factor / nearest;
    if (!(level < MAX_MIP_LEVEL))
        return MAX_MIP_LEVEL;
    if (level < 1.0)
        return 0;
    return static_cast<int32_t>(level);
}

// Builds the face's surface at the level into a fresh lump of the cache; returns it.
const uint16_t* build_surface(const Face* face, int32_t key, int32_t lump_size, int32_t mip_level, bool dimmed,
                   const uint8_t* light_map, Camera* camera)
{
    // The level file's name field need not be terminated; look the name up terminated.
    char name[sizeof face->texture_name + 1];
    std::memcpy(name, face->texture_name, sizeof face->texture_name);
    name[sizeof face->texture_name] = '\0';

    const uint8_t* texture = texture_ptr(name);
    const uint8_t* texels = texture + SHADE_TABLE_BYTES + MIP_LEVEL_OFFSET[mip_level];
    // Lump sizes are whole multiples of 512 bytes, so every surface is 16-bit aligned.
    auto* surface = reinterpret_cast<uint16_t*>(cache_item_space(camera->lump_cache, key, lump_size));

    const int32_t a = face->light_map_cells_u, b = face->light_map_cells_v;
    const int32_t c = face->texture_u_origin, d = face->texture_v_origin;
    if (dimmed)
        build_dim_surface(texels, surface, light_map, face, texture, mip_level);
    else if (face->flags & FACE_SKY)
        build_sky_surface(texels, surface, light_map, face, texture);
    else if (face->flags & FACE_TRANSLUCENT)
        build_translucent_surface(texels, surface, light_map, face, texture, mip_level);
    else if (mip_level == 0)
        build_lit_surface_0(texels, surface, light_map, texture, a, b, c, d);
    else if (mip_level == 1)
        build_lit_surface_1(texels, surface, light_map, texture, a, b, c, d);
    else if (mip_level == 2)
        build_lit_surface_2(texels, surface, light_map, texture, a, b, c, d);
    else
        build_lit_surface(texels, surface, light_map, face, texture, mip_level);
    return surface;
}

void render_face_software(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices,
                          Camera* camera, const uint8_t* light_map)
{
    const int32_t a = face->light_map_cells_u;
    const int32_t b = face->light_map_cells_v;
    // A face without light-map cells has an empty surface: nothing to draw from.
    if (count < 3 || count > MAX_RASTER_VERTICES || a < 1 || b < 1)
        return;

    const bool dimmed = (face->flags & FACE_DIMMABLE) && (camera->cell_flags & CELL_DIM);
    const int32_t mip_level = choose_mip_level(face, count, vertices, camera->projection_factor);

    RasterVertex raster[MAX_RASTER_VERTICES];
    const double scale = MIP_SCALE[mip_level];
    for (int32_t i = 0; i < count; i++) {
        const ClipVertex& v = vertices[i];
        raster[i] = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.inv_z),
                     static_cast<float>(v.u_over_z * scale), static_cast<float>(v.v_over_z * scale)};
    }

    const int32_t width = a << (MAX_MIP_LEVEL - mip_level);
    const int32_t height = b << (MAX_MIP_LEVEL - mip_level);
    // The level-0 size of one cell more each way than the surface. Sizes past int32 are
    // passed as the largest int32, which the cache refuses as too large.
    const int64_t lump_bytes = (a + 1) * static_cast<int64_t>(b + 1) * LUMP_BYTES_PER_SAMPLE;
    const int32_t lump_size = lump_bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lump_bytes);
    const int32_t key = face_index | (dimmed ? DIMMED_KEY_BIT : 0) | (mip_level << MIP_KEY_SHIFT);

    const uint16_t* surface = reinterpret_cast<const uint16_t*>(cache_find(camera->lump_cache, key));
    if (surface) {
        camera->software_hits++;
    } else {
        camera->software_misses++;
        surface = build_surface(face, key, lump_size, mip_level, dimmed, light_map, camera);
    }
    draw_polygon(face, surface, width, height, count, raster, camera);
}

}  // namespace

void render_face(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices, Camera* camera,
                 const uint8_t* light_map)
{
    switch (camera->rasteriser) {
    case RASTERISER_NONE:
        return;
    case RASTERISER_SOFTWARE:
        render_face_software(face, face_index, count, vertices, camera, light_map);
        return;
    case RASTERISER_VOODOO:
        render_face_voodoo(face, face_index, count, vertices, camera, light_map);
        return;
    default:
        fatal_error("render_face", "Invalid rasteriser");
    }
}
