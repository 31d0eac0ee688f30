// The switchable faults. Atomic, because a test or the runner sets them on one thread while
// the stand-ins read them on the window and tick threads.

#include "platform/faults.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> faults[FAULT_COUNT];

// In PlatformFault order: the enumerator's name in lower case, '-' for '_'.
const char* const FAULT_NAMES[] = {
    "register-class", "create-window",         "timer",           "di-create",  "di-create-device",
    "di-data-format", "di-cooperative",        "dd-create",       "dd-cooperative", "dd-set-mode",
    "dd-second-back-buffer", "dd-video-memory", "dd-surface",     "dd-lock",    "dd-lost",
    "no-board",       "board-window",          "board-lfb-lock",
};
static_assert(sizeof FAULT_NAMES / sizeof FAULT_NAMES[0] == FAULT_COUNT, "one name per fault");

}  // namespace

void platform_set_fault(PlatformFault fault, bool on)
{
    if (fault >= 0 && fault < FAULT_COUNT)
        faults[fault].store(on);
}

bool platform_fault(PlatformFault fault)
{
    return fault >= 0 && fault < FAULT_COUNT && faults[fault].load();
}

const char* platform_fault_name(int fault)
{
    if (fault < 0 || fault >= FAULT_COUNT)
        return nullptr;
    return FAULT_NAMES[fault];
}

int platform_fault_from_name(const char* name)
{
    for (int i = 0; i < FAULT_COUNT; i++)
        if (std::strcmp(FAULT_NAMES[i], name) == 0)
            return i;
    return -1;
}
