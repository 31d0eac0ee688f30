// Fuzz target: a PCX file through pcx_decode, the reader behind quarnel-replay's
// --shot-png. A decoded image must lie within the sizes the program can write and fill
// its buffer exactly; a refused one must say why. The run's malloc limit (run_fuzz.sh) is
// set just above the largest image, so a size taken from the header before the data is
// checked shows as a crash.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/pcx_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    std::string error;
    if (!pcx_decode(data, size, &rgb, &width, &height, &error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (width < 1 || height < 1 || width > PCX_MAX_WIDTH || height > PCX_MAX_HEIGHT ||
        rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        std::abort();
    return 0;
}
