/*
 * Turns the packed bytes of a device listing into one flat description per device. walk_devices
 * sets the bounds; next_device checks a description against them, copies its fixed part, then has
 * read_classes step through the rest by each class's own length. The walk moves on only after a
 * whole device was read. Names are not copied, so a DeviceInfo's name is usable only while the
 * reply stays allocated.
 */
#include "device_info.h"

#include <string.h>

namespace kestrapod::x11 {

namespace {

// Protocol units are four bytes.
constexpr size_t unit = 4;

// Rounds up to a whole unit, as names are padded on the wire: 5 bytes take 8, and 8 stay 8.
size_t padded(size_t bytes) { return (bytes + unit - 1) / unit * unit; }

// The fraction counts in 2^32nds and is added even to a negative integral: -1 with frac 2147483648
// gives -0.5.
double value_of(const xcb_input_fp3232_t &fixed) { return fixed.integral + fixed.frac / 4294967296.0; }

void read_valuator(const uint8_t *at, DeviceAxes &axes)
{
    xcb_input_valuator_class_t valuator;
    memcpy(&valuator, at, sizeof valuator);
    if (valuator.number == 0 && valuator.mode == XCB_INPUT_VALUATOR_MODE_ABSOLUTE)
        axes.absolute = 1;
    if (valuator.number < 2)
        axes.position[valuator.number] = value_of(valuator.value);
}

// A scroll class of increment 0 would give no steps: the buttons the server
// makes from it count instead.
void read_scroll(const uint8_t *at, DeviceAxes &axes)
{
    xcb_input_scroll_class_t scroll;
    memcpy(&scroll, at, sizeof scroll);
    const double increment = value_of(scroll.increment);
    if (scroll.scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL && increment != 0) {
        axes.scroll_valuator = scroll.number;
        axes.scroll_increment = increment;
    }
}

// The classes that follow a device's name; 0 when one does not fit.
int read_classes(const uint8_t *&at, const uint8_t *end, int count, DeviceInfo &info)
{
    for (int i = 0; i < count; ++i) {
        xcb_input_device_class_t header;
        if (static_cast<size_t>(end - at) < sizeof header)
            return 0;
        memcpy(&header, at, sizeof header);
        const size_t size = header.len * unit;
        // A length of 0 would keep the loop on the same class, and one past the end would lead
        // outside the reply.
        if (size < sizeof header || size > static_cast<size_t>(end - at))
            return 0;
        switch (header.type) {
        case XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON: info.buttons = 1; break;
        case XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR:
            // A class too short for its structure is passed over without ending the walk, since
            // its length still leads to the next one.
            if (size >= sizeof(xcb_input_valuator_class_t))
                read_valuator(at, info.axes);
            break;
        case XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL:
            if (size >= sizeof(xcb_input_scroll_class_t))
                read_scroll(at, info.axes);
            break;
        default: break;
        }
        at += size;
    }
    return 1;
}

}

DeviceWalk walk_devices(const xcb_input_xi_query_device_reply_t *reply)
{
    const uint8_t *const start = reinterpret_cast<const uint8_t *>(reply);
    return {start + sizeof *reply, start + sizeof *reply + reply->length * unit, reply->num_infos};
}

int next_device(DeviceWalk &walk, DeviceInfo &info)
{
    xcb_input_xi_device_info_t device;
    if (walk.left <= 0 || static_cast<size_t>(walk.end - walk.at) < sizeof device)
        return 0;
    memcpy(&device, walk.at, sizeof device);
    const uint8_t *at = walk.at + sizeof device;
    if (padded(device.name_len) > static_cast<size_t>(walk.end - at))
        return 0;
    memset(&info, 0, sizeof info);
    info.id = device.deviceid;
    info.use = device.type;
    info.enabled = device.enabled;
    info.name = reinterpret_cast<const char *>(at);
    info.name_length = device.name_len;
    // The cleared value 0 would be a valid valuator number, so -1 marks a device without vertical
    // scrolling.
    info.axes.scroll_valuator = -1;
    at += padded(device.name_len);
    if (!read_classes(at, walk.end, device.num_classes, info)) {
        // The position has not moved, so this makes later calls return 0 instead of reading the
        // same description again.
        walk.left = 0;
        return 0;
    }
    walk.at = at;
    --walk.left;
    return 1;
}

}
