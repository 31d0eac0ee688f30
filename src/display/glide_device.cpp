/*
 * Starts the board's library, opens its full-screen window with one fixed rendering state, and
 * closes them again. glide_open has to come before glide_set_mode, because it starts the library
 * and selects the board that the window opens on. Both empty the texture-memory cache on success,
 * so later lookups miss until textures are placed again. The log2 table is plain arithmetic and
 * needs no board.
 */
#include "display/glide_device.h"

#include "diag/diag.h"
#include "display/display.h"
#include "display/glide_cache.h"
#include "geom/camera.h"
#include "platform/board/glide.h"

bool glide_initialised = false;
bool glide_window_open = false;
int32_t log2_table[256];

void glide_open()
{
    if (glide_initialised) {
        grSstControl(GR_CONTROL_ACTIVATE);
        glide_cache_init();
        return;
    }
    grGlideInit();
    GrHwConfiguration hardware;
    if (!grSstQueryHardware(&hardware))
        program_exit(1);  // no board: the process ends without a message
    grSstSelect(0);
    glide_initialised = true;
    glide_cache_init();
}

bool glide_set_mode(Camera* camera, int32_t height)
{
    if (glide_window_open)
        grSstWinClose();
    else
        glide_window_open = true;

    int32_t resolution;
    if (height == 400) {
        camera_set_screen(camera, 640, 400);
        resolution = GR_RESOLUTION_640x400;
    } else {
        camera_set_screen(camera, 640, 480);
        resolution = GR_RESOLUTION_640x480;
    }
    if (!grSstWinOpen(0, resolution, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 1))
        return false;
    // The depth is 16 whatever display_set_mode was asked for, as its bits argument is not passed
    // on to the board.
    camera->bits_per_pixel = 16;

    grBufferClear(0, 0, 0);
    // The pixel colour is the texture colour, unchanged.
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    grTexMipMapMode(GR_TMU0, GR_MIPMAP_NEAREST, FXFALSE);
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
    grCullMode(GR_CULL_DISABLE);  // back faces are already gone
    grFogColorValue(0xFF000000);  // black, alpha 255 (ABGR)
    GrFog_t fog_table[GR_FOG_TABLE_SIZE];
    // Fog grows linearly with depth, from none at 35 to full at 300.
    guFogGenerateLinear(fog_table, 35.0f, 300.0f);
    grFogTable(fog_table);        // switched on per face
    glide_cache_init();
    return true;
}

void glide_close(bool full)
{
    if (full) {
        grGlideShutdown();
        return;
    }
    grSstWinClose();
    grSstControl(GR_CONTROL_DEACTIVATE);
}

void build_log2_table(int32_t rasteriser)
{
    if (rasteriser != RASTERISER_VOODOO)
        return;
    for (int32_t i = 0; i < 256; i++)
        log2_table[i] = ceil_log2(i);
}

// Doubles p until it reaches i, counting the steps: for 5, p runs 2, 4, 8 and the result is 3.
// Zero, one and negative arguments give 0.
int32_t ceil_log2(int32_t i)
{
    int32_t n = 0;
    int64_t p = 1;  // wide, so that a large argument cannot overflow the doubling
    if (i <= p)
        return 0;
    do {
        p = 2 * p;
        n++;
    } while (p < i);
    return n;
}
