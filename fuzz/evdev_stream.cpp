// Streams of any records from several input devices, with the kernel's
// buffer overflowing, devices removed, arriving, locked and unlocked, and
// the library stopped and started, checked event by event against what the
// caller must see: indexes in range, only real changes of a button, nothing
// from a lost mouse until it is back, a loss told only of a present mouse
// (with a count only for wheel steps, which an absolute device never has);
// of the timed read, report numbers that never go back, one report's
// events together and from one mouse, notices outside any report, each
// mouse's times never going back, a wheel's turn only on a wheel step;
// and, whenever everything has been read, no button pressed for the caller
// that the device has released.
//
// Input: one operation per byte (its low 3 bits), most followed by argument
// bytes: add device p (of 16; its kind is p mod 8; bit 3: locked), remove
// p, a record of p (any type, code and value), a SYN_REPORT of p (bit 3: a
// whole report of motion, a button and the wheel), an overflow of p's
// buffer (bit 3: of the directory's watch), a poll (bit 3: a timed one), a
// drain (bit 3: a wait), a start or stop (bit 3: p locked or unlocked). The
// kernel's clock moves on by a millisecond with each operation.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "common/device_table.h"
#include "common/event_ring.h"
#include "evdev/state.h"
#include "evsim.h"
#include "kestrapod.h"
#include "check.h"

