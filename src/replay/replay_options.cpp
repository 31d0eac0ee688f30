// The runner's command line: the option table walked once, then the pairs that cannot act
// together; the --help text assembled from the same table.

#include "replay/replay_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/number_option.h"
#include "display/display.h"
#include "platform/faults.h"
#include "replay/option_table.h"

namespace {

const char USAGE_HEAD[] =
    "Usage: quarnel-replay [OPTION]...\n"
    "Runs Quarnel on the scripted platform: no window, virtual time advanced by a fixed\n"
    "step per idle pass, keys played from a script. The program reads its four data files\n"
    "(celltest.lev, test16.mip, font1.fnt, smalfont.fnt) from the directory it runs in,\n"
    "and exits with the program's own exit code: 2 for a bad command line, 3 when the\n"
    "program ended with 0 but an output of the runner (a captured frame, the sheet, a shot\n"
    "PNG, standard output) could not be written, each such file named on standard error,\n"
    "4 when a timedemo drew no frame.\n"
    "\n"
    "Options:\n";

const char USAGE_TAIL[] =
    "\n"
    "The files named by --script, --level, --capture and --sheet are found from the directory the\n"
    "runner was started in, before --dir moves it. Lines the runner prints go to standard\n"
    "output in this order after a frame: frame (--stats), holes, hash, where, trace.\n";

// The name column and the continuation lines are both padded to this width, so the help text stays
// aligned in one block.
constexpr size_t USAGE_HELP_COLUMN = 22;  // where each option's help starts
constexpr size_t USAGE_WIDTH = 84;        // the fault list is wrapped to this

// The --fault help: the platform's fault names, wrapped.
std::string fault_help()
{
    // These 45 characters count against the first line: 22 + 45 + 1 leaves 16 of the 84 columns,
    // so a first name longer than that, comma included, starts a new line.
    std::string text = "switch on a platform fault (may be repeated):";
    size_t line_start = 0;
    for (int f = 0; f < FAULT_COUNT; f++) {
        // The comma belongs to the word, so the width test below counts it; the last name gets
        // none.
        std::string word = std::string(platform_fault_name(f)) + (f + 1 < FAULT_COUNT ? "," : "");
        if (USAGE_HELP_COLUMN + (text.size() - line_start) + 1 + word.size() > USAGE_WIDTH) {
            text += "\n";
            // Widths are measured from here on, just after the line break; build_usage adds the
            // indentation later, which is why the test adds USAGE_HELP_COLUMN itself.
            line_start = text.size();
        } else {
            text += " ";
        }
        text += word;
    }
    return text;
}

std::string build_usage()
{
    std::string usage = USAGE_HEAD;
    for (int r = 0; r < OPTION_ROW_COUNT; r++) {
        const OptionRow& row = OPTION_ROWS[r];
        std::string line = std::string("  ") + row.name + (*row.values ? " " : "") + row.values;
        // Keeps at least two spaces before the help: a 20-character line is padded to 22, while
        // one of 21 characters puts its help on the next line.
        if (line.size() + 1 >= USAGE_HELP_COLUMN)
            line += "\n" + std::string(USAGE_HELP_COLUMN, ' ');
        else
            line.resize(USAGE_HELP_COLUMN, ' ');
        std::string help = row.help ? row.help : fault_help();
        // Each line break in the help is followed by the indentation, so the table's rows and
        // fault_help hold bare line breaks only.
        for (char c : help) {
            line += c;
            if (c == '\n')
                line += std::string(USAGE_HELP_COLUMN, ' ');
        }
        usage += line + "\n";
    }
    return usage + USAGE_TAIL;
}

bool has_fault(const ReplayOptions* o, PlatformFault fault)
{
    for (PlatformFault f : o->faults)
        if (f == fault)
            return true;
    return false;
}

// Options that cannot act together, or one that needs another: each row refuses the
// command line with its message when its test holds.
struct OptionClash {
    // The parse is passed as well because the options alone cannot tell --every 1 or --step 10
    // from the defaults.
    bool (*holds)(const ReplayOptions* o, const OptionParse* p);
    const char* message;
};

// The order decides the message, since the first row that holds ends the parse: --shot-png with
// --real-time and no --capture is told that it needs --capture.
const OptionClash CLASHES[] = {
    {[](const ReplayOptions* o, const OptionParse* p) { return p->every_given && o->capture_dir.empty() && o->sheet_file.empty(); },
     "--every needs --capture or --sheet"},
    {[](const ReplayOptions* o, const OptionParse*) { return o->shot_png && o->capture_dir.empty(); },
     "--shot-png needs --capture"},
    {[](const ReplayOptions* o, const OptionParse*) { return o->rasteriser == RASTERISER_VOODOO && has_fault(o, FAULT_NO_BOARD); },
     "--rasteriser board needs the board (not --no-board)"},
    {[](const ReplayOptions* o, const OptionParse*) { return o->board_threads > 0 && has_fault(o, FAULT_NO_BOARD); },
     "--board-threads needs the board (not --no-board)"},
    // The shots are found by the script's ticks, which only virtual time keeps in step.
    {[](const ReplayOptions* o, const OptionParse*) { return o->shot_png && o->real_time; },
     "--shot-png runs on virtual time, not with --real-time"},
    {[](const ReplayOptions* o, const OptionParse*) { return o->benchmark && o->real_time; },
     "--benchmark runs on virtual time, not with --real-time"},
    // The real clock sets the pace: a step would be ignored.
    {[](const ReplayOptions* o, const OptionParse* p) { return p->step_given && o->real_time; },
     "--step sets virtual time, not with --real-time"},
};

}  // namespace

