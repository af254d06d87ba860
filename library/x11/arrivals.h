// Devices that arrive while the back end runs. The server is asked about
// each, and its answers are taken when they have come, never waited for;
// the arriving device's raw events that come before the answer are held
// and translated once it is taken.
#ifndef KESTRAPOD_X11_ARRIVALS_H
#define KESTRAPOD_X11_ARRIVALS_H

#include <stdint.h>

#include "platform.h"

namespace x11 {

// A device added or enabled: when it is not in the table (or lost), the
// server is asked what it is. At most max_arrivals are asked about at once;
// one beyond is not taken.
void device_arrived(uint16_t deviceid);

// 1 while the server is being asked about the device.
int is_arriving(uint16_t deviceid);

// Holds a raw event of an arriving device until its answer; the event is
// the back end's to free from then on.
void hold_event(xcb_generic_event_t *event);

// Takes the answers that have come, in the order asked, up to the answer to
// request `last` (every answer when `all`): a mouse is taken into the table
// with one DeviceAdded, anything else and a device gone in between is left.
// The number of answers taken.
int take_answers(unsigned int last, bool all);

// Forgets every arrival and every held event, as at stop.
void forget_arrivals();

}

#endif
