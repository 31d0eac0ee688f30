/*
 * Turns the window program's command line into a WindowOptions value and holds its help text. The
 * parser makes one pass from left to right and stops at the first error, or at the first request
 * for help or the version. Its return value tells the caller whether to run, print something or
 * give up. Nothing is opened or applied here: file names, the mode and the limits are only stored.
 */
#include "app/window_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/number_option.h"
#include "app/mode_option.h"
#include "display/display.h"

namespace {

// One string, joined by the compiler from adjacent literals. The ranges and accepted words in it
// are written again in parse_window_options, so a changed limit has to be changed in both places.
const char USAGE[] =
    "Usage: quarnel [OPTION]...\n"
    "Shows Quarnel in a window. Without options the program starts as it always has: the\n"
    "level celltest.lev, the board where there is one, 640 x 480, as many frames as the\n"
    "machine draws. It reads its data files (celltest.lev, test16.mip, font1.fnt,\n"
    "smalfont.fnt) from the directory it runs in. Exit code 2 for a bad command line (the\n"
    "option named on standard error), 3 when the program ended with 0 but the record\n"
    "file could not be written in full.\n"
    "\n"
    "Options:\n"
    "  --level FILE        fly the level FILE in place of celltest.lev (the other three\n"
    "                      files still come from the current directory)\n"
    "  --rasteriser KIND   start on KIND: board (the default where there is a board) or\n"
    "                      software (the board stays offered in the menu)\n"
    "  --mode WxH          start in the display mode WxH (640x400, say), as the menu's\n"
    "                      MODES choice would set it; it must be one of the rasteriser's\n"
    "                      modes, and one that is not is refused with the list\n"
    "  --fullscreen        cover the screen from the start (F11 toggles, as always)\n"
    "  --board-threads N   draw the board's frames on N threads (1 to 16; 1 draws on\n"
    "                      the program's own thread), in place of QUARNEL_BOARD_THREADS\n"
    "                      or the default (one fewer than the processors, up to 8)\n"
    "  --max-fps N         draw at most N frames a second, sleeping between them\n"
    "                      (0 to 1000; 0, the default, draws as many as the machine can)\n"
    "  --vsync             present with the display's vertical sync where the window's\n"
    "                      renderer offers it (standard error says so where it does not)\n"
    "  --record FILE       write every key change the game tick reads to FILE as a key\n"
    "                      script (\"TICK down KEY\" / \"TICK up KEY\") after comment lines\n"
    "                      naming the level, the mode, the rasteriser and the shake seed,\n"
    "                      ending with the lines \"# statistics fps F frames N\" and\n"
    "                      \"# end tick T pose X Y Z PITCH YAW ROLL\"; the file is written\n"
    "                      as the flight goes (at most one second behind), and\n"
    "                      quarnel-replay --script FILE --frames T with the same --level,\n"
    "                      --mode and --rasteriser flies the same path, tick for tick, to\n"
    "                      where the window closed\n"
    "  --version           show the program's version and exit\n"
    "  --help              show this text and exit\n";

}  // namespace

// The text has static storage: it stays valid for the whole run and the caller must not free it.
const char* window_usage() { return USAGE; }

// Resets *options first, so nothing from an earlier call survives. On WINDOW_ERROR the options
// read before the bad one are already stored; message is written only in that case. When an option
// is repeated, the last one wins.
WindowParse parse_window_options(int argc, const char* const* argv, WindowOptions* options, std::string* message)
{
    *options = WindowOptions{};
    // Starts past argv[0], the program's name. An option that takes a value steps i once more:
    // with "--max-fps 60 --vsync", i goes from 1 to 2 in the branch, then to 3 in the loop header,
    // where --vsync is read.
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        // A missing value is an error, never the next option taken as the value.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto missing = [&](const char* what) {
            *message = option + " needs " + what;
            return WINDOW_ERROR;
        };
        // Appends value to the text, so it must not be null: each branch tests for a missing value
        // first.
        auto bad = [&](const char* what) {
            *message = option + " needs " + what + ", not '" + value + "'";
            return WINDOW_ERROR;
        };
        uint64_t number = 0;

        if (option == "--help") {
            // Returns at once, so later arguments are not checked, while a bad one before --help
            // is still reported.
            return WINDOW_HELP;
        } else if (option == "--version") {
            return WINDOW_VERSION;
        } else if (option == "--level") {
            if (!value)
                return missing("a level file");
            // An empty argument is refused here, with the message "--level needs a level file, not
            // ''". Whether the file exists is not tested.
            if (!*value)
                return bad("a level file");
            options->level_file = value;
            i += 1;
        } else if (option == "--rasteriser") {
            if (!value)
                return missing("software or board");
            if (std::strcmp(value, "software") == 0)
                options->rasteriser = RASTERISER_SOFTWARE;
            else if (std::strcmp(value, "board") == 0)
                options->rasteriser = RASTERISER_VOODOO;
            else
                return bad("software or board");
            i += 1;
        } else if (option == "--mode") {
            if (!value)
                return missing("a display mode WxH");
            // Parsed into a local first, so a malformed value leaves the stored width and height
            // alone. The size is not compared with any rasteriser's mode list here.
            DisplayMode mode{0, 0};
            if (!parse_mode_option(value, &mode))
                return bad("a display mode WxH such as 640x480");
            options->mode_width = mode.width;
            options->mode_height = mode.height;
            i += 1;
        } else if (option == "--fullscreen") {
            options->fullscreen = true;
        } else if (option == "--board-threads") {
            if (!value)
                return missing("a number of threads");
            // The call is given only the upper limit, so zero needs its own test.
            if (!parse_unsigned(value, 16, &number) || number == 0)
                return bad("a whole number from 1 to 16");
            options->board_threads = static_cast<int32_t>(number);
            i += 1;
        } else if (option == "--max-fps") {
            if (!value)
                return missing("a number of frames a second");
            // Unlike --board-threads, zero is accepted: it means no cap.
            if (!parse_unsigned(value, 1000, &number))
                return bad("a whole number from 0 to 1000");
            options->max_fps = static_cast<int32_t>(number);
            i += 1;
        } else if (option == "--vsync") {
            options->vsync = true;
        } else if (option == "--record") {
            if (!value)
                return missing("a file");
            if (!*value)
                return bad("a file");
            options->record_file = value;
            i += 1;
        } else {
            *message = "unknown option '" + option + "' (see --help)";
            // Names are compared whole, so "--max-fps=60" ends up here too, as does a stray word
            // without dashes.
            return WINDOW_ERROR;
        }
    }
    // Also reached with no arguments at all, leaving the defaults.
    return WINDOW_RUN;
}
