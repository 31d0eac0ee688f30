#pragma once
// A whole number given on a command line: shared by both programs' option readers.

#include <cstdint>

// Decimal digits only (no sign, space or suffix), at most max; false for anything else.
bool parse_unsigned(const char* text, uint64_t max, uint64_t* out);
