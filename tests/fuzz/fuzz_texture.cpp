// Fuzz target: a texture file through init_textures as start-up calls it, then a lookup
// of every directory name, forwards and backwards.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "harness.h"
#include "loader_runs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness_init(std::getenv("QUARNEL_FUZZ_VERBOSE") == nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd;
    std::string path = harness_input_file(data, size, &fd);
    run_texture_file(path.c_str());
    close(fd);
    return 0;
}
