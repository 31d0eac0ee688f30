/*
 * Reads a command-line number with strtoull, first refusing the spaces and signs it would accept,
 * and writes out only on success.
 */
#include "app/number_option.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool parse_unsigned(const char* text, uint64_t max, uint64_t* out)
{
    if (!*text || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno || *end || value > max)
        return false;
    *out = value;
    return true;
}
