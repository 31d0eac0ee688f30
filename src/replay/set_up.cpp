// The runner's work before the program starts: the tour for a timedemo without a script,
// the directories, the level file's check, the capture, the shots and the platform's
// settings.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/startup.h"
#include "platform/board/board.h"
#include "platform/faults.h"
#include "platform/scripted.h"
#include "replay/capture.h"
#include "replay/runner.h"
#include "replay/shots.h"

#ifndef QUARNEL_TOUR_SCRIPT
#define QUARNEL_TOUR_SCRIPT "tour.txt"
#endif

namespace {

bool fail(const std::string& message)
{
    std::fprintf(stderr, "quarnel-replay: %s\n", message.c_str());
    return false;
}

// The program's own loader reports a level it cannot read without the file's name, and a
// pipe or a device may never end: the runner names the file and refuses it first.
bool check_level_file(const std::string& file)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status))
        return fail("cannot read the level file " + file);
    if (!std::filesystem::is_regular_file(status))
        return fail("the level file " + file + " is not a regular file");
    if (access(file.c_str(), R_OK) != 0)
        return fail("cannot read the level file " + file);
    return true;
}

bool make_capture_dir(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir))
        return fail("cannot make the directory " + dir);
    return true;
}

}  // namespace

int runner_set_up()
{
    ReplayOptions& o = runner_options;
    std::string message;
    if (o.benchmark && !o.script_set && !read_replay_script(QUARNEL_TOUR_SCRIPT, &o.script, &message)) {
        fail(message + " (give the tour with --script)");
        return 2;
    }
    if (!o.level_file.empty() && !check_level_file(o.level_file))
        return 2;
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) {
        fail("cannot change to the directory " + o.dir);
        return 2;
    }
    if (!o.capture_dir.empty() && !make_capture_dir(o.capture_dir))
        return 2;

    CaptureSettings settings;
    settings.dir = o.capture_dir;
    settings.every = o.every;
    settings.sheet_file = o.sheet_file;
    settings.holes_colour = o.holes ? o.holes_colour : -1;
    settings.hash = o.frame_hash;
    if (!settings.dir.empty() || !settings.sheet_file.empty() || o.holes || o.frame_hash)
        capture_start(settings);
    // The runner sees every frame through its sink and never asks the presenter for the
    // last one: its copy of each frame would only cost time.
    scripted_set_keep_last_frame(false);
    if (o.shot_png && !shots_start(&message)) {
        fail(message);
        return 2;
    }

    if (!o.level_file.empty())
        level_file_name = o.level_file.c_str();
    std::srand(o.seed);
    scripted_set_step(o.step_ms);
    scripted_set_real_time(o.real_time);
    scripted_set_script(o.script);
    for (PlatformFault fault : o.faults)
        platform_set_fault(fault, true);
    if (o.board_threads > 0)
        board_set_threads(o.board_threads);
    return 0;
}
