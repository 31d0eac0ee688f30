// The rows of the runner's options, in the order --help lists them, with their readers.

#include "replay/option_table.h"

#include <cstring>
#include <filesystem>

#include "app/mode_option.h"
#include "app/number_option.h"
#include "display/display.h"
#include "platform/faults.h"
#include "ui/portal_view.h"

namespace {

// Turns the words that follow an option into fields of the runner's options, and ties each
// option's name, argument text and help to the function that reads it. A reader fetches its words
// through this function, which gives null past the last available one, so a missing word is told
// from a bad one before anything is parsed. On success it returns how many words it took, 0 for a
// plain flag; a refusal returns what option_missing or option_bad gives, or -1. Readers share one
// OptionParse, which also carries the message and the flags that mark an option as given.
const char* value(const OptionParse* p, int k)
{
    return k < p->available ? p->values[k] : nullptr;
}

// One whole number from min to max into *out; what names the range in a refusal.
int read_whole(OptionParse* p, const char* missing, const char* what, uint64_t min, uint64_t max, uint64_t* out)
{
    // The null test has to come first, since the word goes straight to the parser below.
    if (!value(p, 0))
        return option_missing(p, missing);
    // The upper limit is handed to parse_unsigned and the lower one is tested here, only after a
    // successful parse. For --board-threads, 0 parses but is below 1 and is refused with the text
    // in what.
    if (!parse_unsigned(value(p, 0), max, out) || *out < min)
        return option_bad(p, what, value(p, 0));
    return 1;
}

// A path, taken from where the runner was started (before --dir moves it) when absolute is set.
int read_path(OptionParse* p, const char* what, bool absolute, std::string* out)
{
    if (!value(p, 0))
        return option_missing(p, what);
    // An empty word was given, so it is refused as a bad value and not as a missing one. The path
    // built below is not looked up on disk, so a file that does not exist passes here.
    if (!*value(p, 0))
        return option_bad(p, what, value(p, 0));
    *out = absolute ? std::filesystem::absolute(value(p, 0)).string() : value(p, 0);
    return 1;
}

// The minimum of 1 matters because after_frame takes a count of 0 as no limit. The field is stored
// even when read_whole refuses, so it means something only when the result is 1.
int read_frames(OptionParse* p)
{
    uint64_t n = 0;
    int used = read_whole(p, "a number of frames", "a whole number of at least 1", 1, INT32_MAX, &n);
    p->options->frames = static_cast<int64_t>(n);
    return used;
}

// Numbers go into pose as they are parsed, so a refusal at the fourth leaves the first three
// already overwritten. pose_set is raised only after all six, and it is what marks the pose as
// complete.
int read_pose(OptionParse* p)
{
    for (int k = 0; k < 6; k++) {
        if (!value(p, k))
            return option_missing(p, "six numbers: X Y Z PITCH YAW ROLL");
        if (!parse_double(value(p, k), &p->options->pose[k]))
            return option_bad(p, "six numbers: X Y Z PITCH YAW ROLL", value(p, k));
    }
    p->options->pose_set = true;
    return 6;
}

// step_given records that the option was used, which the value alone cannot show: an explicit
// --step 10 equals the default. The help rules out --step together with --real-time, so the
// difference matters.
int read_step(OptionParse* p)
{
    uint64_t n = 0;
    int used = read_whole(p, "a number of milliseconds", "a whole number of milliseconds from 1 to 1000000", 1,
                          1000000, &n);
    p->options->step_ms = static_cast<uint32_t>(n);
    p->step_given = true;
    return used;
}

// The file is read at once, while the options are still being parsed, so its path needs no
// conversion to an absolute one as the --level path does.
int read_script(OptionParse* p)
{
    if (!value(p, 0))
        return option_missing(p, "a file");
    // read_replay_script is handed the message itself, so this refusal returns -1 directly instead
    // of going through option_bad.
    if (!read_replay_script(value(p, 0), &p->options->script, p->message))
        return -1;
    p->options->script_set = true;
    return 1;
}

// The range passed here also keeps the narrowing cast exact, as 16 fits easily in 32 bits.
int read_board_threads(OptionParse* p)
{
    uint64_t n = 0;
    int used = read_whole(p, "a number of threads", "a whole number from 1 to 16", 1, 16, &n);
    p->options->board_threads = static_cast<int32_t>(n);
    return used;
}

// Faults are appended, so the option can be repeated to combine several. --no-board adds to the
// same list, and a fault named twice is stored twice.
int read_fault(OptionParse* p)
{
    if (!value(p, 0))
        return option_missing(p, "a fault name");
    int fault = platform_fault_from_name(value(p, 0));
    // A negative result stands for an unknown name and must be caught before the cast to
    // PlatformFault.
    if (fault < 0)
        return option_bad(p, "a fault name (see --help)", value(p, 0));
    p->options->faults.push_back(static_cast<PlatformFault>(fault));
    return 1;
}

// Zero is a valid seed here, unlike the counts read by the other callers of read_whole. The limit
// of UINT32_MAX lets the whole 32-bit range through the cast unchanged.
int read_seed(OptionParse* p)
{
    uint64_t n = 0;
    int used = read_whole(p, "a number", "a whole number from 0 to 4294967295", 0, UINT32_MAX, &n);
    p->options->seed = static_cast<uint32_t>(n);
    return used;
}

// The value ends up as a divisor: frame_sink tests presented % every, so with 3 it takes frames 3,
// 6 and 9. every_given tells an explicit 1 from the default of 1.
int read_every(OptionParse* p)
{
    uint64_t n = 0;
    int used = read_whole(p, "a number of frames", "a whole number of at least 1", 1, INT32_MAX, &n);
    p->options->every = static_cast<uint32_t>(n);
    p->every_given = true;
    return used;
}

// The comparison is exact and case-sensitive, so "Board" is refused. The option is left untouched
// unless one of the two words matches.
int read_rasteriser(OptionParse* p)
{
    if (!value(p, 0))
        return option_missing(p, "software or board");
    if (std::strcmp(value(p, 0), "software") == 0)
        p->options->rasteriser = RASTERISER_SOFTWARE;
    else if (std::strcmp(value(p, 0), "board") == 0)
        p->options->rasteriser = RASTERISER_VOODOO;
    else
        return option_bad(p, "software or board", value(p, 0));
    return 1;
}

// The parsed mode goes into a local first, so width and height change together and only after the
// whole word was accepted.
int read_mode(OptionParse* p)
{
    if (!value(p, 0))
        return option_missing(p, "a display mode WxH");
    DisplayMode mode;
    if (!parse_mode_option(value(p, 0), &mode))
        return option_bad(p, "a display mode WxH such as 800x600", value(p, 0));
    p->options->mode_width = mode.width;
    p->options->mode_height = mode.height;
    return 1;
}

// Turns the hole check on as well, so --holes is not needed beside it. The separate holes flag
// leaves 0 usable as a sentinel colour. The two options work in either order, since --holes sets
// only the flag.
int read_holes_colour(OptionParse* p)
{
    if (!value(p, 0))
        return option_missing(p, "a 5-6-5 colour");
    uint64_t n = 0;
    if (!parse_colour(value(p, 0), &n))
        return option_bad(p, "a 5-6-5 colour from 0 to 0xFFFF", value(p, 0));
    p->options->holes = true;
    p->options->holes_colour = static_cast<uint16_t>(n);
    return 1;
}

// The optional word: no option is a bare word, so one that follows is the mode's.
int read_portals(OptionParse* p)
{
    // Set before looking at the next word, so a bare --portals, at the end or before another
    // option, already has its outline view.
    p->options->portals = PORTAL_VIEW_OUTLINE;
    const char* word = value(p, 0);
    // Returning 0 leaves the word for the next option: in "--portals --trace" nothing is taken,
    // while in "--portals tint" one word is.
    if (!word || std::strncmp(word, "--", 2) == 0)
        return 0;
    // A word that does not start with two dashes is taken as meant for this option, so anything
    // but "tint" is refused here.
    if (std::strcmp(word, "tint") != 0)
        return option_bad(p, "tint or nothing", word);
    p->options->portals = PORTAL_VIEW_TINT;
    return 1;
}

}  // namespace

