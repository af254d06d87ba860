// An arbitrary sequence of calls of the X11 back end and doings of its X
// server, through the simulated server, checked step by step against a model
// of what the caller must see.
//
// Input: one operation per byte (its value modulo the operation count), most
// followed by argument bytes: a device plugged in (its traits from three
// bytes, its name one of a few), start, stop, a raw motion (device, valuator
// mask, values), a raw button (device, button, press, emulated), a hierarchy
// change of one to three devices, a removed device's id taken by another, the
// server held (as under another client's grab) and released, one poll (plain
// or timed), a drain, the connection hung up, the master's copy of a motion,
// a core event, the server's clock set (any jump, so across its wrap too).
// The server has its masters from the start; the back end runs plain. The
// back end reads only while the ring has room for what an event or answer
// gives, so the ring never overflows; each event carries its report's number
// and widened time.
#include <deque>
#include <string>
#include <vector>

#include "check.h"
#include "kestrapod.h"
#include "common/device_table.h"
#include "common/event_ring.h"
#include "x11/entry_points.h"
#include "x11/polling.h"
#include "x11/state.h"
#include "x11/translate.h"
#include "xsim.h"

namespace {

constexpr int first_id = 2;
constexpr int max_server_devices = 64; // the simulated server's room
constexpr int unknown_id = 250;
constexpr int master_pointer = 2;
constexpr int ring_capacity = kestrapod::ring_slots - 1;
constexpr int notice_reserve = kestrapod::x11::notice_reserve;
constexpr int raw_event_yield = kestrapod::x11::raw_event_yield;
constexpr int event_room = kestrapod::x11::event_room;
constexpr int answer_room = kestrapod::x11::answer_room;
constexpr uint32_t removed = XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED, disabled = XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED,
                   enabled = XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED, added = XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED;

// The names devices get, and the labels they must give: two that differ, two
// that give the same label (none, and the default label itself), one longer
// than a label, one whose cut falls inside a UTF-8 character.
constexpr int name_count = 6;
std::string names[name_count];
std::string labels[name_count];

void make_names()
{
    names[0] = labels[0] = "mouse A";
    names[1] = labels[1] = "mouse B";
    names[2] = "";
    labels[2] = labels[3] = names[3] = "Unidentified input device";
    names[4] = std::string(300, 'l');
    labels[4] = std::string(255, 'l');
    names[5] = std::string(253, 'u') + "\xe2\x82\xac" + "tail";
    labels[5] = std::string(253, 'u');
}

// ---- the model of the server

struct ServerDevice {
    xsim::DeviceTraits traits;
    int name;
    bool alive;
};

std::vector<ServerDevice> server;   // id = index + first_id
bool held;                          // the server answers nothing
bool hung_up;                       // the server closed the connection
uint32_t server_time;               // what the raw events sent now carry

ServerDevice *server_device(int id)
{
    const int index = id - first_id;
    return index >= 0 && index < static_cast<int>(server.size()) ? &server[index] : nullptr;
}

// ---- the model of the back end

struct Axes {
    bool absolute;
    int scroll_valuator;
    double scroll_increment;
    double left[2];
    double scroll_left;
    double position[2];
};

struct Slot {
    int id;
    int name; // of the label
    bool present;
    uint32_t lost_at;
    Axes axes;
};

// What the server sent and the back end has not read, in order.
struct Item {
    enum Kind { raw, hierarchy, answer, other } kind;
    // raw
    int evtype, deviceid, detail, flags;
    uint32_t time;
    uint32_t mask;
    double values[32]; // one per bit set, in bit order
    // hierarchy
    struct Info {
        int id;
        bool enabled;
        uint32_t flags;
    } infos[max_server_devices + 3];
    int info_count;
    // answer: what the server said of the device when it answered. The
    // description comes with the XTEST property's answer when the back end
    // knew the property's atom, else with the atom's, and the property's
    // answer then comes by itself later.
    enum Answers { description_and_property, description_and_atom, property } answers;
    bool alive;
    ServerDevice device;
    bool atom_exists;
};

// A device asked about, and what its answers said so far.
struct Arrival {
    int id;
    bool refused;
    ServerDevice described;
    int held_lost; // its held raw events that went for newer ones
};

// An event as the timed call must give it.
struct Stamped {
    InputEvent event;
    int64_t time_us;
    uint32_t report;
    int32_t wheel_delta;
};

struct Model {
    bool active;
    bool connected;
    Slot slots[kestrapod::max_devices];
    int count;
    uint32_t losses;
    std::deque<Item> stream;
    bool atom_known;                 // the XTEST property's atom, as the back end knows it
    std::vector<Arrival> arriving;   // asked about, not yet all answered
    // Questions asked and not yet sent: the back end sends them once it
    // has read all that came. And those sent while the server was held.
    std::vector<std::pair<int, Item::Answers>> unsent;
    std::vector<std::pair<int, Item::Answers>> unanswered;
    std::vector<Item> parked;
    std::deque<Stamped> ring;
    // The reports since start: how many, and the latest one's time.
    uint32_t reports;
    int64_t report_time_us;
    // The server's time as widened so far: the latest, and the same widened.
    bool time_seen;
    uint32_t latest_time;
    int64_t latest_widened;
};

Model model;

InputEvent event_of(int32_t kind, int32_t device, int32_t control, int32_t amount)
{
    return InputEvent{kind, device, control, amount, 0, 0};
}

int ring_room() { return ring_capacity - static_cast<int>(model.ring.size()); }

bool is_notice(int32_t kind) { return kind == DeviceLost || kind == DeviceAdded || kind == EventsDropped; }

// The back end reads only what fits: its ring never overflows.
void push(const InputEvent &event, int32_t wheel_delta = 0)
{
    FUZZ_CHECK(ring_room() > 0);
    const bool notice = is_notice(event.kind);
    model.ring.push_back({event, model.report_time_us, notice ? 0 : model.reports, wheel_delta});
}

// The server's 32 bits of milliseconds, taken as the nearest time to the
// latest: within half the range ahead of it, or behind it.
int64_t widen(uint32_t time)
{
    if (!model.time_seen) {
        model.time_seen = true;
        model.latest_time = time;
        model.latest_widened = time;
    }
    const int32_t ahead = static_cast<int32_t>(time - model.latest_time);
    const int64_t widened = model.latest_widened + ahead;
    if (ahead >= 0) {
        model.latest_time = time;
        model.latest_widened = widened;
    }
    return widened;
}

// One raw event's events: one report, begun with the first.
struct Report {
    int device;
    int64_t time_us;
    bool begun;

