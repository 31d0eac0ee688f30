/*
 * Turns the runner's command line into a ReplayOptions record: one pass over the arguments with a
 * branch per option, then checks on options that conflict. The number readers accept a value only
 * when the whole text was used, and the parser stops at the first error, leaving one message for
 * the caller to print. A script is read during the pass, and the level, capture and sheet paths
 * are made absolute, because the runner moves to --dir only afterwards. The fault table is
 * searched by name for --fault and indexed by number for the way back.
 */
#include "app/replay_options.h"

#include "display/display.h"
#include "ui/portal_view.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Fault names in PlatformFault order.
const char* const FAULT_NAMES[FAULT_COUNT] = {
    "register-class", "create-window",        "timer",           "di-create",   "di-create-device",
    "di-data-format", "di-cooperative",       "dd-create",       "dd-cooperative", "dd-set-mode",
    "dd-second-back-buffer", "dd-video-memory", "dd-surface",    "dd-lock",     "dd-lost",
    "no-board",       "board-window",         "board-lfb-lock",
};

// The fault names, ranges and defaults are written out by hand here, so a new entry in FAULT_NAMES
// or a changed limit in the parser has to be carried into this text as well.
const char USAGE[] =
    "Usage: quarnel-replay [OPTION]...\n"
    "Runs Quarnel on the scripted platform: no window, virtual time advanced by a fixed\n"
    "step per idle pass, keys played from a script. The program reads its four data files\n"
    "(celltest.lev, test16.mip, font1.fnt, smalfont.fnt) from the directory it runs in,\n"
    "and exits with the program's own exit code: 2 for a bad command line, 3 when the\n"
    "program ended with 0 but an output of the runner (a captured frame, the sheet, a shot\n"
    "PNG, standard output) could not be written, each such file named on standard error.\n"
    "\n"
    "Options:\n"
    "  --frames N          after N drawn frames close the window, so the full shutdown\n"
    "                      runs and debug.txt is written (default: run until the program\n"
    "                      ends by itself, for example on F12 in the script); a run\n"
    "                      whose frames are never drawn (the program inactive, every\n"
    "                      lock failing) ends only by its script\n"
    "  --pose X Y Z PITCH YAW ROLL\n"
    "                      put the camera there right after start-up (angles in radians)\n"
    "  --stats             after each drawn frame print one line on standard output:\n"
    "                      frame N cell K C c P p F f E e  (the renderer's counters)\n"
    "  --step MS           virtual milliseconds per idle pass (default 10)\n"
    "  --script FILE       keys to play, a regular file: lines \"TICK down KEY\" / \"TICK up\n"
    "                      KEY\", '#' starts a comment; KEY is a key name such as UP, LMENU,\n"
    "                      F12, A; words are separated by spaces or tabs, and a line\n"
    "                      with any other control byte is refused\n"
    "  --no-board          run as a machine without the 3D board\n"
    "  --board-threads N   draw the board's frames on N threads (1 to 16; 1 draws on\n"
    "                      the program's own thread), in place of QUARNEL_BOARD_THREADS\n"
    "                      or the default (one fewer than the processors, up to 16); the frames\n"
    "                      are the same at any count\n"
    "  --fault NAME        switch on a platform fault (may be repeated): register-class,\n"
    "                      create-window, timer, di-create, di-create-device,\n"
    "                      di-data-format, di-cooperative, dd-create, dd-cooperative,\n"
    "                      dd-set-mode, dd-second-back-buffer, dd-video-memory,\n"
    "                      dd-surface, dd-lock, dd-lost, no-board, board-window,\n"
    "                      board-lfb-lock\n"
    "  --seed N            seed of the random numbers the camera shake uses (default 1)\n"
    "  --dir DIR           run in DIR (default: the current directory)\n"
    "  --level FILE        read the level from FILE instead of celltest.lev (the other\n"
    "                      three files still come from the directory it runs in)\n"
    "  --capture DIR       write presented frames to DIR as frame_NNNNNN.png (N counts\n"
    "                      presented frames from 1)\n"
    "  --every K           with --capture or --sheet, take every K-th presented frame;\n"
    "                      the last one is always taken (default 1)\n"
    "  --shot-png          with --capture, also write each test.pcx the program saves\n"
    "                      (the S key) as shot_NNN.png in the capture directory, N the\n"
    "                      press's number from 1 (not with --real-time: the shots are\n"
    "                      found by the script's ticks); a test.pcx from before the run\n"
    "                      is removed at start, and a press that saved no shot is\n"
    "                      reported on standard error\n"
    "  --sheet FILE        write a contact sheet: quarter-size copies of the frames\n"
    "                      --every picks (and the last), six to a row, as one PNG\n"
    "  --rasteriser KIND   start on KIND: board (the default where there is a board) or\n"
    "                      software (the board stays available: the runner switches to\n"
    "                      software right after start-up, as the menu would)\n"
    "  --holes             clear every back buffer to a sentinel colour before each frame\n"
    "                      and print \"holes N\" after each drawn frame: the pixels the\n"
    "                      frame left unwritten (the whole frame, statistics line\n"
    "                      included), followed by \"in x A..B y C..D\", their bounds, and\n"
    "                      \"last column L\", how many lie in the rightmost column, when\n"
    "                      N is not 0; a screen shot (S) then shows the sentinel, as\n"
    "                      the back buffer it reads has been cleared\n"
    "  --holes-colour C    as --holes, with the sentinel C, a 5-6-5 value (decimal or 0x\n"
    "                      hex; default 0xF81F, a magenta the demo level never shows)\n"
    "  --frame-hash        print \"hash N WxH H\" for each presented frame: its size and\n"
    "                      the 64-bit FNV-1a hash of its pixels in hex (to compare runs)\n"
    "  --where             print \"where N X Y Z PITCH YAW ROLL cell K\" after each drawn\n"
    "                      frame: the camera's pose and the cell holding it, -1 outside\n"
    "                      every cell\n"
    "  --benchmark         timedemo: play the tour (the source tree's\n"
    "                      data/scripts/tour.txt, or the --script) as fast as the machine\n"
    "                      can, then print frames, seconds, frames per second, the 50th,\n"
    "                      95th and 99th percentile and worst frame times, and the mean\n"
    "                      frame against a memory-bound floor (one plain copy of a 640 x\n"
    "                      480 16-bit frame) measured in the same run\n"
    "  --portals [tint]    draw the portal view over every frame, as F10 does: the\n"
    "                      outline of each portal region the frame entered, coloured by\n"
    "                      depth (dashed for a mirror, dotted for a translucent portal),\n"
    "                      and each entered cell's number at the centre of its region;\n"
    "                      with tint, each pixel is also tinted by its cell's depth\n"
    "                      (software rasteriser only; the board shows the outlines)\n"
    "  --trace             after each drawn frame print the traversal: \"trace N C c P p\n"
    "                      F f E e entries n dropped d\", then one line per entered cell,\n"
    "                      indented by depth: \"cell K depth D\", \"root\" or \"portal FACE\"\n"
    "                      (and \"mirror\", \"translucent\"), \"region N box X0..X1 Y0..Y1\"\n"
    "                      (the clipped region's vertex count and bounding box) and\n"
    "                      \"faces f portals p rejects e\", that cell's own share of F, P\n"
    "                      and E (the shares add up to the frame's counters)\n"
    "  --real-time         real threads and the real clock instead of virtual time\n"
    "  --help              show this text and exit\n"
    "\n"
    "The files named by --script, --level, --capture and --sheet are found from the directory the\n"
    "runner was started in, before --dir moves it. Lines the runner prints go to standard\n"
    "output in this order after a frame: frame (--stats), holes, hash, where, trace.\n";

