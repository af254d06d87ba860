// The device properties the back end reads, and what their values say.
// Until some device has a property, its atom does not exist: the atoms are
// looked up, never made.
#ifndef KESTRAPOD_X11_PROPERTIES_H
#define KESTRAPOD_X11_PROPERTIES_H

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

namespace kestrapod::x11 {

enum class Property : uint8_t {
    xtest,      // "XTEST Device": marks the servers' XTEST devices (each master has one for synthesised input)
    node,       // "Device Node": the file the driver reads the device from
    product_id, // "Device Product ID": vendor and product, two 32-bit integers
};
constexpr int property_count = 3;

inline Property property_at(int index) { return static_cast<Property>(index); }

// The property's atom, as state.atoms holds it.
xcb_atom_t &atom_of(Property property);

// Asks whether the property's atom exists (never making it); the request, to be sent.
unsigned int ask_atom(Property property);

// Asks for as much of the device's property as the back end reads; the
// request, to be sent. Only for a property whose atom is known.
unsigned int ask_property(uint16_t deviceid, Property property);

// From the reply to ask_property (null when the question failed):
// 1 when it shows an XTEST device, or no reply came, as for a device gone
// since it was listed.
int shows_xtest(const void *reply);

// The text of a property of 8-bit items, up to its first 0, in the reply;
// null with `length` 0 when the reply holds no such value.
const char *text_value(const void *reply, size_t &length);

// The first two integers of a 32-bit property: 1 with them, else 0.
int integer_pair(const void *reply, uint32_t &first, uint32_t &second);

}

#endif
