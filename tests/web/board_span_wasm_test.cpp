// The board's WebAssembly SIMD span loops against its SSE2 ones (which the native tests
// hold to the reference drawing), in every state the specialised loops take, the
// light-map pass's own loop among them: random polygons over a random frame buffer,
// drawn once by each, must leave the same pixels.
// Built by the web build and run under Node by the release build's tests.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/board_span.h"
#include "platform/board/glide.h"

namespace {

struct State {
    int32_t format, clamp, mipmap, min_filter, mag_filter, fog, blend_src, blend_dst;
    int32_t large_lod, small_lod, aspect;
    GrFog_t fog_table[GR_FOG_TABLE_SIZE];
};

std::mt19937 random_source;

float uniform(float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(random_source);
}

// The texture of a state with random texels and palette at an address of texture memory.
void load_texture(const State& s, uint32_t address = 0)
{
    GrTexInfo info{s.small_lod, s.large_lod, s.aspect, s.format, nullptr};
    std::vector<uint8_t> texels(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info));
    for (uint8_t& b : texels)
        b = (uint8_t)random_source();
    info.data = texels.data();
    grTexDownloadMipMap(GR_TMU0, address, GR_MIPMAPLEVELMASK_BOTH, &info);
    GuTexPalette palette;
    for (uint32_t& entry : palette.data)
        entry = random_source() & 0xFFFFFF;
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
    grTexSource(GR_TMU0, address, GR_MIPMAPLEVELMASK_BOTH, &info);
}

void set_source(const State& s, uint32_t address)
{
    GrTexInfo info{s.small_lod, s.large_lod, s.aspect, s.format, nullptr};
    grTexSource(GR_TMU0, address, GR_MIPMAPLEVELMASK_BOTH, &info);
}

void set_state(const State& s)
{
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                 GR_COMBINE_FACTOR_ZERO, FXFALSE, FXFALSE);
    grTexMipMapMode(GR_TMU0, s.mipmap, FXFALSE);
    grTexFilterMode(GR_TMU0, s.min_filter, s.mag_filter);
    grTexClampMode(GR_TMU0, s.clamp, s.clamp);
    grAlphaBlendFunction(s.blend_src, s.blend_dst, GR_BLEND_ONE, GR_BLEND_ZERO);
    grFogMode(s.fog);
    grFogColorValue(0x406080);
    grFogTable(s.fog_table);
    grCullMode(GR_CULL_DISABLE);
}

// Random polygons: w from near to far, texture coordinates well past the texture's edges
// and from magnified to much minified.
std::vector<GrVertex> random_polygons(int count)
{
    std::vector<GrVertex> v;
    for (int p = 0; p < count; p++) {
        float scale = uniform(0.05f, 8.0f);
        for (int k = 0; k < 3; k++) {
            GrVertex x{};
            x.x = uniform(-40.0f, 680.0f);
            x.y = uniform(-40.0f, 520.0f);
            x.oow = std::exp2(uniform(-17.5f, 0.5f));  // w from under 1 to past the fog table's last entry
            x.ooz = x.oow * 65535.0f;
            x.tmuvtx[0].oow = x.oow;
            x.tmuvtx[0].sow = uniform(-300.0f, 300.0f) * scale * x.oow;
            x.tmuvtx[0].tow = uniform(-300.0f, 300.0f) * scale * x.oow;
            v.push_back(x);
        }
    }
    return v;
}

// Random quads as two triangles each (corners 0, 1, 2 and 0, 2, 3), which share an edge:
// their row spans meet.
std::vector<GrVertex> random_quads(int count)
{
    std::vector<GrVertex> corners = random_polygons(count * 4 / 3 + 1), v;
    for (int q = 0; q < count; q++) {
        const GrVertex* c = &corners[4 * q];
        for (int k : {0, 1, 2, 0, 2, 3})
            v.push_back(c[k]);
    }
    return v;
}

// The frame buffer after the polygons drawn in a state over a given background.
std::vector<uint16_t> draw(const State& s, const std::vector<GrVertex>& polygons, const std::vector<uint16_t>& background,
                           bool wasm_loops)
{
    board_wasm_loops = wasm_loops;
    uint16_t* back = board_back_buffer();
    std::memcpy(back, background.data(), background.size() * 2);
    set_state(s);
    board_state_changed();  // the loop is picked anew with the switch as now set
    for (size_t k = 0; k + 3 <= polygons.size(); k += 3)
        grDrawPolygonVertexList(3, &polygons[k]);
    board_finish();
    return std::vector<uint16_t>(back, back + background.size());
}

