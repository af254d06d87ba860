#include "polling.h"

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

}
