// Finding the mice at start among the X server's input devices.
#ifndef KESTRAPOD_X11_DISCOVERY_H
#define KESTRAPOD_X11_DISCOVERY_H

#include "platform.h"

namespace x11 {

// What a device without a name is called.
constexpr char default_label[] = "Unidentified input device";

// Fills the device table with the mice among the devices the server lists,
// in its order.
void enumerate_devices();

// A device added or enabled while the back end runs: when it is a mouse
// that is not in the table, it takes the index of the lost mouse it is (the
// same id, or else the same name, the earliest lost first) or the next free
// one, and a DeviceAdded event is queued for that index.
void device_arrived(int deviceid);

// 1 for an enabled slave or floating pointer with buttons that is not one
// of the server's XTEST devices and is still there. `xtest_property` is the
// atom of the property that marks those, or None when no device has it.
int accept_device(const XIDeviceInfo &info, Atom xtest_property);

}

#endif
