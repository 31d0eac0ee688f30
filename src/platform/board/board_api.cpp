// The emulated board's library calls: query, start-up and shutdown, the window with its
// two colour buffers and depth buffer, rendering state, buffer clear and swap, and the
// linear frame buffer.

#include <cstring>

#include "platform/board/board.h"
#include "platform/board/board_local.h"
#include "platform/board/board_span.h"
#include "platform/faults.h"
#include "platform/board/glide.h"
#include "platform/presenter/presenter.h"

// Keeps the emulated board's state in one record, board, beside its two colour buffers and its
// depth buffer, and carries out the library calls that set, draw into, show or read them. A caller
// goes through grGlideInit, grSstSelect and grSstWinOpen in that order; until then the drawing,
// clear, swap and lock calls return without effect. State setters write into board.draw, which
// later triangles are drawn with. Triangles are queued, not drawn at once, so calls that hand out
// or overwrite pixels run board_finish first.
BoardState board;
// board.front is the index of the buffer shown and board.front ^ 1 that of the one drawn. Rows lie
// BOARD_STRIDE pixels apart, but clears and swaps touch only the first BOARD_WIDTH of each.
uint16_t board_colour_buffers[2][BOARD_STRIDE * BOARD_MAX_HEIGHT];
uint16_t board_depth_buffer[BOARD_STRIDE * BOARD_MAX_HEIGHT];

namespace {

// The two counters stand outside the board record, so the memset in board_power_on leaves them
// running.
int32_t glide_init_count;
int32_t present_count;
int32_t swap_clear_colour = -1;
BoardDrawObserver observer_before;
BoardDrawObserver observer_after;

// Rendering state as a freshly opened window has it.
void reset_rendering_state()
{
    board_state_changed();
    // With these defaults a pixel takes the iterated vertex colour unchanged (other times one),
    // and blending with ONE and ZERO replaces what the buffer held.
    board.draw.cc_function = GR_COMBINE_FUNCTION_SCALE_OTHER;
    board.draw.cc_factor = GR_COMBINE_FACTOR_ONE;
    board.draw.cc_local = GR_COMBINE_LOCAL_ITERATED;
    board.draw.cc_other = GR_COMBINE_OTHER_ITERATED;
    board.draw.cc_invert = false;
    board.draw.tc_function = GR_COMBINE_FUNCTION_LOCAL;
    board.draw.tc_factor = GR_COMBINE_FACTOR_ZERO;
    board.draw.tc_invert = false;
    board.draw.mipmap_mode = GR_MIPMAP_DISABLE;
    board.draw.min_filter = board.draw.mag_filter = GR_TEXTUREFILTER_POINT_SAMPLED;
    board.draw.clamp_s = board.draw.clamp_t = GR_TEXTURECLAMP_WRAP;
    board.draw.cull_mode = GR_CULL_DISABLE;
    board.draw.blend_src = GR_BLEND_ONE;
    board.draw.blend_dst = GR_BLEND_ZERO;
    board.draw.fog_mode = GR_FOG_DISABLE;
    board.draw.fog_colour = 0;
    std::memset(board.draw.fog_table, 0, sizeof board.draw.fog_table);
    board.draw.constant_colour = 0xFFFFFF;
}

uint16_t* back_buffer()
{
    // front is 0 or 1, so the XOR picks the other buffer. A pointer from here names the shown
    // buffer after the next swap, so it is fetched anew for each use.
    return board_colour_buffers[board.front ^ 1];
}

bool drawing_possible()
{
    return board.initialised && board.window_open;
}

void fill_config(GrHwConfiguration* config)
{
    // Zeroed before the fault test, so a missing board reads as num_sst 0, which
    // grSstQueryHardware turns into FXFALSE.
    std::memset(config, 0, sizeof *config);
    if (platform_fault(FAULT_NO_BOARD))
        return;
    config->num_sst = 1;
    config->SSTs[0].type = 0;
    config->SSTs[0].fb_ram_mb = 4;
    config->SSTs[0].tmu_count = 1;
    config->SSTs[0].tmu_ram_mb = 2;
}

}  // namespace

uint32_t board_colour_rgb(GrColor_t colour)
{
    // In ABGR order red sits in the low byte, so red and blue change places: 0x00FF8040 becomes
    // 0x4080FF. The top byte is dropped in both formats.
    if (board.colour_format == GR_COLORFORMAT_ABGR)
        return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    return colour & 0xFFFFFF;
}

// ---- board query, start-up, window ----

FxBool grSstQueryBoards(GrHwConfiguration* config)
{
    if (config)
        fill_config(config);
    // The answer is FXTRUE even when no board is found; a caller has to look at num_sst.
    return FXTRUE;
}

