// The truncation sweep: every prefix of a data file (every length below a bound, then a
// stride over the rest, then the whole file) through its real loader in this one process,
// fatal errors unwound back here. Each prefix must be loaded or rejected with exit code 1;
// a crash or a sanitizer report ends the sweep (and names the prefix length).
//
//   harden_sweep level|texture|font FILE [--all-below N] [--stride S] [--textures FILE]
//
// Prints the counts; exit code 0 when every prefix ended cleanly and the whole file loaded.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "loader_runs.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

volatile size_t current_length = 0;

void say_where()
{
    char line[96];
    int n = std::snprintf(line, sizeof line, "harden_sweep: stopped in the prefix of %zu bytes\n",
                          static_cast<size_t>(current_length));
    if (write(2, line, static_cast<size_t>(n)) < 0)
        return;
}

void on_signal(int number)
{
    say_where();
    signal(number, SIG_DFL);
    raise(number);
}

int usage()
{
    std::fprintf(stderr, "usage: harden_sweep level|texture|font FILE [--all-below N] [--stride S] [--textures FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::string kind = argv[1];
    const char* file = argv[2];
    size_t all_below = SIZE_MAX, stride = 1;
    const char* textures = nullptr;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc)
            return usage();
        if (std::strcmp(argv[i], "--all-below") == 0)
            all_below = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--stride") == 0)
            stride = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--textures") == 0)
            textures = argv[i + 1];
        else
            return usage();
    }
    int (*run)(const char*) = kind == "level" ? run_level_file
                              : kind == "texture" ? run_texture_file
                              : kind == "font" ? run_font_file
                                               : nullptr;
    if (!run || stride == 0)
        return usage();

    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in.good()) {
        std::fprintf(stderr, "harden_sweep: cannot read %s\n", file);
        return 2;
    }

    if (__sanitizer_set_death_callback) {
        __sanitizer_set_death_callback(say_where);
    } else {
        for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            signal(s, on_signal);
    }
    if (textures && kind == "level")
        frames_set_up(textures, true);
    harness_init(true);
    harness_enter_scratch_dir();

    size_t tried = 0, loaded = 0, rejected = 0, other = 0;
    bool whole_loaded = false;
    for (size_t length = 0; length <= data.size();) {
        current_length = length;
        int fd;
        std::string path = harness_input_file(data.data(), length, &fd);
        int code = run(path.c_str());
        close(fd);
        tried++;
        if (code == -1) {
            loaded++;
            if (length == data.size())
                whole_loaded = true;
        } else if (code == 1) {
            rejected++;
        } else {
            other++;
            char line[96];
            int n = std::snprintf(line, sizeof line, "harden_sweep: prefix of %zu bytes: exit code %d\n", length, code);
            if (write(2, line, static_cast<size_t>(n)) < 0)
                return 1;
        }
        if (length == data.size())
            break;
        size_t next = length < all_below ? length + 1 : length + stride;
        length = next > data.size() ? data.size() : next;
    }
    if (textures && kind == "level")
        frames_tear_down();

    // stdout went to /dev/null with the message boxes; the summary goes to descriptor 1.
    char line[200];
    int n = std::snprintf(line, sizeof line, "%s %s: %zu prefixes of %zu bytes, %zu loaded, %zu rejected, %zu other\n",
                          kind.c_str(), file, tried, data.size(), loaded, rejected, other);
    if (write(1, line, static_cast<size_t>(n)) < 0)
        return 1;
    if (!whole_loaded) {
        const char message[] = "harden_sweep: the whole file was not loaded\n";
        if (write(2, message, sizeof message - 1) < 0)
            return 1;
        return 1;
    }
    return other == 0 ? 0 : 1;
}
