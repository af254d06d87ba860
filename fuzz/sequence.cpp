// An arbitrary sequence of library calls and system events, checked step by
// step against a model of what the library must hand out.
//
// Input: one operation per byte (its low 3 bits), some followed by an
// argument byte: add a mouse, unplug mouse i, start, stop, queue a record
// of mouse i (of no device for i 255) for the capture window, deliver one
// at once, poll once, poll until nothing comes. The operation byte's higher
// bits vary the first two: a mouse added with its arrival noticed (bit 3),
// with one of four names (bits 4-5: two that differ only in case, another,
// and one too long to be kept); a mouse unplugged with its removal noticed
// (bit 3). The system announces the present mice at each registration.
// Records give up to 13 events each, as many as one can, so that the poll's
// pump, which takes a message in only while the ring has room for that
// many, leaves some queued.
#include "harness.h"

#include <deque>
#include <string>

namespace {

constexpr int max_mice = 40;
constexpr int max_starts = 12;     // the simulated system keeps 16 windows
constexpr int max_pending = 1000;  // and 1024 records, reused in turn
constexpr int ring_capacity = kestrapod::ring_slots - 1;
constexpr int most_record_events = 13; // 2 motion, 10 button, 1 wheel

// The names the mice get, and which mouse each tells: the first two are one
// name to the system, which compares without case; the last is too long to
// be kept, and tells none.
constexpr int name_count = 4;
std::string names[name_count];
constexpr int identity_of_name[name_count] = {0, 0, 1, -1};

void make_names()
{
    names[0] = "\\\\?\\HID#VID_0002&PID_0002#1&0000&0&0#{y}";
    names[1] = "\\\\?\\hid#vid_0002&pid_0002#1&0000&0&0#{Y}";
    names[2] = "\\\\?\\HID#VID_0002&PID_0003#1&0000&0&0#{y}";
    names[3] = "\\\\?\\HID#VID_0002&PID_0004#" + std::string(kestrapod::rawinput::identity_name_size, 'z');
}

// A message queued for the capture window: a raw record or a device notice.
struct Pending {
    enum { record, arrival, removal } kind;
    RAWINPUT input;
    HANDLE device;
};

struct Model {
    HANDLE mice[max_mice];
    bool plugged[max_mice];
    int name_of[max_mice];
    int mouse_count;

    bool active;
    int starts;
    HANDLE table[kestrapod::max_devices]; // null once reported lost
    int identity[kestrapod::max_devices]; // what tells the slot's mouse again, -1 nothing
    uint32_t lost_at[kestrapod::max_devices];
    uint32_t losses;
    int32_t count;
    uint32_t cursor;

    // What waits for the caller is `queue` below; input a full queue lost,
    // per slot, is told before its entry number `gap` once `gap_open`.
    uint32_t dropped[kestrapod::max_devices];
    bool gap_open;
    size_t gap;
    Pending pending[max_pending];        // queued for the capture window, in order
    int pending_count;
};

Model model;
std::deque<InputEvent> queue; // oldest first

bool is_notice(const InputEvent &event)
{
    return event.kind == DeviceLost || event.kind == DeviceAdded || event.kind == EventsDropped;
}

int mouse_of(HANDLE device)
{
    for (int i = 0; i < model.mouse_count; ++i)
        if (model.mice[i] == device)
            return i;
    return -1;
}

int32_t slot_of(HANDLE device)
{
    for (int32_t i = 0; device && i < model.count; ++i)
        if (model.table[i] == device)
            return i;
    return -1;
}

bool room_to_queue() { return model.pending_count < max_pending; }

void queue_pending(const Pending &message)
{
    FUZZ_CHECK(room_to_queue());
    model.pending[model.pending_count++] = message;
}

void model_lose(int32_t slot)
{
    model.table[slot] = nullptr;
    model.lost_at[slot] = ++model.losses;
}

// A full queue loses its oldest input, never a notice (of notices alone,
// the oldest), and the loss is told where that input was.
void model_push(const InputEvent &event)
{
    if (queue.size() == ring_capacity) {
        size_t oldest = 0;
        while (oldest < queue.size() && is_notice(queue[oldest]))
            ++oldest;
        if (oldest == queue.size()) {
            queue.pop_front();
            if (model.gap_open && model.gap > 0)
                --model.gap;
        } else {
            ++model.dropped[queue[oldest].device];
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(oldest));
            model.gap_open = true;
            model.gap = oldest;
        }
    }
    queue.push_back(event);
}