void grGlideInit()
{
    glide_init_count++;
    board.initialised = true;
    // Selection and window are both dropped, so a repeated grGlideInit means selecting and opening
    // again.
    board.selected = false;
    board.window_open = false;
    board.active = true;
    board.lfb_locked = false;
    board.colour_format = GR_COLORFORMAT_ABGR;
    reset_rendering_state();
    board_texture_reset();
}

FxBool grSstQueryHardware(GrHwConfiguration* config)
{
    GrHwConfiguration local;
    // A null config is allowed: the local record takes the answer, and only the return value
    // reaches the caller.
    if (!config)
        config = &local;
    fill_config(config);
    return config->num_sst > 0 ? FXTRUE : FXFALSE;
}

void grSstSelect(int32_t which)
{
    // Nothing is reported here. A wrong index or an absent board clears the selection, and
    // grSstWinOpen then refuses.
    board.selected = board.initialised && which == 0 && !platform_fault(FAULT_NO_BOARD);
}

FxBool grSstWinOpen(uintptr_t, int32_t resolution, int32_t, int32_t colour_format, int32_t origin,
                    int32_t colour_buffers, int32_t aux_buffers)
{
    // A second open is refused while a window is open. The refusals all come before the first
    // write to board, so a failed open leaves its window settings as they were.
    if (!board.initialised || !board.selected || board.window_open || platform_fault(FAULT_BOARD_WINDOW))
        return FXFALSE;
    board_finish();
    int32_t height;
    if (resolution == GR_RESOLUTION_640x480)
        height = 480;
    else if (resolution == GR_RESOLUTION_640x400)
        height = 400;
    else
        return FXFALSE;
    // This board draws with the origin at the upper left into two colour buffers.
    if (origin != GR_ORIGIN_UPPER_LEFT || colour_buffers != 2 || aux_buffers < 0 || aux_buffers > 1)
        return FXFALSE;
    if (colour_format != GR_COLORFORMAT_ABGR && colour_format != GR_COLORFORMAT_ARGB)
        return FXFALSE;
    board.window_open = true;
    board.height = height;
    board.colour_format = colour_format;
    board.front = 0;
    board.lfb_locked = false;
    // Rendering state set before the window opened is lost here, so callers set it after opening.
    // The active flag is not touched.
    reset_rendering_state();
    return FXTRUE;
}

void grSstWinClose()
{
    // Queued triangles are finished while the window's height still stands.
    board_finish();
    board.window_open = false;
    board.lfb_locked = false;
    board.height = 0;
}

void grSstControl(int32_t code)
{
    // Other codes are ignored. While deactivated, swaps still exchange the buffers but present and
    // count nothing.
    if (code == GR_CONTROL_ACTIVATE)
        board.active = true;
    else if (code == GR_CONTROL_DEACTIVATE)
        board.active = false;
}

void grGlideShutdown()
{
    board_stop_threads();
    grSstWinClose();
    board.initialised = false;
    board.selected = false;
}

// ---- rendering state ----

void grColorCombine(int32_t function, int32_t factor, int32_t local, int32_t other, FxBool invert)
{
    board_state_changed();
    board.draw.cc_function = function;
    board.draw.cc_factor = factor;
    board.draw.cc_local = local;
    board.draw.cc_other = other;
    board.draw.cc_invert = invert != FXFALSE;
}

void grConstantColorValue(GrColor_t colour)
{
    board_state_changed();
    // Converted when set, so whoever reads the drawing state needs no knowledge of the window's
    // colour format.
    board.draw.constant_colour = board_colour_rgb(colour);
}

void grTexCombine(GrChipID_t, int32_t rgb_function, int32_t rgb_factor, int32_t, int32_t, FxBool rgb_invert, FxBool)
{
    board_state_changed();
    // Only the colour half is kept; the unnamed alpha arguments have no effect.
    board.draw.tc_function = rgb_function;
    board.draw.tc_factor = rgb_factor;
    board.draw.tc_invert = rgb_invert != FXFALSE;
}

void grTexMipMapMode(GrChipID_t, int32_t mode, FxBool)
{
    board_state_changed();
    board.draw.mipmap_mode = mode;
}

void grTexFilterMode(GrChipID_t, int32_t min_filter, int32_t mag_filter)
{
    board_state_changed();
    board.draw.min_filter = min_filter;
    board.draw.mag_filter = mag_filter;
}

void grTexClampMode(GrChipID_t, int32_t s_clamp, int32_t t_clamp)
{
    board_state_changed();
    board.draw.clamp_s = s_clamp;
    board.draw.clamp_t = t_clamp;
}

