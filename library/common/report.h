// What a back end tells the caller about its devices, in the same words for
// every back end: a new list at start, a device found, lost, or arrived.
#ifndef KESTRAPOD_COMMON_REPORT_H
#define KESTRAPOD_COMMON_REPORT_H

#include <stddef.h>
#include <stdint.h>

#include "device_table.h"

namespace kestrapod {

// No device, no loss so far, no event waiting.
void begin_device_list();

// Appends a present device labelled from `name` (`length` bytes; see
// write_label); its index, or -1 when the table is full. No event: the
// devices of a start are told by its count, an arrival by report_arrival.
int32_t add_device(DeviceHandle handle, const char *name, size_t length);

// The device at `index` has gone: one DeviceLost, and nothing when it was
// already reported lost. Its index and label stay.
void report_loss(int32_t index);

// The device at `index`, new or lost and back, is there under `handle`:
// one DeviceAdded.
void report_arrival(int32_t index, DeviceHandle handle);

}

#endif
