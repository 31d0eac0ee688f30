#pragma once
// The 3D board's library: board query and selection, a full-screen window with two colour
// buffers and a depth buffer, rendering state and fog, one texture unit's memory with
// downloads, polygon drawing, and a linear frame buffer with lock and read-back. The board
// is a software emulation (board_*.cpp); a swap hands the new front buffer to the presenter.

#include <cstdint>

using FxBool = int32_t;
using FxU32 = uint32_t;
using FxI32 = int32_t;
constexpr FxBool FXFALSE = 0;
constexpr FxBool FXTRUE = 1;

using GrChipID_t = int32_t;
using GrLOD_t = int32_t;
using GrAspectRatio_t = int32_t;
using GrTextureFormat_t = int32_t;
using GrColor_t = uint32_t;
using GrAlpha_t = uint8_t;
using GrFog_t = uint8_t;

enum : GrChipID_t { GR_TMU0 = 0 };

// Level of detail: the side of a texture's larger dimension, 256 down to 1.
enum : GrLOD_t {
    GR_LOD_256 = 0, GR_LOD_128 = 1, GR_LOD_64 = 2, GR_LOD_32 = 3, GR_LOD_16 = 4,
    GR_LOD_8 = 5, GR_LOD_4 = 6, GR_LOD_2 = 7, GR_LOD_1 = 8,
};
// Aspect ratio width x height.
enum : GrAspectRatio_t {
    GR_ASPECT_8x1 = 0, GR_ASPECT_4x1 = 1, GR_ASPECT_2x1 = 2, GR_ASPECT_1x1 = 3,
    GR_ASPECT_1x2 = 4, GR_ASPECT_1x4 = 5, GR_ASPECT_1x8 = 6,
};
enum : GrTextureFormat_t { GR_TEXFMT_P_8 = 5, GR_TEXFMT_RGB_565 = 10 };

enum : FxU32 { GR_MIPMAPLEVELMASK_EVEN = 1, GR_MIPMAPLEVELMASK_ODD = 2, GR_MIPMAPLEVELMASK_BOTH = 3 };
enum : int32_t { GR_TEXTABLE_PALETTE = 2 };

enum : int32_t {
    GR_COMBINE_FUNCTION_ZERO = 0,
    GR_COMBINE_FUNCTION_LOCAL = 1,
    GR_COMBINE_FUNCTION_LOCAL_ALPHA = 2,
    GR_COMBINE_FUNCTION_SCALE_OTHER = 3,
    GR_COMBINE_FUNCTION_BLEND_OTHER = 3,
};
enum : int32_t {
    GR_COMBINE_FACTOR_ZERO = 0,
    GR_COMBINE_FACTOR_LOCAL = 1,
    GR_COMBINE_FACTOR_ONE = 8,
};
enum : int32_t { GR_COMBINE_LOCAL_ITERATED = 0, GR_COMBINE_LOCAL_CONSTANT = 1 };
enum : int32_t { GR_COMBINE_OTHER_ITERATED = 0, GR_COMBINE_OTHER_TEXTURE = 1, GR_COMBINE_OTHER_CONSTANT = 2 };

enum : int32_t { GR_TEXTURECLAMP_WRAP = 0, GR_TEXTURECLAMP_CLAMP = 1 };
enum : int32_t { GR_MIPMAP_DISABLE = 0, GR_MIPMAP_NEAREST = 1 };
enum : int32_t { GR_TEXTUREFILTER_POINT_SAMPLED = 0, GR_TEXTUREFILTER_BILINEAR = 1 };
enum : int32_t { GR_CULL_DISABLE = 0, GR_CULL_NEGATIVE = 1, GR_CULL_POSITIVE = 2 };
enum : int32_t { GR_FOG_DISABLE = 0, GR_FOG_WITH_TABLE = 2 };
enum : int32_t {
    GR_BLEND_ZERO = 0,
    GR_BLEND_SRC_ALPHA = 1,
    GR_BLEND_DST_COLOR = 2,
    GR_BLEND_ONE = 4,
};
constexpr int GR_FOG_TABLE_SIZE = 64;

enum : int32_t { GR_RESOLUTION_640x400 = 6, GR_RESOLUTION_640x480 = 7 };
enum : int32_t { GR_REFRESH_60Hz = 0 };
enum : int32_t { GR_COLORFORMAT_ARGB = 0, GR_COLORFORMAT_ABGR = 1 };
enum : int32_t { GR_ORIGIN_UPPER_LEFT = 0, GR_ORIGIN_LOWER_LEFT = 1 };
enum : int32_t { GR_CONTROL_ACTIVATE = 1, GR_CONTROL_DEACTIVATE = 2 };
enum : int32_t { GR_LFB_READ_ONLY = 0, GR_LFB_WRITE_ONLY = 1 };
enum : int32_t { GR_BUFFER_FRONTBUFFER = 0, GR_BUFFER_BACKBUFFER = 1 };
enum : int32_t { GR_LFBWRITEMODE_565 = 0, GR_LFBWRITEMODE_ANY = 0xFF };

