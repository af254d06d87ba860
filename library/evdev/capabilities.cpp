#include "capabilities.h"

#include <string.h>

#include "buttons.h"
#include "common/report.h"
#include "entry_points.h"

namespace kestrapod::evdev {

namespace {

template <int bits> struct BitSet {
    uint8_t bytes[(bits + 7) / 8];
};

using TypeBits = BitSet<EV_MAX + 1>;
using KeyBits = BitSet<KEY_MAX + 1>;
using RelativeBits = BitSet<REL_MAX + 1>;
using AbsoluteBits = BitSet<ABS_MAX + 1>;
using PropertyBits = BitSet<INPUT_PROP_MAX + 1>;

template <int bits> bool has(const BitSet<bits> &set, int bit)
{
    return bit < bits && (set.bytes[bit / 8] >> (bit % 8) & 1);
}

// Fills `set` by `request`; a request the node refuses leaves it empty. 1
// when the node answered.
template <int bits> int query(int descriptor, unsigned long request, BitSet<bits> &set)
{
    memset(set.bytes, 0, sizeof set.bytes);
    return entry_points.ioctl(descriptor, request, set.bytes) >= 0;
}

bool any_mouse_button(const KeyBits &keys)
{
    for (int code = BTN_MOUSE; code <= BTN_TASK; ++code)
        if (has(keys, code))
            return true;
    return false;
}

// A touchpad moves the pointer by finger strokes: it tells the finger tool
// and is not a screen, and a pen makes it a tablet.
bool touchpad(const KeyBits &keys, const PropertyBits &properties)
{
    if (has(properties, INPUT_PROP_BUTTONPAD) || has(properties, INPUT_PROP_SEMI_MT))
        return true;
    return has(keys, BTN_TOOL_FINGER) && !has(keys, BTN_TOOL_PEN) && !has(properties, INPUT_PROP_DIRECT);
}

// Asks for the text of request `number` (EVIOCGNAME's, EVIOCGPHYS's or
// EVIOCGUNIQ's) with room for `size` bytes; its length, 0 when refused. The
// kernel copies at most the room, without the terminator when the text is
// longer.
template <size_t size> size_t ask_text(int descriptor, unsigned number, char (&text)[size])
{
    const int copied = entry_points.ioctl(descriptor, _IOC(_IOC_READ, 'E', number, size), text);
    return copied > 0 ? strnlen(text, static_cast<size_t>(copied)) : 0;
}

// The text of request `number` into `field`, cut as every text is.
template <size_t size> void read_text(int descriptor, unsigned number, char (&field)[size])
{
    char text[size];
    write_text(field, text, ask_text(descriptor, number, text));
}

}

int classify(int descriptor, Mouse &mouse)
{
    TypeBits types;
    if (!query(descriptor, EVIOCGBIT(0, sizeof types.bytes), types))
        return 0;
    KeyBits keys;
    RelativeBits relative;
    AbsoluteBits absolute;
    PropertyBits properties;
    query(descriptor, EVIOCGBIT(EV_KEY, sizeof keys.bytes), keys);
    query(descriptor, EVIOCGBIT(EV_REL, sizeof relative.bytes), relative);
    query(descriptor, EVIOCGBIT(EV_ABS, sizeof absolute.bytes), absolute);
    query(descriptor, EVIOCGPROP(sizeof properties.bytes), properties);
    if (!has(types, EV_KEY))
        return 0;

    mouse.absolute = 0;
    mouse.touch_is_left = 0;
    mouse.wheel_from_hi_res = has(types, EV_REL) && has(relative, REL_WHEEL_HI_RES) && !has(relative, REL_WHEEL);
    if (has(types, EV_REL) && has(relative, REL_X) && has(relative, REL_Y) && any_mouse_button(keys))
        return 1;
    if (!has(types, EV_ABS) || !has(absolute, ABS_X) || !has(absolute, ABS_Y))
        return 0;
    if ((!has(keys, BTN_TOUCH) && !has(keys, BTN_LEFT)) || touchpad(keys, properties))
        return 0;
    mouse.absolute = 1;
    mouse.touch_is_left = !has(keys, BTN_LEFT);
    return 1;
}

int use_monotonic_clock(int descriptor)
{
    int clock = CLOCK_MONOTONIC;
    return entry_points.ioctl(descriptor, EVIOCSCLOCKID, &clock) >= 0;
}

void read_description(int descriptor, Mouse &mouse, char (&label)[device_label_size], KestrapodDeviceInfo &record)
{
    if (entry_points.ioctl(descriptor, EVIOCGID, &mouse.id) < 0)
        memset(&mouse.id, 0, sizeof mouse.id);
    record.vendor_id = mouse.id.vendor;
    record.product_id = mouse.id.product;
    char name[sizeof record.product];
    const size_t length = ask_text(descriptor, _IOC_NR(EVIOCGNAME(0)), name);
    write_label(label, name, length);
    write_text(record.product, name, length);
    read_text(descriptor, _IOC_NR(EVIOCGUNIQ(0)), record.serial);
    read_text(descriptor, _IOC_NR(EVIOCGPHYS(0)), record.location);
}

int read_buttons(int descriptor, const Mouse &mouse, uint8_t &codes)
{
    KeyBits keys;
    if (!query(descriptor, EVIOCGKEY(sizeof keys.bytes), keys))
        return 0;
    codes = 0;
    for (int bit = 0; bit < button_bits; ++bit)
        if (has(keys, button_code(bit)) && button_bit(mouse, button_code(bit)) == bit)
            codes = static_cast<uint8_t>(codes | 1 << bit);
    return 1;
}

int read_position(int descriptor, int32_t (&position)[2])
{
    input_absinfo x, y;
    if (entry_points.ioctl(descriptor, EVIOCGABS(ABS_X), &x) < 0 || entry_points.ioctl(descriptor, EVIOCGABS(ABS_Y), &y) < 0)
        return 0;
    position[0] = x.value;
    position[1] = y.value;
    return 1;
}

}
