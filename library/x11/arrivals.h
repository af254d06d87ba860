// Devices that arrive while the back end runs. The server is asked about
// each, and its answers are taken when they have come, never waited for;
// the arriving device's raw events that come before the answer are held
// and translated once it is taken.
#ifndef KESTRAPOD_X11_ARRIVALS_H
#define KESTRAPOD_X11_ARRIVALS_H

#include <stdint.h>

#include "connection.h"
#include "platform.h"

namespace kestrapod::x11 {

// A device added or enabled: when it is not in the table (or lost), the
// server is to be asked what it is: the questions are made, and sent with
// the others once the poll has taken all it can (state.unsent). At most
// max_arrivals are asked about at once; one beyond is not taken.
void device_arrived(uint16_t deviceid);

// 1 while the server is being asked about the device.
int is_arriving(uint16_t deviceid);

// Holds a raw event of an arriving device until its answer; the event is
// the back end's to free from then on.
void hold_event(xcb_generic_event_t *event);

// The sequence number of the earliest question still without an answer; 0
// when there is none.
unsigned int first_question();

// Applies the answer to the earliest question: once every question about a
// device is answered, a mouse is taken into the table with one DeviceAdded,
// and anything else, or a device gone in between, is left.
void answer_first(const Answer &got);

// Takes and applies the answers to the questions up to request `last`, all
// of which the connection has received.
void take_answers(unsigned int last);

// Forgets every arrival and every held event, as at stop.
void forget_arrivals();

}

#endif