namespace {

constexpr int identities = 16;
constexpr int node_choices = 24;
constexpr int max_mice = kestrapod::max_devices;
constexpr char name_prefix[] = "fuzz ";

enum Kind { wheel_mouse, hi_res_mouse, eight_buttons, absolute_pointer, touchscreen, pen, keyboard, touchpad, kinds };

Kind kind_of(int identity) { return static_cast<Kind>(identity % kinds); }
bool is_mouse(Kind kind) { return kind != keyboard && kind != touchpad; }
bool is_absolute(Kind kind) { return kind == absolute_pointer || kind == touchscreen || kind == pen; }
bool touch_is_left(Kind kind) { return kind == touchscreen || kind == pen; }

char names[identities][16];
char ports[identities][16];

evsim::Traits traits_of(int identity)
{
    evsim::Traits t;
    switch (kind_of(identity)) {
    case wheel_mouse: t = evsim::mouse(); break;
    case hi_res_mouse:
        t = evsim::mouse();
        evsim::capability(t, EV_REL, REL_WHEEL, false);
        break;
    case eight_buttons:
        t = evsim::mouse();
        for (int code : {BTN_FORWARD, BTN_BACK, BTN_TASK})
            evsim::capability(t, EV_KEY, code);
        break;
    case absolute_pointer: t = evsim::absolute_mouse(); break;
    case touchscreen: t = evsim::touchscreen(); break;
    case pen: t = evsim::pen_tablet(); break;
    case keyboard: t = evsim::keyboard(); break;
    case touchpad: t = evsim::touchpad(); break;
    case kinds: break;
    }
    t.name = names[identity];
    t.phys = ports[identity];
    t.buffer = 32;
    return t;
}

struct Device {
    bool present;
    int node;
    bool locked;
    uint8_t codes;     // BTN_LEFT to BTN_BACK as bits 0 to 6, BTN_TOUCH as bit 7
    bool open_report;  // records since the last SYN_REPORT
};

struct Model {
    Device devices[identities];
    bool active;
    int32_t count;               // indexes the caller knows
    int identity[max_mice];
    bool lost[max_mice];
    uint8_t pressed[max_mice];   // the controls the caller was told pressed
    // What the timed read gave last: the report and its mouse, and each
    // mouse's latest time.
    uint32_t report;
    int32_t report_device;
    int64_t time_us[max_mice];
};

Model model;

// The controls a device's codes press.
uint8_t controls_pressed(int identity)
{
    const uint8_t codes = model.devices[identity].codes;
    const uint8_t left = touch_is_left(kind_of(identity)) ? (1 | 1 << 7) : 1;
    uint8_t controls = 0;
    const uint8_t of_control[5] = {left, 1 << 1, 1 << 2, 1 << 3 | 1 << 6, 1 << 4 | 1 << 5};
    for (int control = 0; control < 5; ++control)
        if (codes & of_control[control])
            controls = static_cast<uint8_t>(controls | 1 << control);
    return controls;
}

int identity_of_label(int32_t index)
{
    const char *label = KestrapodDeviceLabel(static_cast<uint32_t>(index));
    FUZZ_CHECK(label != nullptr);
    FUZZ_CHECK(strncmp(label, name_prefix, sizeof name_prefix - 1) == 0);
    const int identity = atoi(label + sizeof name_prefix - 1);
    FUZZ_CHECK(identity >= 0 && identity < identities && is_mouse(kind_of(identity)));
    return identity;
}

void take(const InputEvent &e)
{
    FUZZ_CHECK(model.active);
    FUZZ_CHECK(e.kind >= AbsoluteMotion && e.kind <= EventsDropped);
    if (e.kind == DeviceAdded) {
        FUZZ_CHECK(e.device >= 0 && e.device <= model.count && e.device < max_mice);
        if (e.device == model.count) {
            model.identity[model.count++] = identity_of_label(e.device);
        } else {
            FUZZ_CHECK(model.lost[e.device]);
            FUZZ_CHECK(identity_of_label(e.device) == model.identity[e.device]);
        }
        model.lost[e.device] = false;
        model.pressed[e.device] = 0;
        return;
    }
    FUZZ_CHECK(e.device >= 0 && e.device < model.count);
    FUZZ_CHECK(!model.lost[e.device]);
    const Kind kind = kind_of(model.identity[e.device]);
    uint8_t &pressed = model.pressed[e.device];
    switch (e.kind) {
    case DeviceLost:
        model.lost[e.device] = true;
        pressed = 0;
        return;
    case EventsDropped:
        FUZZ_CHECK(e.amount >= 0);
        FUZZ_CHECK(e.amount == 0 || !is_absolute(kind));
        return;
    case AbsoluteMotion:
        FUZZ_CHECK(is_absolute(kind));
        FUZZ_CHECK(e.control == 0 || e.control == 1);
        return;
    case RelativeMotion:
        FUZZ_CHECK(!is_absolute(kind));
        FUZZ_CHECK(e.control == 0 || e.control == 1);
        FUZZ_CHECK(e.amount != 0);
        return;
    case ButtonChange:
        FUZZ_CHECK(e.control >= 0 && e.control < 5);
        FUZZ_CHECK(e.amount == 0 || e.amount == 1);
        // Only a change of what the caller was told.
        FUZZ_CHECK(e.amount != (pressed >> e.control & 1));
        pressed = static_cast<uint8_t>(e.amount ? pressed | 1 << e.control : pressed & ~(1 << e.control));
        return;
    case WheelStep:
        FUZZ_CHECK(!is_absolute(kind));
        FUZZ_CHECK(e.control == 0 && (e.amount == 1 || e.amount == -1));
        FUZZ_CHECK(e.reserved_a == 0 && e.reserved_b == 0);
        return;
    default: FUZZ_CHECK(false);
    }
}

// The timed read's fields of an event the model has taken.
void take_stamp(const KestrapodTimedEvent &e)
{
    const int32_t kind = e.event.kind;
    if (kind == DeviceLost || kind == DeviceAdded || kind == EventsDropped) {
        FUZZ_CHECK(e.report == 0 && e.wheel_delta == 0);
        return;
    }
    FUZZ_CHECK(e.report > 0 && e.report >= model.report);
    FUZZ_CHECK(e.report > model.report || e.event.device == model.report_device);
    FUZZ_CHECK(kind == WheelStep || e.wheel_delta == 0);
    FUZZ_CHECK(e.time_us >= model.time_us[e.event.device]);
    model.report = e.report;
    model.report_device = e.event.device;
    model.time_us[e.event.device] = e.time_us;
}

bool poll_once(bool timed = false)
{
    KestrapodTimedEvent e = {{-1, -1, -1, -1, -1, -1}, -1, 0, 0};
    const int32_t got = timed ? KestrapodNextTimedEvent(&e) : KestrapodNextEvent(&e.event);
    FUZZ_CHECK(got == 0 || got == 1);
    if (!model.active) {
        FUZZ_CHECK(got == 0);
        return false;
    }
    if (got) {
        take(e.event);
        if (timed)
            take_stamp(e);
    }
    return got;
}

// Everything read: every mouse the caller holds present is there, and no
// button is pressed for the caller that its device released.
void drain_and_check()
{
    while (poll_once()) {
    }
    if (!model.active)
        return;
    for (int32_t i = 0; i < model.count; ++i) {
        if (model.lost[i])
            continue;
        const Device &device = model.devices[model.identity[i]];
        FUZZ_CHECK(device.present);
        FUZZ_CHECK(evsim::queued(device.node) == 0);
        if (!device.open_report)
            FUZZ_CHECK((model.pressed[i] & ~controls_pressed(model.identity[i])) == 0);
    }
}

void start_or_stop()
{
    if (model.active) {
        KestrapodStop();
        model.active = false;
        FUZZ_CHECK(evsim::open_files() == 0);
        FUZZ_CHECK(evsim::open_directories() == 0);
        return;
    }
    const int32_t found = KestrapodStart();
    FUZZ_CHECK(found >= 0 && found <= max_mice);
    FUZZ_CHECK(KestrapodDeviceLabel(static_cast<uint32_t>(found)) == nullptr);
    model.active = found > 0;
    model.count = found;
    model.report = 0;
    memset(model.time_us, 0, sizeof model.time_us);
    for (int32_t i = 0; i < found; ++i) {
        model.identity[i] = identity_of_label(i);
        model.lost[i] = false;
        model.pressed[i] = 0;
    }
    if (!model.active)
        FUZZ_CHECK(evsim::open_files() == 0);
}

void note_record(Device &device, uint16_t type, uint16_t code, int32_t value)
{
    device.open_report = !(type == EV_SYN && code == SYN_REPORT);
    if (type != EV_KEY || (value != 0 && value != 1))
        return;
    int bit = -1;
    if (code >= BTN_LEFT && code <= BTN_BACK)
        bit = code - BTN_LEFT;
    else if (code == BTN_TOUCH)
        bit = 7;
    if (bit >= 0)
        device.codes = static_cast<uint8_t>(value ? device.codes | 1 << bit : device.codes & ~(1 << bit));
}

void emit(Device &device, uint16_t type, uint16_t code, int32_t value)
{
    evsim::emit(device.node, type, code, value);
    note_record(device, type, code, value);
}

void any_record(Device &device, fuzz::Reader &in)
{
    static const uint16_t syn_codes[] = {SYN_REPORT, SYN_DROPPED, SYN_CONFIG, SYN_MT_REPORT};
    static const uint16_t key_codes[] = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA, BTN_FORWARD,
                                         BTN_BACK, BTN_TASK, BTN_TOUCH, BTN_TOOL_FINGER, KEY_A};
    static const uint16_t rel_codes[] = {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES, REL_HWHEEL};
    static const uint16_t abs_codes[] = {ABS_X, ABS_Y, ABS_PRESSURE};
    const uint8_t shape = in.byte();
    const uint8_t pick = in.byte();
    const uint8_t variant = shape >> 3 & 3;
    // Small values mostly, any value now and then.
    const int32_t value = variant == 3 ? static_cast<int32_t>(in.u32()) : static_cast<int8_t>(in.byte());
    switch (shape & 7) {
    case 0: emit(device, EV_SYN, syn_codes[variant], 0); return;
    case 1:
    case 2: {
        const int32_t key_values[] = {0, 1, 2, value};
        const uint16_t code = pick < 242 ? key_codes[pick % 11] : in.u16();
        emit(device, EV_KEY, code, key_values[variant]);
        return;
    }
    case 3:
    case 4: emit(device, EV_REL, pick < 250 ? rel_codes[pick % 5] : in.u16(), value); return;
    case 5: emit(device, EV_ABS, abs_codes[pick % 3], value); return;
    case 6: emit(device, EV_MSC, MSC_SCAN, value); return;
    default: {
        const uint16_t type = in.u16();
        emit(device, type, in.u16(), static_cast<int32_t>(in.u32()));
        return;
    }
    }
}

