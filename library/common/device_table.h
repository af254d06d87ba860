// The mice a back end found, in the order the system listed them. One table
// serves whichever back end runs; the back ends change it only through the
// reports of common/report.h.
#ifndef KESTRAPOD_COMMON_DEVICE_TABLE_H
#define KESTRAPOD_COMMON_DEVICE_TABLE_H

#include <stdint.h>

#include "kestrapod.h"

namespace kestrapod {

constexpr int32_t max_devices = 32;
constexpr uint32_t device_label_size = 256;

// What the system calls the device: a raw-input device handle, or an X
// device id. Never null for a present device.
using DeviceHandle = void *;

struct DeviceSlot {
    DeviceHandle handle; // null once the device was found gone
    char label[device_label_size];
    uint32_t lost_at;    // 0 while present; else the place of its loss among the losses since start, from 1
};

// Slots 0 to count-1 are in use; those beyond keep what an earlier start left.
struct DeviceTable {
    DeviceSlot slots[max_devices];
    // What the system tells of each slot's device, its size field unused;
    // apart from the slots, which each record's look-up walks.
    KestrapodDeviceInfo records[max_devices];
    int32_t count;
    uint32_t loss_count; // losses since start, to tell the earliest lost of several mice
};

extern DeviceTable device_table;

// The index of the first slot below the count holding `handle`, or -1.
// Runs once per record; defined here so that it compiles into translation.
inline int32_t find_device(DeviceHandle handle)
{
    for (int32_t i = 0; i < device_table.count; ++i)
        if (device_table.slots[i].handle == handle)
            return i;
    return -1;
}

// The label of slot `index`, or null when the index is not below the count.
const char *device_label(uint32_t index);

// Copies what slot `index` holds of its device into `info`, as far as
// info.size holds whole fields, and returns 1; 0 with `info` untouched when
// the index is not below the count.
int32_t device_info(uint32_t index, KestrapodDeviceInfo &info);

// Of the lost slots below the count for which `same(index)` holds, the one
// lost first; -1 when there is none.
template <typename Same> int32_t earliest_lost(Same same)
{
    int32_t found = -1;
    for (int32_t i = 0; i < device_table.count; ++i) {
        const DeviceSlot &slot = device_table.slots[i];
        if (slot.handle || !slot.lost_at || !same(i))
            continue;
        if (found < 0 || slot.lost_at < device_table.slots[found].lost_at)
            found = i;
    }
    return found;
}

}

#endif
