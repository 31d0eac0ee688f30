#pragma once
// What the scripted runner does with each presented frame: PNG files of every K-th (and
// the last), a contact sheet, and per-frame checks (unwritten pixels, a hash).

#include <cstdint>
#include <string>

struct CaptureSettings {
    std::string dir;            // frames go here as frame_NNNNNN.png; empty: none written
    uint32_t every = 1;         // every K-th presented frame (the last one always)
    std::string sheet_file;     // the contact sheet of the same frames; empty: none
    int32_t holes_colour = -1;  // sentinel every back buffer is cleared to; -1: off
    bool hash = false;          // hash each presented frame
};

// What the frames presented since the last call showed.
struct FrameReport {
    uint32_t frames;            // presented since the last call (0: nothing to report)
    uint32_t number;            // the number of the latest one (from 1)
    int32_t width, height;      // its size
    int64_t holes;              // sentinel pixels left in the latest one (-1 without holes)
    int32_t hole_box[4];        // x0 y0 x1 y1 around them (inclusive), when there are some
    int64_t last_column_holes;  // of those, the ones in the rightmost column (the board never draws it)
    uint64_t hash;              // FNV-1a of the latest one's pixels, rows packed
};

void capture_start(const CaptureSettings& settings); // installs the frame sink; before the program starts
void capture_after_startup();  // with holes on the board: the first back buffer gets the sentinel too
FrameReport capture_take_report(); // called after each drawn frame, on the window thread
void capture_finish();         // writes the last frame if not yet written, and the sheet
bool capture_started();        // capture_start was called
bool capture_failed();         // a frame or the sheet could not be written (each reported on standard error)
uint64_t frame_hash(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes); // 64-bit FNV-1a of the rows
int64_t count_colour(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes, uint16_t colour,
                     int32_t* box = nullptr); // pixels equal to colour; box (x0 y0 x1 y1) gets their bounds
