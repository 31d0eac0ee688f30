// The board half of face rendering: the face's palettised texture from the board's
// texture memory, then its light map multiplied over it as a small 5-6-5 texture.

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/texture.h"
#include "display/glide_cache.h"
#include "display/glide_device.h"
#include "image/rgb565.h"
#include "platform/board/glide.h"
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

// How the board is handed a polygon so that it covers the pixels the software path does.
// The software spans sample pixel (i, j) at the point (i, j) and take every sample inside
// the polygon, its edges included; the board samples at pixel centres (i + 1/2, j + 1/2),
// rounds vertices to sixteenths of a pixel and keeps a sample on an edge only for a top or
// left edge. So the board is handed the polygon moved by half a pixel (its centres fall on
// the software's sample points) and grown outwards by OUTLINE_GROWTH, more than rounding
// can move an edge (half a sixteenth in x and y, 0.044 pixels). Its pixels then include
// every one the software draws, the whole screen's right column too (the root region ends
// at x = width - 1), and a vertex of a clipped polygon that lies on a neighbour's edge (the
// corner of a portal) can no longer round to the wrong side and leave a crack between the
// two. A face reaches under 0.1 pixel past its edges (0.12 at a cut corner), so neighbours
// overlap by a sliver; the one drawn last wins there, as it does on the software path
// where an edge falls exactly on a sample.
constexpr double OUTLINE_GROWTH = 0.05;
constexpr double MIN_EDGE = 1e-3;  // a shorter edge (a repeated vertex, a clipping remnant) is passed over
constexpr double MIN_AREA = 1e-6;  // a flatter polygon is handed over as it is, only moved and rounded

// A corner sharper than a right angle is cut square at the growth's distance (two vertices)
// rather than carried to the far point where its grown edges meet. A convex polygon has at
// most three such corners; past this many extra vertices a corner is left where its edges
// meet, held to the square cut's distance (only a polygon bent the other way by rounding
// has more).
constexpr int32_t MAX_SHARP_CORNERS = 4;
constexpr int32_t MAX_BOARD_VERTICES = MAX_CLIP_VERTICES + MAX_SHARP_CORNERS;

struct Direction {
    double x, y;
};

// The unit direction of a -> b, zero for a point.
Direction direction(const ClipVertex& a, const ClipVertex& b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0)
        return {0.0, 0.0};
    return {dx / length, dy / length};
}

// The polygon's screen-space planes of 1/z, u/z and v/z, as gradients, from the largest
// triangle of its fan; zero for a polygon without area.
void term_gradients(int32_t count, const ClipVertex* v, double g[3][2])
{
    int32_t best = 0;
    double best_area = 0.0;
    for (int32_t k = 1; k + 1 < count; k++) {
        double d = (v[k].x - v[0].x) * (v[k + 1].y - v[0].y) - (v[k + 1].x - v[0].x) * (v[k].y - v[0].y);
        if (std::fabs(d) > std::fabs(best_area)) {
            best_area = d;
            best = k;
        }
    }
    for (int i = 0; i < 3; i++)
        g[i][0] = g[i][1] = 0.0;
    if (!(std::fabs(best_area) > MIN_AREA))
        return;
    const ClipVertex &a = v[0], &b = v[best], &c = v[best + 1];
    double x1 = b.x - a.x, y1 = b.y - a.y, x2 = c.x - a.x, y2 = c.y - a.y;
    const double d[3][2] = {{b.inv_z - a.inv_z, c.inv_z - a.inv_z},
                            {b.u_over_z - a.u_over_z, c.u_over_z - a.u_over_z},
                            {b.v_over_z - a.v_over_z, c.v_over_z - a.v_over_z}};
    for (int i = 0; i < 3; i++) {
        g[i][0] = (d[i][0] * y2 - d[i][1] * y1) / best_area;
        g[i][1] = (d[i][1] * x1 - d[i][0] * x2) / best_area;
    }
}

