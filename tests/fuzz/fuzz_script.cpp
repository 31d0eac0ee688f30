// Fuzz target: a key script through script_parse, the parser behind quarnel-replay's
// --script. A parsed script must hold only what the keyboard can play (ticks from 1 in
// nondecreasing order, named keys, no control byte in any line); a refused one must name
// its line.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/keyboard/dinput.h"
#include "platform/scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptEvent> events;
    std::string error;
    if (!script_parse(text, &events, &error)) {
        if (error.compare(0, 5, "line ") != 0)
            std::abort();
        return 0;
    }
    // Only spaces, tabs and line ends separate words; a line holding any other control
    // byte must have been refused.
    for (size_t i = 0; i < size; i++) {
        unsigned char c = data[i];
        bool line_end = c == '\n' || (c == '\r' && (i + 1 == size || data[i + 1] == '\n'));
        if (((c < 0x20 && c != '\t') || c == 0x7F) && !line_end)
            std::abort();
    }
    int32_t previous = 1;
    for (const ScriptEvent& event : events) {
        if (event.tick < previous || !key_name_from_code(event.key))
            std::abort();
        previous = event.tick;
    }
    return 0;
}
