// Every end of the process passes here, so the last frame is written and the timedemo
// reported also after F12, the menu's QUIT and fatal errors.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/startup.h"
#include "display/display.h"
#include "platform/board/board.h"
#include "replay/capture.h"
#include "replay/runner.h"
#include "replay/shots.h"
#include "replay/timedemo.h"

namespace {

bool failed = false;

// What the timedemo ran on: the rasteriser and its mode, and for the board its drawing
// threads and span loops ("board 640x480 threads 7 AVX2").
std::string timedemo_label()
{
    char label[96];
    if (camera.rasteriser == RASTERISER_VOODOO)
        std::snprintf(label, sizeof label, "board %dx%d threads %d %s", camera.screen_width, camera.screen_height,
                      board_thread_count(), board_loop_name());
    else
        std::snprintf(label, sizeof label, "software %dx%d", camera.screen_width, camera.screen_height);
    return label;
}

}  // namespace

ReplayOptions runner_options;

void output_failure(const std::string& what)
{
    std::fprintf(stderr, "quarnel-replay: %s\n", what.c_str());
    failed = true;
}

bool output_failed()
{
    return failed;
}

void exit_from_runner(int code)
{
    const ReplayOptions& o = runner_options;
    if (capture_started()) {
        if (o.shot_png) {
            convert_shots();
            restore_last_shot();
        }
        capture_finish();
        if (capture_failed())
            failed = true;
    }
    bool empty_timedemo = o.benchmark && timedemo_frames() == 0;
    if (empty_timedemo)
        std::fprintf(stderr, "quarnel-replay: the timedemo drew no frame, so it has no figures\n");
    else if (o.benchmark)
        timedemo_report(timedemo_label().c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        output_failure("cannot write standard output");
    std::fflush(nullptr);
    if (code == 0 && empty_timedemo)
        code = NO_FRAME_EXIT;
    _exit(code == 0 && failed ? OUTPUT_FAILED_EXIT : code);
}
