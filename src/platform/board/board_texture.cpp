// The board's texture memory: 2 MiB on its one texture unit. A texture's levels are stored
// largest first, each rounded up to 8 bytes; palettised texels take a byte, 5-6-5 two.

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/board/board_local.h"
#include "platform/board/board_span.h"
#include "platform/board/glide.h"

uint8_t board_texture_memory_bytes[BOARD_TEXTURE_BYTES + BOARD_TEXTURE_PADDING];

namespace {

int32_t texel_bytes(int32_t format)
{
    return format == GR_TEXFMT_RGB_565 ? 2 : 1;
}

// How many times the larger side exceeds the smaller one.
int32_t aspect_ratio(int32_t aspect)
{
    int32_t steps = aspect < GR_ASPECT_1x1 ? GR_ASPECT_1x1 - aspect : aspect - GR_ASPECT_1x1;
    return 1 << steps;
}

bool texture_info_sane(const GrTexInfo* info)
{
    return info && info->largeLod >= GR_LOD_256 && info->largeLod <= info->smallLod && info->smallLod <= GR_LOD_1 &&
           info->aspectRatio >= GR_ASPECT_8x1 && info->aspectRatio <= GR_ASPECT_1x8 &&
           (info->format == GR_TEXFMT_P_8 || info->format == GR_TEXFMT_RGB_565);
}

uint32_t level_bytes(const GrTexInfo* info, int32_t lod)
{
    return (uint32_t)(board_level_width(info->aspectRatio, lod) * board_level_height(info->aspectRatio, lod) *
                      texel_bytes(info->format));
}

uint32_t round_up_8(uint32_t n)
{
    return (n + 7) & ~7u;
}

}  // namespace

int32_t board_level_width(int32_t aspect, int32_t lod)
{
    int32_t side = 256 >> lod;
    if (aspect <= GR_ASPECT_1x1)
        return side;
    return std::max(1, side / aspect_ratio(aspect));
}

int32_t board_level_height(int32_t aspect, int32_t lod)
{
    int32_t side = 256 >> lod;
    if (aspect >= GR_ASPECT_1x1)
        return side;
    return std::max(1, side / aspect_ratio(aspect));
}

bool board_level_held(uint32_t mask, int32_t lod)
{
    if ((mask & GR_MIPMAPLEVELMASK_BOTH) == GR_MIPMAPLEVELMASK_BOTH)
        return true;
    if (mask & GR_MIPMAPLEVELMASK_EVEN)
        return (lod & 1) == 0;
    if (mask & GR_MIPMAPLEVELMASK_ODD)
        return (lod & 1) == 1;
    return false;
}

void board_texture_reset()
{
    board_state_changed();
    board_palette_changed();
    std::memset(&board.texture, 0, sizeof board.texture);
    std::memset(board.palette, 0, sizeof board.palette);
    std::memset(board.palette_wide, 0, sizeof board.palette_wide);
}

FxU32 grTexMinAddress(GrChipID_t)
{
    return 0;
}

FxU32 grTexMaxAddress(GrChipID_t)
{
    return BOARD_TEXTURE_BYTES;
}

FxU32 grTexTextureMemRequired(FxU32 even_odd, const GrTexInfo* info)
{
    if (!texture_info_sane(info))
        return 0;
    uint32_t total = 0;
    for (int32_t lod = info->largeLod; lod <= info->smallLod; lod++)
        if (board_level_held(even_odd, lod))
            total += round_up_8(level_bytes(info, lod));
    return total;
}

