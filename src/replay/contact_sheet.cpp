// The contact sheet: each offered frame shrunk by averaging the block of source pixels
// under each small pixel, kept in order and written as one grid.

#include "replay/contact_sheet.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "image/png_file.h"
#include "image/rgb565.h"

namespace {

// Turns offered 5-6-5 frames into small RGB copies held back to back in thumbs, then tiles them
// into one PNG. sheet_offer counts usable frames and keeps those whose index is a multiple of
// stride; when the store fills, it halves the copies and doubles stride. sheet_add_last then
// appends the run's final frame, and sheet_write lays out what is kept. The calls share this
// file's variables without a lock, and sheet_add_last belongs after the last sheet_offer.
constexpr size_t THUMB_BYTES = static_cast<size_t>(SHEET_THUMB_WIDTH) * SHEET_THUMB_HEIGHT * 3;

std::vector<uint8_t> thumbs;  // SHEET_MAX_THUMBS + 1 copies (room for the last frame), RGB
uint32_t numbers[SHEET_MAX_THUMBS + 1]; // the frame number of each copy
int32_t kept = 0;
uint32_t offered = 0;         // frames offered so far
uint32_t stride = 1;          // keep every stride-th offered frame

// Block edges come from integer scaling, so neighbouring blocks meet without gaps: a 640x480 frame
// gives 4x4 blocks, while a width of 512 gives blocks 3 or 4 pixels wide.
void shrink(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch, uint8_t* out)
{
    for (int32_t ty = 0; ty < SHEET_THUMB_HEIGHT; ty++) {
        int32_t y0 = ty * height / SHEET_THUMB_HEIGHT;
        int32_t y1 = (ty + 1) * height / SHEET_THUMB_HEIGHT;
        // A source lower than the copy gives empty blocks; with height 60, row 0 spans 0 to 0 and
        // is widened to one line, which keeps n above zero.
        if (y1 <= y0)
            y1 = y0 + 1;
        for (int32_t tx = 0; tx < SHEET_THUMB_WIDTH; tx++) {
            int32_t x0 = tx * width / SHEET_THUMB_WIDTH;
            int32_t x1 = (tx + 1) * width / SHEET_THUMB_WIDTH;
            if (x1 <= x0)
                x1 = x0 + 1;
            uint32_t sum[3] = {0, 0, 0};
            for (int32_t y = y0; y < y1; y++) {
                const uint16_t* row = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                                        static_cast<ptrdiff_t>(y) * pitch);
                for (int32_t x = x0; x < x1; x++) {
                    uint8_t rgb[3];
                    rgb_from_565(row[x], rgb);
                    sum[0] += rgb[0];
                    sum[1] += rgb[1];
                    sum[2] += rgb[2];
                }
            }
            uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            uint8_t* dst = out + (static_cast<size_t>(ty) * SHEET_THUMB_WIDTH + tx) * 3;
            // Adding n / 2 rounds to nearest: a sum of 40 over 16 pixels gives 48 / 16 = 3, not 2.
            for (int c = 0; c < 3; c++)
                dst[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
}

}  // namespace

void sheet_reset()
{
    thumbs.assign(THUMB_BYTES * (SHEET_MAX_THUMBS + 1), 0);
    kept = 0;
    offered = 0;
    stride = 1;
}

void sheet_offer(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes, uint32_t number)
{
    if (thumbs.empty())
        sheet_reset();
    // Rejected before offered advances, so an unusable frame does not shift the spacing.
    if (!pixels || width <= 0 || height <= 0)
        return;
    uint32_t index = offered++;
    if (index % stride != 0)
        return;
    if (kept == SHEET_MAX_THUMBS) {
        // Full: keep every other copy and take every other frame from now on.
        int32_t j = 0;
        // Copies 0, 2, 4 move to 0, 1, 2; going upwards, no copy is overwritten before it has been
        // moved.
        for (int32_t i = 0; i < kept; i += 2, j++) {
            std::memmove(&thumbs[j * THUMB_BYTES], &thumbs[i * THUMB_BYTES], THUMB_BYTES);
            numbers[j] = numbers[i];
        }
        kept = j;
        stride *= 2;
        // With stride 1 the store fills at index 96; 48 copies stay, stride becomes 2, and 96 is
        // still a multiple, so this frame becomes copy 48.
        if (index % stride != 0)
            return;
    }
    shrink(pixels, width, height, pitch_bytes, &thumbs[kept * THUMB_BYTES]);
    numbers[kept] = number;
    kept += 1;
}

void sheet_add_last(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes, uint32_t number)
{
    if (thumbs.empty())
        sheet_reset();
    // numbers[kept - 1] tells whether sheet_offer already kept this frame; one skipped by the
    // stride is still added.
    if (!pixels || width <= 0 || height <= 0 || kept > SHEET_MAX_THUMBS || (kept > 0 && numbers[kept - 1] == number))
        return;
    // The spare slot past SHEET_MAX_THUMBS is for this copy.
    shrink(pixels, width, height, pitch_bytes, &thumbs[kept * THUMB_BYTES]);
    numbers[kept] = number;
    kept += 1;
}

int32_t sheet_count()
{
    return kept;
}

bool sheet_write(const std::string& file)
{
    if (kept == 0)
        return false;
    int32_t columns = kept < SHEET_COLUMNS ? kept : SHEET_COLUMNS;
    int32_t rows = (kept + SHEET_COLUMNS - 1) / SHEET_COLUMNS;
    int32_t width = columns * (SHEET_THUMB_WIDTH + SHEET_GAP) + SHEET_GAP;
    int32_t height = rows * (SHEET_THUMB_HEIGHT + SHEET_GAP) + SHEET_GAP;
    std::vector<uint8_t> sheet(static_cast<size_t>(width) * height * 3, 0);
    for (int32_t i = 0; i < kept; i++) {
        // Copy 7 falls in column 1, row 1, so left is 4 + 164 = 168 and top is 4 + 124 = 128.
        int32_t left = SHEET_GAP + (i % SHEET_COLUMNS) * (SHEET_THUMB_WIDTH + SHEET_GAP);
        int32_t top = SHEET_GAP + (i / SHEET_COLUMNS) * (SHEET_THUMB_HEIGHT + SHEET_GAP);
        for (int32_t y = 0; y < SHEET_THUMB_HEIGHT; y++)
            std::memcpy(&sheet[(static_cast<size_t>(top + y) * width + left) * 3],
                        &thumbs[i * THUMB_BYTES + static_cast<size_t>(y) * SHEET_THUMB_WIDTH * 3],
                        static_cast<size_t>(SHEET_THUMB_WIDTH) * 3);
    }
    return write_png_rgb(file, sheet.data(), width, height);
}
