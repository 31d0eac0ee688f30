// Pixels per second through the emulated board for textured polygons in each of the
// engine's three states: the face pass (palettised mip chain, bilinear, nearest level per
// pixel, table fog), the light-map pass (5-6-5, multiply) and the translucent pass (add);
// each with the SSE2 and the AVX2 span loops (where the processor has them) and with their
// AVX-512 forms, and on 1, 2, 4 and 8 drawing threads and the default.
// Every iteration waits for the drawing threads.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/board_span_light.h"
#include "platform/board/glide.h"

namespace {

void open_board()
{
    board_power_on();
    grGlideInit();
    grSstSelect(0);
    grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 1);
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                 GR_COMBINE_FACTOR_ZERO, FXFALSE, FXFALSE);
    grTexMipMapMode(GR_TMU0, GR_MIPMAP_NEAREST, FXFALSE);
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
    grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
    GrFog_t table[GR_FOG_TABLE_SIZE];
    guFogGenerateLinear(table, 35.0f, 300.0f);
    grFogTable(table);
    grFogColorValue(0xFF000000);
}

std::vector<uint8_t> texels(size_t n)
{
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = (uint8_t)random();
    return bytes;
}

// Walls seen in perspective: a floor-to-ceiling quad going away to the right, and the
// mirror one to the left, as a corridor fills the screen.
std::vector<std::vector<GrVertex>> corridor(float s_scale)
{
    std::vector<std::vector<GrVertex>> walls;
    for (int side = 0; side < 2; side++) {
        float xa = side ? 640.0f : 0.0f, xb = 320.0f;
        float oa = 1.0f / 20.0f, ob = 1.0f / 400.0f;
        std::vector<GrVertex> v(4);
        float xs[4] = {xa, xb, xb, xa}, ys[4] = {0, 230, 250, 480}, os[4] = {oa, ob, ob, oa};
        float ss[4] = {0, 1000, 1000, 0}, ts[4] = {0, 0, 256, 256};
        for (int k = 0; k < 4; k++) {
            v[k] = GrVertex{};
            v[k].x = xs[k];
            v[k].y = ys[k];
            v[k].oow = os[k];
            v[k].tmuvtx[0].sow = ss[k] * s_scale * os[k];
            v[k].tmuvtx[0].tow = ts[k] * s_scale * os[k];
        }
        walls.push_back(v);
    }
    return walls;
}

// range(0): 0 for the SSE2 loops, 1 for AVX2 alone, 2 for AVX2 with the AVX-512 forms of
// the face loops and the light-map loop; range(1): drawing threads (0: the default).
void run(benchmark::State& state, const std::vector<std::vector<GrVertex>>& walls)
{
    board_light_allow_avx512(state.range(0) == 2);
    board_allow_avx512(state.range(0) == 2);
    board_use_avx2(state.range(0) != 0);  // picks the loops again
    if (state.range(0) != 0 && !board_uses_avx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    if (state.range(0) == 2 && !(board_light_avx512_in_use() && board_avx512_in_use())) {
        state.SkipWithError("no AVX-512 on this processor");
        return;
    }
    board_set_threads((int32_t)state.range(1));
    uint64_t before = board_pixels_written();
    for (auto _ : state) {
        for (const std::vector<GrVertex>& w : walls)
            grDrawPolygonVertexList((int32_t)w.size(), w.data());
        benchmark::DoNotOptimize(board_back_buffer());  // waits for every queued pixel
    }
    state.counters["pixels/s"] =
        benchmark::Counter((double)(board_pixels_written() - before), benchmark::Counter::kIsRate);
    state.counters["threads"] = board_thread_count();
    board_set_threads(0);
    board_light_allow_avx512(true);
    board_allow_avx512(true);
}

void lanes_and_threads(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"avx2", "threads"});
    for (int avx2 : {0, 1})
        for (int threads : {1, 2, 4, 8, 0})
            b->Args({avx2, threads});
    b->UseRealTime();
}

void lanes_and_threads_avx512(benchmark::internal::Benchmark* b)
{
    lanes_and_threads(b);
    for (int threads : {1, 2, 4, 8, 0})
        b->Args({2, threads});
}

void BM_FacePass(benchmark::State& state)
{
    open_board();
    std::vector<uint8_t> chain = texels(21845);
    GrTexInfo info{GR_LOD_1, GR_LOD_128, GR_ASPECT_1x1, GR_TEXFMT_P_8, chain.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    GuTexPalette palette;
    for (int i = 0; i < 256; i++)
        palette.data[i] = (uint32_t)(i * 0x010101);
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    grFogMode(GR_FOG_WITH_TABLE);
    run(state, corridor(1.0f));
}
BENCHMARK(BM_FacePass)->Apply(lanes_and_threads_avx512);

void BM_TranslucentPass(benchmark::State& state)
{
    open_board();
    std::vector<uint8_t> chain = texels(21845);
    GrTexInfo info{GR_LOD_1, GR_LOD_128, GR_ASPECT_1x1, GR_TEXFMT_P_8, chain.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    grFogMode(GR_FOG_DISABLE);
    run(state, corridor(1.0f));
}
BENCHMARK(BM_TranslucentPass)->Apply(lanes_and_threads_avx512);

void BM_LightMapPass(benchmark::State& state)
{
    open_board();
    std::vector<uint8_t> map = texels(2 * 32 * 4);
    GrTexInfo info{GR_LOD_32, GR_LOD_32, GR_ASPECT_8x1, GR_TEXFMT_RGB_565, map.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grAlphaBlendFunction(GR_BLEND_DST_COLOR, GR_BLEND_ZERO, GR_BLEND_ZERO, GR_BLEND_ZERO);
    grFogMode(GR_FOG_DISABLE);
    run(state, corridor(1.0f / 16.0f));
}
BENCHMARK(BM_LightMapPass)->Apply(lanes_and_threads_avx512);

}  // namespace
