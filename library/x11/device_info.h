// The devices of an XIQueryDevice reply, read from its wire form: what the
// back end needs of each to tell a mouse and to read its axes.
#ifndef KESTRAPOD_X11_DEVICE_INFO_H
#define KESTRAPOD_X11_DEVICE_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "platform.h"
#include "state.h"

namespace kestrapod::x11 {

struct DeviceInfo {
    uint16_t id;
    uint16_t use; // an xcb_input_device_type_t
    int enabled;
    const char *name; // name_length bytes, without a terminator, in the reply
    size_t name_length;
    int buttons;
    DeviceAxes axes;  // as its classes describe them, with nothing left over
};

// Steps through the devices of a reply in the server's order. A description
// that does not fit in the reply ends the walk.
struct DeviceWalk {
    const uint8_t *at;
    const uint8_t *end;
    int left;
};

DeviceWalk walk_devices(const xcb_input_xi_query_device_reply_t *reply);

// Reads the next device into `info`; 0 when there is none.
int next_device(DeviceWalk &walk, DeviceInfo &info);

}

#endif
