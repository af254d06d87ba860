#include "polling.h"

#include <errno.h>
#include <poll.h>

#include "arrivals.h"
#include "clock.h"
#include "common/event_ring.h"
#include "common/monotonic_clock.h"
#include "common/report.h"
#include "common/wait.h"
#include "connection.h"
#include "entry_points.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::x11 {

namespace {

// The server is gone, or has closed this client: every present mouse is
// lost, and nothing more comes until stop.
void connection_lost()
{
    for (int32_t i = 0; i < device_table.count; ++i)
        report_loss(i);
    forget_arrivals();
    close_connection();
}

uint16_t raw_source(const xcb_generic_event_t *event)
{
    return reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event)->deviceid;
}

// Translates one event of the connection and frees it, or holds it for an
// arriving device; events the back end did not ask for are ignored.
void handle_event(xcb_generic_event_t *event)
{
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if ((event->response_type & 0x7F) == XCB_GE_GENERIC && generic->extension == state.xi_opcode) {
        switch (generic->event_type) {
        case XCB_INPUT_HIERARCHY: translate_hierarchy_event(event); break;
        case XCB_INPUT_RAW_MOTION:
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            if (find_device_id(raw_source(event)) < 0 && is_arriving(raw_source(event))) {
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

// An event was sent before the answer to `request` when the last request the
// server had answered then came before it.
bool sent_before(const xcb_generic_event_t *event, unsigned int request)
{
    return static_cast<int>(event->full_sequence - request) < 0;
}

// Takes the answer to the earliest question when it has come (looking for it
// may read the socket). Events that the same read brought and the server
// sent before that answer are handled first; the first one sent after it is
// left in `next`.
bool take_next_answer(xcb_generic_event_t *&next)
{
    const unsigned int request = first_question();
    Answer got;
    if (!request || !take_answer(request, got))
        return false;
    while ((next = entry_points.xcb_poll_for_queued_event(state.connection)) && sent_before(next, request)) {
        handle_event(next);
        next = nullptr;
    }
    answer_first(got);
    return true;
}

// Translates everything the connection has received, events and answers in
// the order the server sent them, without waiting for more. A connection
// found broken gives each present mouse's DeviceLost and is closed.
//
// Everything is taken in the order the server sent it, and the socket is read
// only once XCB holds nothing more: a connection found broken by a read
// hides what XCB holds, so nothing may wait there then.
//
// New questions are sent only then too: sending may read, as XCB reads
// while it waits to write. What that read brought is taken after it.
void read_connection()
{
    // XCB holds nothing of this connection here but events a start's
    // reading left, which the first look below hands out.
    xcb_generic_event_t *next = nullptr;
    bool read_nothing = false; // the last read brought no event
    while (state.connection) {
        if (next) {
            // Answers the server sent before this event come first.
            take_answers(next->full_sequence);
            handle_event(next);
            next = entry_points.xcb_poll_for_queued_event(state.connection);
            read_nothing = false;
            continue;
        }
        if (first_question()) {
            if (take_next_answer(next)) {
                read_nothing = false;
                continue;
            }
            // Looking for the answer may have read events.
            if ((next = entry_points.xcb_poll_for_queued_event(state.connection)))
                continue;
        }
        if (read_nothing && state.unsent) {
            state.unsent = 0;
            send_requests();
            next = entry_points.xcb_poll_for_queued_event(state.connection);
            read_nothing = false;
            continue;
        }
        if (read_nothing)
            break;
        next = entry_points.xcb_poll_for_event(state.connection);
        read_nothing = !next;
    }
    if (connection_broken())
        connection_lost();
}

}

int32_t next_event(KestrapodTimedEvent &event)
{
    if (take_event(event))
        return 1;
    read_connection();
    return take_event(event);
}

namespace {

// XCB holds nothing unread here: the poll before took every event and
// answer it had, so whatever comes next arrives on the socket. Events of
// devices that are not mice wake the sleep without giving an event. A
// connection that hung up gives its losses at the next look, and then
// nothing more.
Woken sleep_on_connection(int32_t timeout_ms)
{
    if (!state.connection)
        return Woken::failed;
    pollfd connection = {entry_points.xcb_get_file_descriptor(state.connection), POLLIN, 0};
    if (connection.fd < 0)
        return Woken::done;
    const int ready = poll(&connection, 1, timeout_ms);
    if (ready < 0 && errno != EINTR)
        return Woken::failed;
    if (ready > 0 && (connection.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return Woken::done;
    return Woken::maybe;
}

const Waiter waiter = {next_event, read_monotonic_clock, ms_since, sleep_on_connection};

}

int32_t wait_event(KestrapodTimedEvent &event, int32_t timeout_ms) { return wait_for_event(event, timeout_ms, waiter); }

}
