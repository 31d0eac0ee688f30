// The scripted runner: the program under the scripted platform, for repeatable runs,
// end-to-end tests, frame capture and the timedemo.

#include <cstdio>
#include <string>

#include "app/app.h"
#include "diag/diag.h"
#include "replay/runner.h"

int main(int argc, char** argv)
{
    std::string message;
    switch (parse_replay_options(argc, argv, &runner_options, &message)) {
    case REPLAY_HELP:
        std::fputs(replay_usage(), stdout);
        return 0;
    case REPLAY_ERROR:
        std::fprintf(stderr, "quarnel-replay: %s\n", message.c_str());
        return 2;
    case REPLAY_RUN:
        break;
    }
    if (int code = runner_set_up())
        return code;
    set_exit_handler(exit_from_runner);
    after_startup_hook = set_start_state;
    after_frame_hook = after_frame;

    // Stands in for the module's instance handle, which the keyboard device is given.
    static int module_tag;
    int code = win_main(&module_tag, nullptr, "", SW_SHOWNORMAL);
    program_exit(code);
}
