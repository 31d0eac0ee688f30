// levc: the level compiler's command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "levc.h"
#include "texture_names.h"

namespace {

const char* const USAGE =
    "usage:\n"
    "  levc SOURCE.txt --textures FILE.mip -o OUT.lev [-q]\n"
    "      compile a level source (format: docs/level-format.md) into a level file\n"
    "  levc --grid N M --textures FILE.mip -o OUT.lev [-q]\n"
    "      generate a grid of N x M rooms joined by doors (ambient light and a few lights);\n"
    "      grids that do not fit the level file's 16-bit indices are rejected\n"
    "  levc --grid-source N M\n"
    "      print the source text of that grid instead of compiling it\n"
    "  levc --info FILE.lev\n"
    "      check a level file and print its summary\n"
    "  levc --help\n"
    "      print this text\n"
    "options:\n"
    "  --textures FILE.mip  texture file whose names the faces must use (required to compile)\n"
    "  -o OUT.lev           level file to write (required to compile)\n"
    "  -q                   do not print the summary\n"
    "The summary gives cells, faces (solid, sky, portal, mirror), vertices, corner records,\n"
    "entities, textures used, light-map bytes and build time. Errors are printed as\n"
    "SOURCE:LINE: message, and the exit status is 1; a usage error gives status 2.\n";

int usage_error(const char* message) {
  std::fprintf(stderr, "levc: %s\n%s", message, USAGE);
  return 2;
}

bool read_file(const char* path, std::string* text) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, got);
  std::fclose(f);
  return true;
}

bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool parse_count(const char* s, int* out) {
  char* end;
  long v = std::strtol(s, &end, 10);
  if (*end || v < 1 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* source_path = nullptr;
  const char* textures = nullptr;
  const char* output = nullptr;
  const char* info = nullptr;
  bool quiet = false, grid = false, grid_source = false;
  int n = 0, m = 0;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (a == "--textures" && i + 1 < argc) {
      textures = argv[++i];
    } else if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--info" && i + 1 < argc) {
      info = argv[++i];
    } else if ((a == "--grid" || a == "--grid-source") && i + 2 < argc) {
      (a == "--grid" ? grid : grid_source) = true;
      if (!parse_count(argv[i + 1], &n) || !parse_count(argv[i + 2], &m))
        return usage_error("grid sizes must be whole numbers from 1");
      i += 2;
    } else if (a == "-q") {
      quiet = true;
    } else if (a[0] == '-' || source_path) {
      return usage_error(("unexpected argument '" + a + "'").c_str());
    } else {
      source_path = argv[i];
    }
  }
  std::string error, text;
  if (info) {
    if (source_path || grid || grid_source || output) return usage_error("--info takes only a level file");
    if (!levc_info(info, &text, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (grid_source) {
    if (source_path || grid) return usage_error("--grid-source takes only the two sizes");
    if (!levc_grid_source(n, m, &text, &error)) {
      std::fprintf(stderr, "levc: %s\n", error.c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (grid == (source_path != nullptr)) return usage_error("give either a SOURCE file or --grid N M");
  if (!textures) return usage_error("--textures FILE.mip is required");
  if (!output) return usage_error("-o OUT.lev is required");
  std::string source, name;
  if (grid) {
    if (!levc_grid_source(n, m, &source, &error)) {
      std::fprintf(stderr, "levc: %s\n", error.c_str());
      return 1;
    }
    name = "grid " + std::to_string(n) + "x" + std::to_string(m);
  } else {
    if (!read_file(source_path, &source)) {
      std::fprintf(stderr, "%s: cannot read source\n", source_path);
      return 1;
    }
    name = source_path;
  }
  std::vector<std::string> names;
  if (!levc::read_texture_names(textures, &names, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  std::string summary;
  if (!levc_compile_names(source, name, names, &bytes, &summary, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!write_file(output, bytes)) {
    std::fprintf(stderr, "%s: cannot write level file\n", output);
    return 1;
  }
  if (!quiet) std::fputs(summary.c_str(), stdout);
  return 0;
}