struct GrTexInfo {
    GrLOD_t smallLod;                // smallest level held
    GrLOD_t largeLod;                // largest level held
    GrAspectRatio_t aspectRatio;
    GrTextureFormat_t format;
    void* data;                      // the levels, largest first
};

struct GrTmuVertex {
    float sow;                       // s / w
    float tow;                       // t / w
    float oow;                       // 1 / w
};

// 15 floats.
struct GrVertex {
    float x, y, z;                   // screen position (z unused)
    float r, g, b;                   // iterated colour (0..255)
    float ooz;                       // 65535 / z
    float a;                         // iterated alpha
    float oow;                       // 1 / w
    GrTmuVertex tmuvtx[2];
};

struct GrLfbInfo_t {
    int32_t size;                    // set to 20 by the caller
    void* lfbPtr;                    // first pixel
    FxU32 strideInBytes;             // 2048 on this board
    int32_t writeMode;
    int32_t origin;
};

struct GrSstBoard {
    int32_t type;                    // board kind
    int32_t fb_ram_mb;               // frame-buffer memory
    int32_t tmu_count;               // texture units
    int32_t tmu_ram_mb;              // memory of each texture unit
};

struct GrHwConfiguration {
    int32_t num_sst;                 // boards found
    GrSstBoard SSTs[4];
};

struct GuTexPalette {
    FxU32 data[256];                 // 0x00RRGGBB
};

FxBool grSstQueryBoards(GrHwConfiguration* config);     // counts boards; usable before grGlideInit
void grGlideInit();
FxBool grSstQueryHardware(GrHwConfiguration* config);   // non-zero when a board is present
void grSstSelect(int32_t board);
FxBool grSstWinOpen(uintptr_t window, int32_t resolution, int32_t refresh, int32_t color_format,
                    int32_t origin, int32_t color_buffers, int32_t aux_buffers); // non-zero: the window is open
void grSstWinClose();
void grSstControl(int32_t code);                        // GR_CONTROL_ACTIVATE / _DEACTIVATE
void grGlideShutdown();
void grBufferClear(GrColor_t color, GrAlpha_t alpha, FxU32 depth);
void grBufferSwap(int32_t swap_interval);               // 0: at once
void grColorCombine(int32_t function, int32_t factor, int32_t local, int32_t other, FxBool invert);
void grConstantColorValue(GrColor_t color);            // the colour GR_COMBINE_LOCAL_CONSTANT / _OTHER_CONSTANT use
void grTexCombine(GrChipID_t tmu, int32_t rgb_function, int32_t rgb_factor, int32_t alpha_function,
                  int32_t alpha_factor, FxBool rgb_invert, FxBool alpha_invert);
void grTexMipMapMode(GrChipID_t tmu, int32_t mode, FxBool lod_blend);
void grTexFilterMode(GrChipID_t tmu, int32_t min_filter, int32_t mag_filter);
void grTexClampMode(GrChipID_t tmu, int32_t s_clamp, int32_t t_clamp);
void grCullMode(int32_t mode);
void grAlphaBlendFunction(int32_t rgb_source, int32_t rgb_dest, int32_t alpha_source, int32_t alpha_dest);
void grFogMode(int32_t mode);
void grFogColorValue(GrColor_t color);
void grFogTable(const GrFog_t table[GR_FOG_TABLE_SIZE]);
void guFogGenerateLinear(GrFog_t table[GR_FOG_TABLE_SIZE], float near_w, float far_w);
FxU32 grTexMinAddress(GrChipID_t tmu);
FxU32 grTexMaxAddress(GrChipID_t tmu);
FxU32 grTexTextureMemRequired(FxU32 even_odd, const GrTexInfo* info);
void grTexDownloadMipMap(GrChipID_t tmu, FxU32 start_address, FxU32 even_odd, const GrTexInfo* info);
void grTexDownloadTable(GrChipID_t tmu, int32_t type, const void* data);
void grTexSource(GrChipID_t tmu, FxU32 start_address, FxU32 even_odd, const GrTexInfo* info);
void grDrawPolygonVertexList(int32_t count, const GrVertex* vertices);
FxBool grLfbLock(int32_t type, int32_t buffer, int32_t write_mode, int32_t origin, FxBool pixel_pipeline,
                 GrLfbInfo_t* info);
FxBool grLfbUnlock(int32_t type, int32_t buffer);
FxBool grLfbReadRegion(int32_t source_buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height, FxU32 dest_stride,
                       void* dest);
