// Which of the server's devices are mice, finding them at start, and the
// slot a mouse takes.
#ifndef KESTRAPOD_X11_DISCOVERY_H
#define KESTRAPOD_X11_DISCOVERY_H

#include <stdint.h>

#include "device_info.h"

namespace kestrapod::x11 {

// Asks for every device's raw motion and buttons, and for hierarchy
// changes, on the root window; the request, to be sent.
xcb_void_cookie_t select_raw_input();

// An enabled slave or floating pointer with buttons; on Xwayland only its
// relative pointer. Whether it is an XTEST device the server tells apart.
int is_candidate(const DeviceInfo &info);

// Lists the server's devices and fills the device table with the mice, in
// the server's order, before `deadline`. 1 when the server answered in time
// (the table may still be empty: no mouse, or a server this start's flavour
// does not serve); 0 otherwise.
int enumerate_devices(uint64_t deadline);

// Puts the mouse into the slot it takes: the lost one it is (the same id
// and name), else the earliest lost of its name, else a new one. On
// Xwayland there is one mouse: only the lost one's slot. Its index, or -1
// when there is no slot for it.
int32_t place_mouse(const DeviceInfo &info);

}

#endif
