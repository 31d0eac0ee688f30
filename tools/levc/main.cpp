// levc: the level compiler's command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input_file.h"
#include "levc.h"
#include "source.h"
#include "texture_names.h"

namespace {

// Parses the command line, picks one mode and runs it through the levc functions. The argument
// loop gathers what was asked for; the checks after it refuse combinations that do not go together
// before any file is opened. A build takes its source text from a file or a generator, reads the
// texture names, compiles in memory and writes the output last. Results go to standard output and
// messages to standard error; the status is 0 for success, 1 for a failed job and 2 for a usage
// error.
const char* const USAGE =
    "usage:\n"
    "  levc SOURCE.txt --textures FILE.mip -o OUT.lev [-q] [--strict]\n"
    "      compile a level source (format: docs/level-format.md) into a level file\n"
    "  levc --grid N M --textures FILE.mip -o OUT.lev [-q] [--strict]\n"
    "      generate a grid of N x M rooms joined by doors (ambient light and a few lights);\n"
    "      grids that do not fit the level file's 16-bit indices are rejected\n"
    "  levc --grid-source N M\n"
    "      print the source text of that grid instead of compiling it\n"
    "  levc --maze N M SEED --textures FILE.mip -o OUT.lev [-q] [--strict]\n"
    "      generate a random maze of N x M rooms on the grid's cells, every room reachable\n"
    "      (the same SEED always gives the same maze)\n"
    "  levc --maze-source N M SEED\n"
    "      print the source text of that maze instead of compiling it\n"
    "  levc --info FILE.lev\n"
    "      check a level file and print its summary\n"
    "  levc --list-textures FILE.mip\n"
    "      print the texture names faces may use, one a line\n"
    "  levc --map FILE.lev OUT.png [--source SOURCE.txt] [-q]\n"
    "      draw a plan of the level seen from above; with its source, also its lights and\n"
    "      the viewpoints listed in the source's header\n"
    "  levc --help\n"
    "      print this text\n"
    "options:\n"
    "  --textures FILE.mip  texture file whose names the faces must use (required to compile)\n"
    "  -o OUT.lev           level file to write (required to compile)\n"
    "  -q                   do not print the summary\n"
    "  --strict             treat warnings as errors\n"
    "The summary gives cells, faces (solid, sky, portal, mirror), vertices, corner records,\n"
    "entities, textures used, light-map bytes and build time. Errors are printed as\n"
    "SOURCE:LINE: message, and the exit status is 1; a usage error gives status 2.\n"
    "Warnings (SOURCE:LINE: warning: message) go to standard error and leave the status 0.\n";

// Returns the exit status instead of exiting, so that main can report and leave in one statement.
int usage_error(const char* message) {
  std::fprintf(stderr, "levc: %s\n%s", message, USAGE);
  return 2;
}

// Binary mode keeps bytes of value 10 unchanged on platforms that translate line ends. A false
// result can leave a partly written file at path.
bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first in the expression so that it runs even after a short write. Its result
  // counts because buffered bytes may be written only at this point, and that can fail.
  return std::fclose(f) == 0 && ok;
}

