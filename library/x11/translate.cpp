#include "translate.h"

#include <stdint.h>
#include <string.h>
#include <time.h>

#include "arrivals.h"
#include "common/event_ring.h"
#include "common/report.h"
#include "entry_points.h"
#include "state.h"

namespace kestrapod::x11 {

namespace {

// The wheel's turn for one step, in the system's units.
constexpr int32_t notch = 120;

constexpr uint32_t half_range = 0x80000000u;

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

// The lap of the monotonic clock a local server's first time lies on: the
// one that puts it nearest to now, so that times come out on that clock
// also on a machine up longer than the 49.7 days of 32 bits. 0 when the
// clock is not read, or for a time that would lie before the clock's start.
int64_t first_lap(uint32_t time)
{
    timespec now;
    if (entry_points.clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    const int64_t now_ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const int64_t nearest = now_ms + static_cast<int32_t>(time - static_cast<uint32_t>(now_ms));
    return nearest > 0 ? nearest >> 32 : 0;
}

// The server's time widened across its wraps: a time more than half the
// range behind the latest has wrapped past it; one less than that behind
// (a raw event held for an arriving mouse) is earlier, before the latest's
// wrap when it is numerically above it. Milliseconds.
int64_t widen_server_time(uint32_t time)
{
    if (!state.time_seen) {
        state.time_seen = 1;
        state.latest_time = time;
        state.time_wraps = first_lap(time);
    }
    int64_t wraps = state.time_wraps;
    if (static_cast<uint32_t>(time - state.latest_time) < half_range) {
        if (time < state.latest_time)
            wraps = ++state.time_wraps;
        state.latest_time = time;
    } else if (time > state.latest_time) {
        --wraps;
    }
    return wraps * 4294967296 + time;
}

// The events of one raw event: one report, begun with its first event, so
// that a raw event that gives nothing takes no number.
struct Report {
    int32_t device;
    int64_t time_us;
    bool begun;
};

void begin(Report &report)
{
    if (!report.begun)
        begin_report(report.time_us);
    report.begun = true;
}

void push(Report &report, int32_t kind, int32_t control, int32_t amount, int32_t wheel_delta = 0)
{
    begin(report);
    push_event(kind, report.device, control, amount, wheel_delta);
}

void push_step(Report &report, int32_t step) { push(report, WheelStep, 0, step, step * notch); }

// Adds `value` to what is left over, reports the whole units and keeps the
// fraction. A sum beyond int32_t reports the largest amount and drops the rest.
void report_relative(Report &report, int32_t control, double &left, double value)
{
    left += value;
    const int32_t whole = whole_part(left);
    if (whole == 0)
        return;
    push(report, RelativeMotion, control, whole);
    left = (left >= 2147483648.0 || left <= -2147483649.0) ? 0 : left - whole;
}

// The valuator's increment is one notch. A positive change scrolls down,
// which is a negative step. The steps that do not fit above `keep` are
// told dropped, and only the fraction stays over.
void report_scroll(Report &report, DeviceAxes &axes, double value, int32_t keep)
{
    axes.scroll_left += value / axes.scroll_increment;
    if (!finite(axes.scroll_left)) {
        axes.scroll_left = 0;
        return;
    }
    const int32_t whole = whole_part(axes.scroll_left);
    axes.scroll_left -= whole;
    // Beyond 32 bits of steps the rest goes uncounted.
    if (axes.scroll_left >= 1 || axes.scroll_left <= -1)
        axes.scroll_left = 0;
    const int32_t step = whole > 0 ? -1 : 1;
    const int64_t steps = whole > 0 ? whole : -static_cast<int64_t>(whole);
    const int64_t room = ring_room() > keep ? ring_room() - keep : 0;
    // Cut short, the steps leave a slot for the notice of the rest.
    const int64_t given = steps <= room ? steps : (room > 0 ? room - 1 : 0);
    for (int64_t i = 0; i < given; ++i)
        push_step(report, step);
    if (given < steps) {
        // Told at the report's time, though it gave no event before.
        begin(report);
        const int64_t rest = steps - given;
        report_dropped_input(report.device, rest > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rest));
    }
}

// The mask is a list of 32-bit words in the host's byte order.
bool mask_has(const uint8_t *mask, int bit)
{
    uint32_t word;
    memcpy(&word, mask + bit / 32 * unit, sizeof word);
    return word >> (bit % 32) & 1;
}

void translate_motion(Report &report, DeviceAxes &axes, const xcb_input_raw_button_press_event_t &raw,
                      const uint8_t *mask, const uint8_t *raw_values, int32_t keep)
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
            push(report, AbsoluteMotion, 0, whole_part(axes.position[0]));
            push(report, AbsoluteMotion, 1, whole_part(axes.position[1]));
        }
    } else {
        for (int axis = 0; axis < 2; ++axis)
            if (present[axis])
                report_relative(report, axis, axes.motion_left[axis], value[axis]);
    }
    if (scrolled)
        report_scroll(report, axes, scroll, keep);
}

// Buttons 1 to 3 are left, middle, right; 8 and 9 the side buttons; 4 and
// 5 the wheel's turns up and down. 6 and 7 (sideways) give nothing.
void translate_button(Report &report, const DeviceAxes &axes, const xcb_input_raw_button_press_event_t &raw,
                      int32_t pressed)
{
    switch (raw.detail) {
    case 1: push(report, ButtonChange, 0, pressed); return;
    case 3: push(report, ButtonChange, 1, pressed); return;
    case 2: push(report, ButtonChange, 2, pressed); return;
    case 8: push(report, ButtonChange, 3, pressed); return;
    case 9: push(report, ButtonChange, 4, pressed); return;
    case 4:
    case 5:
        // A device with a scroll valuator reports its turns there; the
        // buttons the server makes from them would count each turn twice.
        if (!pressed || (axes.scroll_valuator >= 0 && (raw.flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED)))
            return;
        push_step(report, raw.detail == 4 ? 1 : -1);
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

void translate_raw_event(const xcb_generic_event_t *event, int32_t keep)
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
    Report report = {device, widen_server_time(raw.time) * 1000, false};
    switch (raw.event_type) {
    case XCB_INPUT_RAW_MOTION:
        translate_motion(report, axes, raw, mask, mask + mask_bytes + values_bytes, keep);
        return;
    case XCB_INPUT_RAW_BUTTON_PRESS: translate_button(report, axes, raw, 1); return;
    case XCB_INPUT_RAW_BUTTON_RELEASE: translate_button(report, axes, raw, 0); return;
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

void reset_server_time()
{
    state.time_wraps = 0;
    state.latest_time = 0;
    state.time_seen = 0;
}

}