void model_translate(const RAWINPUT &record)
{
    // A null handle (input made by no device) is nobody's, lost mice included.
    const int32_t device = slot_of(record.header.hDevice);
    if (device < 0)
        return;
    const RAWMOUSE &m = record.data.mouse;
    if (m.lLastX)
        model_push(InputEvent{RelativeMotion, device, 0, m.lLastX, 0, 0});
    if (m.lLastY)
        model_push(InputEvent{RelativeMotion, device, 1, m.lLastY, 0, 0});
    for (int bit = 0; bit < 10; ++bit)
        if (m.usButtonFlags & (1u << bit))
            model_push(InputEvent{ButtonChange, device, bit / 2, bit % 2 == 0 ? 1 : 0, 0, 0});
    const int16_t turn = static_cast<int16_t>(m.usButtonData);
    if ((m.usButtonFlags & RI_MOUSE_WHEEL) && turn)
        model_push(InputEvent{WheelStep, device, 0, turn > 0 ? 1 : -1, 0, 0});
}

// An arriving mouse that is not in the table takes the slot of the earliest
// lost mouse its name tells, or the next free one.
void model_arrival(HANDLE device)
{
    const int mouse = mouse_of(device);
    if (!device || slot_of(device) >= 0 || mouse < 0 || !model.plugged[mouse])
        return;
    const int identity = identity_of_name[model.name_of[mouse]];
    int32_t slot = -1;
    for (int32_t i = 0; identity >= 0 && i < model.count; ++i)
        if (!model.table[i] && model.lost_at[i] && model.identity[i] == identity &&
            (slot < 0 || model.lost_at[i] < model.lost_at[slot]))
            slot = i;
    if (slot < 0) {
        if (model.count == kestrapod::max_devices)
            return;
        slot = model.count++;
        model.identity[slot] = identity;
    }
    model.table[slot] = device;
    model.lost_at[slot] = 0;
    model_push(InputEvent{DeviceAdded, slot, 0, 0, 0, 0});
}

void model_removal(HANDLE device)
{
    const int32_t slot = slot_of(device);
    if (slot < 0)
        return;
    model_lose(slot);
    model_push(InputEvent{DeviceLost, slot, 0, 0, 0, 0});
}

// The capture window's procedure on the waiting messages, in order: on all
// of them for an application's loop; for the poll's pump, only while the
// queue has room for the most events a message can give (whatever this one
// gives), the rest staying queued for a later poll.
void model_dispatch_pending(bool room_gated)
{
    int taken = 0;
    for (; taken < model.pending_count; ++taken) {
        if (room_gated && ring_capacity - static_cast<int>(queue.size()) < most_record_events)
            break;
        const Pending &message = model.pending[taken];
        if (message.kind == Pending::record)
            model_translate(message.input);
        else if (message.kind == Pending::arrival)
            model_arrival(message.device);
        else
            model_removal(message.device);
    }
    memmove(model.pending, model.pending + taken, sizeof(Pending) * static_cast<size_t>(model.pending_count - taken));
    model.pending_count -= taken;
}

