// Finding the mice at start and naming them from the device registry, and
// taking in those that arrive while the back end runs.
#ifndef KESTRAPOD_RAWINPUT_DISCOVERY_H
#define KESTRAPOD_RAWINPUT_DISCOVERY_H

#include <stdint.h>

#include "platform.h"

namespace kestrapod::rawinput {

// Working-buffer maxima, far above any real system. A longer device list is
// read only as far as it fits; a longer device name counts as a name that
// cannot be had.
constexpr UINT max_listed_devices = 256;
constexpr UINT max_device_name = 1024;

// 0 when the system lists no raw-input device at all; otherwise begins the
// device list, appends each listed mouse to report, in list order, with
// what tells it again and its device record (a full table ignores further
// mice), and returns 1.
int enumerate_devices();

// 1 for a mouse to report, 0 for anything else and the Remote Desktop mouse.
int accept_device(const RAWINPUTDEVICELIST &entry);

// Writes the label of the entry's device into `buffer` of `length` bytes:
// its description, the text of an indirect one, or the default label
// (nothing when it does not fit).
void lookup_device_label(char *buffer, uint32_t length, const RAWINPUTDEVICELIST &entry);

// A device the system says has arrived: a mouse to report that is not in
// the table yet takes the slot of the lost mouse of its name (the earliest
// lost), keeping that label, or else the next free slot with its label from
// the registry; either way its device record is filled afresh, and one
// DeviceAdded is queued for it. Anything else, and a mouse beyond a full
// table, changes nothing.
void device_arrived(HANDLE device);

}

#endif
