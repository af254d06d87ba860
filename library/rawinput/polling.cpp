#include "polling.h"

#include "capture_window.h"
#include "device_table.h"
#include "entry_points.h"
#include "event_ring.h"
#include "registration.h"

namespace rawinput {

uint32_t probe_cursor;

namespace {

int locked_pop(InputEvent &event)
{
    entry_points.EnterCriticalSection(&ring_lock);
    const int popped = pop_event_for_caller(event);
    entry_points.LeaveCriticalSection(&ring_lock);
    return popped;
}

// Looks at the next slot in turn; reports its mouse once when it has gone.
int32_t probe_next_device(InputEvent &event)
{
    if (++probe_cursor >= static_cast<uint32_t>(device_table.count))
        probe_cursor = 0;
    const HANDLE device = device_table.slots[probe_cursor].handle;
    if (!device)
        return 0;
    UINT size = 0;
    if (entry_points.GetRawInputDeviceInfoA(device, RIDI_DEVICEINFO, nullptr, &size) != static_cast<UINT>(-1))
        return 0;
    mark_device_lost(static_cast<int32_t>(probe_cursor));
    event.kind = DeviceLost;
    event.device = static_cast<int32_t>(probe_cursor);
    return 1;
}

}

void device_removed(HANDLE device)
{
    // Null is no device's, and a mouse the probe found gone first is no
    // longer in the table: either way it was reported already, or never.
    if (!device)
        return;
    const int32_t index = find_device(device);
    if (index < 0)
        return;
    mark_device_lost(index);
    entry_points.EnterCriticalSection(&ring_lock);
    push_event(DeviceLost, index, 0, 0);
    entry_points.LeaveCriticalSection(&ring_lock);
}

int32_t next_event(InputEvent &event)
{
    if (locked_pop(event))
        return 1;
    pump_capture_window();
    if (locked_pop(event))
        return 1;
    check_registration_when_due();
    return probe_next_device(event);
}

int32_t wait_event(InputEvent &event, int32_t timeout_ms)
{
    if (next_event(event))
        return 1;
    const DWORD begin = entry_points.GetTickCount();
    for (;;) {
        DWORD remaining = INFINITE;
        if (timeout_ms >= 0) {
            const DWORD passed = entry_points.GetTickCount() - begin;
            if (passed >= static_cast<DWORD>(timeout_ms))
                return 0;
            remaining = static_cast<DWORD>(timeout_ms) - passed;
        }
        // Nothing tells the library that its registration was taken: it
        // sleeps a slice at most, and the poll after it looks.
        const DWORD slice = remaining < wait_slice_ms ? remaining : wait_slice_ms;
        // Wakes for raw input, and for posted messages (device notices are
        // posted), that came after the pump's last look at the queue: what
        // waited then, the caller's own messages among them, wakes nothing.
        // Mouse input is named too: Wine reads the pointer's input from the
        // X server during a wait only for a mask that has it, and otherwise
        // wakes later.
        const DWORD woke =
            entry_points.MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_RAWINPUT | QS_MOUSE | QS_POSTMESSAGE);
        if (woke == WAIT_FAILED)
            return 0;
        if (next_event(event))
            return 1;
        // The tick count is too coarse to end the wait by: the system's own
        // time-out of the last slice ends it.
        if (woke == WAIT_TIMEOUT && slice == remaining)
            return 0;
    }
}

}
