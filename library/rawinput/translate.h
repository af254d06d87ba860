// Raw mouse records into events.
#ifndef KESTRAPOD_RAWINPUT_TRANSLATE_H
#define KESTRAPOD_RAWINPUT_TRANSLATE_H

#include <stdint.h>

#include "platform.h"

namespace kestrapod::rawinput {

// The smallest record that carries a whole mouse report, and the largest the
// back end reads; anything outside is dropped.
constexpr UINT min_record_size = sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE);
constexpr UINT max_record_size = 1024;

// The most events one record gives: two of motion, ten of buttons, one of
// the wheel.
constexpr int32_t max_record_events = 13;

// Fetches the record behind one WM_INPUT and appends its 0 to 13 events,
// all under one hold of the ring lock, when it comes from a mouse in the
// device table; a null device handle is never a mouse's. 1 when it came
// from such a mouse, 0 when not, -1 when it could not be read whole.
int read_raw_input(HRAWINPUT handle);

}

#endif