// What one KestrapodNextEvent must do: 1 and the event, or 0.
int model_poll(InputEvent &event)
{
    if (!model.active)
        return 0;
    if (queue.empty() && !(model.gap_open && model.gap == 0))
        model_dispatch_pending(true);
    if (model.gap_open && model.gap == 0) {
        int32_t slot = 0;
        while (!model.dropped[slot])
            ++slot;
        event.kind = EventsDropped;
        event.device = slot;
        event.amount = static_cast<int32_t>(model.dropped[slot]);
        model.dropped[slot] = 0;
        model.gap_open = false;
        for (uint32_t left : model.dropped)
            model.gap_open = model.gap_open || left;
        return 1;
    }
    if (!queue.empty()) {
        const InputEvent oldest = queue.front();
        queue.pop_front();
        if (model.gap_open)
            --model.gap;
        // A notice about a device writes only its kind and device.
        if (oldest.kind == DeviceLost || oldest.kind == DeviceAdded) {
            event.kind = oldest.kind;
            event.device = oldest.device;
        } else {
            event = oldest;
        }
        return 1;
    }
    if (++model.cursor >= static_cast<uint32_t>(model.count))
        model.cursor = 0;
    const HANDLE device = model.table[model.cursor];
    if (!device)
        return 0;
    for (int i = 0; i < model.mouse_count; ++i)
        if (model.mice[i] == device && model.plugged[i])
            return 0;
    model_lose(static_cast<int32_t>(model.cursor));
    event.kind = DeviceLost;
    event.device = static_cast<int32_t>(model.cursor);
    return 1;
}

void model_start()
{
    model.count = 0;
    model.losses = 0;
    for (int i = 0; i < model.mouse_count && model.count < kestrapod::max_devices; ++i)
        if (model.plugged[i]) {
            model.table[model.count] = model.mice[i];
            model.identity[model.count] = identity_of_name[model.name_of[i]];
            model.lost_at[model.count++] = 0;
        }
    queue.clear();
    memset(model.dropped, 0, sizeof model.dropped);
    model.gap_open = false;
    model.pending_count = 0;
    model.active = model.count > 0;
    // The registration is answered with an arrival for every present mouse.
    for (int i = 0; model.active && i < model.mouse_count; ++i)
        if (model.plugged[i])
            queue_pending(Pending{Pending::arrival, {}, model.mice[i]});
}

// The table as the model has it, and a label for each slot in use.
void check_table()
{
    if (!model.active)
        return;
    FUZZ_CHECK(kestrapod::device_table.count == model.count);
    for (int32_t i = 0; i < model.count; ++i) {
        FUZZ_CHECK(kestrapod::device_table.slots[i].handle == model.table[i]);
        FUZZ_CHECK(KestrapodDeviceLabel(static_cast<uint32_t>(i)) != nullptr);
    }
    FUZZ_CHECK(KestrapodDeviceLabel(static_cast<uint32_t>(model.count)) == nullptr);
}

bool same(const InputEvent &a, const InputEvent &b)
{
    return a.kind == b.kind && a.device == b.device && a.control == b.control && a.amount == b.amount &&
           a.reserved_a == b.reserved_a && a.reserved_b == b.reserved_b;
}

void poll_once()
{
    InputEvent expected{-1, -2, -3, -4, -5, -6};
    InputEvent got = expected;
    const int expected_result = model_poll(expected);
    FUZZ_CHECK(KestrapodNextEvent(&got) == expected_result);
    FUZZ_CHECK(same(got, expected));
    if (expected_result && got.kind != DeviceLost)
        FUZZ_CHECK(got.device >= 0 && got.device < model.count);
    // What the pump left waiting, it left with the system.
    FUZZ_CHECK(sim::queued_total() == (model.active ? model.pending_count : 0));
}