bool parse_unsigned(const char* text, uint64_t max, uint64_t* out)
{
    // strtoull itself skips leading spaces and takes a sign, turning -1 into the largest value, so
    // the first character has to be a digit before it is called.
    if (!*text || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    // strtoull sets errno on overflow but never clears it, so an error left by an earlier call
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    // Three refusals: a number too big for 64 bits, characters left over as in 10ms, and a value
    // above the caller's max. In each case out keeps its old value.
    if (errno || *end || value > max)
        return false;
    *out = value;
    return true;
}

// A 16-bit value, decimal or 0x hexadecimal.
bool parse_colour(const char* text, uint64_t* out)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char* digits = text + 2;
        // Refuses a bare 0x, and a sign or space after the prefix, which strtoull would take.
        if (!*digits || !std::isxdigit(static_cast<unsigned char>(*digits)))
            return false;
        errno = 0;
        char* end = nullptr;
        unsigned long long value = std::strtoull(digits, &end, 16);
        if (errno || *end || value > 0xFFFF)
            return false;
        *out = value;
        return true;
    }
    // Read in base 10 even with a leading zero: 010 is ten, not an octal eight.
    return parse_unsigned(text, 0xFFFF, out);
}

bool parse_double(const char* text, double* out)
{
    // With nothing to convert, strtod leaves end at the start of the text. In an empty text that
    // is also the terminator, so the test of *end would let it through as 0.
    if (!*text)
        return false;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // strtod reads the words inf and nan without an error, and only isfinite keeps them out of the
    // camera pose. 1e999 is stopped by errno, 1.5m by the leftover m.
    if (errno || *end || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

}  // namespace

// Loads a whole script into memory for script_parse. The option parser calls it for --script, and
// main calls it for the tour when --benchmark comes without a script.
bool read_replay_script(const std::string& file, std::vector<ScriptEvent>* events, std::string* message)
{
    // A directory opens and reads as nothing, and a pipe or a device may never end: only a
    // regular file is a script.
    std::error_code status_error;
    // The form with an error code does not throw. A status that cannot be determined counts as not
    // existing in the next test, and a symbolic link is judged by the file it points to.
    std::filesystem::file_status status = std::filesystem::status(file, status_error);
    if (!std::filesystem::exists(status)) {
        *message = "cannot read the script " + file;
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        *message = "the script " + file + " is not a regular file";
        return false;
    }
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        *message = "cannot read the script " + file;
        return false;
    }
    std::string text;
    char block[65536];
    size_t n;
    // fread gives 0 both at the end of the file and on an error, so the loop ends alike for both.
    // The ferror test after it tells them apart, and has to come before fclose.
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
        text.append(block, n);
    bool read = !std::ferror(in);
    std::fclose(in);
    if (!read) {
        *message = "cannot read the script " + file;
        return false;
    }
    std::string error;
    if (!script_parse(text, events, &error)) {
        *message = file + ": " + error;
        return false;
    }
    return true;
}

