// What an open node tells about itself through the input ioctls: whether it
// is a mouse, and of which kind; its label and its device record; and the
// state of its buttons and axes. It is also asked to stamp its records on
// the monotonic clock.
#ifndef KESTRAPOD_EVDEV_CAPABILITIES_H
#define KESTRAPOD_EVDEV_CAPABILITIES_H

#include <stdint.h>

#include "common/device_table.h"
#include "state.h"

namespace kestrapod::evdev {

// 1 when the node is a mouse: REL_X, REL_Y and any mouse button; or an
// absolute pointing device, ABS_X and ABS_Y with BTN_TOUCH or BTN_LEFT, that
// is not a touchpad. Sets the mouse's kind. 0 for every other device, and
// for a node that does not answer the input ioctls.
int classify(int descriptor, Mouse &mouse);

// Asks the node to stamp its records on CLOCK_MONOTONIC; 1 when it took
// that. The kernel's own clock for a reader is CLOCK_REALTIME.
int use_monotonic_clock(int descriptor);

// The node's ids into `mouse.id` and `record`; its name as `label` (the
// default label when it has none) and the record's product; its unique id
// as the record's serial and its port as its location. Every text cut as
// write_text cuts it; each request the node refuses leaves its fields 0 or
// empty.
void read_description(int descriptor, Mouse &mouse, char (&label)[device_label_size], KestrapodDeviceInfo &record);

// The mouse's button codes pressed now, as bits. 0 when the node cannot say.
int read_buttons(int descriptor, const Mouse &mouse, uint8_t &codes);

// An absolute device's position now. 0 when the node cannot say.
int read_position(int descriptor, int32_t (&position)[2]);

}

#endif
