#include "discovery.h"

#include <string.h>

#include "common/report.h"
#include "connection.h"
#include "device_record.h"
#include "entry_points.h"
#include "properties.h"
#include "translate.h"

namespace kestrapod::x11 {

namespace {

// Xwayland shows itself by its devices' names; its one relative pointer
// carries the raw input of every pointer of the seat.
constexpr char xwayland_prefix[] = "xwayland-";
constexpr char xwayland_pointer_prefix[] = "xwayland-relative-pointer";

// Candidates whose properties are asked about at once.
constexpr int candidate_batch = max_devices;

bool begins_with(const DeviceInfo &info, const char *prefix, size_t length)
{
    return info.name_length >= length && memcmp(info.name, prefix, length) == 0;
}

bool names_xwayland(const DeviceInfo &info) { return begins_with(info, xwayland_prefix, sizeof xwayland_prefix - 1); }

int lists_xwayland(const xcb_input_xi_query_device_reply_t *devices)
{
    DeviceWalk walk = walk_devices(devices);
    DeviceInfo info;
    while (next_device(walk, info))
        if (names_xwayland(info))
            return 1;
    return 0;
}

bool same_label(const char *label, const DeviceInfo &info)
{
    char candidate[device_label_size];
    write_label(candidate, info.name, info.name_length);
    return strcmp(label, candidate) == 0;
}

// The lost mouse this one is: the same id and name, else the same name, the
// earliest lost first; on Xwayland the lost merged pointer. -1 when none.
int32_t returning_slot(const DeviceInfo &info)
{
    if (state.flavour == Flavour::xwayland)
        return device_table.count > 0 && !device_table.slots[0].handle ? 0 : -1;
    const int32_t same_device = earliest_lost(
        [&](int32_t i) { return state.ids[i] == info.id && same_label(device_table.slots[i].label, info); });
    if (same_device >= 0)
        return same_device;
    return earliest_lost([&](int32_t i) { return same_label(device_table.slots[i].label, info); });
}

// The questions about one candidate: 0 for one not asked.
struct CandidateQuestions {
    unsigned int of[property_count];
};

// The reply to a question about a candidate, null when it failed, was not
// asked or did not come before `deadline` (then 0 is returned).
int await_property(unsigned int request, uint64_t deadline, void *&reply)
{
    reply = nullptr;
    Answer answer;
    if (!request)
        return 1;
    if (!await_answer(request, deadline, answer))
        return 0;
    reply = answer.reply;
    return 1;
}

// The mice among the candidates at `places` (the reply's descriptions),
// once the server said which of them are XTEST devices, with what it tells
// of each for its record; 0 when it did not answer in time which are XTEST
// devices. The record's own answers may come late: the fields wait for
// them only until the deadline, and stay empty after it.
int take_batch(const uint8_t *const *places, int count, const uint8_t *end, uint64_t deadline)
{
    CandidateQuestions asked[candidate_batch] = {};
    bool any = false;
    DeviceInfo info;
    for (int i = 0; i < count; ++i) {
        DeviceWalk one = {places[i], end, 1};
        next_device(one, info);
        for (int k = 0; k < property_count; ++k)
            if (atom_of(property_at(k)) != XCB_ATOM_NONE) {
                asked[i].of[k] = ask_property(info.id, property_at(k));
                any = true;
            }
    }
    if (any && !send_requests())
        return 0;
    for (int i = 0; i < count; ++i) {
        DeviceWalk one = {places[i], end, 1};
        next_device(one, info);
        void *xtest = nullptr, *node = nullptr, *product_id = nullptr;
        const unsigned int xtest_asked = asked[i].of[static_cast<int>(Property::xtest)];
        if (!await_property(xtest_asked, deadline, xtest))
            return 0;
        // A device whose property cannot be read has gone since the listing.
        const bool is_xtest = xtest_asked && shows_xtest(xtest);
        entry_points.free(xtest);
        await_property(asked[i].of[static_cast<int>(Property::node)], deadline, node);
        await_property(asked[i].of[static_cast<int>(Property::product_id)], deadline, product_id);
        const int32_t index = is_xtest ? -1 : place_mouse(info);
        if (index >= 0)
            fill_device_record(index, info.name, info.name_length, node, product_id);
        entry_points.free(node);
        entry_points.free(product_id);
    }
    return 1;
}

int take_mice(const xcb_input_xi_query_device_reply_t *devices, uint64_t deadline)
{
    const int on_xwayland = lists_xwayland(devices);
    state.seen = on_xwayland ? Seen::xwayland : Seen::plain;
    if (on_xwayland != (state.flavour == Flavour::xwayland))
        return 1;
    const uint8_t *places[candidate_batch];
    int count = 0;
    DeviceWalk walk = walk_devices(devices);
    DeviceInfo info;
    for (const uint8_t *place = walk.at; next_device(walk, info); place = walk.at) {
        if (!is_candidate(info))
            continue;
        places[count++] = place;
        if (count == candidate_batch) {
            if (!take_batch(places, count, walk.end, deadline))
                return 0;
            count = 0;
        }
    }
    return take_batch(places, count, walk.end, deadline);
}

}

xcb_void_cookie_t select_raw_input()
{
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask = {{XCB_INPUT_DEVICE_ALL, 1},
              XCB_INPUT_XI_EVENT_MASK_HIERARCHY | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                  XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    return entry_points.xcb_input_xi_select_events_checked(state.connection, state.root, 1, &mask.head);
}

int is_candidate(const DeviceInfo &info)
{
    if (info.use != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER && info.use != XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE)
        return 0;
    if (!info.enabled || !info.buttons)
        return 0;
    return state.flavour == Flavour::plain || begins_with(info, xwayland_pointer_prefix, sizeof xwayland_pointer_prefix - 1);
}

int enumerate_devices(uint64_t deadline)
{
    // Input comes on the caller's thread only: the ring needs no lock.
    begin_device_list(nullptr);
    reset_server_time();
    xcb_connection_t *const connection = state.connection;
    // The version the back end is written for: raw events come with 2.0,
    // scroll classes and the emulation flag with 2.1.
    const unsigned int version = entry_points.xcb_input_xi_query_version(connection, 2, 2).sequence;
    unsigned int atoms[property_count];
    for (int i = 0; i < property_count; ++i)
        atoms[i] = ask_atom(property_at(i));
    // Selected before the devices are listed, so that a mouse removed in
    // between is still reported lost.
    const unsigned int selected = select_raw_input().sequence;
    const unsigned int listed = entry_points.xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL).sequence;
    if (!send_requests())
        return 0;

    Answer answer;
    if (!await_answer(version, deadline, answer) || !answer.reply)
        return 0;
    const int major = static_cast<const xcb_input_xi_query_version_reply_t *>(answer.reply)->major_version;
    entry_points.free(answer.reply);
    if (major < 2)
        return 0;
    // Without the XTEST atom the mice cannot be told; without another, only
    // a field of their records stays empty.
    for (int i = 0; i < property_count; ++i) {
        if (!await_answer(atoms[i], deadline, answer) || (!answer.reply && property_at(i) == Property::xtest))
            return 0;
        state.atoms[i] = answer.reply ? static_cast<const xcb_intern_atom_reply_t *>(answer.reply)->atom
                                      : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        entry_points.free(answer.reply);
    }
    if (!await_answer(selected, deadline, answer) || answer.failed || !await_answer(listed, deadline, answer) ||
        !answer.reply)
        return 0;
    const auto *devices = static_cast<const xcb_input_xi_query_device_reply_t *>(answer.reply);
    const int took = take_mice(devices, deadline);
    entry_points.free(answer.reply);
    return took;
}

int32_t place_mouse(const DeviceInfo &info)
{
    int32_t index = returning_slot(info);
    // On Xwayland the one merged pointer is the only mouse.
    if (index < 0 && (state.flavour == Flavour::plain || device_table.count == 0))
        index = add_device(device_handle(info.id), info.name, info.name_length);
    if (index < 0)
        return -1;
    state.axes[index] = info.axes;
    state.ids[index] = info.id;
    return index;
}

}
