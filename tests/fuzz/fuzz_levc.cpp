// Fuzz target: level source text through levc's parser and compiler (with the real texture
// file's names). A source that compiles is written as a level file, loaded by lev_load and
// drawn once from its player start on the software rasteriser and the emulated board; a
// level file that the program's own loader refuses is a fault of levc's and stops the run.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "levc.h"
#include "loader_runs.h"
#include "texture_names.h"

namespace {

std::vector<std::string> texture_names;  // the names faces may use

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* textures = std::getenv("QUARNEL_TEXTURES");
    std::string path = textures ? textures : QUARNEL_DATA_DIR "/test16.mip";
    std::string error;
    if (!levc::read_texture_names(path, &texture_names, &error)) {
        std::fprintf(stderr, "fuzz_levc: %s\n", error.c_str());
        std::abort();
    }
    frames_set_up(path.c_str(), true);
    harness_init(std::getenv("QUARNEL_FUZZ_VERBOSE") == nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string source(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> level;
    std::string warnings, error;
    if (!levc_compile_checked(source, "fuzz.txt", texture_names, false, &level, nullptr, &warnings, &error))
        return 0;
    int fd;
    std::string path = harness_input_file(level.data(), level.size(), &fd);
    int code = run_level_file(path.c_str());
    close(fd);
    if (code != -1) {
        std::fprintf(stderr, "fuzz_levc: the compiled level stopped the program with exit code %d\n", code);
        std::abort();
    }
    return 0;
}