// The orders of the face and light-map passes: each face followed by its light map (as the
// program draws them), all faces first (later faces drawing over the columns of earlier
// ones before their light maps), or the two triangles of each quad both faces first, in
// one order or the other (the second triangle's row spans beside the first's).
enum PassOrder { EACH_FACE_THEN_LIGHT, FACES_FIRST, QUAD_FACES_THEN_LIGHTS, QUAD_FACES_REVERSED };

// The frame buffer after the polygons drawn in the face state and again in the light
// map's, as the program draws a face and its light map: the same 1/w, other texture
// coordinates (the light-map pass takes each pixel's w from the face pass where it can).
std::vector<uint16_t> draw_with_light_maps(const State& face, uint32_t face_at, const State& light, uint32_t light_at,
                                           const std::vector<GrVertex>& polygons,
                                           const std::vector<uint16_t>& background, PassOrder order, bool wasm_loops)
{
    board_wasm_loops = wasm_loops;
    uint16_t* back = board_back_buffer();
    std::memcpy(back, background.data(), background.size() * 2);
    auto draw_face = [&](size_t k) {
        set_state(face);
        set_source(face, face_at);
        board_state_changed();
        grDrawPolygonVertexList(3, &polygons[k]);
    };
    auto draw_light = [&](size_t k) {
        GrVertex lit[3];
        for (int v = 0; v < 3; v++) {
            lit[v] = polygons[k + v];
            lit[v].tmuvtx[0].sow = lit[v].tmuvtx[0].sow * 0.031f + 2.5f * lit[v].oow;
            lit[v].tmuvtx[0].tow = lit[v].tmuvtx[0].tow * 0.027f - 1.5f * lit[v].oow;
        }
        set_state(light);
        set_source(light, light_at);
        board_state_changed();
        grDrawPolygonVertexList(3, lit);
    };
    if (order == EACH_FACE_THEN_LIGHT || order == FACES_FIRST) {
        for (size_t k = 0; k + 3 <= polygons.size(); k += 3) {
            draw_face(k);
            if (order == EACH_FACE_THEN_LIGHT)
                draw_light(k);
        }
        for (size_t k = 0; order == FACES_FIRST && k + 3 <= polygons.size(); k += 3)
            draw_light(k);
    } else {
        for (size_t k = 0; k + 6 <= polygons.size(); k += 6) {
            const size_t first = order == QUAD_FACES_THEN_LIGHTS ? k : k + 3, second = k + k + 3 - first;
            draw_face(first);
            draw_face(second);
            draw_light(first);
            draw_light(second);
        }
    }
    board_finish();
    return std::vector<uint16_t>(back, back + background.size());
}

}  // namespace