bool parse_count(const char* s, int* out) {
  char* end;
  long v = std::strtol(s, &end, 10);
  // An empty string converts to 0 and fails the lower limit, "12x" stops at the x, and a number
  // too large for long comes back as the largest long and fails the upper limit.
  if (*end || v < 1 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_seed(const char* s, unsigned* out) {
  char* end;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 10);
  // strtoull takes an empty string as 0 and wraps a negative number round to a large one, so both
  // are refused by their first character. errno, cleared above, catches numbers beyond its range,
  // and the last test those beyond 32 bits, such as 4294967296.
  if (!*s || *s == '-' || *end || errno || v > 0xFFFFFFFFull) return false;
  *out = static_cast<unsigned>(v);
  return true;
}

int list_textures(const char* file) {
  std::vector<std::string> names;
  std::string error;
  if (!levc::read_texture_names(file, &names, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const std::string& name : names) std::printf("%s\n", levc::shown(name).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* source_path = nullptr;
  const char* textures = nullptr;
  const char* output = nullptr;
  const char* info = nullptr;
  const char* list = nullptr;
  const char* map_level = nullptr;
  const char* map_png = nullptr;
  const char* map_source = nullptr;
  bool quiet = false, grid = false, grid_source = false, maze = false, maze_source = false, strict = false;
  int n = 0, m = 0;
  unsigned seed = 0;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Acts at once, so arguments after it are not looked at, while a bad argument before it has
    // already ended the run.
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (a == "--textures" && i + 1 < argc) {
      // The next argument is taken whatever it looks like, so a file name may begin with a dash.
      // An option that lacks its value fails the test on argc, falls through to the dash test
      // below and is reported as unexpected. A repeated option overrides the earlier one.
      textures = argv[++i];
    } else if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--info" && i + 1 < argc) {
      info = argv[++i];
    } else if (a == "--list-textures" && i + 1 < argc) {
      list = argv[++i];
    } else if (a == "--map" && i + 2 < argc) {
      map_level = argv[i + 1];
      map_png = argv[i + 2];
      i += 2;
    } else if (a == "--source" && i + 1 < argc) {
      map_source = argv[++i];
    } else if ((a == "--grid" || a == "--grid-source") && i + 2 < argc) {
      (a == "--grid" ? grid : grid_source) = true;
      // n and m are shared with the maze options; asking for both a grid and a maze is refused
      // later by the counts of modes and builds.
      if (!parse_count(argv[i + 1], &n) || !parse_count(argv[i + 2], &m))
        return usage_error("grid sizes must be whole numbers from 1 to 1000000");
      i += 2;
    } else if ((a == "--maze" || a == "--maze-source") && i + 3 < argc) {
      (a == "--maze" ? maze : maze_source) = true;
      if (!parse_count(argv[i + 1], &n) || !parse_count(argv[i + 2], &m))
        return usage_error("maze sizes must be whole numbers from 1 to 1000000");
      if (!parse_seed(argv[i + 3], &seed))
        return usage_error("the maze seed must be a whole number from 0 to 4294967295");
      i += 3;
    } else if (a == "-q") {
      quiet = true;
    } else if (a == "--strict") {
      strict = true;
    } else if (a[0] == '-' || source_path) {
      // Reached by unknown options, by options short of values and by a second source file.
      return usage_error(("unexpected argument '" + levc::shown(a) + "'").c_str());
    } else {
      source_path = argv[i];
    }
  }
  std::string error, text;
  // Modes write no level file; builds are the ways to get source text for one. Counting both lets
  // a single test refuse two modes at once or a mode mixed with a build, for example --info with
  // -o. -q and --strict are not counted and pass with any mode.
  int modes = (info ? 1 : 0) + (list ? 1 : 0) + (map_level ? 1 : 0) + (grid_source ? 1 : 0) + (maze_source ? 1 : 0);
  int builds = (grid ? 1 : 0) + (maze ? 1 : 0) + (source_path ? 1 : 0);
  if (modes > 1 || (modes == 1 && (builds || output || textures)))
    return usage_error("--info, --list-textures, --map, --grid-source and --maze-source each stand alone");
  if (map_source && !map_level) return usage_error("--source belongs with --map");
  if (list) return list_textures(list);
  if (map_level) {
    // map_source is null here when --source was not given.
    if (!levc_map(map_level, map_png, map_source, &text, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    if (!quiet) std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (info) {
    if (!levc_info(info, &text, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // Printed even with -q, since this text is the whole result of the mode.
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (grid_source || maze_source) {
    // The text is not compiled here, so no texture file is needed.
    bool made = grid_source ? levc_grid_source(n, m, &text, &error) : levc_maze_source(n, m, seed, &text, &error);
    if (!made) {
      std::fprintf(stderr, "levc: %s\n", error.c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  // Catches both no source at all and two at once, such as a SOURCE file together with --grid.
  if (builds != 1) return usage_error("give either a SOURCE file, --grid N M or --maze N M SEED");
  if (!textures) return usage_error("--textures FILE.mip is required");
  if (!output) return usage_error("-o OUT.lev is required");
  std::string source, name;
  // A generated level is made as source text and then compiled like one from a file, so the later
  // steps are the same for both.
  if (grid || maze) {
    bool made = grid ? levc_grid_source(n, m, &source, &error) : levc_maze_source(n, m, seed, &source, &error);
    if (!made) {
      std::fprintf(stderr, "levc: %s\n", error.c_str());
      return 1;
    }
    // Takes the place of the file name in messages: 3 by 4 rooms give "grid 3x4".
    name = (grid ? "grid " : "maze ") + std::to_string(n) + "x" + std::to_string(m);
  } else {
    if (!levc::read_input_text(source_path, "cannot read source", &source, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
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
  std::string summary, warnings;
  bool built = levc_compile_checked(source, name, names, strict, &bytes, &summary, &warnings, &error);
  // Printed before the result is looked at, so that warnings show for a failed build as well.
  std::fputs(warnings.c_str(), stderr);
  if (!built) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The output is opened only after a successful compile, so a failed one leaves an earlier level
  // file as it was.
  if (!write_file(output, bytes)) {
    std::fprintf(stderr, "%s: cannot write level file\n", output);
    return 1;
  }
  if (!quiet) std::fputs(summary.c_str(), stdout);
  return 0;
}
