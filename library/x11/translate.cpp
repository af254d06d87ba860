#include "translate.h"

#include <stdint.h>
#include <string.h>

#include "arrivals.h"
#include "common/event_ring.h"
#include "common/report.h"
#include "state.h"

namespace kestrapod::x11 {

namespace {


// What one wheel step of a scroll valuator may add at most: beyond the
// ring's capacity, more steps would only push out older events.
constexpr int max_steps_per_event = ring_slots - 1;

constexpr size_t unit = 4;

// A generic event's bytes: XCB keeps its first 32 bytes, the full sequence
// number after them, then the rest.
size_t size_of(const xcb_generic_event_t *event)
{
    return sizeof(xcb_ge_generic_event_t) + reinterpret_cast<const xcb_ge_generic_event_t *>(event)->length * unit;
}

// Copies the event's fixed part into `fixed` and gives the event's whole
// size, or 0 when the event is too short to hold that part.
template <typename Fixed> size_t read_fixed_part(const xcb_generic_event_t *event, Fixed &fixed)
{
    const size_t size = size_of(event);
    if (size < sizeof fixed)
        return 0;
    memcpy(&fixed, event, sizeof fixed);
    return size;
}

bool finite(double value) { return value == value && value - value == 0; }

// Truncated toward zero, within int32_t.
int32_t whole_part(double value)
{
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

double value_at(const uint8_t *at)
{
    xcb_input_fp3232_t fixed;
    memcpy(&fixed, at, sizeof fixed);
    return fixed.integral + fixed.frac / 4294967296.0;
}

// Adds `value` to what is left over, reports the whole units and keeps the
// fraction. A sum beyond int32_t reports the largest amount and drops the rest.
void report_relative(int32_t device, int32_t control, double &left, double value)
{
    left += value;
    const int32_t whole = whole_part(left);
    if (whole == 0)
        return;
    push_event(RelativeMotion, device, control, whole);
    left = (left >= 2147483648.0 || left <= -2147483649.0) ? 0 : left - whole;
}

// A positive scroll valuator change scrolls down, which is a negative step.
void report_scroll(int32_t device, DeviceAxes &axes, double value)
{
    axes.scroll_left += value / axes.scroll_increment;
    if (!finite(axes.scroll_left)) {
        axes.scroll_left = 0;
        return;
    }
    int steps = 0;
    while (axes.scroll_left >= 1 && steps++ < max_steps_per_event) {
        push_event(WheelStep, device, 0, -1);
        axes.scroll_left -= 1;
    }
    while (axes.scroll_left <= -1 && steps++ < max_steps_per_event) {
        push_event(WheelStep, device, 0, 1);
        axes.scroll_left += 1;
    }
    if (axes.scroll_left >= 1 || axes.scroll_left <= -1)
        axes.scroll_left = 0;
}

// The mask is a list of 32-bit words in the host's byte order.
bool mask_has(const uint8_t *mask, int bit)
{
    uint32_t word;
    memcpy(&word, mask + bit / 32 * unit, sizeof word);
    return word >> (bit % 32) & 1;
}

void translate_motion(int32_t device, DeviceAxes &axes, const xcb_input_raw_button_press_event_t &raw,
                      const uint8_t *mask, const uint8_t *raw_values)
{
    double value[2] = {0, 0};
    bool present[2] = {false, false};
    double scroll = 0;
    bool scrolled = false;

    // The values come packed, one for each bit set in the mask.
    const int last_wanted = axes.scroll_valuator > 1 ? axes.scroll_valuator : 1;
    const int bits = raw.valuators_len * 32;
    int packed = 0;
    for (int bit = 0; bit < bits && bit <= last_wanted; ++bit) {
        if (!mask_has(mask, bit))
            continue;
        const double v = value_at(raw_values + 8 * packed++);
        if (!finite(v))
            continue;
        if (bit < 2) {
            value[bit] = v;
            present[bit] = true;
        } else if (bit == axes.scroll_valuator) {
            scroll = v;
            scrolled = true;
        }
    }

    if (axes.absolute) {
        if (present[0] || present[1]) {
            for (int axis = 0; axis < 2; ++axis)
                if (present[axis])
                    axes.position[axis] = value[axis];
            push_event(AbsoluteMotion, device, 0, whole_part(axes.position[0]));
            push_event(AbsoluteMotion, device, 1, whole_part(axes.position[1]));
        }
    } else {
        for (int axis = 0; axis < 2; ++axis)
            if (present[axis])
                report_relative(device, axis, axes.motion_left[axis], value[axis]);
    }
    if (scrolled)
        report_scroll(device, axes, scroll);
}

// Buttons 1 to 3 are left, middle, right; 8 and 9 the side buttons; 4 and
// 5 the wheel's turns up and down. 6 and 7 (sideways) give nothing.
void translate_button(int32_t device, const DeviceAxes &axes, const xcb_input_raw_button_press_event_t &raw,
                      int32_t pressed)
{
    switch (raw.detail) {
    case 1: push_event(ButtonChange, device, 0, pressed); return;
    case 3: push_event(ButtonChange, device, 1, pressed); return;
    case 2: push_event(ButtonChange, device, 2, pressed); return;
    case 8: push_event(ButtonChange, device, 3, pressed); return;
    case 9: push_event(ButtonChange, device, 4, pressed); return;
    case 4:
    case 5:
        // A device with a scroll valuator reports its turns there; the
        // buttons the server makes from them would count each turn twice.
        if (!pressed || (axes.scroll_valuator >= 0 && (raw.flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED)))
            return;
        push_event(WheelStep, device, 0, raw.detail == 4 ? 1 : -1);
        return;
    default: return;
    }
}

// By hand: the compiler's builtin needs the GCC runtime library on machines
// without a bit-count instruction, and the library links only the C library.
int count_bits(const uint8_t *mask, size_t words)
{
    int count = 0;
    for (size_t i = 0; i < words; ++i) {
        uint32_t word;
        memcpy(&word, mask + i * unit, sizeof word);
        for (; word; word &= word - 1)
            ++count;
    }
    return count;
}

}

void translate_raw_event(const xcb_generic_event_t *event)
{
    xcb_input_raw_button_press_event_t raw;
    const size_t size = read_fixed_part(event, raw);
    if (!size)
        return;
    const int32_t device = find_device_id(raw.deviceid);
    if (device < 0)
        return;
    // After the fixed part: the valuator mask, then each valuator's value
    // twice, as the server made it and raw; the raw ones are taken.
    const uint8_t *const mask = reinterpret_cast<const uint8_t *>(event) + sizeof raw;
    const size_t mask_bytes = raw.valuators_len * unit;
    if (mask_bytes > size - sizeof raw)
        return;
    const size_t values_bytes = count_bits(mask, raw.valuators_len) * sizeof(xcb_input_fp3232_t);
    if (2 * values_bytes > size - sizeof raw - mask_bytes)
        return;
    DeviceAxes &axes = state.axes[device];
    switch (raw.event_type) {
    case XCB_INPUT_RAW_MOTION: translate_motion(device, axes, raw, mask, mask + mask_bytes + values_bytes); return;
    case XCB_INPUT_RAW_BUTTON_PRESS: translate_button(device, axes, raw, 1); return;
    case XCB_INPUT_RAW_BUTTON_RELEASE: translate_button(device, axes, raw, 0); return;
    default: return;
    }
}

void translate_hierarchy_event(const xcb_generic_event_t *event)
{
    xcb_input_hierarchy_event_t hierarchy;
    const size_t size = read_fixed_part(event, hierarchy);
    if (!size)
        return;
    const uint8_t *const infos = reinterpret_cast<const uint8_t *>(event) + sizeof hierarchy;
    const size_t count = (size - sizeof hierarchy) / sizeof(xcb_input_hierarchy_info_t);
    for (size_t i = 0; i < hierarchy.num_infos && i < count; ++i) {
        xcb_input_hierarchy_info_t info;
        memcpy(&info, infos + i * sizeof info, sizeof info);
        if (info.flags & (XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED | XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED)) {
            const int32_t device = find_device_id(info.deviceid);
            if (device >= 0)
                report_loss(device);
        } else if ((info.flags & (XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED | XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED)) &&
                   info.enabled) {
            device_arrived(info.deviceid);
        }
    }
}

}