void grCullMode(int32_t mode)
{
    board.draw.cull_mode = mode;
}

void grAlphaBlendFunction(int32_t rgb_source, int32_t rgb_dest, int32_t, int32_t)
{
    board_state_changed();
    board.draw.blend_src = rgb_source;
    board.draw.blend_dst = rgb_dest;
}

// ---- buffers ----

void grBufferClear(GrColor_t colour, GrAlpha_t, FxU32 depth)
{
    if (!drawing_possible())
        return;
    // Triangles queued before the clear must land first, or they would be drawn over the cleared
    // pixels.
    board_finish();
    uint32_t rgb = board_colour_rgb(colour);
    // Each channel keeps its top bits: 0xFF8040 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
    uint16_t pixel = (uint16_t)((((rgb >> 16) & 0xF8) << 8) | (((rgb >> 8) & 0xFC) << 3) | ((rgb & 0xFF) >> 3));
    uint16_t* buffer = back_buffer();
    for (int32_t y = 0; y < board.height; y++) {
        uint16_t* row = buffer + y * BOARD_STRIDE;
        uint16_t* depth_row = board_depth_buffer + y * BOARD_STRIDE;
        for (int32_t x = 0; x < BOARD_WIDTH; x++) {
            row[x] = pixel;
            // Only the low 16 bits of depth are stored, so 0x1FFFF becomes 0xFFFF.
            depth_row[x] = (uint16_t)depth;
        }
    }
}

void grBufferSwap(int32_t)
{
    if (!drawing_possible())
        return;
    board_wake_workers();
    // The swap copies no pixels. Flipping first makes board.front the frame just drawn, which is
    // the one presented below; the new back buffer still holds the older frame.
    board.front ^= 1;
    if (board.active) {
        present_count++;
        present_frame(board_colour_buffers[board.front], BOARD_WIDTH, board.height, BOARD_STRIDE * 2);
    }
    // Zero is a real colour (black), so only a negative value means no fill.
    if (swap_clear_colour >= 0) {
        uint16_t* buffer = back_buffer();
        for (int32_t y = 0; y < board.height; y++)
            for (int32_t x = 0; x < BOARD_WIDTH; x++)
                buffer[y * BOARD_STRIDE + x] = (uint16_t)swap_clear_colour;
    }
}

FxBool grLfbLock(int32_t type, int32_t buffer, int32_t, int32_t origin, FxBool, GrLfbInfo_t* info)
{
    // One lock is held at a time, whichever buffer it is for; a second is refused until
    // grLfbUnlock.
    if (!info || !drawing_possible() || board.lfb_locked || platform_fault(FAULT_BOARD_LFB_LOCK))
        return FXFALSE;
    if ((type != GR_LFB_WRITE_ONLY && type != GR_LFB_READ_ONLY) || origin != GR_ORIGIN_UPPER_LEFT)
        return FXFALSE;
    // Finished before the pointer goes out, so the caller reads complete pixels and no earlier
    // triangle lands on top of what it writes.
    board_finish();
    if (buffer == GR_BUFFER_BACKBUFFER)
        info->lfbPtr = back_buffer();
    else if (buffer == GR_BUFFER_FRONTBUFFER)
        info->lfbPtr = board_colour_buffers[board.front];
    else
        return FXFALSE;
    info->strideInBytes = BOARD_STRIDE * 2;
    info->writeMode = GR_LFBWRITEMODE_565;
    info->origin = GR_ORIGIN_UPPER_LEFT;
    // Set last, so a refused buffer leaves nothing to unlock.
    board.lfb_locked = true;
    return FXTRUE;
}

FxBool grLfbUnlock(int32_t, int32_t)
{
    if (!board.lfb_locked)
        return FXFALSE;
    board.lfb_locked = false;
    return FXTRUE;
}

FxBool grLfbReadRegion(int32_t source_buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height, FxU32 dest_stride,
                       void* dest)
{
    // The rectangle must lie inside the window; nothing is copied otherwise.
    if (!drawing_possible() || !dest)
        return FXFALSE;
    // The sizes are compared by subtraction because x + width could wrap: x = 1 with width
    // 0xFFFFFFFF would sum to 0 and pass. Each subtraction runs only after its position is known
    // to be in range, and width * 2 only after width is. An empty rectangle passes and copies
    // nothing.
    if (x > (FxU32)BOARD_WIDTH || width > (FxU32)BOARD_WIDTH - x || y > (FxU32)board.height ||
        height > (FxU32)board.height - y || dest_stride < width * 2)
        return FXFALSE;
    board_finish();
    const uint16_t* buffer;
    if (source_buffer == GR_BUFFER_BACKBUFFER)
        buffer = back_buffer();
    else if (source_buffer == GR_BUFFER_FRONTBUFFER)
        buffer = board_colour_buffers[board.front];
    else
        return FXFALSE;
    uint8_t* out = (uint8_t*)dest;
    // dest_stride counts bytes while BOARD_STRIDE counts pixels. Bytes between the end of a copied
    // row and the next stride are left alone.
    for (FxU32 row = 0; row < height; row++)
        std::memcpy(out + row * dest_stride, buffer + (y + row) * BOARD_STRIDE + x, width * 2);
    return FXTRUE;
}

