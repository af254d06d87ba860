// Raw mouse records into events: one table of records in and events out,
// each case handed to the capture window's procedure as WM_INPUT, read from
// the simulated system with its two calls, and the ring lock counted.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "common/event_ring.h"
#include "kestrapod.h"
#include "rawinput/capture_window.h"
#include "rawinput/entry_points.h"
#include "rawinput/state.h"
#include "rawinput/translate.h"
#include "sim.h"

using kestrapod::rawinput::max_record_size;
using kestrapod::rawinput::min_record_size;
using sim::Call;

namespace {

// Whose record it is: one of the two mice in the table, the keyboard the
// system lists beside them, a mouse attached after start, or no device at
// all (input made by SendInput and the like).
enum class From { mouse0, mouse1, keyboard, late_mouse, no_device };

// How the system hands the record over.
enum class Delivery {
    whole,           // reported and read at exactly its size
    at_minimum,      // reported as the least a mouse record can be
    padded,          // reported larger than the record, read whole
    at_maximum,      // reported as the largest the back end reads
    reported_39,     // a size query of 39 bytes
    below_minimum,   // one byte short of a mouse record
    above_maximum,   // one byte over the largest the back end reads
    read_fails,      // the second call fails and returns -1
    read_short,      // the read returns one byte less than the size
    read_long,       // the read returns one byte more than the size
    size_grows,      // the read moves the size past the largest, and returns it
    size_shrinks,    // the read moves the size below a mouse record, and returns it
};

struct Record {
    From from;
    USHORT flags;
    USHORT buttons;
    USHORT data;
    LONG x;
    LONG y;
    Delivery delivery = Delivery::whole;
    DWORD type = RIM_TYPEMOUSE;
};

struct Event {
    int32_t kind;
    int32_t device;
    int32_t control;
    int32_t amount;
};

struct Case {
    const char *name;
    std::vector<Record> records;
    std::vector<Event> events;
    int translated; // records that take the ring lock
    int reads;      // records the back end went on to read, after the size query
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

constexpr USHORT absolute = MOUSE_MOVE_ABSOLUTE;
constexpr USHORT relative = 0;
constexpr USHORT all_buttons = 0x03FF;
constexpr USHORT wheel = 0x0400;
constexpr USHORT hwheel = 0x0800;

constexpr int32_t A = AbsoluteMotion, R = RelativeMotion, B = ButtonChange, W = WheelStep;

const Case cases[] = {
    {"AbsoluteZeros", {{From::mouse0, absolute, 0, 0, 0, 0}}, {{A, 0, 0, 0}, {A, 0, 1, 0}}, 1, 1},
    {"RelativeNoMotion", {{From::mouse0, relative, 0, 0, 0, 0}}, {}, 1, 1},
    {"RelativeYOnly", {{From::mouse0, relative, 0, 0, 0, -3}}, {{R, 0, 1, -3}}, 1, 1},
    {"RelativeXThenY", {{From::mouse1, relative, 0, 0, 5, 7}}, {{R, 1, 0, 5}, {R, 1, 1, 7}}, 1, 1},
    {"AbsoluteValuesUnchanged",
     {{From::mouse0, absolute, 0, 0, 65535, -2147483647 - 1}},
     {{A, 0, 0, 65535}, {A, 0, 1, -2147483647 - 1}},
     1, 1},
    {"LeftDownAndUpTogether", {{From::mouse0, relative, 0x0003, 0, 0, 0}}, {{B, 0, 0, 1}, {B, 0, 0, 0}}, 1, 1},
    {"FifthDownAndUp", {{From::mouse0, relative, 0x0300, 0, 0, 0}}, {{B, 0, 4, 1}, {B, 0, 4, 0}}, 1, 1},
    {"EachButtonBitAlone",
     {{From::mouse0, relative, 0x0004, 0, 0, 0}, {From::mouse0, relative, 0x0008, 0, 0, 0},
      {From::mouse0, relative, 0x0010, 0, 0, 0}, {From::mouse0, relative, 0x0020, 0, 0, 0},
      {From::mouse0, relative, 0x0040, 0, 0, 0}, {From::mouse0, relative, 0x0080, 0, 0, 0}},
     {{B, 0, 1, 1}, {B, 0, 1, 0}, {B, 0, 2, 1}, {B, 0, 2, 0}, {B, 0, 3, 1}, {B, 0, 3, 0}},
     6, 6},
    {"AllThirteenInOrder",
     {{From::mouse1, absolute, all_buttons | wheel, 120, 300, 400}},
     {{A, 1, 0, 300}, {A, 1, 1, 400}, {B, 1, 0, 1}, {B, 1, 0, 0}, {B, 1, 1, 1}, {B, 1, 1, 0}, {B, 1, 2, 1},
      {B, 1, 2, 0}, {B, 1, 3, 1}, {B, 1, 3, 0}, {B, 1, 4, 1}, {B, 1, 4, 0}, {W, 1, 0, 1}},
     1, 1},
    {"WheelForward", {{From::mouse0, relative, wheel, 120, 0, 0}}, {{W, 0, 0, 1}}, 1, 1},
    {"WheelBackTwoNotches", {{From::mouse0, relative, wheel, static_cast<USHORT>(-240), 0, 0}}, {{W, 0, 0, -1}}, 1, 1},
    {"WheelHighHalfIsNegative",
     {{From::mouse0, relative, wheel, 0x8000, 0, 0}, {From::mouse0, relative, wheel, 0xFFFF, 0, 0},
      {From::mouse0, relative, wheel, 0x7FFF, 0, 0}, {From::mouse0, relative, wheel, 0x0001, 0, 0}},
     {{W, 0, 0, -1}, {W, 0, 0, -1}, {W, 0, 0, 1}, {W, 0, 0, 1}},
     4, 4},
    {"WheelZeroDelta", {{From::mouse0, relative, wheel, 0, 0, 0}}, {}, 1, 1},
    {"ButtonDataWithoutWheelFlag", {{From::mouse0, relative, 0x0001, 120, 0, 0}}, {{B, 0, 0, 1}}, 1, 1},
    {"HorizontalWheelOnly", {{From::mouse0, relative, hwheel, 120, 0, 0}}, {}, 1, 1},
    {"UnknownBitsAboveTheWheel", {{From::mouse0, relative, 0xF800, 120, 0, 0}}, {}, 1, 1},
    {"TwoMiceInTurn",
     {{From::mouse0, relative, 0, 0, 1, 0}, {From::mouse1, relative, 0x0001, 0, 0, 0},
      {From::mouse0, relative, wheel, 120, 0, 0}, {From::mouse1, relative, 0, 0, 0, -2}},
     {{R, 0, 0, 1}, {B, 1, 0, 1}, {W, 0, 0, 1}, {R, 1, 1, -2}},
     4, 4},

    // Record sizes that are read whole.
    {"ExactlyTheMinimum", {{From::mouse0, relative, 0, 0, 2, 0, Delivery::at_minimum}}, {{R, 0, 0, 2}}, 1, 1},
    {"LargerThanTheRecord", {{From::mouse0, relative, 0, 0, 2, 0, Delivery::padded}}, {{R, 0, 0, 2}}, 1, 1},
    {"ExactlyTheMaximum", {{From::mouse0, relative, 0, 0, 2, 0, Delivery::at_maximum}}, {{R, 0, 0, 2}}, 1, 1},

    // Dropped: never translated, so never under the lock.
    {"NotAMouseRecord", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::whole, RIM_TYPEKEYBOARD}}, {}, 0, 1},
    {"HidRecord", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::whole, RIM_TYPEHID}}, {}, 0, 1},
    {"KeyboardHandle", {{From::keyboard, absolute, 0x0001, 0, 1, 1}}, {}, 0, 1},
    {"MouseAttachedAfterStart", {{From::late_mouse, absolute, 0x0001, 0, 1, 1}}, {}, 0, 1},
    {"NoDevice", {{From::no_device, absolute, 0x0001, 0, 1, 1}}, {}, 0, 1},
    {"SizeQueryOf39", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::reported_39}}, {}, 0, 0},
    {"SizeBelowTheMinimum", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::below_minimum}}, {}, 0, 0},
    {"SizeAboveTheMaximum", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::above_maximum}}, {}, 0, 0},
    {"ReadFails", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::read_fails}}, {}, 0, 1},
    {"ReadReturnsLess", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::read_short}}, {}, 0, 1},
    {"ReadReturnsMore", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::read_long}}, {}, 0, 1},
    {"ReadGrowsTheSize", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::size_grows}}, {}, 0, 1},
    {"ReadShrinksTheSize", {{From::mouse0, absolute, 0x0001, 0, 1, 1, Delivery::size_shrinks}}, {}, 0, 1},
    {"DroppedBetweenTranslated",
     {{From::mouse0, relative, 0, 0, 4, 0}, {From::keyboard, relative, 0, 0, 9, 9},
      {From::mouse1, relative, 0, 0, 9, 9, Delivery::read_short}, {From::mouse1, relative, 0, 0, 0, 6}},
     {{R, 0, 0, 4}, {R, 1, 1, 6}},
     2, 4},
};

