#include "translate.h"

#include <string.h>

#include "buttons.h"
#include "capabilities.h"

namespace kestrapod::evdev {

namespace {

// Sums beyond this are of no device; kept within it, they never overflow.
constexpr int64_t accumulation_limit = int64_t{1} << 40;
constexpr int32_t hi_res_per_notch = 120;
// A resynchronisation gives every button and both absolute axes at most.
constexpr int32_t resync_events = button_controls + 2;

void accumulate(int64_t &sum, int32_t value)
{
    sum += value;
    if (sum > accumulation_limit)
        sum = accumulation_limit;
    else if (sum < -accumulation_limit)
        sum = -accumulation_limit;
}

int32_t within_int32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint8_t told(const Mouse &mouse, int control) { return mouse.told >> control & 1; }

void tell(Mouse &mouse, int32_t index, int control, uint8_t pressed)
{
    push_event(ButtonChange, index, control, pressed);
    mouse.told = static_cast<uint8_t>((mouse.told & ~(1 << control)) | pressed << control);
}

void start_report(Mouse &mouse)
{
    memset(&mouse.report, 0, sizeof mouse.report);
    mouse.report.codes = mouse.codes;
    mouse.report.position[0] = mouse.position[0];
    mouse.report.position[1] = mouse.position[1];
}

// The states of `control` the caller is to be told for this report, at most
// two: its last state, after the opposite one when it changed an even number
// of times (a click); none that the caller was told already.
int button_states(const Mouse &mouse, int control, uint8_t (&states)[2])
{
    const uint8_t changes = mouse.report.changes[control];
    if (!changes)
        return 0;
    const uint8_t last = control_pressed(mouse.report.codes, control);
    const uint8_t sequence[2] = {static_cast<uint8_t>(!last), last};
    uint8_t seen = told(mouse, control);
    int count = 0;
    for (int i = changes == 2 ? 0 : 1; i < 2; ++i) {
        if (sequence[i] == seen)
            continue;
        states[count++] = sequence[i];
        seen = sequence[i];
    }
    return count;
}

// Whole notches of the report, with what is left below a notch.
int64_t notches(const Mouse &mouse, int32_t &hi_res_left)
{
    hi_res_left = mouse.hi_res_left;
    if (!mouse.wheel_from_hi_res)
        return mouse.report.wheel;
    const int64_t total = mouse.hi_res_left + mouse.report.wheel_hi_res;
    hi_res_left = static_cast<int32_t>(total % hi_res_per_notch);
    return total / hi_res_per_notch;
}

int32_t wheel_steps(const Mouse &mouse, int32_t &hi_res_left)
{
    const int64_t turned = notches(mouse, hi_res_left);
    if (turned > max_wheel_steps)
        return max_wheel_steps;
    if (turned < -max_wheel_steps)
        return -max_wheel_steps;
    return static_cast<int32_t>(turned);
}

int32_t report_size(const Mouse &mouse)
{
    int32_t size = 0;
    if (mouse.absolute)
        size += mouse.report.moved_absolute ? 2 : 0;
    else
        size += (within_int32(mouse.report.motion[0]) != 0) + (within_int32(mouse.report.motion[1]) != 0);
    uint8_t states[2];
    for (int control = 0; control < button_controls; ++control)
        size += button_states(mouse, control, states);
    int32_t left = 0;
    const int32_t steps = wheel_steps(mouse, left);
    return size + (steps < 0 ? -steps : steps);
}

void report_position(Mouse &mouse, int32_t index)
{
    push_event(AbsoluteMotion, index, 0, mouse.position[0]);
    push_event(AbsoluteMotion, index, 1, mouse.position[1]);
}

void close_report(Mouse &mouse, int32_t index)
{
    Report &report = mouse.report;
    if (mouse.absolute) {
        if (report.moved_absolute) {
            mouse.position[0] = report.position[0];
            mouse.position[1] = report.position[1];
            report_position(mouse, index);
        }
    } else {
        for (int axis = 0; axis < 2; ++axis)
            if (const int32_t moved = within_int32(report.motion[axis]))
                push_event(RelativeMotion, index, axis, moved);
    }
    for (int control = 0; control < button_controls; ++control) {
        uint8_t states[2];
        const int count = button_states(mouse, control, states);
        for (int i = 0; i < count; ++i)
            tell(mouse, index, control, states[i]);
    }
    mouse.codes = report.codes;
    const int32_t steps = wheel_steps(mouse, mouse.hi_res_left);
    for (int32_t step = 0; step < (steps < 0 ? -steps : steps); ++step)
        push_event(WheelStep, index, 0, steps < 0 ? -1 : 1);
    start_report(mouse);
}

// After a drop the node's own state is the truth: the buttons, and where an
// absolute device now is.
void resynchronise(Mouse &mouse, int32_t index)
{
    uint8_t codes = 0;
    if (read_buttons(mouse.descriptor, mouse, codes))
        mouse.codes = codes;
    for (int control = 0; control < button_controls; ++control) {
        const uint8_t pressed = control_pressed(mouse.codes, control);
        if (pressed != told(mouse, control))
            tell(mouse, index, control, pressed);
    }
    int32_t position[2];
    if (mouse.absolute && read_position(mouse.descriptor, position) &&
        (position[0] != mouse.position[0] || position[1] != mouse.position[1])) {
        mouse.position[0] = position[0];
        mouse.position[1] = position[1];
        report_position(mouse, index);
    }
    mouse.dropping = 0;
    start_report(mouse);
}

void gather_button(Report &report, int bit, int32_t value)
{
    // Key repeats (2) change nothing.
    if (value != 0 && value != 1)
        return;
    const int control = control_of_bit[bit];
    const uint8_t before = control_pressed(report.codes, control);
    report.codes = static_cast<uint8_t>(value ? report.codes | 1 << bit : report.codes & ~(1 << bit));
    if (control_pressed(report.codes, control) == before)
        return;
    uint8_t &changes = report.changes[control];
    changes = static_cast<uint8_t>(changes == 3 ? 2 : changes + 1);
}

void gather(Mouse &mouse, const input_event &record)
{
    Report &report = mouse.report;
    switch (record.type) {
    case EV_KEY: {
        const int bit = button_bit(mouse, record.code);
        if (bit >= 0)
            gather_button(report, bit, record.value);
        return;
    }
    case EV_REL:
        if (mouse.absolute)
            return;
        if (record.code == REL_X || record.code == REL_Y)
            accumulate(report.motion[record.code == REL_Y], record.value);
        else if (record.code == REL_WHEEL && !mouse.wheel_from_hi_res)
            accumulate(report.wheel, record.value);
        else if (record.code == REL_WHEEL_HI_RES && mouse.wheel_from_hi_res)
            accumulate(report.wheel_hi_res, record.value);
        return;
    case EV_ABS:
        if (mouse.absolute && (record.code == ABS_X || record.code == ABS_Y)) {
            report.position[record.code == ABS_Y] = record.value;
            report.moved_absolute = 1;
        }
        return;
    default: return;
    }
}

}

int translate_records(int32_t index, const input_event *records, int count)
{
    Mouse &mouse = state.mice[index];
    for (int i = 0; i < count; ++i) {
        const input_event &record = records[i];
        if (record.type == EV_SYN && record.code == SYN_REPORT) {
            if ((mouse.dropping ? resync_events : report_size(mouse)) > ring_room())
                return i;
            if (mouse.dropping)
                resynchronise(mouse, index);
            else
                close_report(mouse, index);
        } else if (record.type == EV_SYN && record.code == SYN_DROPPED) {
            mouse.dropping = 1;
            start_report(mouse);
        } else if (!mouse.dropping) {
            gather(mouse, record);
        }
    }
    return count;
}

void begin_reports(Mouse &mouse)
{
    mouse.codes = 0;
    read_buttons(mouse.descriptor, mouse, mouse.codes);
    mouse.told = 0;
    mouse.position[0] = mouse.position[1] = 0;
    if (mouse.absolute)
        read_position(mouse.descriptor, mouse.position);
    mouse.hi_res_left = 0;
    mouse.dropping = 0;
    start_report(mouse);
}

}
