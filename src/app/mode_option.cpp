/*
 * Turns a WxH argument into a display mode and looks that mode up in a rasteriser's list. Both
 * sides go through one helper, which moves the text pointer past the digits it used, so the
 * separator and the end of the text can be checked in turn. The lookup gathers the names for its
 * refusal message while it searches.
 */
#include "app/mode_option.h"

#include <cctype>
#include <cstdio>

namespace {

// Digits up to the first byte that is not one, as a number from 1 to MAX_MODE_SIDE.
bool read_side(const char** text, int32_t* side)
{
    const char* s = *text;
    int32_t value = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        // The check below runs after each digit, so value is at most 16384 here and cannot
        // overflow however long the number is.
        value = value * 10 + (*s - '0');
        if (value > MAX_MODE_SIDE)
            return false;
        s++;
        digits++;
    }
    if (digits == 0 || value < 1)
        return false;
    *side = value;
    *text = s;
    return true;
}

}  // namespace

bool parse_mode_option(const char* text, DisplayMode* mode)
{
    DisplayMode m{0, 0};
    if (!read_side(&text, &m.width) || (*text != 'x' && *text != 'X'))
        return false;
    text++;
    // Nothing may follow the height: 800x600x16 is refused.
    if (!read_side(&text, &m.height) || *text)
        return false;
    *mode = m;
    return true;
}

bool mode_offered(DisplayMode mode, const DisplayMode* list, int32_t count, const char* rasteriser,
                  std::string* message)
{
    std::string modes;
    for (int32_t i = 0; i < count; i++) {
        if (list[i].width == mode.width && list[i].height == mode.height)
            return true;
        // The list holds a size once per colour depth; the message names each size once.
        bool named = false;
        for (int32_t j = 0; j < i; j++)
            named = named || (list[j].width == list[i].width && list[j].height == list[i].height);
        if (named)
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "%s%dx%d", modes.empty() ? "" : ", ", list[i].width, list[i].height);
        modes += name;
    }
    char head[96];
    std::snprintf(head, sizeof head, "the %s offers no mode %dx%d; its modes: ", rasteriser, mode.width, mode.height);
    *message = head + (count > 0 ? modes : std::string("none"));
    return false;
}
