// The message box of the scripted platform, for builds where that library is not there
// yet: one line "CAPTION: TEXT" on standard error.

#include <cstdio>
#include <cstring>

#include "platform/window.h"

void message_box(WindowHandle owner, const char* text, const char* caption, uint32_t style)
{
    (void)owner;
    (void)style;
    size_t length = std::strlen(text);
    bool ends_line = length > 0 && text[length - 1] == '\n';
    std::fprintf(stderr, "%s: %s%s", caption, text, ends_line ? "" : "\n");
    std::fflush(stderr);
}
