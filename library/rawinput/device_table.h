// The shared device table as this back end uses it: each slot's handle is
// the device's raw-input handle.
#ifndef KESTRAPOD_RAWINPUT_DEVICE_TABLE_H
#define KESTRAPOD_RAWINPUT_DEVICE_TABLE_H

#include "common/device_table.h"

namespace rawinput {

using kestrapod::clear_device_handle;
using kestrapod::device_label;
using kestrapod::device_label_size;
using kestrapod::device_table;
using kestrapod::DeviceSlot;
using kestrapod::DeviceTable;
using kestrapod::find_device;
using kestrapod::max_devices;

}

#endif
