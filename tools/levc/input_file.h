// Opening levc's input files: only regular files are read, so a directory, a FIFO or a
// device (/dev/zero) is refused at once instead of failing late or never ending.
#pragma once
#include <cstdio>
#include <string>

namespace levc {

FILE* open_input_file(const std::string& path, const char* cannot_open, std::string* error);
// The file opened for reading, or null with "PATH: CANNOT_OPEN" (it cannot be opened) or
// "PATH: not a regular file (a directory)" and the like in *error.
bool read_input_text(const std::string& path, const char* cannot_read, std::string* text, std::string* error);
// The whole of a regular file; false with "PATH: CANNOT_READ" or the refusal above.

}  // namespace levc
