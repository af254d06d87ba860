// What the input-device back end keeps while it runs, in one record: each
// mouse's descriptor and the report it is gathering, beside the shared
// device table index for index; the device directory and its watch; and the
// records read from a mouse that did not yet fit into the event ring.
#ifndef KESTRAPOD_EVDEV_STATE_H
#define KESTRAPOD_EVDEV_STATE_H

#include <stdint.h>

#include "common/device_table.h"
#include "platform.h"

namespace kestrapod::evdev {

constexpr int no_descriptor = -1;
constexpr int button_controls = 5;
// Real ports ("usb-0000:00:14.0-2/input0") are far shorter; a longer one is
// cut, and compared as cut.
constexpr uint32_t phys_size = 128;
// Room for the path of a node in the directory: the directory, a slash and
// "event" with up to ten digits.
constexpr uint32_t path_size = 1024;
constexpr uint32_t longest_node_name = 15;
// Records taken from the kernel by one read.
constexpr int record_batch = 128;
// Event nodes of the directory taken at a start or a rescan; a directory
// holds a few dozen.
constexpr int max_nodes = 1024;

// What tells a mouse that comes back: the port it is plugged into and the
// ids of its kind; its name is its label.
struct Identity {
    char phys[phys_size];
    input_id id;
};

// The report gathered since the last SYN_REPORT. Its events come out when
// that report ends.
struct Report {
    int64_t motion[2];      // relative movement per axis
    int64_t wheel;          // notches
    int64_t wheel_hi_res;   // 120ths of a notch, for a wheel that gives only those
    int32_t position[2];    // absolute devices: the position the report leaves
    uint8_t moved_absolute; // either absolute axis changed
    uint8_t codes;          // the buttons' codes as the report leaves them
    // Per control, how often its state changed: 0, 2 for an even number,
    // 1 or 3 for an odd one.
    uint8_t changes[button_controls];
};

struct Mouse {
    int descriptor; // no_descriptor while lost
    uint32_t node;  // the number of its eventN, while present
    Identity identity;
    uint8_t absolute;          // gives AbsoluteMotion from ABS_X and ABS_Y
    uint8_t touch_is_left;     // BTN_TOUCH counts as the left button
    uint8_t wheel_from_hi_res; // it has REL_WHEEL_HI_RES and no REL_WHEEL
    uint8_t dropping;          // after SYN_DROPPED, until the next SYN_REPORT
    uint8_t codes;             // the buttons' codes as the last report left them
    uint8_t told;              // per control, the state the caller was last told
    int32_t position[2];       // absolute devices: the last reported position
    int32_t hi_res_left;       // 120ths of a notch not yet reported
    Report report;
};

struct State {
    Mouse mice[max_devices];
    int watch; // the inotify descriptor on the directory, or no_descriptor
    char directory[path_size - longest_node_name];
    // Records read from `leftover_mouse` and not yet translated, from
    // `leftover_begin` to `leftover_end`; the mouse is -1 when none wait.
    input_event records[record_batch];
    int leftover_begin;
    int leftover_end;
    int32_t leftover_mouse;
    // The mouse read first by the next look at the devices, in turn.
    int32_t first_to_read;
    // The event nodes a scan found, by number.
    uint32_t nodes[max_nodes];
    int node_count;
};

extern State state;

}

#endif