// One board vertex for the polygon's point p moved out by (mx, my): half a pixel on, rounded
// to sixteenths, its terms taken from the polygon's planes at the rounded point so that
// neither the growth nor the rounding shifts the texture.
GrVertex board_vertex(const ClipVertex& p, double mx, double my, const double g[3][2])
{
    double x = std::floor(16.0 * (p.x + mx + 0.5) + 0.5) / 16.0;
    double y = std::floor(16.0 * (p.y + my + 0.5) + 0.5) / 16.0;
    double dx = x - 0.5 - p.x, dy = y - 0.5 - p.y;
    double inv_z = p.inv_z + g[0][0] * dx + g[0][1] * dy;
    GrVertex out = {};
    out.x = (float)x;
    out.y = (float)y;
    out.ooz = (float)(inv_z * 65535.0);
    out.oow = (float)inv_z;
    // s and t run 0..256 over the 128 texels
    out.tmuvtx[0].sow = (float)(2.0 * (p.u_over_z + g[1][0] * dx + g[1][1] * dy));
    out.tmuvtx[0].tow = (float)(2.0 * (p.v_over_z + g[2][0] * dx + g[2][1] * dy));
    return out;
}

// The board's vertices for the polygon, grown and moved as above; returns their count.
int32_t board_outline(int32_t count, const ClipVertex* v, GrVertex* points)
{
    double area = 0.0;
    for (int32_t k = 0; k < count; k++) {
        const ClipVertex& a = v[k];
        const ClipVertex& b = v[(k + 1) % count];
        area += a.x * b.y - b.x * a.y;
    }
    double g[3][2];
    term_gradients(count, v, g);
    if (!(std::fabs(area) > MIN_AREA)) {
        for (int32_t k = 0; k < count; k++)
            points[k] = board_vertex(v[k], 0.0, 0.0, g);
        return count;
    }
    // Outward normal of a direction d: (sign d.y, -sign d.x) with y growing downwards.
    const double sign = area > 0.0 ? 1.0 : -1.0;
    const double r = OUTLINE_GROWTH;

    int32_t n = 0;
    int32_t spare = MAX_SHARP_CORNERS;
    for (int32_t k = 0; k < count; k++) {
        const ClipVertex& p = v[k];
        // The edges into and out of this corner, past any repeats of it.
        int32_t before = (k + count - 1) % count, after = (k + 1) % count;
        for (int32_t m = 0; m < count && std::hypot(v[before].x - p.x, v[before].y - p.y) <= MIN_EDGE; m++)
            before = (before + count - 1) % count;
        for (int32_t m = 0; m < count && std::hypot(v[after].x - p.x, v[after].y - p.y) <= MIN_EDGE; m++)
            after = (after + 1) % count;
        Direction in = direction(v[before], p), out = direction(p, v[after]);
        double ax = sign * in.y, ay = -sign * in.x;    // outward normal of the edge in
        double bx = sign * out.y, by = -sign * out.x;  // and of the edge out
        double c = 1.0 + ax * bx + ay * by;
        if (c >= 1.0) {
            // A right angle or blunter: where the two grown edges meet, at most sqrt(2) r out.
            points[n++] = board_vertex(p, r * (ax + bx) / c, r * (ay + by) / c, g);
        } else if (spare > 0) {
            // Sharper: cut square, r beyond the corner along each edge.
            spare--;
            points[n++] = board_vertex(p, r * (ax + in.x), r * (ay + in.y), g);
            points[n++] = board_vertex(p, r * (bx - out.x), r * (by - out.y), g);
        } else {
            double length = std::hypot(ax + bx, ay + by);
            double s = length > 0.0 ? r * std::sqrt(2.0) / length : 0.0;
            points[n++] = board_vertex(p, s * (ax + bx), s * (ay + by), g);
        }
    }
    return n;
}

// The last texture's palette as the board takes it, and the texture's name.
GuTexPalette palette;
char palette_texture[sizeof(Face::texture_name)];

