#include "translate.h"

#include <stdint.h>

#include "common/event_ring.h"
#include "common/report.h"
#include "discovery.h"
#include "state.h"

namespace kestrapod::x11 {

namespace {

// What one wheel step of a scroll valuator may add at most: beyond the
// ring's capacity, more steps would only push out older events.
constexpr int max_steps_per_event = ring_slots - 1;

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

void translate_motion(int32_t device, DeviceAxes &axes, const XIRawEvent &raw)
{
    double value[2] = {0, 0};
    bool present[2] = {false, false};
    double scroll = 0;
    bool scrolled = false;

    // The values come packed, one for each bit set in the mask.
    const int last_wanted = axes.scroll_valuator > 1 ? axes.scroll_valuator : 1;
    const int bits = raw.valuators.mask_len * 8;
    int packed = 0;
    for (int bit = 0; bit < bits && bit <= last_wanted; ++bit) {
        if (!XIMaskIsSet(raw.valuators.mask, bit))
            continue;
        const double v = raw.raw_values[packed++];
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
void translate_button(int32_t device, const DeviceAxes &axes, const XIRawEvent &raw, int32_t pressed)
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
        if (!pressed || (axes.scroll_valuator >= 0 && (raw.flags & XIPointerEmulated)))
            return;
        push_event(WheelStep, device, 0, raw.detail == 4 ? 1 : -1);
        return;
    default: return;
    }
}

}

void translate_raw_event(const XIRawEvent &raw)
{
    const int32_t device = find_device_id(raw.deviceid);
    if (device < 0)
        return;
    DeviceAxes &axes = state.axes[device];
    switch (raw.evtype) {
    case XI_RawMotion: translate_motion(device, axes, raw); return;
    case XI_RawButtonPress: translate_button(device, axes, raw, 1); return;
    case XI_RawButtonRelease: translate_button(device, axes, raw, 0); return;
    default: return;
    }
}

void translate_hierarchy_event(const XIHierarchyEvent &event)
{
    for (int i = 0; i < event.num_info; ++i) {
        const XIHierarchyInfo &info = event.info[i];
        if (info.flags & (XISlaveRemoved | XIDeviceDisabled)) {
            const int32_t device = find_device_id(info.deviceid);
            if (device >= 0)
                report_loss(device);
        } else if ((info.flags & (XISlaveAdded | XIDeviceEnabled)) && info.enabled) {
            device_arrived(info.deviceid);
        }
    }
}

}
