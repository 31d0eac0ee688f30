// The switchable faults. Atomic, because a test or the runner sets them on one thread while
// the stand-ins read them on the window and tick threads.

#include "platform/faults.h"

#include <atomic>

namespace {

std::atomic<bool> faults[FAULT_COUNT];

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
