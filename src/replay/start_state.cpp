// What the command line sets right after start-up, before the first frame: the pose, the
// rasteriser and the mode (each as the menu would switch it), the views, the capture's
// first back buffer and the timedemo's clock.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/frame.h"
#include "app/mode_option.h"
#include "app/startup.h"
#include "display/display.h"
#include "render/render.h"
#include "replay/capture.h"
#include "replay/runner.h"
#include "replay/timedemo.h"

namespace {

void set_pose(const ReplayOptions& o)
{
    camera.position = Vec3{o.pose[0], o.pose[1], o.pose[2]};
    camera.pitch = o.pose[3];
    camera.yaw = o.pose[4];
    camera.roll = o.pose[5];
    // The run goes on: the renderer draws from the last cell it found.
    if (level.cell_count > 0 && first_cell_holding(&camera.position, &level) < 0)
        std::fprintf(stderr, "quarnel-replay: warning: --pose %g %g %g is outside every cell of the level\n", o.pose[0],
                     o.pose[1], o.pose[2]);
}

// A mode the active rasteriser's list lacks ends the run before its first frame.
void set_mode(const ReplayOptions& o)
{
    DisplayMode mode{o.mode_width, o.mode_height};
    const char* owner = camera.rasteriser == RASTERISER_VOODOO    ? "board"
                        : camera.rasteriser == RASTERISER_SOFTWARE ? "software rasteriser"
                                                                   : "program without a rasteriser";
    std::string message;
    if (camera.rasteriser == RASTERISER_NONE || !mode_offered(mode, mode_list, mode_count, owner, &message)) {
        if (message.empty())
            message = std::string("the ") + owner + " offers no mode";
        std::fprintf(stderr, "quarnel-replay: --mode %dx%d: %s\n", mode.width, mode.height, message.c_str());
        std::fflush(nullptr);
        _exit(2);
    }
    if (mode.width != camera.screen_width || mode.height != camera.screen_height)
        display_set_mode(&camera, mode.width, mode.height, 16);  // a failure leaves display_busy set, as from the menu
}

}  // namespace

void set_start_state()
{
    const ReplayOptions& o = runner_options;
    std::lock_guard<std::mutex> hold(frame_lock);
    if (o.pose_set)
        set_pose(o);
    // Software with the board still offered: the switch the menu makes, before any frame.
    if (o.rasteriser != RASTERISER_NONE && o.rasteriser != camera.rasteriser) {
        display_close(camera.rasteriser, false);
        camera.rasteriser = o.rasteriser;
        display_open(&camera, main_window);
    }
    if (o.mode_width > 0)
        set_mode(o);
    portal_view = o.portals;
    trace_traversal = o.trace;
    capture_after_startup();
    if (o.benchmark)
        timedemo_start();
}
