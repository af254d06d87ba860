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
// Room for the path of a node in the directory: the directory, a slash and
// "event" with up to ten digits.
constexpr uint32_t path_size = 1024;
constexpr uint32_t longest_node_name = 15;
// Records taken from the kernel by one read.
constexpr int record_batch = 128;
// Event nodes of the directory taken at a start or a rescan; a directory
// holds a few dozen.
constexpr int max_nodes = 1024;

// The report gathered since the last SYN_REPORT. Its events come out when
// that report ends.
struct Report {
    int64_t motion[2];      // relative movement per axis
    int64_t wheel;          // notches
    int64_t wheel_hi_res;   // 120ths of a notch, as REL_WHEEL_HI_RES gives them
    int32_t position[2];    // absolute devices: the position the report leaves
    uint8_t moved_absolute; // either absolute axis changed
    uint8_t hi_res_sent;    // REL_WHEEL_HI_RES came
    uint8_t codes;          // the buttons' codes as the report leaves them
    // Per control, how often its state changed: 0, 2 for an even number,
    // 1 or 3 for an odd one.
    uint8_t changes[button_controls];
};

struct Mouse {
    int descriptor; // no_descriptor while lost
    uint32_t node;  // the number of its eventN, while present
    // 0 when the node cannot say. With its label and its port (the device
    // record's location), what tells the mouse when it comes back.
    input_id id;
    uint8_t absolute;          // gives AbsoluteMotion from ABS_X and ABS_Y
    uint8_t touch_is_left;     // BTN_TOUCH counts as the left button
    uint8_t wheel_from_hi_res; // it has REL_WHEEL_HI_RES and no REL_WHEEL
    uint8_t dropping;          // after SYN_DROPPED, until the next SYN_REPORT
    uint8_t kernel_times;      // its records are stamped on the monotonic clock
    uint8_t codes;             // the buttons' codes as the last report left them
    uint8_t told;              // per control, the state the caller was last told
    int32_t position[2];       // absolute devices: the last reported position
    int32_t hi_res_left;       // 120ths of a notch not yet reported
    // What REL_WHEEL_HI_RES turned since the last wheel step, in 120ths,
    // and whether any came: the next steps' turn.
    int64_t hi_res_turn;
    uint8_t hi_res_turned;
    Report report;
};

struct State {
    Mouse mice[max_devices];
    int watch; // the inotify descriptor on the directory, or no_descriptor
    char directory[path_size - longest_node_name];
    // Records read from `leftover_mouse` and not yet translated, from
    // `leftover_begin` to `leftover_end`, at `leftover_read_us`; the mouse
    // is -1 when none wait.
    input_event records[record_batch];
    int leftover_begin;
    int leftover_end;
    int32_t leftover_mouse;
    int64_t leftover_read_us;
    // The mouse read first by the next look at the devices, in turn.
    int32_t first_to_read;
    // The event nodes a scan found, by number.
    uint32_t nodes[max_nodes];
    int node_count;
};

extern State state;

}

#endif
