// Input files for levc: refused unless regular, checked before and after opening.
#include "input_file.h"

#include <sys/stat.h>

namespace levc {

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

}  // namespace

FILE* open_input_file(const std::string& path, const char* cannot_open, std::string* error) {
  // A FIFO would block in the open itself, so the kind is checked before opening, and again
  // on what was opened in case the path changed in between.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = path + ": " + cannot_open;
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file (" + kind_of(info.st_mode) + ")";
    return nullptr;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": " + cannot_open;
    return nullptr;
  }
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(f);
    *error = path + ": not a regular file";
    return nullptr;
  }
  return f;
}

bool read_input_text(const std::string& path, const char* cannot_read, std::string* text, std::string* error) {
  text->clear();
  FILE* f = open_input_file(path, cannot_read, error);
  if (!f) return false;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, got);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) *error = path + ": " + cannot_read;
  return ok;
}

}  // namespace levc