int main()
{
    grGlideInit();
    grSstSelect(0);
    if (!grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1)) {
        std::printf("the board's window did not open\n");
        return 1;
    }
    board_set_threads(1);
    const int32_t formats[] = {GR_TEXFMT_P_8, GR_TEXFMT_RGB_565};
    const int32_t blends[][2] = {{GR_BLEND_ONE, GR_BLEND_ZERO}, {GR_BLEND_ONE, GR_BLEND_ONE}, {GR_BLEND_DST_COLOR, GR_BLEND_ZERO}};
    const int32_t filters[][2] = {{GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR},
                                  {GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED},
                                  {GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_BILINEAR},
                                  {GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_POINT_SAMPLED}};
    // Textures: a whole chain, a chain from a smaller level with a long aspect, one level.
    const int32_t levels[][3] = {{GR_LOD_256, GR_LOD_1, GR_ASPECT_1x1}, {GR_LOD_64, GR_LOD_2, GR_ASPECT_4x1},
                                 {GR_LOD_32, GR_LOD_32, GR_ASPECT_1x2}};
    int states = 0;
    long compared = 0, differing = 0;
    std::vector<uint16_t> background(BOARD_STRIDE_PIXELS * 480);
    // Every window pixel of the two loop kinds' frames compared.
    auto compare_frames = [&](const std::vector<uint16_t>& simd, const std::vector<uint16_t>& sse2, const char* what) {
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                size_t k = (size_t)y * BOARD_STRIDE_PIXELS + x;
                compared++;
                if (simd[k] != sse2[k] && differing++ < 5)
                    std::printf("%s %d pixel (%d, %d): %04x, the SSE2 loops %04x\n", what, states, x, y, simd[k],
                                sse2[k]);
            }
        states++;
    };
    // The polygons drawn by both loop kinds over the background.
    auto compare = [&](const State& s, const std::vector<GrVertex>& polygons, const char* what) {
        compare_frames(draw(s, polygons, background, true), draw(s, polygons, background, false), what);
    };
    for (int32_t format : formats)
        for (int32_t clamp : {GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_CLAMP})
            for (int32_t mipmap : {GR_MIPMAP_DISABLE, GR_MIPMAP_NEAREST})
                for (const auto& filter : filters)
                    for (int32_t fog : {GR_FOG_DISABLE, GR_FOG_WITH_TABLE})
                        for (const auto& blend : blends)
                            for (const auto& level : levels) {
                                State s{format, clamp, mipmap, filter[0], filter[1], fog, blend[0], blend[1],
                                        level[0], level[1], level[2], {}};
                                // A rising table of random steps, each entry above the one before.
                                int32_t amount = 0;
                                for (GrFog_t& entry : s.fog_table) {
                                    amount = std::min(255, amount + 1 + (int32_t)(random_source() % 7));
                                    entry = (GrFog_t)amount;
                                }
                                load_texture(s);
                                for (uint16_t& p : background)
                                    p = (uint16_t)random_source();
                                std::vector<GrVertex> polygons = random_polygons(6);
                                compare(s, polygons, "state");
                            }
    // The light-map pass's own loop: small 5-6-5 maps of one level, magnified many times,
    // multiplied over the frame, as the levels' light maps are drawn.
    const int32_t light_maps[][2] = {{GR_LOD_16, GR_ASPECT_1x1}, {GR_LOD_8, GR_ASPECT_2x1}, {GR_LOD_4, GR_ASPECT_1x4}};
    for (int32_t clamp : {GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_CLAMP})
        for (const auto& filter : filters)
            for (const auto& map : light_maps) {
                State s{GR_TEXFMT_RGB_565, clamp, GR_MIPMAP_DISABLE, filter[0], filter[1], GR_FOG_DISABLE,
                        GR_BLEND_DST_COLOR, GR_BLEND_ZERO, map[0], map[0], map[1], {}};
                load_texture(s);
                for (uint16_t& p : background)
                    p = (uint16_t)random_source();
                std::vector<GrVertex> polygons = random_polygons(12);
                compare(s, polygons, "light map state");
            }
    // Faces and their light maps, overlapping one another: the light-map pass's w from the
    // face pass where that pass left it, worked out anew where a later face drew over
    // those columns.
    const uint32_t light_at = 1u << 20;
    for (int32_t fog : {GR_FOG_DISABLE, GR_FOG_WITH_TABLE})
        for (int32_t mipmap : {GR_MIPMAP_DISABLE, GR_MIPMAP_NEAREST}) {
            State face{GR_TEXFMT_P_8, GR_TEXTURECLAMP_WRAP, mipmap, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR,
                       fog, GR_BLEND_ONE, GR_BLEND_ZERO, GR_LOD_256, GR_LOD_1, GR_ASPECT_1x1, {}};
            for (int32_t k = 0; k < GR_FOG_TABLE_SIZE; k++)
                face.fog_table[k] = (GrFog_t)(k * 4);
            State light{GR_TEXFMT_RGB_565, GR_TEXTURECLAMP_CLAMP, GR_MIPMAP_DISABLE, GR_TEXTUREFILTER_BILINEAR,
                        GR_TEXTUREFILTER_BILINEAR, GR_FOG_DISABLE, GR_BLEND_DST_COLOR, GR_BLEND_ZERO,
                        GR_LOD_16, GR_LOD_16, GR_ASPECT_1x1, {}};
            load_texture(face, 0);
            load_texture(light, light_at);
            for (uint16_t& p : background)
                p = (uint16_t)random_source();
            std::vector<GrVertex> polygons = random_polygons(40);
            for (PassOrder order : {EACH_FACE_THEN_LIGHT, FACES_FIRST})
                compare_frames(draw_with_light_maps(face, 0, light, light_at, polygons, background, order, true),
                               draw_with_light_maps(face, 0, light, light_at, polygons, background, order, false),
                               order == FACES_FIRST ? "faces, then light maps" : "face and light map");
            std::vector<GrVertex> quads = random_quads(20);
            for (PassOrder order : {QUAD_FACES_THEN_LIGHTS, QUAD_FACES_REVERSED})
                compare_frames(draw_with_light_maps(face, 0, light, light_at, quads, background, order, true),
                               draw_with_light_maps(face, 0, light, light_at, quads, background, order, false),
                               "quads' faces, then their light maps");
        }
    std::printf("%d states, %ld pixels compared, %ld differ\n", states, compared, differing);
    return differing == 0 && states > 0 ? 0 : 1;
}
