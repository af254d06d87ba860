// What an open node tells about itself through the input ioctls: whether it
// is a mouse, and of which kind; its label; what tells it again; and the
// state of its buttons and axes.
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

// The node's name, cut at 255 bytes where no UTF-8 sequence is split; the
// default label when it has none.
void read_label(int descriptor, char (&label)[device_label_size]);

// Its port (empty when it has none) and ids (0 when it cannot say).
void read_identity(int descriptor, Identity &identity);

// The mouse's button codes pressed now, as bits. 0 when the node cannot say.
int read_buttons(int descriptor, const Mouse &mouse, uint8_t &codes);

// An absolute device's position now. 0 when the node cannot say.
int read_position(int descriptor, int32_t (&position)[2]);

}

#endif
