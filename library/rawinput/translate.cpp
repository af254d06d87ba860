#include "translate.h"

#include "common/device_table.h"
#include "common/event_ring.h"
#include "entry_points.h"
#include "message_time.h"
#include "state.h"

namespace kestrapod::rawinput {

namespace {

struct ButtonBit {
    USHORT flag;
    int32_t control;
    int32_t amount;
};

// The order in which one record's button transitions are reported.
constexpr ButtonBit button_bits[] = {
    {RI_MOUSE_LEFT_BUTTON_DOWN, 0, 1},   {RI_MOUSE_LEFT_BUTTON_UP, 0, 0},
    {RI_MOUSE_RIGHT_BUTTON_DOWN, 1, 1},  {RI_MOUSE_RIGHT_BUTTON_UP, 1, 0},
    {RI_MOUSE_MIDDLE_BUTTON_DOWN, 2, 1}, {RI_MOUSE_MIDDLE_BUTTON_UP, 2, 0},
    {RI_MOUSE_BUTTON_4_DOWN, 3, 1},      {RI_MOUSE_BUTTON_4_UP, 3, 0},
    {RI_MOUSE_BUTTON_5_DOWN, 4, 1},      {RI_MOUSE_BUTTON_5_UP, 4, 0},
};

constexpr USHORT button_transitions = 0x03FF; // the ten bits above

// The record's events, when it comes from a mouse in the table: then 1.
int translate_raw_record(const RAWINPUT &record)
{
    if (record.header.dwType != RIM_TYPEMOUSE)
        return 0;
    // Input that no device made (SendInput, pen and touch emulation, remote
    // control) comes with a null handle, the very value a lost mouse's slot
    // holds: it is no mouse's.
    if (!record.header.hDevice)
        return 0;
    const int32_t device = find_device(record.header.hDevice);
    if (device < 0)
        return 0;

    const RAWMOUSE &mouse = record.data.mouse;
    const bool absolute = mouse.usFlags & MOUSE_MOVE_ABSOLUTE;
    const USHORT buttons = mouse.usButtonFlags;
    const int16_t delta = (buttons & RI_MOUSE_WHEEL) ? static_cast<int16_t>(mouse.usButtonData) : 0;
    // The system calls come before the hold: nothing under it calls out.
    const int64_t time_us = message_time_us();
    // One hold across all of the record's events, so that a reader never
    // finds part of a record; taken directly, as it is on every record's way.
    entry_points.EnterCriticalSection(&state.ring_lock);
    // The record is one report when it gives an event: one that gives none
    // (Wine sends one of no motion after a jump) is no report for the
    // caller, whose numbers then grow by one from report to report.
    if (absolute || mouse.lLastX != 0 || mouse.lLastY != 0 || (buttons & button_transitions) || delta != 0)
        begin_report(time_us);

    if (absolute) {
        push_event(AbsoluteMotion, device, 0, mouse.lLastX);
        push_event(AbsoluteMotion, device, 1, mouse.lLastY);
    } else {
        if (mouse.lLastX != 0)
            push_event(RelativeMotion, device, 0, mouse.lLastX);
        if (mouse.lLastY != 0)
            push_event(RelativeMotion, device, 1, mouse.lLastY);
    }

    // Most records carry motion only; they skip the walk through the bits.
    if (buttons & button_transitions)
        for (const ButtonBit &bit : button_bits)
            if (buttons & bit.flag)
                push_event(ButtonChange, device, bit.control, bit.amount);

    if (delta != 0)
        push_event(WheelStep, device, 0, delta > 0 ? 1 : -1, delta);

    entry_points.LeaveCriticalSection(&state.ring_lock);
    return 1;
}

}

int read_raw_input(HRAWINPUT handle)
{
    UINT size = 0;
    entry_points.GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER));
    if (size < min_record_size || size > max_record_size)
        return -1;

    alignas(RAWINPUT) unsigned char buffer[max_record_size];
    const UINT copied = entry_points.GetRawInputData(handle, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER));
    // A record is used only when read whole: the copy must match the size,
    // and the size must still fit a mouse report within the buffer.
    if (copied != size || size < min_record_size || size > max_record_size)
        return -1;
    return translate_raw_record(*reinterpret_cast<const RAWINPUT *>(buffer));
}

}
