#include "arrivals.h"

#include <string.h>

#include "common/report.h"
#include "connection.h"
#include "device_record.h"
#include "discovery.h"
#include "entry_points.h"
#include "properties.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::x11 {

namespace {

constexpr int max_asked = static_cast<int>(sizeof state.asked / sizeof state.asked[0]);

// Sequence numbers wrap; the server answers in the order asked.
bool answered_by(unsigned int request, unsigned int last) { return static_cast<int>(last - request) >= 0; }

Arrival *arrival_of(uint16_t deviceid)
{
    for (Arrival &arrival : state.arrivals)
        if (arrival.in_use && arrival.deviceid == deviceid)
            return &arrival;
    return nullptr;
}

// The question waits in XCB's buffer until the poll sends it.
void ask(unsigned int sequence, Question question, Arrival &arrival, Property property = Property::xtest)
{
    state.unsent = 1;
    const int place = (state.asked_first + state.asked_count++) % max_asked;
    state.asked[place] = {sequence, question, static_cast<uint8_t>(&arrival - state.arrivals), property};
    ++arrival.unanswered;
}

void ask_about(Arrival &arrival, Property property)
{
    ask(ask_property(arrival.deviceid, property), Question::property, arrival, property);
}

// Until a device has a property, its atom does not exist: it is asked for
// again with each arrival, as this one may be the first to have it.
void ask_property_or_atom(Arrival &arrival, Property property)
{
    if (atom_of(property) != XCB_ATOM_NONE)
        ask_about(arrival, property);
    else
        ask(ask_atom(property), Question::atom, arrival, property);
}

// Free slots the held events still to translate after this one need, above
// the reserve for the notices.
int32_t kept_for_later(int later) { return notice_reserve + later * raw_event_yield; }

uint16_t source_of(const xcb_generic_event_t *event)
{
    return reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event)->deviceid;
}

// Translates (when `take`) or drops the held events of the device, oldest
// first, and keeps the others in order. Each one's wheel steps leave room
// for those after it.
void release_held(uint16_t deviceid, bool take)
{
    int later = 0;
    for (int i = 0; i < state.parked_count; ++i)
        later += source_of(state.parked[i]) == deviceid;
    int kept = 0;
    for (int i = 0; i < state.parked_count; ++i) {
        xcb_generic_event_t *event = state.parked[i];
        if (source_of(event) != deviceid) {
            state.parked[kept++] = event;
            continue;
        }
        --later;
        if (take)
            translate_raw_event(event, kept_for_later(later));
        entry_points.free(event);
    }
    state.parked_count = kept;
}

// Every question about the arrival is answered: it is a mouse and is taken,
// its record filled first, or it is left. Held events that went for newer
// ones are told before those held, where they were.
void decide(Arrival &arrival)
{
    int32_t index = -1;
    DeviceInfo info;
    if (!arrival.refused && arrival.description) {
        DeviceWalk walk = walk_devices(arrival.description);
        if (walk.left == 1 && next_device(walk, info) && info.id == arrival.deviceid && is_candidate(info))
            index = place_mouse(info);
    }
    if (index >= 0) {
        fill_device_record(index, info.name, info.name_length, arrival.node, arrival.product_id);
        report_arrival(index, device_handle(arrival.deviceid));
        if (arrival.held_lost)
            report_dropped_input(index, 0);
    }
    release_held(arrival.deviceid, index >= 0);
    entry_points.free(arrival.description);
    entry_points.free(arrival.node);
    entry_points.free(arrival.product_id);
    memset(&arrival, 0, sizeof arrival);
}

// Keeps the reply for the device record, or frees it when there is no such
// field.
void keep_property(Arrival &arrival, Property property, const Answer &got)
{
    auto *const reply = static_cast<xcb_input_xi_get_property_reply_t *>(got.reply);
    switch (property) {
    case Property::xtest:
        // A device whose property cannot be read has gone again.
        if (shows_xtest(reply))
            arrival.refused = 1;
        entry_points.free(reply);
        return;
    case Property::node: arrival.node = reply; return;
    case Property::product_id: arrival.product_id = reply; return;
    }
}

void answer(const Asked &asked, const Answer &got)
{
    Arrival &arrival = state.arrivals[asked.arrival];
    switch (asked.question) {
    case Question::description:
        if (got.failed || !got.reply)
            arrival.refused = 1;
        else
            arrival.description = static_cast<xcb_input_xi_query_device_reply_t *>(got.reply);
        break;
    case Question::atom:
        if (got.reply) {
            const xcb_atom_t atom = static_cast<const xcb_intern_atom_reply_t *>(got.reply)->atom;
            entry_points.free(got.reply);
            if (atom != XCB_ATOM_NONE) {
                atom_of(asked.property) = atom;
                ask_about(arrival, asked.property);
            }
        }
        break;
    case Question::property: keep_property(arrival, asked.property, got); break;
    }
    if (--arrival.unanswered == 0)
        decide(arrival);
}

}

void device_arrived(uint16_t deviceid)
{
    const int32_t present = find_device_id(deviceid);
    if (present >= 0 || arrival_of(deviceid))
        return;
    Arrival *arrival = nullptr;
    for (Arrival &free_one : state.arrivals)
        if (!free_one.in_use && !arrival)
            arrival = &free_one;
    if (!arrival)
        return;
    arrival->in_use = 1;
    arrival->deviceid = deviceid;
    ask(entry_points.xcb_input_xi_query_device(state.connection, deviceid).sequence, Question::description, *arrival);
    for (int i = 0; i < property_count; ++i)
        ask_property_or_atom(*arrival, property_at(i));
}

int is_arriving(uint16_t deviceid) { return arrival_of(deviceid) != nullptr; }

void hold_event(xcb_generic_event_t *event)
{
    if (state.parked_count == max_parked) {
        if (Arrival *arrival = arrival_of(source_of(state.parked[0])))
            ++arrival->held_lost;
        entry_points.free(state.parked[0]);
        memmove(state.parked, state.parked + 1, (max_parked - 1) * sizeof state.parked[0]);
        --state.parked_count;
    }
    state.parked[state.parked_count++] = event;
}

unsigned int first_question() { return state.asked_count > 0 ? state.asked[state.asked_first].sequence : 0; }

void answer_first(const Answer &got)
{
    const Asked asked = state.asked[state.asked_first];
    state.asked_first = (state.asked_first + 1) % max_asked;
    --state.asked_count;
    answer(asked, got);
}

void take_answers(unsigned int last)
{
    Answer got;
    while (state.connection && state.asked_count > 0 && answered_by(first_question(), last) &&
           take_answer(first_question(), got))
        answer_first(got);
}

void forget_arrivals()
{
    for (Arrival &arrival : state.arrivals) {
        if (arrival.in_use) {
            entry_points.free(arrival.description);
            entry_points.free(arrival.node);
            entry_points.free(arrival.product_id);
        }
        memset(&arrival, 0, sizeof arrival);
    }
    for (int i = 0; i < state.parked_count; ++i)
        entry_points.free(state.parked[i]);
    state.parked_count = 0;
    state.asked_first = 0;
    state.asked_count = 0;
    state.unsent = 0;
}

}
