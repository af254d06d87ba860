// A device's label as every back end makes it from the name the system
// gives: at most 255 bytes, never ending inside a UTF-8 character, and the
// default label where the system gives no name.
#ifndef KESTRAPOD_COMMON_LABEL_H
#define KESTRAPOD_COMMON_LABEL_H

#include <stddef.h>

namespace kestrapod {

constexpr char default_label[] = "Unidentified input device";

// How many of the first `length` bytes of `text` a label of `room` bytes
// (its terminator aside) keeps: all of them when they fit, else `room` or
// fewer, so that a character cut at the room's end is left out whole.
size_t label_length(const char *text, size_t length, size_t room);

// Writes the label for `name` (`length` bytes, no terminator needed) into
// `label`, which holds device_label_size bytes. A null or empty name gives
// the default label.
void write_label(char *label, const char *name, size_t length);

}

#endif