// First pass: the face's palettised texture, downloaded with its palette on a cache miss;
// fills points with the board's outline and returns their count.
int32_t draw_texture_pass(const Face* face, int32_t count, const ClipVertex* vertices, Camera* camera,
                          GrVertex* points)
{
    const bool translucent = (face->flags & FACE_TRANSLUCENT) != 0;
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
    bool downloaded = address == -1;
    if (downloaded) {
        camera->voodoo_misses++;
        address = glide_cache_item_space(face->texture_name,
                                         (int32_t)grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info));
        grTexDownloadMipMap(GR_TMU0, (FxU32)address, GR_MIPMAPLEVELMASK_BOTH, &info);
    } else {
        camera->voodoo_hits++;
    }

    // The full-brightness shade row as 0x00RRGGBB, by the board palette's rule; converted
    // anew for another texture or one just downloaded (on a hit the texture memory, too,
    // is taken to hold what the name held).
    if (downloaded || std::strncmp(palette_texture, face->texture_name, sizeof palette_texture) != 0) {
        const uint8_t* row = texture + 512 * 31;
        int i = 0;
#if defined(__SSE2__)
        // Faces of different textures alternate, so this runs for most faces drawn: eight
        // entries at a time (the row's little-endian words as they lie, on a little-endian
        // processor), by the same rule as palette_xrgb_from_565.
        const __m128i zero = _mm_setzero_si128();
        const __m128i red = _mm_set1_epi32(0xF800), green = _mm_set1_epi32(0x07E0), blue = _mm_set1_epi32(0x001F);
        for (; i < 256; i += 8) {
            __m128i words = _mm_loadu_si128((const __m128i*)(row + 2 * i));
            for (int half = 0; half < 2; half++) {
                __m128i k = half == 0 ? _mm_unpacklo_epi16(words, zero) : _mm_unpackhi_epi16(words, zero);
                __m128i xrgb = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(k, red), 8),
                                                         _mm_slli_epi32(_mm_and_si128(k, green), 5)),
                                            _mm_slli_epi32(_mm_and_si128(k, blue), 3));
                _mm_storeu_si128((__m128i*)&palette.data[i + 4 * half], xrgb);
            }
        }
#endif
        for (; i < 256; i++) {
            uint32_t k = (uint32_t)(row[2 * i] | (row[2 * i + 1] << 8));
            palette.data[i] = palette_xrgb_from_565(k);
        }
        std::memcpy(palette_texture, face->texture_name, sizeof palette_texture);
    }
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);

    grTexSource(GR_TMU0, (FxU32)address, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                 GR_COMBINE_FACTOR_ZERO, FXFALSE, FXFALSE);

    const int32_t board_count = board_outline(count, vertices, points);
    grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
    grDrawPolygonVertexList(board_count, points);
    return board_count;
}

// The light map's board texture: the smallest power-of-two sides holding its samples, widened
// to an aspect the board takes; *width is its row length, *scale turns the surface's texture
// coordinates into its own.
void light_map_shape(const Face* face, GrTexInfo* light_info, int32_t* width, double* scale)
{
    int32_t ku = side_exponent(face->light_map_cells_u + 1);
    int32_t kv = side_exponent(face->light_map_cells_v + 1);
    int32_t w = 1 << ku;
    int32_t height = 1 << kv;
    int32_t k;
    GrAspectRatio_t aspect;
    if (w > height) {
        while (w / height > 8)
            height *= 2;
        int32_t ratio = w / height;
        aspect = ratio == 8 ? GR_ASPECT_8x1 : ratio == 4 ? GR_ASPECT_4x1 : ratio == 2 ? GR_ASPECT_2x1 : GR_ASPECT_1x1;
        k = ku;
    } else {
        while (height / w > 8)
            w *= 2;
        int32_t ratio = height / w;
        aspect = ratio == 8 ? GR_ASPECT_1x8 : ratio == 4 ? GR_ASPECT_1x4 : ratio == 2 ? GR_ASPECT_1x2 : GR_ASPECT_1x1;
        k = kv;
    }
    *scale = 8.0 / (double)(1 << k);
    *width = w;
    light_info->smallLod = light_info->largeLod = 8 - k;
    light_info->aspectRatio = aspect;
    light_info->format = GR_TEXFMT_RGB_565;
    light_info->data = light_map_buffer;
}

