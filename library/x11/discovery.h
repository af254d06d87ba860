// Finding the mice at start among the X server's input devices.
#ifndef KESTRAPOD_X11_DISCOVERY_H
#define KESTRAPOD_X11_DISCOVERY_H

#include "platform.h"

namespace kestrapod::x11 {

// Appends to the device list the mice among the devices the server lists,
// in its order.
void enumerate_devices();

// A device added or enabled while the back end runs: when it is a mouse
// that is not in the table, it takes the index of the lost mouse it is (the
// same id, or else the same name, the earliest lost first) or the next free
// one, and a DeviceAdded event is queued for that index.
void device_arrived(int deviceid);

}

#endif