// What the buffer held is dropped, and what follows up to the next
// SYN_REPORT: until then the caller cannot know what it missed.
void overflow(Device &device)
{
    evsim::overflow(device.node);
    device.open_report = true;
}

// Motion, a button and the wheel, as a real mouse reports them.
void whole_report(Device &device, fuzz::Reader &in)
{
    const uint8_t shape = in.byte();
    emit(device, EV_REL, REL_X, static_cast<int8_t>(in.byte()));
    emit(device, EV_REL, REL_Y, static_cast<int8_t>(in.byte()));
    if (shape & 1) {
        emit(device, EV_MSC, MSC_SCAN, 0x90001);
        emit(device, EV_KEY, static_cast<uint16_t>(BTN_LEFT + (shape >> 1) % 7), shape >> 4 & 1);
    }
    if (shape & 32) {
        emit(device, EV_REL, REL_WHEEL, shape & 64 ? 1 : -1);
        emit(device, EV_REL, REL_WHEEL_HI_RES, shape & 64 ? 120 : -120);
    }
    emit(device, EV_SYN, SYN_REPORT, 0);
}

void reset()
{
    KestrapodStop();
    kestrapod::evdev::state = {};
    kestrapod::device_table = {};
    kestrapod::event_ring = {};
    evsim::reset();
    unsetenv("KESTRAPOD_INPUT_DIR");
    unsetenv("KESTRAPOD_BACKEND");
    memset(&model, 0, sizeof model);
    if (!names[0][0])
        for (int i = 0; i < identities; ++i) {
            snprintf(names[i], sizeof names[i], "%s%d", name_prefix, i);
            snprintf(ports[i], sizeof ports[i], "port-%d", i);
        }
}

