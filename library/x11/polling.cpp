#include "polling.h"

#include <errno.h>
#include <poll.h>
#include <time.h>

#include "common/event_ring.h"
#include "connection.h"
#include "entry_points.h"
#include "translate.h"

namespace x11 {

void handle_event(XEvent &event)
{
    XGenericEventCookie &cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != xi_opcode)
        return;
    if (!entry_points.XGetEventData(display, &cookie))
        return;
    if (cookie.evtype == XI_HierarchyChanged)
        translate_hierarchy_event(*static_cast<const XIHierarchyEvent *>(cookie.data));
    else
        translate_raw_event(*static_cast<const XIRawEvent *>(cookie.data));
    entry_points.XFreeEventData(display, &cookie);
}

void read_connection()
{
    // Reads from the socket only what has arrived; never waits.
    for (int pending = entry_points.XEventsQueued(display, QueuedAfterReading); pending > 0; --pending) {
        XEvent event;
        entry_points.XNextEvent(display, &event);
        handle_event(event);
    }
}

int32_t next_event(InputEvent &event)
{
    if (kestrapod::pop_event_for_caller(event))
        return 1;
    read_connection();
    return kestrapod::pop_event_for_caller(event);
}

namespace {

constexpr int64_t ns_per_ms = 1000000;

int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 * ns_per_ms + t.tv_nsec;
}

}

int32_t wait_event(InputEvent &event, int32_t timeout_ms)
{
    if (next_event(event))
        return 1;
    const int64_t deadline = now_ns() + timeout_ms * ns_per_ms;
    pollfd connection = {entry_points.XConnectionNumber(display), POLLIN, 0};
    // Xlib's queue is empty here: next_event read everything it held, so
    // whatever comes next arrives on the socket. Events of devices that are
    // not mice wake the wait without giving an event; it then goes on.
    for (;;) {
        int remaining = -1;
        if (timeout_ms >= 0) {
            const int64_t left = deadline - now_ns();
            if (left <= 0)
                return 0;
            // Rounded up, so that the wait never ends before its time.
            remaining = static_cast<int>((left + ns_per_ms - 1) / ns_per_ms);
        }
        const int ready = poll(&connection, 1, remaining);
        if (ready < 0 && errno != EINTR)
            return 0;
        if (ready > 0 && (connection.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return next_event(event);
        if (next_event(event))
            return 1;
    }
}

}
