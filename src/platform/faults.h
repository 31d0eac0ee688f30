#pragma once
// Faults a test or the scripted runner can switch on, to reach each failure path of the
// program through the stand-ins. Each is off unless switched on; all forms honour them.

enum PlatformFault {
    FAULT_REGISTER_CLASS,        // register_class fails
    FAULT_CREATE_WINDOW,         // create_window fails
    FAULT_TIMER,                 // time_set_event fails
    FAULT_DI_CREATE,             // direct_input_create fails
    FAULT_DI_CREATE_DEVICE,      // di_create_device fails
    FAULT_DI_DATA_FORMAT,        // di_set_data_format fails
    FAULT_DI_COOPERATIVE,        // di_set_cooperative_level fails
    FAULT_DD_CREATE,             // direct_draw_create fails (no 2D display)
    FAULT_DD_COOPERATIVE,        // dd_set_cooperative_level fails
    FAULT_DD_SET_MODE,           // dd_set_display_mode fails
    FAULT_DD_SECOND_BACK_BUFFER, // a chain with two back buffers cannot be made
    FAULT_DD_VIDEO_MEMORY,       // a chain in video memory cannot be made
    FAULT_DD_SURFACE,            // no chain can be made at all
    FAULT_DD_LOCK,               // dd_lock fails
    FAULT_DD_LOST,               // the surfaces are lost; dd_restore switches it off, a focus loss on
    FAULT_NO_BOARD,              // the machine has no 3D board
    FAULT_BOARD_WINDOW,          // grSstWinOpen fails
    FAULT_BOARD_LFB_LOCK,        // grLfbLock fails
    FAULT_COUNT
};

void platform_set_fault(PlatformFault fault, bool on);  // switches a fault on or off
bool platform_fault(PlatformFault fault);               // whether a fault is on (read by the stand-ins)
// The fault's name on a command line ("dd-lock" for FAULT_DD_LOCK ...); null out of range.
const char* platform_fault_name(int fault);
int platform_fault_from_name(const char* name);         // the reverse; -1 for an unknown name
