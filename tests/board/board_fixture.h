#pragma once
// The board tests' fixture: a freshly powered board with its window open at 640 x 480,
// helpers to make vertices and textures, and to read colours back through the dither.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/rgb565.h"
#include "platform/board/board.h"
#include "platform/faults.h"
#include "platform/board/glide.h"

inline void clear_faults()
{
    for (int f = 0; f < FAULT_COUNT; f++)
        platform_set_fault(static_cast<PlatformFault>(f), false);
}

// A vertex with its texture coordinates given as s and t (not yet divided by w).
inline GrVertex vertex(float x, float y, float oow = 1.0f, float s = 0.0f, float t = 0.0f)
{
    GrVertex v{};
    v.x = x;
    v.y = y;
    v.oow = oow;
    v.ooz = oow * 65535.0f;
    v.tmuvtx[0].sow = s * oow;
    v.tmuvtx[0].tow = t * oow;
    return v;
}

// 5-6-5 value of a colour whose components are multiples of 8, 4, 8 (no dither applies).
inline uint16_t rgb565(int r, int g, int b)
{
    return pack_565(r, g, b);
}

class BoardTest : public testing::Test {
public:
    void SetUp() override
    {
        clear_faults();
        board_power_on();
        grGlideInit();
        GrHwConfiguration hw;
        ASSERT_TRUE(grSstQueryHardware(&hw));
        grSstSelect(0);
        ASSERT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR,
                                 GR_ORIGIN_UPPER_LEFT, 2, 1));
        grBufferClear(0, 0, 0);
    }
    void TearDown() override
    {
        board_set_draw_observers(nullptr, nullptr);
        clear_faults();
    }

    // The engine's drawing state: texture passed through, bilinear, nearest level.
    static void engine_state()
    {
        grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                       GR_COMBINE_OTHER_TEXTURE, FXFALSE);
        grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                     GR_COMBINE_FACTOR_ZERO, FXFALSE, FXFALSE);
        grTexMipMapMode(GR_TMU0, GR_MIPMAP_NEAREST, FXFALSE);
        grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
        grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
        grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
        grFogMode(GR_FOG_DISABLE);
    }

    // A palettised texture of one level, every texel the palette entry `colour`
    // (0x00RRGGBB), at address 0.
    static void solid_texture(uint32_t colour, GrLOD_t lod = GR_LOD_8)
    {
        int side = 256 >> lod;
        std::vector<uint8_t> texels(side * side, 7);
        GrTexInfo info{lod, lod, GR_ASPECT_1x1, GR_TEXFMT_P_8, texels.data()};
        grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
        GuTexPalette palette{};
        palette.data[7] = colour;
        grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
        grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    }

    // Fills the rectangle [x0, x1) x [y0, y1) with one drawing (two triangles).
    static void fill_rect(float x0, float y0, float x1, float y1, float oow = 1.0f)
    {
        GrVertex quad[4] = {vertex(x0, y0, oow), vertex(x1, y0, oow), vertex(x1, y1, oow), vertex(x0, y1, oow)};
        grDrawPolygonVertexList(4, quad);
    }

    static uint16_t pixel(int x, int y) { return board_back_buffer()[y * BOARD_STRIDE_PIXELS + x]; }

    // The 8-bit colour that the dither spread over the 4 x 4 block at (x, y) (aligned to
    // 4): each component's 16 dithered values sum to a fixed multiple of it.
    static void block_colour(int x, int y, int* r, int* g, int* b)
    {
        int sr = 0, sg = 0, sb = 0;
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                uint16_t p = pixel(x + i, y + j);
                sr += p >> 11;
                sg += (p >> 5) & 63;
                sb += p & 31;
            }
        *r = sr / 2;
        *g = sg / 4;
        *b = sb / 2;
    }
};
