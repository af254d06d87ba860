// Everything the X11 back end keeps between calls, in one record, so that a
// fresh process's state (for the tests) is one assignment; and how its mice
// sit in the shared device table. The bound functions live in the
// entry-point table.
#ifndef KESTRAPOD_X11_STATE_H
#define KESTRAPOD_X11_STATE_H

#include <stdint.h>

#include "common/device_table.h"
#include "platform.h"

namespace kestrapod::x11 {

struct DeviceAxes {
    int absolute;            // valuator 0 gives positions, not movements: both axes are reported as positions
    int scroll_valuator;     // the vertical scroll valuator's number, or -1
    double scroll_increment; // its change for one wheel step; negative when inverted
    double motion_left[2];   // movement below a whole unit not yet reported, per axis
    double scroll_left;      // the same for the scroll valuator, in steps
    double position[2];      // absolute devices: the last position per axis
};

struct State {
    Display *display; // the back end's own connection; null when there is none
    int xi_opcode;    // the major opcode of XInput, which tags its events
    // Between trap_errors and release_error_trap: whether an X error came,
    // and the handler to put back.
    int trapped_error;
    XErrorHandler previous_handler;
    // Beside device_table.slots, index for index. A mouse's X device id is
    // kept there while it is lost, to tell it again when it comes back.
    DeviceAxes axes[max_devices];
    int ids[max_devices];
};

extern State state;

// A slot's handle is the X device id; ids start at 2, so none is null.
inline DeviceHandle device_handle(int id) { return reinterpret_cast<DeviceHandle>(static_cast<uintptr_t>(id)); }

inline int32_t find_device_id(int id) { return find_device(device_handle(id)); }

}

#endif
