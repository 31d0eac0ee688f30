// Key scripts for the scripted keyboard: one event a line, "TICK down KEY" or
// "TICK up KEY", KEY a keyboard code's name without DIK_; '#' starts a comment; blank
// lines are skipped. Events must come in nondecreasing tick order. Words are separated by
// spaces and tabs; any other control byte (a NUL among them) makes the line bad.
//
//     # fly forward for a second, then open the menu
//     1 down UP
//     101 up UP
//     150 down ESCAPE
//     152 up ESCAPE

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <sstream>

#include "platform/keyboard/dinput.h"
#include "platform/scripted.h"

namespace {

bool fail(int line, const std::string& what, std::string* error)
{
    if (error)
        *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// A tick is a decimal number from 1 up to the largest 32-bit signed value.
bool parse_tick(const std::string& word, int32_t* tick)
{
    if (word.empty() || word.size() > 10)
        return false;
    long long value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > INT32_MAX)
        return false;
    *tick = static_cast<int32_t>(value);
    return true;
}

}  // namespace

bool script_parse(const std::string& text, std::vector<ScriptEvent>* events, std::string* error)
{
    std::vector<ScriptEvent> parsed;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number += 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // a CR LF line end
        // A control byte (a NUL, say) would end the key's name early for the name lookup
        // and let the rest of the line pass unread: the line is refused instead.
        for (char c : line) {
            unsigned char u = static_cast<unsigned char>(c);
            if ((u < 0x20 && u != '\t') || u == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", u);
                return fail(number, std::string("control byte ") + code + " in the line", error);
            }
        }
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string tick_word, action, key_word, extra;
        if (!(words >> tick_word))
            continue;  // blank or only a comment
        if (!(words >> action >> key_word) || (words >> extra))
            return fail(number, "expected \"TICK down KEY\" or \"TICK up KEY\"", error);

        ScriptEvent event{};
        if (!parse_tick(tick_word, &event.tick))
            return fail(number, "bad tick \"" + tick_word + "\" (a number from 1)", error);
        if (strcasecmp(action.c_str(), "down") == 0)
            event.down = true;
        else if (strcasecmp(action.c_str(), "up") == 0)
            event.down = false;
        else
            return fail(number, "expected down or up, not \"" + action + "\"", error);
        int code = key_code_from_name(key_word.c_str());
        if (code < 0)
            return fail(number, "unknown key \"" + key_word + "\"", error);
        event.key = static_cast<uint8_t>(code);
        if (!parsed.empty() && event.tick < parsed.back().tick)
            return fail(number,
                        "tick " + std::to_string(event.tick) + " comes before the previous event's tick " +
                            std::to_string(parsed.back().tick),
                        error);
        parsed.push_back(event);
    }
    if (events)
        *events = std::move(parsed);
    return true;
}
