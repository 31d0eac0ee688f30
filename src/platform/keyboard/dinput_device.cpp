// The keyboard device's life, the same in both forms: created, data format, cooperative
// level, acquired, lost when the program loses the foreground. A successful read takes its
// 256 bytes from the form's source (SDL's keyboard or the script).

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/keyboard/dinput.h"
#include "platform/faults.h"
#include "platform/platform_local.h"

const DIDataFormat c_dfDIKeyboard = {256, 256};
const char* const GUID_SysKeyboard = "GUID_SysKeyboard";

struct DirectInput {
    uint32_t version;
};

struct DirectInputDevice {
    bool format_set;
    uint32_t cooperative;      // DISCL_* bits
    bool acquired;
    bool lost;                 // taken away by a focus loss; reads fail until re-acquired
    uint32_t acquired_epoch;   // the focus epoch at the acquire
};

namespace {

// Bumped on every loss of the foreground (window thread); compared by the reads (tick thread).
std::atomic<uint32_t> focus_epoch{0};

// A foreground device acquired before the last focus loss has lost its input.
void check_lost(DirectInputDevice* device)
{
    if (device->acquired && (device->cooperative & DISCL_FOREGROUND) &&
        device->acquired_epoch != focus_epoch.load()) {
        device->acquired = false;
        device->lost = true;
    }
}

}  // namespace

void dinput_focus_lost()
{
    focus_epoch.fetch_add(1);
}

DIResult direct_input_create(void* instance, uint32_t version, DirectInput** out)
{
    (void)instance;
    if (!out)
        return DIERR_INVALIDPARAM;
    if (platform_fault(FAULT_DI_CREATE))
        return DIERR_GENERIC;
    *out = new (platform_alloc(sizeof(DirectInput), "the input object")) DirectInput{version};
    return DI_OK;
}

DIResult di_create_device(DirectInput* di, const char* guid, DirectInputDevice** out)
{
    if (!di || !out || !guid)
        return DIERR_INVALIDPARAM;
    if (platform_fault(FAULT_DI_CREATE_DEVICE))
        return DIERR_GENERIC;
    if (std::strcmp(guid, GUID_SysKeyboard) != 0)
        return DIERR_DEVICENOTREG;
    *out = new (platform_alloc(sizeof(DirectInputDevice), "the keyboard device")) DirectInputDevice{};
    return DI_OK;
}

DIResult di_set_data_format(DirectInputDevice* device, const DIDataFormat* format)
{
    if (!device || !format)
        return DIERR_INVALIDPARAM;
    if (platform_fault(FAULT_DI_DATA_FORMAT))
        return DIERR_GENERIC;
    if (format->object_count != c_dfDIKeyboard.object_count || format->data_size != c_dfDIKeyboard.data_size)
        return DIERR_INVALIDPARAM;
    device->format_set = true;
    return DI_OK;
}

DIResult di_set_cooperative_level(DirectInputDevice* device, WindowHandle window, uint32_t flags)
{
    (void)window;
    if (!device)
        return DIERR_INVALIDPARAM;
    if (platform_fault(FAULT_DI_COOPERATIVE))
        return DIERR_GENERIC;
    device->cooperative = flags;
    return DI_OK;
}

DIResult di_acquire(DirectInputDevice* device)
{
    if (!device || !device->format_set)
        return DIERR_INVALIDPARAM;
    // The epoch is taken before the foreground test: a focus loss clears the foreground
    // before it bumps the epoch, so an acquire that races with it is either refused here
    // or found lost by the next read.
    uint32_t epoch = focus_epoch.load();
    if ((device->cooperative & DISCL_FOREGROUND) && !platform_foreground())
        return DIERR_OTHERAPPHASPRIO;
    device->acquired = true;
    device->lost = false;
    device->acquired_epoch = epoch;
    return DI_OK;
}

DIResult di_unacquire(DirectInputDevice* device)
{
    if (!device)
        return DIERR_INVALIDPARAM;
    device->acquired = false;
    device->lost = false;
    return DI_OK;
}

DIResult di_get_device_state(DirectInputDevice* device, uint32_t size, void* state)
{
    if (!device || !state || size != 256)
        return DIERR_INVALIDPARAM;
    check_lost(device);
    if (device->lost)
        return DIERR_INPUTLOST;
    if (!device->acquired)
        return DIERR_NOTACQUIRED;
    keyboard_source_read(static_cast<uint8_t*>(state));
    return DI_OK;
}

void di_release_device(DirectInputDevice* device)
{
    std::free(device);
}

void di_release(DirectInput* di)
{
    std::free(di);
}
