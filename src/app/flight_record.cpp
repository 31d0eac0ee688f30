// The record file is written on the game tick's thread as the keys change, and flushed
// once its oldest unflushed line is a second old, so a crash loses at most the last
// second. Start-up, the tick and the end of the process (which may come on either thread)
// share it under one mutex.

#include "app/flight_record.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/app.h"
#include "input/keyboard.h"
#include "platform/keyboard/dinput.h"

namespace {

constexpr int32_t FLUSH_TICKS = 100;  // one second of game ticks

std::mutex record_mutex;
std::atomic<bool> recording{false};  // a file is open (read by the tick without the mutex)
FILE* record = nullptr;
std::string record_name;
bool header_written = false;
std::string early_lines;             // lines recorded before the header
uint8_t recorded_state[256];         // the key state as the file has it so far
int32_t unflushed_since = -1;        // tick of the oldest line not flushed yet; -1: none
bool failed = false;

// Under record_mutex. After a failure nothing more is written and it is reported once.
void write_text(const std::string& text)
{
    if (failed || !record)
        return;
    if (std::fputs(text.c_str(), record) < 0) {
        failed = true;
        std::fprintf(stderr, "quarnel: cannot write the record file %s: %s\n", record_name.c_str(),
                     std::strerror(errno));
    }
}

void flush_record()
{
    if (failed || !record)
        return;
    if (std::fflush(record) != 0) {
        failed = true;
        std::fprintf(stderr, "quarnel: cannot write the record file %s: %s\n", record_name.c_str(),
                     std::strerror(errno));
    }
    unflushed_since = -1;
}

}  // namespace

bool record_open(const std::string& file, std::string* why)
{
    std::lock_guard<std::mutex> hold(record_mutex);
    record = std::fopen(file.c_str(), "w");
    if (!record) {
        *why = "cannot create " + file + ": " + std::strerror(errno);
        return false;
    }
    record_name = file;
    header_written = false;
    early_lines.clear();
    std::memset(recorded_state, 0, sizeof recorded_state);
    unflushed_since = -1;
    failed = false;
    recording = true;
    return true;
}

void record_header(const std::string& level_file, int32_t width, int32_t height, const char* rasteriser,
                   uint32_t seed)
{
    std::lock_guard<std::mutex> hold(record_mutex);
    if (!record || header_written)
        return;
    char mode[32];
    std::snprintf(mode, sizeof mode, "%dx%d", width, height);
    write_text("# Quarnel flight record: play it with quarnel-replay --script FILE and the same level,\n"
               "# mode and rasteriser\n");
    write_text("# level " + level_file + "\n");
    write_text(std::string("# mode ") + mode + "\n");
    write_text(std::string("# rasteriser ") + rasteriser + "\n");
    write_text("# seed " + std::to_string(seed) + "\n");
    write_text(early_lines);
    early_lines.clear();
    header_written = true;
    flush_record();
}

void record_keys(int32_t tick, bool read)
{
    if (!recording.load())
        return;
    std::lock_guard<std::mutex> hold(record_mutex);
    if (!record)
        return;
    // A tick whose read failed acts on no key; the replay reads every tick, so the keys
    // held are written as released here, and written down again when a read sees them.
    static const uint8_t none[256] = {};
    const uint8_t* state = read ? key_state : none;
    std::string lines;
    for (int code = 0; code < 256; code++) {
        bool down = (state[code] & 0x80) != 0;
        if (down == ((recorded_state[code] & 0x80) != 0))
            continue;
        // Only named keys can stand in a script; the tick reads no other.
        const char* name = key_name_from_code(code);
        if (!name)
            continue;
        recorded_state[code] = down ? 0x80 : 0;
        lines += std::to_string(tick) + (down ? " down " : " up ") + name + "\n";
    }
    if (!lines.empty()) {
        if (!header_written) {
            early_lines += lines;
            return;
        }
        write_text(lines);
        if (unflushed_since < 0)
            unflushed_since = tick;
    }
    if (unflushed_since >= 0 && tick - unflushed_since >= FLUSH_TICKS)
        flush_record();
}

void record_close()
{
    std::lock_guard<std::mutex> hold(record_mutex);
    if (!record)
        return;
    recording = false;
    if (!header_written)
        write_text(early_lines);  // start-up never finished: the lines still replay
    char text[256];
    std::snprintf(text, sizeof text, "# statistics fps %u frames %u\n", fps, frame_count);
    write_text(text);
    // The pose as quarnel-replay --where prints it.
    std::snprintf(text, sizeof text, "# end tick %d pose %.3f %.3f %.3f %.4f %.4f %.4f\n", tick_count,
                  camera.position.x, camera.position.y, camera.position.z, camera.pitch, camera.yaw, camera.roll);
    write_text(text);
    flush_record();
    if (std::fclose(record) != 0 && !failed) {
        failed = true;
        std::fprintf(stderr, "quarnel: cannot write the record file %s: %s\n", record_name.c_str(),
                     std::strerror(errno));
    }
    record = nullptr;
}

void record_discard()
{
    std::lock_guard<std::mutex> hold(record_mutex);
    if (!record)
        return;
    recording = false;
    std::fclose(record);
    record = nullptr;
    std::remove(record_name.c_str());
}

bool record_failed()
{
    std::lock_guard<std::mutex> hold(record_mutex);
    return failed;
}
