#include "polling.h"

#include "capture_window.h"
#include "common/report.h"
#include "common/wait.h"
#include "entry_points.h"
#include "registration.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::rawinput {

namespace {

// Looks at the next slot in turn; reports its mouse once when it has gone.
int32_t probe_next_device(InputEvent &event, EventStamp *stamp)
{
    if (++state.probe_cursor >= static_cast<uint32_t>(device_table.count))
        state.probe_cursor = 0;
    const HANDLE device = device_table.slots[state.probe_cursor].handle;
    if (!device)
        return 0;
    UINT size = 0;
    if (entry_points.GetRawInputDeviceInfoA(device, RIDI_DEVICEINFO, nullptr, &size) != static_cast<UINT>(-1))
        return 0;
    report_loss(static_cast<int32_t>(state.probe_cursor));
    return take_event(event, stamp);
}

uint64_t read_tick_count() { return entry_points.GetTickCount(); }

uint32_t ms_since(uint64_t reading) { return entry_points.GetTickCount() - static_cast<DWORD>(reading); }

// Wakes for raw input, and for posted messages (device notices are posted),
// that came after the pump's last look at the queue: what waited then, the
// caller's own messages among them, wakes nothing. Mouse input is named
// too: Wine reads the pointer's input from the X server during a wait only
// for a mask that has it, and otherwise wakes later. Nothing tells the
// library that its registration was taken, so it sleeps a slice at most and
// the poll after it looks. The tick count is too coarse to end the wait by;
// the system's own time-out of the last slice ends it.
Woken sleep_on_input(int32_t timeout_ms)
{
    const DWORD asked = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    const DWORD slice = asked < wait_slice_ms ? asked : wait_slice_ms;
    const DWORD woke =
        entry_points.MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_RAWINPUT | QS_MOUSE | QS_POSTMESSAGE);
    if (woke == WAIT_FAILED)
        return Woken::failed;
    return woke == WAIT_TIMEOUT && slice == asked ? Woken::done : Woken::maybe;
}

const Waiter waiter = {next_event, read_tick_count, ms_since, sleep_on_input};

}

void device_removed(HANDLE device)
{
    // Null is no device's, and a mouse the probe found gone first is no
    // longer in the table: either way it was reported already, or never.
    if (!device)
        return;
    const int32_t index = find_device(device);
    if (index >= 0)
        report_loss(index);
}

int32_t next_event(InputEvent &event, EventStamp *stamp)
{
    if (take_event(event, stamp))
        return 1;
    // A record or a device notice gives at most a record's events.
    pump_capture_window(max_record_events);
    if (take_event(event, stamp))
        return 1;
    check_registration_when_due();
    return probe_next_device(event, stamp);
}

int32_t wait_event(InputEvent &event, EventStamp *stamp, int32_t timeout_ms) { return wait_for_event(event, stamp, timeout_ms, waiter); }

}
