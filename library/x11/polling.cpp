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
    forget_taken();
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
            translate_raw_event(event, notice_reserve);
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

// Whether the earliest question's answer is what the server sent next:
// before the event taken ahead, or, with none taken, once it has been
// taken itself (XCB then holds no event sent before it). `request` is the
// earliest question's, 0 for none.
bool answer_is_next(unsigned int request)
{
    if (!request)
        return false;
    return state.next ? !sent_before(state.next, request) : state.answer_taken;
}

// Applies the earliest question's answer, taking it first if need be: XCB
// has it, as it has read an event sent after it.
bool apply_next_answer(unsigned int request)
{
    if (!state.answer_taken && !take_answer(request, state.answer))
        return false;
    state.answer_taken = 0;
    answer_first(state.answer);
    return true;
}

// Translates what the connection has received, events and answers in the
// order the server sent them, without waiting for more, and as far as the
// ring has room for what each gives: the rest stays with XCB until the
// caller has taken events. A connection found broken gives each present
// mouse's DeviceLost and is closed.
//
// The order needs a look ahead: an event is taken to learn whether an
// answer came before it, and an answer to learn whether events did.
//
// The socket is read only once XCB holds nothing more: a connection found
// broken by a read hides what XCB holds, so nothing may wait there then.
// New questions are sent only then too: sending may read, as XCB reads
// while it waits to write.
void read_connection()
{
    bool read_nothing = false; // the last read brought no event
    while (state.connection) {
        const unsigned int request = first_question();
        // Only an answer awaited needs the event ahead: without one, the
        // read below hands out what XCB holds first. After a read that
        // brought nothing XCB holds no event.
        if (!state.next && !read_nothing && request && ring_room() >= event_room)
            state.next = entry_points.xcb_poll_for_queued_event(state.connection);
        if (answer_is_next(request)) {
            if (ring_room() < answer_room || !apply_next_answer(request))
                break;
            read_nothing = false;
            continue;
        }
        if (ring_room() < event_room)
            break;
        if (state.next) {
            xcb_generic_event_t *const event = state.next;
            state.next = nullptr;
            handle_event(event);
            read_nothing = false;
            continue;
        }
        // XCB holds no event: the earliest answer, when it has come. Looking
        // for it may read the socket, and bring events sent before it.
        if (request && !state.answer_taken && ring_room() >= answer_room) {
            if (take_answer(request, state.answer)) {
                state.answer_taken = 1;
                read_nothing = false;
                continue;
            }
            if ((state.next = entry_points.xcb_poll_for_queued_event(state.connection)))
                continue;
        }
        if (read_nothing && state.unsent) {
            state.unsent = 0;
            send_requests();
            read_nothing = false;
            continue;
        }
        if (read_nothing)
            break;
        state.next = entry_points.xcb_poll_for_event(state.connection);
        read_nothing = !state.next;
    }
    if (connection_broken())
        connection_lost();
}

}

void forget_taken()
{
    entry_points.free(state.next);
    state.next = nullptr;
    if (state.answer_taken)
        entry_points.free(state.answer.reply);
    state.answer_taken = 0;
}

int32_t next_event(InputEvent &event, EventStamp *stamp)
{
    if (take_event(event, stamp))
        return 1;
    read_connection();
    return take_event(event, stamp);
}

namespace {

// Whatever XCB already holds, the socket does not show: an event there, or
// one taken ahead, ends the sleep before it begins. Events of devices that
// are not mice wake the sleep without giving an event. A connection that
// hung up gives its losses at the next look, and then nothing more.
Woken sleep_on_connection(int32_t timeout_ms)
{
    if (!state.connection)
        return Woken::failed;
    if (state.next || state.answer_taken ||
        (state.next = entry_points.xcb_poll_for_queued_event(state.connection)))
        return Woken::maybe;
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

int32_t wait_event(InputEvent &event, EventStamp *stamp, int32_t timeout_ms) { return wait_for_event(event, stamp, timeout_ms, waiter); }

}
