// The shared device table as this back end uses it: each slot's handle is
// the device's raw-input handle. Beside each slot, what tells its mouse
// again when it comes back under a new handle.
#ifndef KESTRAPOD_RAWINPUT_DEVICE_TABLE_H
#define KESTRAPOD_RAWINPUT_DEVICE_TABLE_H

#include <stdint.h>

#include "common/device_table.h"

namespace rawinput {

using kestrapod::clear_device_handle;
using kestrapod::device_label;
using kestrapod::device_label_size;
using kestrapod::device_table;
using kestrapod::DeviceSlot;
using kestrapod::DeviceTable;
using kestrapod::earliest_lost;
using kestrapod::find_device;
using kestrapod::loss_count;
using kestrapod::mark_device_lost;
using kestrapod::max_devices;

// Real device names are well below this; a longer one is not kept, and its
// mouse is then never known again.
constexpr uint32_t identity_name_size = 256;

struct DeviceIdentity {
    char name[identity_name_size]; // the system's device name; empty when not kept
};

// Index for index beside device_table.slots.
extern DeviceIdentity device_identities[max_devices];

}

#endif
