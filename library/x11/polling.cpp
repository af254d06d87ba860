#include "polling.h"

#include <errno.h>
#include <poll.h>
#include <time.h>

#include "common/event_ring.h"
#include "common/wait.h"
#include "entry_points.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::x11 {

namespace {

// Translates one event of the connection; others than XInput's are ignored.
void handle_event(XEvent &event)
{
    XGenericEventCookie &cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != state.xi_opcode)
        return;
    if (!entry_points.XGetEventData(state.display, &cookie))
        return;
    if (cookie.evtype == XI_HierarchyChanged)
        translate_hierarchy_event(*static_cast<const XIHierarchyEvent *>(cookie.data));
    else
        translate_raw_event(*static_cast<const XIRawEvent *>(cookie.data));
    entry_points.XFreeEventData(state.display, &cookie);
}

// Translates every event already received on the connection; reads from
// the socket only what has arrived, never waits.
void read_connection()
{
    for (int pending = entry_points.XEventsQueued(state.display, QueuedAfterReading); pending > 0; --pending) {
        XEvent event;
        entry_points.XNextEvent(state.display, &event);
        handle_event(event);
    }
}

constexpr uint64_t ns_per_ms = 1000000;

uint64_t read_monotonic_clock()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 * ns_per_ms + static_cast<uint64_t>(t.tv_nsec);
}

// From nanoseconds, so that a wait woken by other input never ends before
// its time: whole milliseconds on both readings would end it up to one early.
uint32_t ms_since(uint64_t reading)
{
    const uint64_t ms = (read_monotonic_clock() - reading) / ns_per_ms;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

// Xlib's queue is empty here: the poll before read everything it held, so
// whatever comes next arrives on the socket. Events of devices that are not
// mice wake the sleep without giving an event. A connection in error can
// give nothing more.
Woken sleep_on_connection(int32_t timeout_ms)
{
    pollfd connection = {entry_points.XConnectionNumber(state.display), POLLIN, 0};
    const int ready = poll(&connection, 1, timeout_ms);
    if (ready < 0 && errno != EINTR)
        return Woken::failed;
    if (ready > 0 && (connection.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return Woken::done;
    return Woken::maybe;
}

const Waiter waiter = {next_event, read_monotonic_clock, ms_since, sleep_on_connection};

}

int32_t next_event(InputEvent &event)
{
    if (take_event(event))
        return 1;
    read_connection();
    return take_event(event);
}

int32_t wait_event(InputEvent &event, int32_t timeout_ms) { return wait_for_event(event, timeout_ms, waiter); }

}