const char* replay_usage() { return USAGE; }

// The position in FAULT_NAMES serves as the PlatformFault value, which --fault relies on when it
// casts the result. The match is exact, case included, and -1 means no such name.
int fault_from_name(const char* name)
{
    for (int i = 0; i < FAULT_COUNT; i++)
        if (std::strcmp(FAULT_NAMES[i], name) == 0)
            return i;
    return -1;
}

// The way back from a fault number to its name; a number outside the table gives null, which a
// caller has to check before printing.
const char* fault_name(int fault)
{
    if (fault < 0 || fault >= FAULT_COUNT)
        return nullptr;
    return FAULT_NAMES[fault];
}

// Starts from the defaults and returns what main should do next. On REPLAY_ERROR message holds the
// reason and options may be half filled; on REPLAY_HELP the arguments after --help and the
// conflicts have not been looked at. A repeated number or path keeps the last one given, while
// faults add up.
ReplayParse parse_replay_options(int argc, const char* const* argv, ReplayOptions* options, std::string* message)
{
    *options = ReplayOptions{};
    // The default of every is itself a valid value, so the number alone cannot show whether
    // --every was typed; the check after the loop needs to know.
    bool every_given = false;
    // i stands on the option's name. A branch that uses values moves i over them, and the loop's
    // own step then passes the last one: --pose at 1 uses 2 to 7, sets i to 7, and the next pass
    // starts at 8.
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        // Each option's values must be present; a missing one is an error, not the next option.
        auto value = [&](int k) -> const char* { return i + k < argc ? argv[i + k] : nullptr; };
        auto missing = [&](const char* what) {
            *message = option + " needs " + what;
            return REPLAY_ERROR;
        };
        // For example, --step 0 gives: --step needs a whole number of milliseconds from 1 to
        // 1000000, not '0'.
        auto bad = [&](const char* what, const char* text) {
            *message = option + " needs " + what + ", not '" + text + "'";
            return REPLAY_ERROR;
        };
        // Kept at 64 bits so that the range check comes before any narrowing; the casts in the
        // branches then lose nothing.
        uint64_t number = 0;

        if (option == "--help") {
            // Leaves at once, so a mistake later on the line goes unreported, while one before
            // --help has already ended the parse.
            return REPLAY_HELP;
        } else if (option == "--frames") {
            if (!value(1))
                return missing("a number of frames");
            // Zero is refused because the runner's frame hook takes a count of 0 as no limit.
            if (!parse_unsigned(value(1), INT32_MAX, &number) || number == 0)
                return bad("a whole number of at least 1", value(1));
            options->frames = static_cast<int64_t>(number);
            i += 1;
        } else if (option == "--pose") {
            for (int k = 0; k < 6; k++) {
                if (!value(k + 1))
                    return missing("six numbers: X Y Z PITCH YAW ROLL");
                if (!parse_double(value(k + 1), &options->pose[k]))
                    return bad("six numbers: X Y Z PITCH YAW ROLL", value(k + 1));
            }
            // This flag, not the numbers, tells the runner to move the camera, so a pose of six
            // zeros works too.
            options->pose_set = true;
            i += 6;
        } else if (option == "--stats") {
            options->stats = true;
        } else if (option == "--step") {
            if (!value(1))
                return missing("a number of milliseconds");
            if (!parse_unsigned(value(1), 1000000, &number) || number == 0)
                return bad("a whole number of milliseconds from 1 to 1000000", value(1));
            options->step_ms = static_cast<uint32_t>(number);
            i += 1;
        } else if (option == "--script") {
            if (!value(1))
                return missing("a file");
            // Read now, while the working directory is still the one the runner was started in.
            // message is handed on because the reader words its own errors.
            if (!read_replay_script(value(1), &options->script, message))
                return REPLAY_ERROR;
            // A separate flag, so main need not judge by the events whether a script was given;
            // --benchmark loads the tour only when this is false.
            options->script_set = true;
            i += 1;
        } else if (option == "--no-board") {
            options->faults.push_back(FAULT_NO_BOARD);
        } else if (option == "--board-threads") {
            if (!value(1))
                return missing("a number of threads");
            // main sets the thread count only when it is above 0, so 0 stands for not given and is
            // refused as a value.
            if (!parse_unsigned(value(1), 16, &number) || number == 0)
                return bad("a whole number from 1 to 16", value(1));
            options->board_threads = static_cast<int32_t>(number);
            i += 1;
        } else if (option == "--fault") {
            if (!value(1))
                return missing("a fault name");
            int fault = fault_from_name(value(1));
            if (fault < 0)
                return bad("a fault name (see --help)", value(1));
            options->faults.push_back(static_cast<PlatformFault>(fault));
            i += 1;
        } else if (option == "--seed") {
            if (!value(1))
                return missing("a number");
            if (!parse_unsigned(value(1), UINT32_MAX, &number))
                return bad("a whole number from 0 to 4294967295", value(1));
            options->seed = static_cast<uint32_t>(number);
            i += 1;
        } else if (option == "--dir") {
            if (!value(1))
                return missing("a directory");
            // main reads an empty string as option not given, so without this test the run would
            // quietly stay in the starting directory. The other path options refuse an empty name
            // for the same reason.
            if (!*value(1))
                return bad("a directory", value(1));
            options->dir = value(1);
            i += 1;
        } else if (option == "--level") {
            if (!value(1))
                return missing("a level file");
            if (!*value(1))
                return bad("a level file", value(1));
            // Made absolute here, so --level means the same file whether --dir comes before or
            // after it.
            options->level_file = std::filesystem::absolute(value(1)).string();
            i += 1;
        } else if (option == "--capture") {
            if (!value(1))
                return missing("a directory");
            if (!*value(1))
                return bad("a directory", value(1));
            // Taken from where the runner was started, before --dir moves it.
            options->capture_dir = std::filesystem::absolute(value(1)).string();
            i += 1;
        } else if (option == "--every") {
            if (!value(1))
                return missing("a number of frames");
            if (!parse_unsigned(value(1), INT32_MAX, &number) || number == 0)
                return bad("a whole number of at least 1", value(1));
            options->every = static_cast<uint32_t>(number);
            every_given = true;
            i += 1;
        } else if (option == "--shot-png") {
            options->shot_png = true;
        } else if (option == "--sheet") {
            if (!value(1))
                return missing("a file");
            if (!*value(1))
                return bad("a file", value(1));
            options->sheet_file = std::filesystem::absolute(value(1)).string();
            i += 1;
        } else if (option == "--rasteriser") {
            if (!value(1))
                return missing("software or board");
            if (std::strcmp(value(1), "software") == 0)
                options->rasteriser = RASTERISER_SOFTWARE;
            else if (std::strcmp(value(1), "board") == 0)
                options->rasteriser = RASTERISER_VOODOO;
            else
                return bad("software or board", value(1));
            i += 1;
        } else if (option == "--holes") {
            options->holes = true;
        } else if (option == "--holes-colour") {
            if (!value(1))
                return missing("a 5-6-5 colour");
            if (!parse_colour(value(1), &number))
                return bad("a 5-6-5 colour from 0 to 0xFFFF", value(1));
            // Choosing a colour turns the check on by itself, and a plain --holes later on the
            // line leaves the colour alone.
            options->holes = true;
            options->holes_colour = static_cast<uint16_t>(number);
            i += 1;
        } else if (option == "--frame-hash") {
            options->frame_hash = true;
        } else if (option == "--where") {
            options->where = true;
        } else if (option == "--benchmark") {
            options->benchmark = true;
        } else if (option == "--portals") {
            // The one option whose value may be left out. The next argument is used up only if it
            // is exactly tint; anything else stays for the next pass, so --portals --trace works
            // and --portals tnt ends as an unknown option 'tnt'.
            options->portals = PORTAL_VIEW_OUTLINE;
            if (value(1) && std::strcmp(value(1), "tint") == 0) {
                options->portals = PORTAL_VIEW_TINT;
                i += 1;
            }
        } else if (option == "--trace") {
            options->trace = true;
        } else if (option == "--real-time") {
            options->real_time = true;
        } else {
            *message = "unknown option '" + option + "' (see --help)";
            return REPLAY_ERROR;
        }
    }
    // The conflict checks wait until the whole line has been read, so the options may come in any
    // order. Only the first conflict found is reported.
    if (every_given && options->capture_dir.empty() && options->sheet_file.empty()) {
        *message = "--every needs --capture or --sheet";
        return REPLAY_ERROR;
    }
    // The runner names a shot by joining capture_dir and /shot_001.png, so an empty directory
    // would send the files to the root.
    if (options->shot_png && options->capture_dir.empty()) {
        *message = "--shot-png needs --capture";
        return REPLAY_ERROR;
    }
    // Only a board asked for by name conflicts with the fault: with software, or with no
    // --rasteriser at all, a run without a board is valid.
    if (options->rasteriser == RASTERISER_VOODOO) {
        for (PlatformFault fault : options->faults) {
            if (fault == FAULT_NO_BOARD) {
                *message = "--rasteriser board needs the board (not --no-board)";
                return REPLAY_ERROR;
            }
        }
    }
    if (options->shot_png && options->real_time) {
        // The shots are found by the script's ticks, which only virtual time keeps in step.
        *message = "--shot-png runs on virtual time, not with --real-time";
        return REPLAY_ERROR;
    }
    if (options->benchmark && options->real_time) {
        *message = "--benchmark runs on virtual time, not with --real-time";
        return REPLAY_ERROR;
    }
    // Ranges and conflicts are settled at this point, but not the paths: main still has to find
    // out whether the --dir and --capture directories can be used.
    return REPLAY_RUN;
}
