// The device table as this back end uses it, and what it keeps beside each
// mouse: how its axes report, and the movement not yet reported.
#ifndef KESTRAPOD_X11_DEVICES_H
#define KESTRAPOD_X11_DEVICES_H

#include <stdint.h>

#include "common/device_table.h"

namespace x11 {

// A slot's handle is the X device id; ids start at 2, so none is null.
inline kestrapod::DeviceHandle device_handle(int id)
{
    return reinterpret_cast<kestrapod::DeviceHandle>(static_cast<uintptr_t>(id));
}

inline int32_t find_device(int id) { return kestrapod::find_device(device_handle(id)); }

struct DeviceAxes {
    int absolute;            // valuators 0 and 1 give positions, not movements
    int scroll_valuator;     // the vertical scroll valuator's number, or -1
    double scroll_increment; // its change for one wheel step; negative when inverted
    double motion_left[2];   // movement below a whole unit not yet reported, per axis
    double scroll_left;      // the same for the scroll valuator, in steps
    double position[2];      // absolute devices: the last position per axis
};

// Beside device_table.slots, index for index. A mouse's X device id is
// kept there while it is lost, to tell it again when it comes back.
extern DeviceAxes device_axes[kestrapod::max_devices];
extern int device_ids[kestrapod::max_devices];

}

#endif
