// Everything the X11 back end keeps between calls, in one record: its
// connection, what it keeps beside each mouse of the device table, and the
// devices it is asking the server about.
#ifndef KESTRAPOD_X11_STATE_H
#define KESTRAPOD_X11_STATE_H

#include <stdint.h>

#include "common/device_table.h"
#include "connection.h"
#include "platform.h"
#include "properties.h"

namespace kestrapod::x11 {

// How a mouse's axes report, and the movement not yet reported.
struct DeviceAxes {
    int absolute;            // valuators 0 and 1 give positions, not movements
    int scroll_valuator;     // the vertical scroll valuator's number, or -1
    double scroll_increment; // its change for one wheel step; negative when inverted
    double motion_left[2];   // movement below a whole unit not yet reported, per axis
    double scroll_left;      // the same for the scroll valuator, in steps
    double position[2];      // absolute devices: the last position per axis
};

// Which of the server's devices this start reports: the plain rule, or on
// Xwayland only the one pointer that carries every seat's raw input.
enum class Flavour { plain, xwayland };

// What the last start saw of the server.
enum class Seen { unknown, nothing, plain, xwayland };

// Devices asked about at once, and events of theirs held until the answer.
constexpr int max_arrivals = 64;
constexpr int max_parked = 64;

// What a question to the server about an arriving device asks: its
// description, whether a property's atom exists, or the property's value.
enum class Question : uint8_t { description, atom, property };

// A device the server announced, while its questions wait for answers.
struct Arrival {
    int in_use;
    uint16_t deviceid;
    int unanswered;  // its questions without an answer yet
    int refused;     // an answer showed it is no mouse, or gone
    int held_lost;   // its held events that went for newer ones
    xcb_input_xi_query_device_reply_t *description; // once answered
    // The answers for its device record, once answered; null when failed.
    xcb_input_xi_get_property_reply_t *node;
    xcb_input_xi_get_property_reply_t *product_id;
};

struct Asked {
    unsigned int sequence;
    Question question;
    uint8_t arrival;
    Property property; // of an atom or property question
};

// At most one description and, for each property, its atom or its value
// wait at a time for one arrival.
constexpr int questions_per_arrival = 1 + property_count;

struct State {
    xcb_connection_t *connection; // null when there is none
    xcb_window_t root;
    uint8_t xi_opcode;            // tags XInput's events
    // Each Property's atom; none while no device has the property.
    xcb_atom_t atoms[property_count];
    Flavour flavour;
    Seen seen;

    // The server's time runs in 32 bits of milliseconds and wraps every 49.7
    // days: the wraps seen since start, and the latest time.
    int64_t time_wraps;
    uint32_t latest_time;
    int time_seen;

    // Taken from XCB ahead of their turn, to see what the server sent
    // first: an event, which waits for the answers sent before it, and the
    // earliest question's answer, which waits for the events sent before
    // it. Either waits too while the ring has no room for what it gives.
    xcb_generic_event_t *next;
    Answer answer;
    int answer_taken;

    // Beside device_table.slots, index for index. A mouse's X device id is
    // kept there while it is lost, to tell it again when it comes back.
    DeviceAxes axes[max_devices];
    uint16_t ids[max_devices];

    Arrival arrivals[max_arrivals];
    int unsent; // questions made and not yet sent
    // Every question not yet answered, in the order made (which is the order
    // of the answers).
    Asked asked[questions_per_arrival * max_arrivals];
    int asked_first;
    int asked_count;
    // Raw events of arriving devices that came before the answer, oldest
    // first; the oldest goes when more come.
    xcb_generic_event_t *parked[max_parked];
    int parked_count;
};

extern State state;

// A slot's handle is the X device id; ids start at 2, so none is null.
inline DeviceHandle device_handle(uint16_t id)
{
    return reinterpret_cast<DeviceHandle>(static_cast<uintptr_t>(id));
}

inline int32_t find_device_id(uint16_t id) { return find_device(device_handle(id)); }

}

#endif
