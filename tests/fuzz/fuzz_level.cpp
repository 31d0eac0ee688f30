// Fuzz target: a level file through lev_load, then one frame of it from its player start
// on the software rasteriser (640 x 480, a lump cache, the real texture file) and on the
// emulated board.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "harness.h"
#include "loader_runs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* textures = std::getenv("QUARNEL_TEXTURES");
    std::string path = textures ? textures : QUARNEL_DATA_DIR "/test16.mip";
    frames_set_up(path.c_str(), true);
    harness_init(std::getenv("QUARNEL_FUZZ_VERBOSE") == nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd;
    std::string path = harness_input_file(data, size, &fd);
    run_level_file(path.c_str());
    close(fd);
    return 0;
}
