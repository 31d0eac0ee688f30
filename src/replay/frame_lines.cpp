// The lines the runner prints after each drawn frame, in this order: frame (--stats),
// holes, hash, where, trace; then the shot conversion and the --frames count.

#include <cstdio>

#include "app/frame.h"
#include "app/startup.h"
#include "platform/scripted.h"
#include "render/render.h"
#include "replay/capture.h"
#include "replay/runner.h"
#include "replay/shots.h"
#include "replay/timedemo.h"

namespace {

bool close_requested = false;

void print_report(const FrameReport& report)
{
    if (report.frames == 0)
        return;
    if (runner_options.holes && report.holes > 0)
        std::printf("holes %lld in x %d..%d y %d..%d last column %lld\n", static_cast<long long>(report.holes),
                    report.hole_box[0], report.hole_box[2], report.hole_box[1], report.hole_box[3],
                    static_cast<long long>(report.last_column_holes));
    else if (runner_options.holes)
        std::printf("holes 0\n");
    if (runner_options.frame_hash)
        std::printf("hash %u %dx%d %016llx\n", report.number, report.width, report.height,
                    static_cast<unsigned long long>(report.hash));
}

}  // namespace

void after_frame()
{
    const ReplayOptions& o = runner_options;
    if (o.benchmark)
        timedemo_frame();
    if (o.stats) {
        int32_t c = 0, p = 0, f = 0, e = 0;
        render_stats(&c, &p, &f, &e);
        std::printf("frame %u cell %d C %d P %d F %d E %d\n", frame_count, camera.cell, c, p, f, e);
    }
    print_report(capture_take_report());
    // The renderer's own search without its fall-back on the last cell, so a camera that
    // has left the level shows as -1.
    if (o.where)
        std::printf("where %u %.3f %.3f %.3f %.4f %.4f %.4f cell %d\n", frame_count, camera.position.x,
                    camera.position.y, camera.position.z, camera.pitch, camera.yaw, camera.roll,
                    first_cell_holding(&camera.position, &level));
    if (o.trace)
        write_traversal_trace(stdout, frame_count);
    if (o.shot_png)
        convert_shots();
    if (o.frames > 0 && !close_requested && frame_count >= o.frames) {
        scripted_request_close();
        close_requested = true;
    }
}
