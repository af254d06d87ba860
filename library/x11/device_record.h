// What the server tells of a mouse for the caller's device record: its
// name, and where its driver reads it and its vendor and product, from the
// properties a driver may set. X has no serial number.
#ifndef KESTRAPOD_X11_DEVICE_RECORD_H
#define KESTRAPOD_X11_DEVICE_RECORD_H

#include <stddef.h>
#include <stdint.h>

namespace kestrapod::x11 {

// Fills the record of the mouse at `index` afresh: the product from its
// name (`length` bytes); the location from the reply to its "Device Node"
// question and the ids from that to its "Device Product ID" question, each
// null when the question failed or was not asked. A field the server did
// not give is left empty or 0.
void fill_device_record(int32_t index, const char *name, size_t length, const void *node, const void *product_id);

}

#endif
