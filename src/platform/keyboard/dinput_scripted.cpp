// The scripted keyboard: plays the script's presses and releases. An event at tick N takes
// effect at the Nth successful read, so the Nth read sees every event with tick <= N.

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/platform_local.h"
#include "platform/scripted.h"
#include "platform/scripted_local.h"

namespace {

std::mutex keyboard_mutex;           // the runner sets the script; the tick thread reads
std::vector<ScriptEvent> script;
size_t next_event = 0;
int32_t reads = 0;                   // successful reads so far
uint8_t keys[256];

}  // namespace

void scripted_set_script(const std::vector<ScriptEvent>& events)
{
    std::lock_guard<std::mutex> hold(keyboard_mutex);
    script = events;
    next_event = 0;
    reads = 0;
    std::memset(keys, 0, sizeof keys);
}

void keyboard_source_read(uint8_t state[256])
{
    std::lock_guard<std::mutex> hold(keyboard_mutex);
    reads += 1;
    while (next_event < script.size() && script[next_event].tick <= reads) {
        const ScriptEvent& event = script[next_event++];
        keys[event.key] = event.down ? 0x80 : 0;
    }
    std::memcpy(state, keys, sizeof keys);
}

void keyboard_scripted_reset()
{
    scripted_set_script({});
}
