#pragma once
// A contact sheet: small copies of chosen frames laid out in a grid in one PNG.

#include <cstdint>
#include <string>

constexpr int32_t SHEET_THUMB_WIDTH = 160;   // each frame, whatever its mode, is shrunk to this
constexpr int32_t SHEET_THUMB_HEIGHT = 120;
constexpr int32_t SHEET_COLUMNS = 6;
constexpr int32_t SHEET_GAP = 4;             // pixels of black between and around the copies
// Copies kept at most; one more than this would drop every other copy and take only every
// other frame from then on, so the sheet always spans the whole run evenly.
constexpr int32_t SHEET_MAX_THUMBS = 96;

void sheet_reset();                          // empties the sheet (before a run, between tests)
void sheet_offer(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes,
                 uint32_t number);           // offers presented frame number (5-6-5); kept at the current spacing
void sheet_add_last(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes,
                    uint32_t number);        // the run's last frame: kept unless it is already the last copy
int32_t sheet_count();                       // copies kept
bool sheet_write(const std::string& file);   // the grid as an RGB PNG; false when empty or on failure