void check_invariants()
{
    FUZZ_CHECK(kestrapod::device_table.count >= 0 && kestrapod::device_table.count <= max_mice);
    // Arrivals the caller has not taken yet are in the table already.
    FUZZ_CHECK(!model.active || kestrapod::device_table.count >= model.count);
    const kestrapod::evdev::State &state = kestrapod::evdev::state;
    if (model.active) {
        FUZZ_CHECK(state.leftover_mouse >= -1 && state.leftover_mouse < kestrapod::device_table.count);
        FUZZ_CHECK(state.leftover_mouse < 0 ||
                   (state.leftover_begin >= 0 && state.leftover_begin < state.leftover_end &&
                    state.leftover_end <= kestrapod::evdev::record_batch));
    }
    for (int32_t i = 0; i < kestrapod::device_table.count; ++i)
        FUZZ_CHECK(memchr(kestrapod::device_table.slots[i].label, 0, kestrapod::device_label_size) != nullptr);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reset();
    fuzz::Reader in{data, size};
    for (int64_t now_ms = 1; !in.done(); ++now_ms) {
        evsim::set_time(now_ms * 1000);
        const uint8_t operation = in.byte();
        const bool variant = operation & 8;
        const int which = operation & 7;
        const int identity = which <= 4 || (which == 7 && variant) ? in.byte() % identities : 0;
        Device &device = model.devices[identity];
        switch (which) {
        case 0:
            if (!device.present) {
                evsim::Traits traits = traits_of(identity);
                if (variant)
                    traits.open_error = EACCES;
                const int node = evsim::add(traits, in.byte() % node_choices);
                if (node != evsim::no_node)
                    device = Device{true, node, variant, 0, false};
            }
            break;
        case 1:
            if (device.present)
                evsim::remove(device.node);
            device.present = false;
            break;
        case 2:
            if (device.present)
                any_record(device, in);
            break;
        case 3:
            if (device.present && variant)
                whole_report(device, in);
            else if (device.present)
                emit(device, EV_SYN, SYN_REPORT, 0);
            break;
        case 4:
            if (variant)
                evsim::overflow_watch();
            else if (device.present)
                overflow(device);
            break;
        case 5: poll_once(variant); break;
        case 6:
            if (variant) {
                InputEvent e = {-1, -1, -1, -1, -1, -1};
                if (KestrapodWaitEvent(&e, 0))
                    take(e);
            } else {
                drain_and_check();
            }
            break;
        case 7:
            if (!variant) {
                start_or_stop();
            } else if (device.present) {
                device.locked = !device.locked;
                evsim::set_open_error(device.node, device.locked ? EACCES : 0);
            }
            break;
        }
        check_invariants();
    }
    drain_and_check();
    KestrapodStop();
    FUZZ_CHECK(evsim::open_files() == 0);
    return 0;
}