// A read that, after the system's own, reports a size of its choosing.
UINT size_after_read;
decltype(kestrapod::rawinput::entry_points.GetRawInputData) system_read;

UINT WINAPI read_moving_the_size(HRAWINPUT handle, UINT command, LPVOID data, PUINT size, UINT header_size)
{
    const UINT result = system_read(handle, command, data, size, header_size);
    if (!data)
        return result;
    *size = size_after_read;
    return size_after_read;
}

class Translation : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        sim::reset();
        mice[0] = sim::add_mouse("\\\\?\\HID#VID_0001&PID_0001#0&0000&0&0#{378de44c-56ef-11d1-bc8c-00a0c91405dd}");
        keyboard = sim::add_device(RIM_TYPEKEYBOARD, "\\\\?\\HID#VID_0003&PID_0003#0&0000&0&0#{kbd}");
        mice[1] = sim::add_mouse("\\\\?\\HID#VID_0002&PID_0002#0&0000&0&0#{378de44c-56ef-11d1-bc8c-00a0c91405dd}");
        ASSERT_EQ(KestrapodStart(), 2);
        late_mouse = sim::add_mouse("\\\\?\\HID#VID_0004&PID_0004#0&0000&0&0#{late}");
    }

    void TearDown() override
    {
        if (system_read)
            kestrapod::rawinput::entry_points.GetRawInputData = system_read;
    }

    HANDLE handle_of(From from) const
    {
        switch (from) {
        case From::mouse0: return mice[0];
        case From::mouse1: return mice[1];
        case From::keyboard: return keyboard;
        case From::late_mouse: return late_mouse;
        case From::no_device: return nullptr;
        }
        return nullptr;
    }

    // Stores the record as the system holds it and hands its WM_INPUT to the
    // capture window's procedure; returns the procedure's answer.
    LRESULT deliver(const Record &r)
    {
        RAWINPUT record = sim::mouse_record(handle_of(r.from), r.flags, r.buttons, r.data, r.x, r.y);
        record.header.dwType = r.type;
        unsigned char bytes[max_record_size + 1] = {};
        memcpy(bytes, &record, sizeof record);

        const UINT whole = sizeof record;
        UINT reported = whole;
        UINT read_result = sim::copied_size;
        switch (r.delivery) {
        case Delivery::whole: break;
        case Delivery::at_minimum: reported = min_record_size; break;
        case Delivery::padded: reported = whole + 8; break;
        case Delivery::at_maximum: reported = max_record_size; break;
        case Delivery::reported_39: reported = 39; break;
        case Delivery::below_minimum: reported = min_record_size - 1; break;
        case Delivery::above_maximum: reported = max_record_size + 1; break;
        case Delivery::read_fails: sim::fail(Call::GetRawInputData, 1, 1); break;
        case Delivery::read_short: read_result = whole - 1; break;
        case Delivery::read_long: read_result = whole + 1; break;
        case Delivery::size_grows: move_size_on_read(max_record_size + 1); break;
        case Delivery::size_shrinks: move_size_on_read(min_record_size - 1); break;
        }
        const HRAWINPUT handle = sim::store_record(bytes, sizeof bytes, reported, read_result);
        // wParam 1: input that arrived while the window was in the background.
        const LRESULT answer = kestrapod::rawinput::capture_window_proc(kestrapod::rawinput::state.capture_window,
                                                                        WM_INPUT, 1, reinterpret_cast<LPARAM>(handle));
        if (system_read) {
            kestrapod::rawinput::entry_points.GetRawInputData = system_read;
            system_read = nullptr;
        }
        return answer;
    }

    static void move_size_on_read(UINT size)
    {
        system_read = kestrapod::rawinput::entry_points.GetRawInputData;
        size_after_read = size;
        kestrapod::rawinput::entry_points.GetRawInputData = read_moving_the_size;
    }

    HANDLE mice[2] = {};
    HANDLE keyboard = nullptr;
    HANDLE late_mouse = nullptr;
};

}

