// Raw mouse records into events.
#ifndef KESTRAPOD_RAWINPUT_TRANSLATE_H
#define KESTRAPOD_RAWINPUT_TRANSLATE_H

#include "platform.h"

namespace kestrapod::rawinput {

// The smallest record that carries a whole mouse report, and the largest the
// back end reads; anything outside is dropped.
constexpr UINT min_record_size = sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE);
constexpr UINT max_record_size = 1024;

// Fetches the record behind one WM_INPUT and appends its 0 to 13 events,
// all under one hold of the ring lock, when it comes from a mouse in the
// device table; a null device handle is never a mouse's.
void read_raw_input(HRAWINPUT handle);

}

#endif
