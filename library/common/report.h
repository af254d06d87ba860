// What a back end tells the core about its mice, as a driver tells its
// framework: the list it finds at start, each mouse that goes, arrives or
// comes back while it runs. The core keeps the table, the order of losses
// and the events for the caller; no back end writes them itself.
#ifndef KESTRAPOD_COMMON_REPORT_H
#define KESTRAPOD_COMMON_REPORT_H

#include <stddef.h>
#include <stdint.h>

#include "device_table.h"
#include "event_ring.h"

namespace kestrapod {

// What a device without a name of its own is called.
constexpr char default_label[] = "Unidentified input device";

// The label a device of this name gets: the default one for a null or empty name.
const char *label_for(const char *name);

// How many of the first `length` bytes of `text` a label of `room` bytes
// (its terminator aside) keeps: all of them when they fit, else `room` or
// fewer, so that a UTF-8 character cut at the room's end is left out whole.
// Every back end cuts its labels so.
size_t label_length(const char *text, size_t length, size_t room);

// Writes the label for `name` (`length` bytes, no terminator needed) into
// `label`, which holds device_label_size bytes: cut as label_length says,
// the default label for a null or empty name.
void write_label(char *label, const char *name, size_t length);

// A back end's start as the front end needs it: the table emptied first,
// then `set_up`, which returns 0 when it failed and left nothing to undo,
// else 1 with the mice it found added. A back end that found none is
// stopped at once, since the front end will not stop it. Returns the count.
int32_t start_backend(int (*set_up)(), void (*stop)());

// The start of a device list: no mouse, no loss, an empty ring, guarded by
// `lock` (null for none).
void begin_device_list(const RingLock *lock);

// No mouse any more; what the slots hold stays.
void clear_device_list();

// Appends a present mouse in a cleared slot, with the label for `name` (see
// write_label); returns its index, or -1 when the table is full.
int32_t add_device(DeviceHandle handle, const char *name, size_t length);
int32_t add_device(DeviceHandle handle, const char *name);

// The mouse at `index` has gone: marked lost, in its place among the losses,
// and one DeviceLost queued. 1 when reported; 0 for a mouse already lost.
int report_loss(int32_t index);

// Writes `text` (`length` bytes, no terminator needed) into `field` of
// `size` bytes, cut as label_length says and terminated; empty for null.
void write_text(char *field, size_t size, const char *text, size_t length);
template <size_t size> void write_text(char (&field)[size], const char *text, size_t length)
{
    write_text(field, size, text, length);
}

// What the system tells of the mouse at `index`, for the caller's
// KestrapodGetDeviceInfo: add_device leaves it all 0 and empty, and a back
// end fills it in here.
KestrapodDeviceInfo &device_record(int32_t index);

// Input of the mouse at `index` was lost before the next event pushed:
// `amount` events, 0 when the system did not say how many. One
// EventsDropped is queued, in order with the events, and never pushed out.
void report_dropped_input(int32_t index, int32_t amount);

// The slot at `index`, new or lost, now holds the present device `handle`,
// and one DeviceAdded is queued for it.
void report_arrival(int32_t index, DeviceHandle handle);

}

#endif