TEST_P(Translation, RecordsInEventsOut)
{
    const Case &c = GetParam();
    const sim::Lock before = sim::lock();
    const int data_calls_before = sim::calls(Call::GetRawInputData);
    const int passed_on_before = sim::def_window_proc_calls();
    // Stale slots: the zeros in the reserved fields must come from translation.
    for (InputEvent &slot : kestrapod::event_ring.slots)
        slot.reserved_a = slot.reserved_b = 0x5A5A5A5A;

    for (const Record &r : c.records)
        EXPECT_EQ(deliver(r), sim::def_window_proc_result);

    const sim::Lock after = sim::lock();
    EXPECT_EQ(after.enters - before.enters, c.translated);
    EXPECT_EQ(after.leaves - before.leaves, c.translated);
    EXPECT_EQ(after.depth, 0);
    EXPECT_EQ(sim::lock_misuse(), 0);
    // One size query per record, then the reads.
    EXPECT_EQ(sim::calls(Call::GetRawInputData) - data_calls_before, static_cast<int>(c.records.size()) + c.reads);
    EXPECT_EQ(sim::def_window_proc_calls() - passed_on_before, static_cast<int>(c.records.size()));
    EXPECT_EQ(sim::last_def_window_proc_message(), static_cast<UINT>(WM_INPUT));

    std::vector<Event> events;
    InputEvent event;
    while (kestrapod::pop_event(event)) {
        events.push_back({event.kind, event.device, event.control, event.amount});
        EXPECT_EQ(event.reserved_a, 0);
        EXPECT_EQ(event.reserved_b, 0);
    }
    ASSERT_EQ(events.size(), c.events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const Event &got = events[i];
        const Event &want = c.events[i];
        EXPECT_TRUE(got.kind == want.kind && got.device == want.device && got.control == want.control &&
                    got.amount == want.amount)
            << "event " << i << ": got {" << got.kind << ", " << got.device << ", " << got.control << ", "
            << got.amount << "}, want {" << want.kind << ", " << want.device << ", " << want.control << ", "
            << want.amount << "}";
    }
}

INSTANTIATE_TEST_SUITE_P(Records, Translation, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
