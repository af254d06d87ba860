// What a mouse tells of itself, for the caller's KestrapodGetDeviceInfo:
// where it is attached, and what its HID descriptor says.
#ifndef KESTRAPOD_RAWINPUT_DEVICE_RECORD_H
#define KESTRAPOD_RAWINPUT_DEVICE_RECORD_H

#include <stdint.h>

namespace kestrapod::rawinput {

// Fills the record of slot `index` afresh from the device at `path` (its
// raw-input device name, terminated; empty when it could not be had): the
// path as its location, then vendor, product, product string and serial
// number from the HID queries on the device opened without access rights.
// Whatever cannot be had stays 0 or empty.
void fill_device_record(int32_t index, const char *path);

}

#endif