RAWINPUT record_of(fuzz::Reader &in)
{
    const uint8_t which = in.byte();
    const uint8_t shape = in.byte();
    // Now and then input that no device made, with a null handle.
    const HANDLE device = model.mouse_count && which != 0xFF ? model.mice[which % model.mouse_count] : nullptr;
    // Motion on none, one or both axes; some records press or release
    // buttons and turn the wheel (not at all for `which` 0): all of them
    // and both axes for shape 0xFF, 13 events.
    const LONG x = (shape & 1) ? static_cast<int8_t>(which) | 1 : 0;
    const LONG y = (shape & 2) ? -static_cast<LONG>(shape) : 0;
    const USHORT buttons =
        (shape & 4) ? static_cast<USHORT>(((shape >> 3) * 0x21) & 0x3FF) | RI_MOUSE_WHEEL : 0;
    const USHORT turn = static_cast<USHORT>(static_cast<int8_t>(which) * 120);
    return sim::mouse_record(device, 0, buttons, turn, x, y);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::reset_library();
    memset(&model, 0, sizeof model);
    queue.clear();
    if (names[0].empty())
        make_names();
    sim::announce_at_registration(true);
    fuzz::Reader in{data, size};

    while (!in.done()) {
        const uint8_t operation = in.byte();
        const bool noticed = operation & 8;
        switch (operation & 7) {
        case 0:
            if (model.mouse_count < max_mice) {
                const int name = (operation >> 4) & 3;
                const HANDLE mouse = sim::add_mouse(names[name].c_str());
                model.mice[model.mouse_count] = mouse;
                model.name_of[model.mouse_count] = name;
                model.plugged[model.mouse_count++] = true;
                if (noticed && room_to_queue() && sim::notify(mouse, GIDC_ARRIVAL)) {
                    FUZZ_CHECK(model.active);
                    queue_pending(Pending{Pending::arrival, {}, mouse});
                }
            }
            break;
        case 1:
            if (model.mouse_count) {
                const int i = in.byte() % model.mouse_count;
                if (model.plugged[i])
                    sim::unplug(model.mice[i]);
                model.plugged[i] = false;
                if (noticed && room_to_queue() && sim::notify(model.mice[i], GIDC_REMOVAL)) {
                    FUZZ_CHECK(model.active);
                    queue_pending(Pending{Pending::removal, {}, model.mice[i]});
                }
            }
            break;
        case 2: {
            if (model.starts >= max_starts)
                break;
            const bool was_active = model.active;
            const int32_t result = KestrapodStart();
            if (was_active) {
                FUZZ_CHECK(result == -1);
                break;
            }
            ++model.starts;
            model_start();
            FUZZ_CHECK(result == model.count);
            break;
        }
        case 3:
            KestrapodStop();
            model.active = false;
            model.pending_count = 0;
            FUZZ_CHECK(sim::live_windows() == 0);
            FUZZ_CHECK(!sim::class_registered(kestrapod::rawinput::capture_class_name));
            FUZZ_CHECK(!sim::registration().active);
            FUZZ_CHECK(!sim::lock().live);
            FUZZ_CHECK(sim::queued_total() == 0);
            break;
        case 4:
        case 5: {
            const RAWINPUT record = record_of(in);
            if (!model.active || !room_to_queue())
                break;
            sim::queue_record(record);
            queue_pending(Pending{Pending::record, record, nullptr});
            break;
        }
        case 6: {
            const RAWINPUT record = record_of(in);
            if (!model.active)
                break;
            // An application loop dispatches waiting messages first, in order.
            model_dispatch_pending(false);
            MSG message;
            while (sim::queued(sim::registration().target) &&
                   kestrapod::rawinput::entry_points.PeekMessageA(&message, sim::registration().target, 0, 0,
                                                                  PM_REMOVE))
                kestrapod::rawinput::entry_points.DispatchMessageA(&message);
            sim::deliver_record(record);
            model_translate(record);
            break;
        }
        case 7: {
            const int polls = in.byte() % 4 == 0 ? 2000 : 1;
            for (int i = 0; i < polls; ++i)
                poll_once();
            break;
        }
        }
        fuzz::check_invariants();
        check_table();
        FUZZ_CHECK(sim::queued_total() == (model.active ? model.pending_count : 0));
    }
    KestrapodStop();
    return 0;
}