void grTexDownloadMipMap(GrChipID_t, FxU32 start_address, FxU32 even_odd, const GrTexInfo* info)
{
    // A download that would not fit in texture memory is refused whole.
    if (!texture_info_sane(info) || !info->data)
        return;
    uint32_t need = grTexTextureMemRequired(even_odd, info);
    if (start_address > BOARD_TEXTURE_BYTES || need > BOARD_TEXTURE_BYTES - start_address)
        return;
    // The source holds every level from largeLod to smallLod back to back; only the held
    // ones are stored.
    board_texture_written(start_address, need);  // queued triangles reading it are drawn first
    const uint8_t* source = (const uint8_t*)info->data;
    uint32_t address = start_address;
    for (int32_t lod = info->largeLod; lod <= info->smallLod; lod++) {
        uint32_t bytes = level_bytes(info, lod);
        if (board_level_held(even_odd, lod)) {
            std::memcpy(board_texture_memory_bytes + address, source, bytes);
            address += round_up_8(bytes);
        }
        source += bytes;
    }
}

void grTexDownloadTable(GrChipID_t, int32_t type, const void* data)
{
    if (type != GR_TEXTABLE_PALETTE || !data)
        return;
    const GuTexPalette* palette = (const GuTexPalette*)data;
    // The palette in force again (faces of one texture in a row): the queue keeps its record.
    int32_t same = 0;
    while (same < 256 && board.palette[same] == (palette->data[same] & 0x00FFFFFF))
        same++;
    if (same == 256)
        return;
    board_palette_changed();
    // Faces of different textures alternate, so this runs for most faces drawn. The entries
    // before the first that differs are in place already.
    int32_t i = same & ~3;
#if defined(__SSE2__)
    // Four entries at a time: the wide form of 0x00RRGGBB is its bytes widened to 16 bits
    // each, blue, green, red and zero from the low end.
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
    for (; i < 256; i += 4) {
        __m128i c = _mm_and_si128(_mm_loadu_si128((const __m128i*)&palette->data[i]), mask);
        _mm_storeu_si128((__m128i*)&board.palette[i], c);
        _mm_storeu_si128((__m128i*)&board.palette_wide[i], _mm_unpacklo_epi8(c, zero));
        _mm_storeu_si128((__m128i*)&board.palette_wide[i + 2], _mm_unpackhi_epi8(c, zero));
    }
#endif
    for (; i < 256; i++) {
        uint32_t c = palette->data[i] & 0x00FFFFFF;
        board.palette[i] = c;
        board.palette_wide[i] = (uint64_t)(c >> 16) << 32 | (uint64_t)((c >> 8) & 255) << 16 | (c & 255);
    }
}

void grTexSource(GrChipID_t, FxU32 start_address, FxU32 even_odd, const GrTexInfo* info)
{
    board_state_changed();
    BoardTexture& texture = board.texture;
    texture.valid = false;
    if (!texture_info_sane(info))
        return;
    uint32_t need = grTexTextureMemRequired(even_odd, info);
    if (need == 0 || start_address > BOARD_TEXTURE_BYTES || need > BOARD_TEXTURE_BYTES - start_address)
        return;  // polygons are drawn untextured (black) until a sound source is set
    texture.start = start_address;
    texture.large_lod = info->largeLod;
    texture.small_lod = info->smallLod;
    texture.aspect = info->aspectRatio;
    texture.format = info->format;
    texture.mask = even_odd;
    uint32_t address = start_address;
    for (int32_t lod = 0; lod < BOARD_LODS; lod++) {
        texture.level_offset[lod] = address;
        texture.level_width[lod] = board_level_width(info->aspectRatio, lod);
        texture.level_height[lod] = board_level_height(info->aspectRatio, lod);
        int32_t shift = 0;
        while ((1 << shift) < texture.level_width[lod])
            shift++;
        texture.level_shift[lod] = shift;
        if (lod >= info->largeLod && lod <= info->smallLod && board_level_held(even_odd, lod))
            address += round_up_8(level_bytes(info, lod));
    }
    // With only even or odd levels held, a level that is not held is drawn from the next
    // smaller one (or the next larger one at the small end).
    for (int32_t lod = 0; lod < BOARD_LODS; lod++) {
        int32_t used = std::min(std::max(lod, info->largeLod), info->smallLod);
        if (!board_level_held(even_odd, used))
            used = used + 1 <= info->smallLod ? used + 1 : used - 1;
        texture.level_used[lod] = used;
    }
    texture.valid = true;
}