    void begin()
    {
        if (!begun) {
            ++model.reports;
            model.report_time_us = time_us;
        }
        begun = true;
    }
    void add(int32_t kind, int32_t control, int32_t amount, int32_t wheel_delta = 0)
    {
        begin();
        push(event_of(kind, device, control, amount), wheel_delta);
    }
};

int present_slot(int id)
{
    for (int i = 0; i < model.count; ++i)
        if (model.slots[i].present && model.slots[i].id == id)
            return i;
    return -1;
}

Arrival *arrival_of(int id)
{
    for (Arrival &a : model.arriving)
        if (a.id == id)
            return &a;
    return nullptr;
}

bool is_arriving(int id) { return arrival_of(id) != nullptr; }

// The server's atom for the property exists once a device of its has it.
bool atom_exists()
{
    for (const ServerDevice &d : server)
        if (d.traits.xtest)
            return true;
    return false;
}

bool is_candidate(const xsim::DeviceTraits &t)
{
    return (t.use == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || t.use == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE) &&
           t.enabled && t.buttons && !t.xtest;
}

Axes axes_of(const xsim::DeviceTraits &t)
{
    Axes a = {};
    a.absolute = t.valuators && t.absolute;
    if (t.valuators) {
        a.position[0] = t.position[0];
        a.position[1] = t.position[1];
    }
    a.scroll_valuator = -1;
    if (t.scroll_valuator >= 0 && t.scroll_increment != 0) {
        a.scroll_valuator = t.scroll_valuator;
        a.scroll_increment = t.scroll_increment;
    }
    return a;
}

int32_t whole_part(double value)
{
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

void relative(Report &report, int axis, double value)
{
    double &left = model.slots[report.device].axes.left[axis];
    left += value;
    const int32_t whole = whole_part(left);
    if (whole == 0)
        return;
    report.add(RelativeMotion, axis, whole);
    left = (left >= 2147483648.0 || left <= -2147483649.0) ? 0 : left - whole;
}

// The steps that fit above `keep` free slots come; the others are told
// dropped, in one notice, and only the fraction stays over.
void scroll(Report &report, double value, int keep)
{
    Axes &a = model.slots[report.device].axes;
    a.scroll_left += value / a.scroll_increment;
    const int32_t whole = whole_part(a.scroll_left);
    a.scroll_left -= whole;
    if (a.scroll_left >= 1 || a.scroll_left <= -1)
        a.scroll_left = 0;
    const int64_t steps = whole < 0 ? -static_cast<int64_t>(whole) : whole;
    const int64_t room = ring_room() > keep ? ring_room() - keep : 0;
    const int64_t given = steps <= room ? steps : (room > 0 ? room - 1 : 0);
    for (int64_t i = 0; i < given; ++i)
        report.add(WheelStep, 0, whole > 0 ? -1 : 1, whole > 0 ? -120 : 120);
    if (given < steps) {
        report.begin();
        const int64_t rest = steps - given;
        push(event_of(EventsDropped, report.device, 0, rest > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rest)));
    }
}

void translate(const Item &raw, int device, int keep)
{
    Axes &a = model.slots[device].axes;
    Report report = {device, widen(raw.time) * 1000, false};
    if (raw.evtype == XCB_INPUT_RAW_MOTION) {
        double value[2] = {0, 0};
        bool present[2] = {false, false};
        bool scrolled = false;
        double scroll_value = 0;
        const int last = a.scroll_valuator > 1 ? a.scroll_valuator : 1;
        int packed = 0;
        for (int bit = 0; bit < 32; ++bit) {
            if (!(raw.mask >> bit & 1))
                continue;
            const double v = raw.values[packed++];
            if (bit > last)
                break;
            if (bit < 2) {
                value[bit] = v;
                present[bit] = true;
            } else if (bit == a.scroll_valuator) {
                scroll_value = v;
                scrolled = true;
            }
        }
        if (a.absolute) {
            if (present[0] || present[1]) {
                for (int axis = 0; axis < 2; ++axis)
                    if (present[axis])
                        a.position[axis] = value[axis];
                report.add(AbsoluteMotion, 0, whole_part(a.position[0]));
                report.add(AbsoluteMotion, 1, whole_part(a.position[1]));
            }
        } else {
            for (int axis = 0; axis < 2; ++axis)
                if (present[axis])
                    relative(report, axis, value[axis]);
        }
        if (scrolled)
            scroll(report, scroll_value, keep);
        return;
    }
    const int pressed = raw.evtype == XCB_INPUT_RAW_BUTTON_PRESS;
    const int controls[10] = {-1, 0, 2, 1, -1, -1, -1, -1, 3, 4};
    if (raw.detail >= 1 && raw.detail <= 9 && controls[raw.detail] >= 0) {
        report.add(ButtonChange, controls[raw.detail], pressed);
    } else if ((raw.detail == 4 || raw.detail == 5) && pressed &&
               !(a.scroll_valuator >= 0 && (raw.flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED))) {
        report.add(WheelStep, 0, raw.detail == 4 ? 1 : -1, raw.detail == 4 ? 120 : -120);
    }
}

void park(const Item &raw)
{
    if (static_cast<int>(model.parked.size()) == kestrapod::x11::max_parked) {
        if (Arrival *arrival = arrival_of(model.parked.front().deviceid))
            ++arrival->held_lost;
        model.parked.erase(model.parked.begin());
    }
    model.parked.push_back(raw);
}

void send(const Item &item)
{
    if (model.connected && !hung_up)
        model.stream.push_back(item);
}

// The server answers about the device as it is now.
void answer_now(int id, Item::Answers answers)
{
    if (hung_up || !model.connected)
        return;
    Item answer = {};
    answer.kind = Item::answer;
    answer.answers = answers;
    answer.deviceid = id;
    const ServerDevice *d = server_device(id);
    answer.alive = d && d->alive;
    if (answer.alive)
        answer.device = *d;
    answer.atom_exists = atom_exists();
    model.stream.push_back(answer);
}

void ask(int id, Item::Answers answers) { model.unsent.push_back({id, answers}); }

void send_questions()
{
    for (const auto &question : model.unsent) {
        if (held)
            model.unanswered.push_back(question);
        else
            answer_now(question.first, question.second);
    }
    model.unsent.clear();
}

void arrive(int id)
{
    model.arriving.push_back(Arrival{id, false, {}, 0});
    ask(id, model.atom_known ? Item::description_and_property : Item::description_and_atom);
}

// The slot an arriving mouse takes, as the back end finds it; -1 for none.
int place(int id, int name)
{
    int found = -1;
    for (int pass = 0; pass < 2 && found < 0; ++pass)
        for (int i = 0; i < model.count; ++i) {
            const Slot &s = model.slots[i];
            if (s.present || !s.lost_at || labels[s.name] != labels[name] || (pass == 0 && s.id != id))
                continue;
            if (found < 0 || s.lost_at < model.slots[found].lost_at)
                found = i;
        }
    if (found < 0) {
        if (model.count == kestrapod::max_devices)
            return -1;
        found = model.count++;
        model.slots[found].name = name;
    }
    return found;
}

// Every answer about the arrival is in: it is a mouse and is taken, or left.
void decide(int id)
{
    Arrival arrival = {};
    for (size_t i = 0; i < model.arriving.size(); ++i)
        if (model.arriving[i].id == id) {
            arrival = model.arriving[i];
            model.arriving.erase(model.arriving.begin() + i);
            break;
        }
    int index = -1;
    if (!arrival.refused && is_candidate(arrival.described.traits))
        index = place(id, arrival.described.name);
    if (index >= 0) {
        Slot &s = model.slots[index];
        s.id = id;
        s.present = true;
        s.lost_at = 0;
        s.axes = axes_of(arrival.described.traits);
        push(event_of(DeviceAdded, index, 0, 0));
        if (arrival.held_lost)
            push(event_of(EventsDropped, index, 0, 0));
    }
    // Each held event's wheel steps leave room for those after it.
    int later = 0;
    for (const Item &raw : model.parked)
        later += raw.deviceid == id;
    std::vector<Item> kept;
    for (const Item &raw : model.parked) {
        if (raw.deviceid != id) {
            kept.push_back(raw);
            continue;
        }
        --later;
        if (index >= 0)
            translate(raw, index, notice_reserve + later * raw_event_yield);
    }
    model.parked = kept;
}

void take_answers(const Item &answer)
{
    Arrival *arrival = arrival_of(answer.deviceid);
    FUZZ_CHECK(arrival);
    if (answer.answers != Item::property) {
        if (!answer.alive)
            arrival->refused = true;
        else
            arrival->described = answer.device;
    }
    if (answer.answers == Item::description_and_atom) {
        if (!answer.atom_exists)
            return decide(answer.deviceid);
        model.atom_known = true;
        return ask(answer.deviceid, Item::property);
    }
    // The property's answer: an XTEST device, or one gone, is refused.
    if (!answer.alive || answer.device.traits.xtest)
        arrival->refused = true;
    decide(answer.deviceid);
}

void lose(int index)
{
    model.slots[index].present = false;
    model.slots[index].lost_at = ++model.losses;
    push(event_of(DeviceLost, index, 0, 0));
}

void read_item(const Item &item)
{
    switch (item.kind) {
    case Item::raw: {
        const int device = present_slot(item.deviceid);
        if (device >= 0)
            translate(item, device, notice_reserve);
        else if (is_arriving(item.deviceid))
            park(item);
        return;
    }
    case Item::hierarchy:
        for (int i = 0; i < item.info_count; ++i) {
            const Item::Info &info = item.infos[i];
            if (info.flags & (removed | disabled)) {
                const int device = present_slot(info.id);
                if (device >= 0)
                    lose(device);
            } else if ((info.flags & (added | enabled)) && info.enabled && present_slot(info.id) < 0 &&
                       !is_arriving(info.id)) {
                arrive(info.id);
            }
        }
        return;
    case Item::answer: take_answers(item); return;
    case Item::other: return;
    }
}

// What a poll that finds the ring empty reads: what was sent, in order, as
// long as the ring has room for what each gives; once all was read, the
// questions asked on the way are sent, and their answers read. When all
// was read and the server hung up, then the loss of every mouse still
// present.
void read_connection()
{
    if (!model.connected)
        return;
    for (;;) {
        while (!model.stream.empty()) {
            const Item item = model.stream.front();
            if (ring_room() < (item.kind == Item::answer ? answer_room : event_room))
                return;
            model.stream.pop_front();
            read_item(item);
        }
        // Only with room for an event does the back end look for more, and
        // so learn that nothing more came.
        if (ring_room() < event_room)
            return;
        if (model.unsent.empty())
            break;
        send_questions();
    }
    if (!hung_up)
        return;
    // The back end learns of it only now: no question is answered any more.
    while (!model.arriving.empty()) {
        model.arriving.front().refused = true;
        decide(model.arriving.front().id);
    }
    for (int i = 0; i < model.count; ++i)
        if (model.slots[i].present)
            lose(i);
    model.connected = false;
}

// ---- the operations, on both sides

int pick_device(fuzz::Reader &in)
{
    const uint8_t b = in.byte();
    if (b == 255)
        return unknown_id;
    if (b == 254)
        return master_pointer;
    return server.empty() ? unknown_id : first_id + b % static_cast<int>(server.size());
}

xsim::DeviceTraits traits_from(fuzz::Reader &in, int &name)
{
    const uint8_t a = in.byte(), b = in.byte(), c = in.byte();
    xsim::DeviceTraits t;
    const int uses[] = {XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER, XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER,
                        XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE, XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD};
    t.use = uses[a & 3];
    t.enabled = !(a & 4);
    t.buttons = !(a & 8);
    t.valuators = !(a & 16);
    t.absolute = a & 32;
    t.xtest = (a & 0xC0) == 0xC0;
    t.position[0] = static_cast<int8_t>(b) * 4;
    t.position[1] = static_cast<int8_t>(c) * 4;
    if (b & 1) {
        t.scroll_valuator = 2 + (b >> 1) % 6;
        t.scroll_increment = static_cast<int8_t>(c) / 4.0; // 0 among them
    }
    if (c & 1)
        t.horizontal_scroll_valuator = 2 + (c >> 1) % 6;
    name = (a >> 6 & 3) + (b & 2 ? 2 : 0);
    if (name >= name_count)
        name = name_count - 1;
    return t;
}

void plug(fuzz::Reader &in)
{
    int name = 0;
    xsim::DeviceTraits t = traits_from(in, name);
    if (static_cast<int>(server.size()) == max_server_devices)
        return;
    t.name = names[name].c_str();
    const uint32_t flags = (in.byte() & 1) ? added : added | enabled;
    const int id = xsim::add_device(t);
    FUZZ_CHECK(id == first_id + static_cast<int>(server.size()));
    server.push_back({t, name, true});
    // The announcement's flags change the device, as for any change.
    if (flags & enabled)
        server.back().traits.enabled = true;
    xsim::hierarchy(id, static_cast<int>(flags));
    Item h = {};
    h.kind = Item::hierarchy;
    for (size_t i = 0; i < server.size(); ++i) {
        const ServerDevice &d = server[i];
        const int device_id = first_id + static_cast<int>(i);
        const uint32_t f = device_id == id ? flags : 0;
        if (!d.alive && !f)
            continue;
        h.infos[h.info_count++] = {device_id, d.alive && d.traits.enabled, f};
    }
    send(h);
}

void change_hierarchy(fuzz::Reader &in)
{
    const int changes = 1 + in.byte() % 3;
    std::pair<int, int> list[3];
    const uint32_t choices[] = {removed, disabled, enabled, added | enabled, added, 0};
    for (int i = 0; i < changes; ++i) {
        const int id = pick_device(in);
        list[i] = {id, static_cast<int>(choices[in.byte() % 6])};
    }
    // As the simulated server applies them, then lists every device.
    for (int i = 0; i < changes; ++i)
        if (ServerDevice *d = server_device(list[i].first)) {
            if (list[i].second & removed)
                d->alive = false;
            if (list[i].second & disabled)
                d->traits.enabled = false;
            if (list[i].second & enabled)
                d->traits.enabled = true;
        }
    switch (changes) {
    case 1: xsim::hierarchy({list[0]}); break;
    case 2: xsim::hierarchy({list[0], list[1]}); break;
    default: xsim::hierarchy({list[0], list[1], list[2]}); break;
    }
    Item h = {};
    h.kind = Item::hierarchy;
    for (size_t i = 0; i < server.size(); ++i) {
        const ServerDevice &d = server[i];
        const int id = first_id + static_cast<int>(i);
        uint32_t f = 0;
        for (int k = 0; k < changes; ++k)
            if (list[k].first == id)
                f |= static_cast<uint32_t>(list[k].second);
        if (!d.alive && !f)
            continue;
        h.infos[h.info_count++] = {id, d.alive && d.traits.enabled, f};
    }
    for (int k = 0; k < changes; ++k)
        if (!server_device(list[k].first))
            h.infos[h.info_count++] = {list[k].first, false, static_cast<uint32_t>(list[k].second)};
    send(h);
}

void reuse(fuzz::Reader &in)
{
    int name = 0;
    xsim::DeviceTraits t = traits_from(in, name);
    const uint8_t which = in.byte();
    ServerDevice *dead = nullptr;
    int id = 0;
    for (size_t k = 0; k < server.size() && !dead; ++k) {
        const size_t i = (which + k) % server.size();
        if (!server[i].alive) {
            dead = &server[i];
            id = first_id + static_cast<int>(i);
        }
    }
    if (!dead)
        return;
    t.name = names[name].c_str();
    xsim::reuse_id(id, t);
    t.enabled = true;
    *dead = {t, name, true};
    Item h = {};
    h.kind = Item::hierarchy;
    for (size_t i = 0; i < server.size(); ++i) {
        const int device_id = first_id + static_cast<int>(i);
        const uint32_t f = device_id == id ? added | enabled : 0;
        if (!server[i].alive && !f)
            continue;
        h.infos[h.info_count++] = {device_id, server[i].alive && server[i].traits.enabled, f};
    }
    send(h);
}

void raw_motion(fuzz::Reader &in, bool from_master)
{
    const int id = pick_device(in);
    uint32_t mask = in.byte() | (in.byte() & 0x0F) << 8; // valuators 0 to 11
    if (in.byte() & 1)
        mask |= 1u << (12 + in.byte() % 20);
    int numbers[32];
    double values[32];
    int count = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (mask >> bit & 1) {
            numbers[count] = bit;
            // Whole and sixteenths: exact in the protocol's fixed point.
            values[count] = static_cast<int16_t>(in.u16()) + (in.byte() & 0x0F) / 16.0;
            ++count;
        }
    const int device = from_master ? master_pointer : id;
    xsim::raw_event(XCB_INPUT_RAW_MOTION, device, 0, 0, count, numbers, values, id);
    Item raw = {};
    raw.kind = Item::raw;
    raw.time = server_time;
    raw.evtype = XCB_INPUT_RAW_MOTION;
    raw.deviceid = device;
    raw.mask = mask;
    for (int i = 0; i < count; ++i)
        raw.values[i] = values[i];
    send(raw);
}

void raw_button(fuzz::Reader &in)
{
    const int id = pick_device(in);
    const uint8_t b = in.byte();
    const int detail = b % 12;
    const bool pressed = b & 0x10;
    const int flags = b & 0x20 ? XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED : 0;
    xsim::raw_button(id, detail, pressed, flags);
    Item raw = {};
    raw.kind = Item::raw;
    raw.time = server_time;
    raw.evtype = pressed ? XCB_INPUT_RAW_BUTTON_PRESS : XCB_INPUT_RAW_BUTTON_RELEASE;
    raw.deviceid = id;
    raw.detail = detail;
    raw.flags = flags;
    send(raw);
}

void release_server()
{
    xsim::process_requests();
    held = false;
    for (const auto &question : model.unanswered)
        answer_now(question.first, question.second);
    model.unanswered.clear();
}

void check_labels()
{
    for (int i = 0; i < model.count; ++i) {
        const char *label = KestrapodDeviceLabel(static_cast<uint32_t>(i));
        FUZZ_CHECK(label && labels[model.slots[i].name] == label);
    }
    FUZZ_CHECK(KestrapodDeviceLabel(static_cast<uint32_t>(model.count)) == nullptr);
}

void start()
{
    release_server();
    const int32_t got = KestrapodStart();
    if (model.active) {
        FUZZ_CHECK(got == -1);
        return;
    }
    model.count = 0;
    model.losses = 0;
    model.ring.clear();
    model.stream.clear();
    model.arriving.clear();
    model.parked.clear();
    model.unsent.clear();
    model.atom_known = atom_exists();
    model.reports = 0;
    model.report_time_us = 0;
    model.time_seen = false;
    hung_up = false;
    for (size_t i = 0; i < server.size() && model.count < kestrapod::max_devices; ++i) {
        const ServerDevice &d = server[i];
        if (!d.alive || !is_candidate(d.traits))
            continue;
        Slot &s = model.slots[model.count++];
        s = {first_id + static_cast<int>(i), d.name, true, 0, axes_of(d.traits)};
    }
    FUZZ_CHECK(got == model.count);
    model.active = model.connected = model.count > 0;
    check_labels();
}

void stop()
{
    KestrapodStop();
    model.active = model.connected = false;
    model.count = 0;
    model.unsent.clear();
    model.unanswered.clear();
    FUZZ_CHECK(xsim::open_connections() == 0);
    FUZZ_CHECK(xsim::outstanding() == 0);
}

// One poll, on both sides, with the plain or the timed call; false when
// neither had an event.
bool poll_once(bool timed)
{
    KestrapodTimedEvent got;
    memset(&got, 0x55, sizeof got);
    const int32_t found = timed ? KestrapodNextTimedEvent(&got) : KestrapodNextEvent(&got.event);
    if (!model.active) {
        FUZZ_CHECK(found == 0);
        return false;
    }
    if (model.ring.empty())
        read_connection();
    if (model.ring.empty()) {
        FUZZ_CHECK(found == 0);
        return false;
    }
    const Stamped want = model.ring.front();
    model.ring.pop_front();
    FUZZ_CHECK(found == 1);
    FUZZ_CHECK(got.event.kind == want.event.kind && got.event.device == want.event.device);
    if (is_notice(want.event.kind)) {
        // Only kind and device are written, and the amount of a loss.
        FUZZ_CHECK(got.event.control == 0x55555555);
        FUZZ_CHECK(want.event.kind == EventsDropped ? got.event.amount == want.event.amount
                                                    : got.event.amount == 0x55555555);
        FUZZ_CHECK(got.event.reserved_a == 0x55555555 && got.event.reserved_b == 0x55555555);
    } else {
        FUZZ_CHECK(got.event.control == want.event.control && got.event.amount == want.event.amount);
        FUZZ_CHECK(got.event.reserved_a == 0 && got.event.reserved_b == 0);
    }
    if (timed)
        FUZZ_CHECK(got.time_us == want.time_us && got.report == want.report && got.wheel_delta == want.wheel_delta);
    return true;
}

void drain()
{
    while (poll_once(true)) {
    }
    check_labels();
}

// A jump to any time (the wrap too, and back), or a step of up to a second.
void set_clock(fuzz::Reader &in)
{
    if (in.byte() & 1)
        server_time = in.u32();
    else
        server_time += in.u16() % 1000;
    xsim::set_time(server_time);
}

void hang_up()
{
    xsim::break_connection();
    if (model.connected)
        hung_up = true;
}

void reset()
{
    KestrapodStop();
    xsim::reset();
    kestrapod::x11::state = {};
    kestrapod::device_table = {};
    kestrapod::event_ring = {};
    server.clear();
    held = hung_up = false;
    server_time = 0;
    model = Model();
    xsim::add_masters();
    const char *const master_names[] = {"Virtual core pointer", "Virtual core keyboard", "Virtual core XTEST pointer",
                                        "Virtual core XTEST keyboard"};
    const int uses[] = {XCB_INPUT_DEVICE_TYPE_MASTER_POINTER, XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD,
                        XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER, XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD};
    for (int i = 0; i < 4; ++i) {
        ServerDevice d = {};
        d.traits.name = master_names[i];
        d.traits.use = uses[i];
        d.traits.buttons = i == 0 || i == 2;
        d.traits.xtest = i >= 2;
        d.alive = true;
        server.push_back(d);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (names[0].empty())
        make_names();
    reset();
    fuzz::Reader in{data, size};
    while (!in.done()) {
        switch (in.byte() % 15) {
        case 0: plug(in); break;
        case 1: start(); break;
        case 2: stop(); break;
        case 3: raw_motion(in, false); break;
        case 4: raw_button(in); break;
        case 5: change_hierarchy(in); break;
        case 6: reuse(in); break;
        case 7:
            if (model.active && !hung_up) {
                xsim::hold_requests();
                held = true;
            }
            break;
        case 8: release_server(); break;
        case 9: poll_once(in.byte() & 1); break;
        case 10: drain(); break;
        case 11: hang_up(); break;
        case 12: raw_motion(in, true); break;
        case 13:
            xsim::other_event();
            break;
        case 14: set_clock(in); break;
        }
        FUZZ_CHECK(xsim::blocking_calls() == 0);
        // The simulated server's room: read before it fills.
        if (xsim::queued() > 3000)
            drain();
    }
    release_server();
    drain();
    stop();
    return 0;
}
