// The board half of face rendering: the face's palettised texture from the board's
// texture memory, then its light map multiplied over it as a small 5-6-5 texture.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/texture.h"
#include "display/glide_device.h"
#include "platform/board/glide.h"
#include "raster/glide_cache.h"
#include "raster/raster.h"
#include "render/render.h"

// Light-map texels converted for download; 256 x 256 is the largest board texture.
uint16_t light_map_buffer[65536];

namespace {

// A light map wider or taller than this has its extra samples left off (the board's
// largest texture side).
constexpr int32_t MAX_LIGHT_MAP_SIDE = 256;

// Exponent of the smallest power of two holding count samples.
int32_t side_exponent(int32_t count)
{
    if (count >= MAX_LIGHT_MAP_SIDE)
        return 8;
    if (count < 1)
        return 0;
    return log2_table[count];
}

}  // namespace

void render_face_voodoo(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices,
                        Camera* camera, const uint8_t* light_map)
{
    if (count > MAX_CLIP_VERTICES)
        count = MAX_CLIP_VERTICES;
    const bool translucent = (face->flags & FACE_TRANSLUCENT) != 0;

    // First pass: the texture.
    if (translucent)
        grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    else
        grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    grFogMode(translucent ? GR_FOG_DISABLE : GR_FOG_WITH_TABLE);

    uint8_t* texture = texture_ptr(face->texture_name);
    GrTexInfo info;
    info.smallLod = GR_LOD_1;
    info.largeLod = GR_LOD_128;
    info.aspectRatio = GR_ASPECT_1x1;
    info.format = GR_TEXFMT_P_8;
    info.data = texture + SHADE_TABLE_BYTES;  // the whole chain, 128 x 128 down to 1 x 1

    int32_t address = glide_cache_find(face->texture_name);
    if (address == -1) {
        camera->voodoo_misses++;
        address = glide_cache_item_space(face->texture_name,
                                         (int32_t)grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info));
        grTexDownloadMipMap(GR_TMU0, (FxU32)address, GR_MIPMAPLEVELMASK_BOTH, &info);
    } else {
        camera->voodoo_hits++;
    }

    // The full-brightness shade row as 0x00RRGGBB, top bits of each component filled.
    GuTexPalette palette;
    const uint8_t* row = texture + 512 * 31;
    for (int i = 0; i < 256; i++) {
        uint32_t k = (uint32_t)(row[2 * i] | (row[2 * i + 1] << 8));
        palette.data[i] = ((k & 0xF800) << 8) | ((k & 0x07E0) << 5) | ((k & 0x001F) << 3);
    }
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);

    grTexSource(GR_TMU0, (FxU32)address, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                 GR_COMBINE_FACTOR_ZERO, FXFALSE, FXFALSE);

    GrVertex points[MAX_CLIP_VERTICES] = {};
    for (int32_t k = 0; k < count; k++) {
        const ClipVertex& v = vertices[k];
        points[k].x = (float)(std::trunc(16.0 * v.x) / 16.0);  // sixteenths of a pixel, towards zero
        points[k].y = (float)(std::trunc(16.0 * v.y) / 16.0);
        points[k].ooz = (float)(v.inv_z * 65535.0);
        points[k].oow = (float)v.inv_z;
        points[k].tmuvtx[0].sow = (float)(2.0 * v.u_over_z);  // s and t run 0..256 over the 128 texels
        points[k].tmuvtx[0].tow = (float)(2.0 * v.v_over_z);
    }
    grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
    grDrawPolygonVertexList(count, points);

    if (face->flags & (FACE_TRANSLUCENT | FACE_SKY))
        return;

    // Second pass: the light map, one texel per sample.
    int32_t samples_u = face->light_map_cells_u + 1;
    int32_t samples_v = face->light_map_cells_v + 1;
    int32_t ku = side_exponent(samples_u);
    int32_t kv = side_exponent(samples_v);
    if (samples_u > MAX_LIGHT_MAP_SIDE)
        samples_u = MAX_LIGHT_MAP_SIDE;
    if (samples_v > MAX_LIGHT_MAP_SIDE)
        samples_v = MAX_LIGHT_MAP_SIDE;
    int32_t width = 1 << ku;
    int32_t height = 1 << kv;
    int32_t k;
    GrAspectRatio_t aspect;
    if (width > height) {
        while (width / height > 8)
            height *= 2;
        int32_t ratio = width / height;
        aspect = ratio == 8 ? GR_ASPECT_8x1 : ratio == 4 ? GR_ASPECT_4x1 : ratio == 2 ? GR_ASPECT_2x1 : GR_ASPECT_1x1;
        k = ku;
    } else {
        while (height / width > 8)
            width *= 2;
        int32_t ratio = height / width;
        aspect = ratio == 8 ? GR_ASPECT_1x8 : ratio == 4 ? GR_ASPECT_1x4 : ratio == 2 ? GR_ASPECT_1x2 : GR_ASPECT_1x1;
        k = kv;
    }
    double scale = 8.0 / (double)(1 << k);

    GrTexInfo light_info;
    light_info.smallLod = light_info.largeLod = 8 - k;
    light_info.aspectRatio = aspect;
    light_info.format = GR_TEXFMT_RGB_565;
    light_info.data = light_map_buffer;

    char name[12];
    std::snprintf(name, sizeof name, "%dlm", (int)face_index);
    int32_t light_address = glide_cache_find(name);
    if (light_address == -1) {
        // Samples come as 4 bytes: red in byte 1, green in 2, blue in 3. Texels outside the
        // light map keep whatever they held.
        int32_t stride = face->light_map_cells_u + 1;
        for (int32_t j = 0; j < samples_v; j++) {
            for (int32_t i = 0; i < samples_u; i++) {
                const uint8_t* sample = light_map + 4 * (j * stride + i);
                light_map_buffer[j * width + i] =
                    (uint16_t)(((sample[1] & 0xF8) << 8) | ((sample[2] & 0xFC) << 3) | (sample[3] >> 3));
            }
        }
        light_address = glide_cache_item_space(name, (int32_t)grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH,
                                                                                       &light_info));
        grTexDownloadMipMap(GR_TMU0, (FxU32)light_address, GR_MIPMAPLEVELMASK_BOTH, &light_info);
    }

    grAlphaBlendFunction(GR_BLEND_DST_COLOR, GR_BLEND_ZERO, GR_BLEND_ZERO, GR_BLEND_ZERO);
    grFogMode(GR_FOG_DISABLE);
    grTexSource(GR_TMU0, (FxU32)light_address, GR_MIPMAPLEVELMASK_BOTH, &light_info);

    // In surface terms the light-map coordinate is (u + 8) / 16 samples: sample k at the
    // centre of texel k where u = 16 k.
    double s_shift = 2.0 * face->texture_u_origin - 16.0;
    double t_shift = 2.0 * face->texture_v_origin - 16.0;
    for (int32_t n = 0; n < count; n++) {
        double oow = points[n].oow;
        points[n].tmuvtx[0].sow = (float)(oow * (points[n].tmuvtx[0].sow / oow - s_shift) * scale);
        points[n].tmuvtx[0].tow = (float)(oow * (points[n].tmuvtx[0].tow / oow - t_shift) * scale);
    }
    grDrawPolygonVertexList(count, points);
}
