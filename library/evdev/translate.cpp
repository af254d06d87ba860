#include "translate.h"

#include <string.h>

#include "buttons.h"
#include "capabilities.h"
#include "common/report.h"

namespace kestrapod::evdev {

namespace {

// Sums beyond this are of no device; kept within it, they never overflow.
constexpr int64_t accumulation_limit = int64_t{1} << 40;
constexpr int32_t hi_res_per_notch = 120;
// A resynchronisation gives every button and both absolute axes at most.
constexpr int32_t resync_events = button_controls + 2;

void accumulate(int64_t &sum, int64_t value)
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

int64_t magnitude(int64_t value) { return value < 0 ? -value : value; }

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

// The events the wheel gives for `turned` notches: a step each, at most
// max_wheel_steps, and one EventsDropped for those beyond.
int32_t wheel_events(int64_t turned)
{
    const int64_t steps = magnitude(turned);
    return steps > max_wheel_steps ? max_wheel_steps + 1 : static_cast<int32_t>(steps);
}

// Step `step` of `steps` that together turned `turn`: an equal share, the
// remainder spread over the first steps, so that they add up to the turn.
int32_t share_of_turn(int64_t turn, int64_t steps, int64_t step)
{
    const int64_t rest = turn % steps;
    return within_int32(turn / steps + (step < magnitude(rest) ? (rest < 0 ? -1 : 1) : 0));
}

void report_wheel(Mouse &mouse, int32_t index)
{
    const Report &report = mouse.report;
    if (report.hi_res_sent) {
        accumulate(mouse.hi_res_turn, report.wheel_hi_res);
        mouse.hi_res_turned = 1;
    }
    const int64_t turned = notches(mouse, mouse.hi_res_left);
    if (!turned)
        return;
    // The turn of a wheel that gives REL_WHEEL_HI_RES is what that turned
    // since the last step, which is this report's value but for a wheel
    // finer than a notch; of any other a notch a step.
    const int64_t steps = magnitude(turned);
    const int64_t turn = mouse.hi_res_turned ? mouse.hi_res_turn : turned * hi_res_per_notch;
    const int64_t given = steps > max_wheel_steps ? max_wheel_steps : steps;
    for (int64_t step = 0; step < given; ++step)
        push_event(WheelStep, index, 0, turned < 0 ? -1 : 1, share_of_turn(turn, steps, step));
    if (steps > given)
        report_dropped_input(index, within_int32(steps - given));
    mouse.hi_res_turn = 0;
    mouse.hi_res_turned = 0;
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
    return size + wheel_events(notches(mouse, left));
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
    report_wheel(mouse, index);
    start_report(mouse);
}

// After a drop the node's own state is the truth: the buttons, and where an
// absolute device now is. What differs is one report, at `time_us`.
void resynchronise(Mouse &mouse, int32_t index, int64_t time_us)
{
    uint8_t codes = 0;
    if (read_buttons(mouse.descriptor, mouse, codes))
        mouse.codes = codes;
    uint8_t differ = 0;
    for (int control = 0; control < button_controls; ++control)
        if (control_pressed(mouse.codes, control) != told(mouse, control))
            differ = static_cast<uint8_t>(differ | 1 << control);
    int32_t position[2];
    const bool moved = mouse.absolute && read_position(mouse.descriptor, position) &&
                       (position[0] != mouse.position[0] || position[1] != mouse.position[1]);
    if (differ || moved)
        begin_report(time_us);
    for (int control = 0; control < button_controls; ++control)
        if (differ >> control & 1)
            tell(mouse, index, control, control_pressed(mouse.codes, control));
    if (moved) {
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
        else if (record.code == REL_WHEEL_HI_RES) {
            accumulate(report.wheel_hi_res, record.value);
            report.hi_res_sent = 1;
        }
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

// When the report that `record` ends came: the kernel's time of it, on the
// monotonic clock when the node took that; else the time the records were
// read, since the kernel's own clock for a reader is the realtime clock,
// which may jump.
int64_t report_time(const Mouse &mouse, const input_event &record, int64_t read_us)
{
    if (!mouse.kernel_times)
        return read_us;
    return static_cast<int64_t>(record.input_event_sec) * 1000000 + static_cast<int64_t>(record.input_event_usec);
}

}

int translate_records(int32_t index, const input_event *records, int count, int64_t read_us)
{
    Mouse &mouse = state.mice[index];
    for (int i = 0; i < count; ++i) {
        const input_event &record = records[i];
        if (record.type == EV_SYN && record.code == SYN_REPORT) {
            if (mouse.dropping) {
                if (resync_events > ring_room())
                    return i;
                resynchronise(mouse, index, report_time(mouse, record, read_us));
                continue;
            }
            const int32_t size = report_size(mouse);
            if (size > ring_room())
                return i;
            // A report that gives no event takes no number.
            if (size)
                begin_report(report_time(mouse, record, read_us));
            close_report(mouse, index);
        } else if (record.type == EV_SYN && record.code == SYN_DROPPED) {
            // Told once where the gap is, before the resynchronising events;
            // a second drop within the same broken report is the same gap.
            if (!mouse.dropping) {
                if (ring_room() < 1)
                    return i;
                report_dropped_input(index, 0);
                mouse.dropping = 1;
            }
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
    mouse.hi_res_turn = 0;
    mouse.hi_res_turned = 0;
    mouse.dropping = 0;
    start_report(mouse);
}

}
