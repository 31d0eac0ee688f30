// Texture file directory: uint32 count, then 32-byte entries whose bytes 0..27 hold a NUL-terminated name.
#include "texture_names.h"

#include "input_file.h"

#include <cstdio>
#include <cstring>

namespace levc {

namespace {
// Sanity bound on the directory; a count above it means the file is not a texture file.
constexpr unsigned MAX_TEXTURES = 65536;
}

bool parse_texture_names(const unsigned char* data, size_t size, std::vector<std::string>* names, std::string* error) {
  names->clear();
  if (size < 4) {
    *error = "it is too short to hold a texture count";
    return false;
  }
  unsigned count = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<unsigned>(data[3]) << 24);
  if (count > MAX_TEXTURES || 4 + 32ull * count > size) {
    // A count this far off means some other kind of file; its value says nothing to the reader.
    *error = "its first four bytes do not give a texture directory that fits in the file";
    return false;
  }
  for (unsigned i = 0; i < count; i++) {
    const unsigned char* entry = data + 4 + 32 * i;
    const void* nul = std::memchr(entry, 0, 28);
    if (!nul) {
      *error = "directory entry " + std::to_string(i) + " has no NUL within its 28 name bytes";
      return false;
    }
    names->push_back(std::string(reinterpret_cast<const char*>(entry)));
  }
  return true;
}

bool read_texture_names(const std::string& path, std::vector<std::string>* names, std::string* error) {
  FILE* f = open_input_file(path, "cannot open texture file", error);
  if (!f) return false;
  // Only the directory is needed: read the count, then at most the directory's bytes.
  std::vector<unsigned char> head(4);
  size_t got = std::fread(head.data(), 1, 4, f);
  if (got == 4) {
    unsigned count = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<unsigned>(head[3]) << 24);
    if (count <= MAX_TEXTURES) {
      head.resize(4 + 32ull * count);
      got += std::fread(head.data() + 4, 1, head.size() - 4, f);
    }
  }
  std::fclose(f);
  std::string why;
  if (!parse_texture_names(head.data(), got, names, &why)) {
    *error = path + " is not a texture file: " + why;
    return false;
  }
  return true;
}

int find_texture(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); i++) {
    const std::string& n = names[i];
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; k++) {
      char a = n[k], b = name[k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      same = a == b;
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace levc