// Relies on p->option, which parse_replay_options sets before it calls a row's reader.
int option_missing(OptionParse* p, const char* what)
{
    *p->message = std::string(p->option) + " needs " + what;
    return -1;
}

int option_bad(OptionParse* p, const char* what, const char* text)
{
    *p->message = std::string(p->option) + " needs " + what + ", not '" + text + "'";
    return -1;
}

// A 16-bit value, decimal or 0x hexadecimal.
bool parse_colour(const char* text, uint64_t* out)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char* digits = text + 2;
        // strtoull would skip spaces and take a sign, so "0x+5" would pass as 5; the first
        // character after the prefix must be a hexadecimal digit.
        if (!*digits || !std::isxdigit(static_cast<unsigned char>(*digits)))
            return false;
        errno = 0;
        char* end = nullptr;
        unsigned long long value = std::strtoull(digits, &end, 16);
        // errno shows a value too large for strtoull, *end shows trailing text as in "0x12g", and
        // the limit keeps the value to 16 bits. *out is left alone on a refusal.
        if (errno || *end || value > 0xFFFF)
            return false;
        *out = value;
        return true;
    }
    return parse_unsigned(text, 0xFFFF, out);
}

bool parse_double(const char* text, double* out)
{
    // strtod finds no number in an empty string yet leaves end on its terminator, so the test
    // below would accept it as 0.
    if (!*text)
        return false;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // strtod reads "inf" and "nan" without setting errno, so they need the isfinite test.
    if (errno || *end || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}


bool read_replay_script(const std::string& file, std::vector<ScriptEvent>* events, std::string* message)
{
    // A directory opens and reads as nothing, and a pipe or a device may never end: only a
    // regular file is a script.
    std::error_code status_error;
    // This overload does not throw, and it follows symbolic links, so a link to a regular file is
    // accepted.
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
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
        text.append(block, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before fclose.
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

const char* replay_usage()
{
    // Built on the first call and kept, so the returned pointer stays valid after the function
    // returns.
    static const std::string usage = build_usage();
    return usage.c_str();
}

ReplayParse parse_replay_options(int argc, const char* const* argv, ReplayOptions* options, std::string* message)
{
    *options = ReplayOptions{};
    // One parse serves the whole command line: every_given and step_given must last until the
    // clash tests, while option, values and available are renewed for each option.
    OptionParse p{options, message, nullptr, nullptr, 0};
    for (int i = 1; i < argc; i++) {
        const OptionRow* row = nullptr;
        // Names must match whole, so "--frames=5" is unknown.
        for (int r = 0; r < OPTION_ROW_COUNT && !row; r++)
            if (std::strcmp(OPTION_ROWS[r].name, argv[i]) == 0)
                row = &OPTION_ROWS[r];
        if (!row) {
            *message = std::string("unknown option '") + argv[i] + "' (see --help)";
            return REPLAY_ERROR;
        }
        p.option = argv[i];
        p.values = argv + i + 1;
        // For "quarnel-replay --frames 5 --stats", argc is 4 and --frames at i = 1 has 2 words
        // after it; the count includes later options, so the reader decides how many are its own.
        p.available = argc - i - 1;
        int used = row->read(&p);
        if (used < 0)
            return REPLAY_ERROR;
        // Help ends the parse at once: later words go unread and clashes untested, but an error in
        // an earlier option has already won.
        if (p.help)
            return REPLAY_HELP;
        // Skips the values only; the loop's own step passes the option's name.
        i += used;
    }
    // Tested once all options are read, so their order on the command line does not matter.
    for (const OptionClash& clash : CLASHES) {
        if (clash.holds(options, &p)) {
            *message = clash.message;
            return REPLAY_ERROR;
        }
    }
    return REPLAY_RUN;
}