// The light map's name in the texture cache, "<face index>lm" cut to 11 characters, as
// snprintf would write it into 12 bytes; written out, since the formatter cost more than
// the rest of the lookup, for every face drawn.
void light_map_name(int32_t face_index, char name[12])
{
    char digits[10];
    int32_t d = 0;
    uint32_t v = face_index < 0 ? 0u - (uint32_t)face_index : (uint32_t)face_index;
    do {
        digits[d++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    char text[16];
    int32_t n = 0;
    if (face_index < 0)
        text[n++] = '-';
    while (d > 0)
        text[n++] = digits[--d];
    text[n++] = 'l';
    text[n++] = 'm';
    if (n > 11)
        n = 11;
    std::memcpy(name, text, (size_t)n);
    name[n] = 0;
}

// The light map's address in texture memory, converted and downloaded on a cache miss.
int32_t light_map_address(const Face* face, int32_t face_index, const uint8_t* light_map, int32_t width,
                          GrTexInfo* light_info)
{
    char name[12];
    light_map_name(face_index, name);
    int32_t light_address = glide_cache_find(name);
    if (light_address != -1)
        return light_address;
    int32_t samples_u = face->light_map_cells_u + 1;
    int32_t samples_v = face->light_map_cells_v + 1;
    if (samples_u > MAX_LIGHT_MAP_SIDE)
        samples_u = MAX_LIGHT_MAP_SIDE;
    if (samples_v > MAX_LIGHT_MAP_SIDE)
        samples_v = MAX_LIGHT_MAP_SIDE;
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
                                                                                   light_info));
    grTexDownloadMipMap(GR_TMU0, (FxU32)light_address, GR_MIPMAPLEVELMASK_BOTH, light_info);
    return light_address;
}

// Second pass: the light map, one texel per sample, multiplied over the first.
void draw_light_map_pass(const Face* face, int32_t face_index, const uint8_t* light_map, GrVertex* points,
                         int32_t board_count)
{
    GrTexInfo light_info;
    int32_t width;
    double scale;
    light_map_shape(face, &light_info, &width, &scale);
    int32_t light_address = light_map_address(face, face_index, light_map, width, &light_info);

    grAlphaBlendFunction(GR_BLEND_DST_COLOR, GR_BLEND_ZERO, GR_BLEND_ZERO, GR_BLEND_ZERO);
    grFogMode(GR_FOG_DISABLE);
    grTexSource(GR_TMU0, (FxU32)light_address, GR_MIPMAPLEVELMASK_BOTH, &light_info);

    // In surface terms the light-map coordinate is (u + 8) / 16 samples: sample k at the
    // centre of texel k where u = 16 k.
    double s_shift = 2.0 * face->texture_u_origin - 16.0;
    double t_shift = 2.0 * face->texture_v_origin - 16.0;
    for (int32_t n = 0; n < board_count; n++) {
        double oow = points[n].oow;
        points[n].tmuvtx[0].sow = (float)(oow * (points[n].tmuvtx[0].sow / oow - s_shift) * scale);
        points[n].tmuvtx[0].tow = (float)(oow * (points[n].tmuvtx[0].tow / oow - t_shift) * scale);
    }
    grDrawPolygonVertexList(board_count, points);
}

}  // namespace

void render_face_voodoo(const Face* face, int32_t face_index, int32_t count, const ClipVertex* vertices,
                        Camera* camera, const uint8_t* light_map)
{
    if (count > MAX_CLIP_VERTICES)
        count = MAX_CLIP_VERTICES;
    GrVertex points[MAX_BOARD_VERTICES];
    const int32_t board_count = draw_texture_pass(face, count, vertices, camera, points);
    if (face->flags & (FACE_TRANSLUCENT | FACE_SKY))
        return;
    draw_light_map_pass(face, face_index, light_map, points, board_count);
}
