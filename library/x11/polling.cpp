#include "polling.h"

#include <errno.h>
#include <poll.h>

#include "arrivals.h"
#include "clock.h"
#include "common/event_ring.h"
#include "common/report.h"
#include "connection.h"
#include "entry_points.h"
#include "state.h"
#include "translate.h"

namespace x11 {

namespace {

// The server is gone, or has closed this client: every present mouse is
// lost, and nothing more comes until stop.
void connection_lost()
{
    for (int32_t i = 0; i < kestrapod::device_table.count; ++i)
        kestrapod::report_loss(i);
    forget_arrivals();
    close_connection();
}

uint16_t raw_source(const xcb_generic_event_t *event)
{
    return reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event)->deviceid;
}

}

void handle_event(xcb_generic_event_t *event)
{
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if ((event->response_type & 0x7F) == XCB_GE_GENERIC && generic->extension == state.xi_opcode) {
        switch (generic->event_type) {
        case XCB_INPUT_HIERARCHY: translate_hierarchy_event(event); break;
        case XCB_INPUT_RAW_MOTION:
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            if (find_device(raw_source(event)) < 0 && is_arriving(raw_source(event))) {
                hold_event(event);
                return;
            }
            translate_raw_event(event);
            break;
        default: break;
        }
    }
    entry_points.free(event);
}

void read_connection()
{
    while (state.connection) {
        xcb_generic_event_t *event = entry_points.xcb_poll_for_event(state.connection);
        if (!event) {
            // What the last read brought besides events: answers, and any
            // events that reading for them brought in turn.
            if (take_answers(0, true))
                continue;
            event = entry_points.xcb_poll_for_queued_event(state.connection);
            if (!event)
                break;
        }
        // Answers the server sent before this event come first.
        take_answers(event->full_sequence, false);
        handle_event(event);
    }
    if (connection_broken())
        connection_lost();
}

int32_t next_event(InputEvent &event)
{
    if (kestrapod::pop_event_for_caller(event))
        return 1;
    read_connection();
    return kestrapod::pop_event_for_caller(event);
}

int32_t wait_event(InputEvent &event, int32_t timeout_ms)
{
    if (next_event(event))
        return 1;
    if (!state.connection)
        return 0;
    const int64_t deadline = now_ns() + timeout_ms * ns_per_ms;
    pollfd connection = {entry_points.xcb_get_file_descriptor(state.connection), POLLIN, 0};
    // XCB holds nothing unread here: next_event took every event and answer
    // it had, so whatever comes next arrives on the socket. Events of
    // devices that are not mice wake the wait without giving an event; it
    // then goes on.
    for (;;) {
        int remaining = -1;
        if (timeout_ms >= 0) {
            remaining = ms_until(deadline);
            if (remaining == 0)
                return 0;
        }
        const int ready = poll(&connection, 1, remaining);
        if (ready < 0 && errno != EINTR)
            return 0;
        if (next_event(event))
            return 1;
        // A connection that broke gave its losses above; nothing comes after.
        if (!state.connection)
            return 0;
    }
}

}
