#pragma once
// The runner's options as one table: each row names an option, shows its values and help
// as --help prints them, and reads them. The parser and the usage text both walk it.

#include <cstdint>
#include <string>

#include "replay/replay_options.h"

// The parse so far, as a row's reader sees it.
struct OptionParse {
    ReplayOptions* options;
    std::string* message;          // set by a reader that refuses
    const char* option;            // the option being read
    const char* const* values;     // the words after it
    int available;                 // how many there are
    bool help = false;             // --help was read
    bool every_given = false;
    bool step_given = false;
};

struct OptionRow {
    const char* name;              // "--frames"
    const char* values;            // its values as --help shows them ("N"); "" for none
    const char* help;              // lines split by '\n'; null: the platform's fault list
    // Reads the option's values and sets them in the options; returns how many words it
    // used, or -1 with the message set.
    int (*read)(OptionParse* p);
};

extern const OptionRow OPTION_ROWS[];
extern const int OPTION_ROW_COUNT;

// Words for a reader's refusal; each returns -1.
int option_missing(OptionParse* p, const char* what);             // "--frames needs WHAT"
int option_bad(OptionParse* p, const char* what, const char* text); // "--frames needs WHAT, not 'TEXT'"

bool parse_colour(const char* text, uint64_t* out);                 // 16 bits, decimal or 0x hexadecimal
bool parse_double(const char* text, double* out);                   // finite
