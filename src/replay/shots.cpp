// The shots are found by the script's ticks: the ticks at which the S key goes down are
// where the program saves test.pcx. test.pcx is removed at start and again once each shot
// is converted, so a test.pcx found after an S press was saved by that press; the last
// one converted is put back at the end, where the program alone would have left it.

#include "replay/shots.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "image/pcx_read.h"
#include "image/png_file.h"
#include "app/tick.h"
#include "platform/keyboard/dinput.h"
#include "replay/runner.h"

namespace {

std::vector<int32_t> shot_ticks;
size_t next_shot = 0;
std::vector<uint8_t> last_shot;   // the bytes of the last test.pcx converted

bool read_whole_file(const char* file, std::vector<uint8_t>* bytes)
{
    FILE* in = std::fopen(file, "rb");
    if (!in)
        return false;
    bytes->clear();
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
        bytes->insert(bytes->end(), block, block + n);
    bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

}  // namespace

bool shots_start(std::string* message)
{
    bool down = false;
    for (const ScriptEvent& event : runner_options.script) {
        if (event.key != DIK_S)
            continue;
        if (event.down && !down)
            shot_ticks.push_back(event.tick);
        down = event.down;
    }
    // A test.pcx left from before this run must not pass for one of its shots.
    std::error_code error;
    std::filesystem::remove("test.pcx", error);
    if (error) {
        *message = "cannot remove the old test.pcx: " + error.message();
        return false;
    }
    return true;
}

// The tick saves the shot under frame_lock, so by the end of the next frame the file is
// complete.
void convert_shots()
{
    size_t press = 0;
    while (next_shot < shot_ticks.size() && shot_ticks[next_shot] <= tick_count)
        press = ++next_shot;
    if (press == 0)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "/shot_%03zu.png", press);
    std::string file = runner_options.capture_dir + name;
    struct stat info;
    if (stat("test.pcx", &info) != 0) {
        // No rasteriser active, the back buffer could not be locked, ...
        std::fprintf(stderr, "quarnel-replay: the S key at tick %d saved no test.pcx (no %s)\n", shot_ticks[press - 1],
                     name + 1);
        return;
    }
    std::vector<uint8_t> bytes;
    if (!read_whole_file("test.pcx", &bytes)) {
        output_failure("cannot write " + file + ": cannot read test.pcx");
        return;
    }
    std::remove("test.pcx");
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    std::string why;
    if (!pcx_decode(bytes.data(), bytes.size(), &rgb, &width, &height, &why))
        output_failure("cannot write " + file + ": test.pcx: " + why);
    else if (!write_png_rgb(file, rgb.data(), width, height))
        output_failure("cannot write " + file);
    last_shot = std::move(bytes);
}

// Unless a later shot (saved after the last press the runner converted) is there.
void restore_last_shot()
{
    struct stat info;
    if (last_shot.empty() || stat("test.pcx", &info) == 0)
        return;
    FILE* out = std::fopen("test.pcx", "wb");
    bool ok = out && std::fwrite(last_shot.data(), 1, last_shot.size(), out) == last_shot.size();
    if (out && std::fclose(out) != 0)
        ok = false;
    if (!ok)
        output_failure("cannot write test.pcx back");
}