// ---- polygons ----

void grDrawPolygonVertexList(int32_t count, const GrVertex* vertices)
{
    // Fewer than three vertices make no triangle. A count of 5 queues three: (0,1,2), (0,2,3) and
    // (0,3,4).
    if (!drawing_possible() || count < 3 || !vertices)
        return;
    if (observer_before) {
        // The observer must see the buffer with all earlier polygons in it and this one not yet.
        board_finish();
        BoardDrawState state;
        board_draw_state(&state);
        observer_before(&state, count, vertices, back_buffer());
    }
    // A fan of triangles from the first vertex; the fill rule leaves their shared edges
    // neither gapped nor drawn twice.
    for (int32_t k = 1; k + 1 < count; k++)
        board_queue_triangle(&vertices[0], &vertices[k], &vertices[k + 1]);
    if (observer_after) {
        // Waits for the triangles just queued, so the second observer sees this polygon drawn.
        board_finish();
        BoardDrawState state;
        board_draw_state(&state);
        observer_after(&state, count, vertices, back_buffer());
    }
}

// ---- test hooks ----

int32_t board_glide_init_count() { return glide_init_count; }
int32_t board_present_count() { return present_count; }
uint64_t board_pixels_written()
{
    // Queued triangles have not been counted yet, so they are finished before the total is read.
    board_finish();
    return board_pixel_count;
}
bool board_window_is_open() { return board.window_open; }
bool board_is_active() { return board.active; }
// The flag is tested because grGlideInit closes the window without resetting height.
int32_t board_window_height() { return board.window_open ? board.height : 0; }
const uint8_t* board_texture_memory() { return board_texture_memory_bytes; }

uint16_t* board_back_buffer()
{
    board_finish();
    return back_buffer();
}

uint16_t* board_front_buffer()
{
    board_finish();
    return board_colour_buffers[board.front];
}

void board_draw_state(BoardDrawState* state)
{
    state->height = board.height;
    // The drawing record is copied, but palette and texture_memory are pointers into the board's
    // own storage, so a kept state shows later changes to them.
    state->draw = board.draw;
    state->palette = board.palette;
    state->texture_valid = board.texture.valid;
    state->texture_start = board.texture.start;
    state->texture_large_lod = board.texture.large_lod;
    state->texture_small_lod = board.texture.small_lod;
    state->texture_aspect = board.texture.aspect;
    state->texture_format = board.texture.format;
    state->texture_mask = board.texture.mask;
    state->texture_memory = board_texture_memory_bytes;
}

void board_set_draw_observers(BoardDrawObserver before, BoardDrawObserver after)
{
    observer_before = before;
    observer_after = after;
}

void board_use_avx2(bool allowed)
{
    // Triangles already queued are finished before the choice of loops changes.
    board_finish();
    board_allow_avx2(allowed);
    board_state_changed();
}

bool board_uses_avx2()
{
    return board_avx2_in_use();
}

const char* board_loop_name()
{
#if defined(__wasm_simd128__)
    if (board_wasm_loops)
        return "WASM-SIMD";
#endif
    return board_avx2_in_use() ? "AVX2" : "SSE2";
}

void board_set_clear_colour(int32_t colour)
{
    // Any negative value becomes -1; others keep their low 16 bits.
    swap_clear_colour = colour < 0 ? -1 : (colour & 0xFFFF);
}

void board_power_on()
{
    // Drawing has to end before the state and buffers it uses are wiped.
    board_finish();
    board_palette_changed();
    swap_clear_colour = -1;
    std::memset(&board, 0, sizeof board);
    // Follows the memset because some defaults are not zero, such as the white constant colour.
    // The board is left uninitialised, so a test starts again from grGlideInit.
    reset_rendering_state();
    std::memset(board_texture_memory_bytes, 0, sizeof board_texture_memory_bytes);
    std::memset(board_colour_buffers, 0, sizeof board_colour_buffers);
    std::memset(board_depth_buffer, 0, sizeof board_depth_buffer);
    observer_before = observer_after = nullptr;
}
