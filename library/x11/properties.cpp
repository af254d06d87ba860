#include "properties.h"

#include <string.h>

#include "entry_points.h"
#include "kestrapod.h"
#include "state.h"

namespace kestrapod::x11 {

namespace {

constexpr size_t unit = 4;

struct Name {
    const char *text;
    uint16_t length;
};

template <size_t size> constexpr Name name(const char (&text)[size]) { return {text, size - 1}; }

const Name names[property_count] = {name("XTEST Device"), name("Device Node"), name("Device Product ID")};

// What each question asks for, in protocol units: the XTEST property only
// by its type; of a node as many bytes as a record's location has with its
// terminator, one more than it keeps, which tells whether the text was cut;
// the two integers.
constexpr uint32_t wanted_units[property_count] = {0, sizeof(KestrapodDeviceInfo::location) / unit, 2};
static_assert(sizeof(KestrapodDeviceInfo::location) % unit == 0, "a location of whole protocol units");

// The items of the reply, when they are of `format` and fit its length.
const uint8_t *items(const void *reply, uint8_t format, uint32_t &count)
{
    count = 0;
    if (!reply)
        return nullptr;
    const auto *head = static_cast<const xcb_input_xi_get_property_reply_t *>(reply);
    if (head->type == XCB_ATOM_NONE || head->format != format)
        return nullptr;
    if (static_cast<uint64_t>(head->num_items) * (format / 8) > static_cast<uint64_t>(head->length) * unit)
        return nullptr;
    count = head->num_items;
    return reinterpret_cast<const uint8_t *>(head + 1);
}

}

xcb_atom_t &atom_of(Property property) { return state.atoms[static_cast<int>(property)]; }

unsigned int ask_atom(Property property)
{
    const Name &wanted = names[static_cast<int>(property)];
    return entry_points.xcb_intern_atom(state.connection, 1, wanted.length, wanted.text).sequence;
}

unsigned int ask_property(uint16_t deviceid, Property property)
{
    return entry_points
        .xcb_input_xi_get_property(state.connection, deviceid, 0, atom_of(property), XCB_ATOM_ANY, 0,
                                   wanted_units[static_cast<int>(property)])
        .sequence;
}

int shows_xtest(const void *reply)
{
    return !reply || static_cast<const xcb_input_xi_get_property_reply_t *>(reply)->type != XCB_ATOM_NONE;
}

const char *text_value(const void *reply, size_t &length)
{
    uint32_t count = 0;
    const char *text = reinterpret_cast<const char *>(items(reply, 8, count));
    const void *end = text ? memchr(text, 0, count) : nullptr;
    length = end ? static_cast<size_t>(static_cast<const char *>(end) - text) : count;
    return length ? text : nullptr;
}

int integer_pair(const void *reply, uint32_t &first, uint32_t &second)
{
    uint32_t count = 0;
    const uint8_t *values = items(reply, 32, count);
    if (count < 2)
        return 0;
    memcpy(&first, values, sizeof first);
    memcpy(&second, values + sizeof first, sizeof second);
    return 1;
}

}