// Rows that only set a flag use a small lambda returning 0, and path options use one to fix
// read_path's arguments. --dir keeps its path as typed, while the other paths are made absolute so
// that the change of directory does not affect them. The --fault row has null in place of help
// text, so code walking the rows must test for that. New names need the leading "--", which
// read_portals relies on to recognise the next option.
const OptionRow OPTION_ROWS[] = {
    {"--frames", "N",
     "after N drawn frames close the window, so the full shutdown\n"
     "runs and debug.txt is written (default: run until the program\n"
     "ends by itself, for example on F12 in the script); a run\n"
     "whose frames are never drawn (the program inactive, every\n"
     "lock failing) ends only by its script",
     read_frames},
    {"--pose", "X Y Z PITCH YAW ROLL",
     "put the camera there right after start-up (angles in radians);\n"
     "a pose outside every cell is named on standard error",
     read_pose},
    {"--stats", "",
     "after each drawn frame print one line on standard output:\n"
     "frame N cell K C c P p F f E e  (the renderer's counters)",
     [](OptionParse* p) { p->options->stats = true; return 0; }},
    {"--step", "MS",
     "virtual milliseconds per idle pass (default 10; not with\n"
     "--real-time)",
     read_step},
    {"--script", "FILE",
     "keys to play, a regular file: lines \"TICK down KEY\" / \"TICK up\n"
     "KEY\", '#' starts a comment; KEY is a key name such as UP, LMENU,\n"
     "F12, A; words are separated by spaces or tabs, and a line\n"
     "with any other control byte is refused",
     read_script},
    {"--no-board", "",
     "run as a machine without the 3D board",
     [](OptionParse* p) { p->options->faults.push_back(FAULT_NO_BOARD); return 0; }},
    {"--board-threads", "N",
     "draw the board's frames on N threads (1 to 16; 1 draws on\n"
     "the program's own thread), in place of QUARNEL_BOARD_THREADS\n"
     "or the default (one fewer than the processors, up to 8); the\n"
     "frames are the same at any count",
     read_board_threads},
    {"--fault", "NAME", nullptr, read_fault},
    {"--seed", "N",
     "seed of the random numbers the camera shake uses (default 1)",
     read_seed},
    {"--dir", "DIR",
     "run in DIR (default: the current directory)",
     [](OptionParse* p) { return read_path(p, "a directory", false, &p->options->dir); }},
    {"--level", "FILE",
     "read the level from FILE instead of celltest.lev (the other\n"
     "three files still come from the directory it runs in)",
     [](OptionParse* p) { return read_path(p, "a level file", true, &p->options->level_file); }},
    {"--capture", "DIR",
     "write presented frames to DIR as frame_NNNNNN.png (N counts\n"
     "presented frames from 1)",
     [](OptionParse* p) { return read_path(p, "a directory", true, &p->options->capture_dir); }},
    {"--every", "K",
     "with --capture or --sheet, take every K-th presented frame;\n"
     "the last one is always taken (default 1)",
     read_every},
    {"--shot-png", "",
     "with --capture, also write each test.pcx the program saves\n"
     "(the S key) as shot_NNN.png in the capture directory, N the\n"
     "press's number from 1 (not with --real-time: the shots are\n"
     "found by the script's ticks); a test.pcx from before the run\n"
     "is removed at start, and a press that saved no shot is\n"
     "reported on standard error",
     [](OptionParse* p) { p->options->shot_png = true; return 0; }},
    {"--sheet", "FILE",
     "write a contact sheet: quarter-size copies of the frames\n"
     "--every picks (and the last), six to a row, as one PNG",
     [](OptionParse* p) { return read_path(p, "a file", true, &p->options->sheet_file); }},
    {"--rasteriser", "KIND",
     "start on KIND: board (the default where there is a board) or\n"
     "software (the board stays available: the runner switches to\n"
     "software right after start-up, as the menu would)",
     read_rasteriser},
    {"--mode", "WxH",
     "right after start-up open the display mode WxH (for example\n"
     "800x600), as the menu's choice would; a mode the rasteriser's\n"
     "list lacks is refused (exit 2) with the list",
     read_mode},
    {"--holes", "",
     "clear every back buffer to a sentinel colour before each frame\n"
     "and print \"holes N\" after each drawn frame: the pixels the\n"
     "frame left unwritten (the whole frame, statistics line\n"
     "included), followed by \"in x A..B y C..D\", their bounds, and\n"
     "\"last column L\", how many lie in the rightmost column, when\n"
     "N is not 0; a screen shot (S) then shows the sentinel, as\n"
     "the back buffer it reads has been cleared",
     [](OptionParse* p) { p->options->holes = true; return 0; }},
    {"--holes-colour", "C",
     "as --holes, with the sentinel C, a 5-6-5 value (decimal or 0x\n"
     "hex; default 0xF81F, a magenta the demo level never shows)",
     read_holes_colour},
    {"--frame-hash", "",
     "print \"hash N WxH H\" for each presented frame: its size and\n"
     "the 64-bit FNV-1a hash of its pixels in hex (to compare runs)",
     [](OptionParse* p) { p->options->frame_hash = true; return 0; }},
    {"--where", "",
     "print \"where N X Y Z PITCH YAW ROLL cell K\" after each drawn\n"
     "frame: the camera's pose and the cell holding it, -1 outside\n"
     "every cell",
     [](OptionParse* p) { p->options->where = true; return 0; }},
    {"--benchmark", "",
     "timedemo: play the tour (the source tree's\n"
     "data/scripts/tour.txt, or the --script) as fast as the machine\n"
     "can, then print frames, seconds, frames per second, the 50th,\n"
     "95th and 99th percentile and worst frame times, and the mean\n"
     "frame against a memory-bound floor (one plain copy of a 640 x\n"
     "480 16-bit frame) measured in the same run; a run that draws\n"
     "no frame is reported on standard error and exits with 4",
     [](OptionParse* p) { p->options->benchmark = true; return 0; }},
    {"--portals", "[tint]",
     "draw the portal view over every frame, as F10 does: the\n"
     "outline of each portal region the frame entered, coloured by\n"
     "depth (dashed for a mirror, dotted for a translucent portal),\n"
     "and each entered cell's number inside its region, clear of the\n"
     "others (left off where there is no room);\n"
     "with tint, each pixel is also tinted by its cell's depth\n"
     "(software rasteriser only; the board shows the outlines)",
     read_portals},
    {"--trace", "",
     "after each drawn frame print the traversal: \"trace N C c P p\n"
     "F f E e entries n dropped d\", then one line per entered cell,\n"
     "indented by depth: \"cell K depth D\", \"root\" or \"portal FACE\"\n"
     "(and \"mirror\", \"translucent\"), \"region N box X0..X1 Y0..Y1\"\n"
     "(the clipped region's vertex count and bounding box) and\n"
     "\"faces f portals p rejects e\", that cell's own share of F, P\n"
     "and E (the shares add up to the frame's counters)",
     [](OptionParse* p) { p->options->trace = true; return 0; }},
    {"--real-time", "",
     "real threads and the real clock instead of virtual time",
     [](OptionParse* p) { p->options->real_time = true; return 0; }},
    {"--help", "",
     "show this text and exit",
     [](OptionParse* p) { p->help = true; return 0; }},
};

// Worked out from the array itself, so adding or removing a row needs no change here.
const int OPTION_ROW_COUNT = sizeof OPTION_ROWS / sizeof OPTION_ROWS[0];
