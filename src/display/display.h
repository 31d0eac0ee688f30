#pragma once
// Rasteriser selection and the display lifecycle: which back ends the machine offers, the
// display modes of the active one, and opening, closing and re-moding its display.

#include <atomic>
#include <cstdint>

#include "geom/camera.h"
#include "platform/window/window.h"

enum RasteriserKind : int32_t {
    RASTERISER_NONE = 0,
    RASTERISER_SOFTWARE = 1,
    RASTERISER_VOODOO = 2,
};

struct DisplayMode {
    int32_t width;
    int32_t height;
};

constexpr int MAX_RASTERISERS = 16;   // at most three are ever used
constexpr int MAX_DISPLAY_MODES = 16; // further modes the display reports are ignored

extern int32_t rasteriser_list[MAX_RASTERISERS];  // offered kinds, RASTERISER_NONE first
extern int32_t rasteriser_count;                  // used entries, 1 to 3
extern DisplayMode mode_list[MAX_DISPLAY_MODES];  // modes offered for the active back end
extern int32_t mode_count;                        // used entries, 0 to 16
// Set while a display is being closed, opened or re-moded; the frame driver draws nothing
// meanwhile. Read by the window thread, written by either thread.
extern std::atomic<bool> display_busy;

int32_t detect_rasterisers(int32_t* list);             // fills list (NONE, then SOFTWARE, then VOODOO as found); returns the count
bool rasteriser_available(int32_t kind);               // kind is among the detected ones
void rasteriser_name(int32_t kind, char* buffer);      // display name ("SOFTWARE"...) into a buffer of at least 12 bytes
// Opens the display of camera->rasteriser at 640 x 480 x 16 (the 2D display takes the
// window's screen); the camera gets the screen size and depth that are set.
bool display_open(Camera* camera, WindowHandle window);
void display_close(int32_t rasteriser, bool full);    // closes the rasteriser's display; a full close also shuts the board down
bool display_set_mode(Camera* camera, int32_t width, int32_t height, int32_t bits); // sets a mode on camera->rasteriser's display, and the camera's screen
void build_mode_list(int32_t rasteriser);              // rebuilds mode_list for the rasteriser
