// An arbitrary sequence of library calls and system events, checked step by
// step against a model of what the library must hand out.
//
// Input: one operation per byte (its low 3 bits), some followed by an
// argument byte: add a mouse, unplug mouse i, start, stop, queue a record
// of mouse i (of no device for i 255) for the capture window, deliver one
// at once, poll once, poll until nothing comes.
#include "harness.h"

namespace {

constexpr int max_mice = 40;
constexpr int max_starts = 12;     // the simulated system keeps 16 windows
constexpr int max_pending = 1000;  // and 1024 records, reused in turn
constexpr int ring_capacity = rawinput::ring_slots - 1;

struct Model {
    HANDLE mice[max_mice];
    bool plugged[max_mice];
    int mouse_count;

    bool active;
    int starts;
    HANDLE table[rawinput::max_devices]; // null once reported lost
    int32_t count;
    uint32_t cursor;

    InputEvent ring[ring_capacity];      // oldest at `head`
    int head, waiting;
    RAWINPUT pending[max_pending];       // queued for the capture window
    int pending_count;
};

Model model;

void model_push(const InputEvent &event)
{
    if (model.waiting == ring_capacity) {
        model.head = (model.head + 1) % ring_capacity;
        --model.waiting;
    }
    model.ring[(model.head + model.waiting) % ring_capacity] = event;
    ++model.waiting;
}

void model_translate(const RAWINPUT &record)
{
    int32_t device = -1;
    // A null handle (input made by no device) is nobody's, lost mice included.
    for (int32_t i = 0; i < model.count && device < 0 && record.header.hDevice; ++i)
        if (model.table[i] == record.header.hDevice)
            device = i;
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
}

// What one KestrapodNextEvent must do: 1 and the event, or 0.
int model_poll(InputEvent &event)
{
    if (!model.active)
        return 0;
    if (model.waiting == 0) {
        for (int i = 0; i < model.pending_count; ++i)
            model_translate(model.pending[i]);
        model.pending_count = 0;
    }
    if (model.waiting > 0) {
        event = model.ring[model.head];
        model.head = (model.head + 1) % ring_capacity;
        --model.waiting;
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
    model.table[model.cursor] = nullptr;
    event.kind = DeviceLost;
    event.device = static_cast<int32_t>(model.cursor);
    return 1;
}

void model_start()
{
    model.count = 0;
    for (int i = 0; i < model.mouse_count && model.count < rawinput::max_devices; ++i)
        if (model.plugged[i])
            model.table[model.count++] = model.mice[i];
    model.head = model.waiting = 0;
    model.pending_count = 0;
    model.active = model.count > 0;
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
}

RAWINPUT record_of(fuzz::Reader &in)
{
    const uint8_t which = in.byte();
    const uint8_t shape = in.byte();
    // Now and then input that no device made, with a null handle.
    const HANDLE device = model.mouse_count && which != 0xFF ? model.mice[which % model.mouse_count] : nullptr;
    // Motion on none, one or both axes; some records press or release buttons.
    const LONG x = (shape & 1) ? static_cast<int8_t>(which) | 1 : 0;
    const LONG y = (shape & 2) ? -static_cast<LONG>(shape) : 0;
    const USHORT buttons = (shape & 4) ? static_cast<USHORT>((shape >> 3) * 0x21) & 0x3FF : 0;
    return sim::mouse_record(device, 0, buttons, 0, x, y);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::reset_library();
    memset(&model, 0, sizeof model);
    fuzz::Reader in{data, size};

    while (!in.done()) {
        switch (in.byte() & 7) {
        case 0:
            if (model.mouse_count < max_mice) {
                model.mice[model.mouse_count] = sim::add_mouse("\\\\?\\HID#VID_0002&PID_0002#1&0000&0&0#{y}");
                model.plugged[model.mouse_count++] = true;
            }
            break;
        case 1:
            if (model.mouse_count) {
                const int i = in.byte() % model.mouse_count;
                if (model.plugged[i])
                    sim::unplug(model.mice[i]);
                model.plugged[i] = false;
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
            FUZZ_CHECK(!sim::class_registered(rawinput::capture_class_name));
            FUZZ_CHECK(!sim::registration().active);
            FUZZ_CHECK(!sim::lock().live);
            FUZZ_CHECK(sim::queued_total() == 0);
            break;
        case 4:
        case 5: {
            const RAWINPUT record = record_of(in);
            if (!model.active || model.pending_count >= max_pending)
                break;
            sim::queue_record(record);
            model.pending[model.pending_count++] = record;
            break;
        }
        case 6: {
            const RAWINPUT record = record_of(in);
            if (!model.active)
                break;
            // An application loop dispatches waiting input first, in order.
            for (int i = 0; i < model.pending_count; ++i)
                model_translate(model.pending[i]);
            model.pending_count = 0;
            MSG message;
            while (sim::queued(sim::registration().target) &&
                   rawinput::entry_points.PeekMessageA(&message, sim::registration().target, 0, 0, PM_REMOVE))
                rawinput::entry_points.DispatchMessageA(&message);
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
        FUZZ_CHECK(sim::queued_total() == (model.active ? model.pending_count : 0));
    }
    KestrapodStop();
    return 0;
}
