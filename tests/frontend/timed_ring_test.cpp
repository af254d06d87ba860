// The ring as the timed calls see it: each event's report and time, where a
// full ring tells what it lost, notices that are never pushed out, and the
// device records the core copies out.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "common/device_table.h"
#include "common/event_ring.h"
#include "common/report.h"
#include "recorded_event.h"

using namespace kestrapod;
using recorded::Event;

namespace {

constexpr int32_t capacity = ring_slots - 1;

struct Timed {
    Event event;
    int64_t time_us;
    uint32_t report;
    int32_t wheel_delta;
    bool operator==(const Timed &o) const
    {
        return event == o.event && time_us == o.time_us && report == o.report && wheel_delta == o.wheel_delta;
    }
};

std::ostream &operator<<(std::ostream &out, const Timed &t)
{
    return out << t.event << " at " << t.time_us << " in report " << t.report << " wheel " << t.wheel_delta;
}

// Everything take_event hands out, each into a record full of 7s.
std::vector<Timed> taken()
{
    std::vector<Timed> out;
    KestrapodTimedEvent e;
    while ((e = KestrapodTimedEvent{{7, 7, 7, 7, 7, 7}, 7, 7, 7}, take_event(e)))
        out.push_back({recorded::of(e.event), e.time_us, e.report, e.wheel_delta});
    return out;
}

// Motion n of mouse n % 3, moved n + 1.
void push_numbered(int32_t n) { push_event(RelativeMotion, n % 3, 0, n + 1); }

void three_mice()
{
    begin_device_list(nullptr);
    for (uintptr_t i = 0; i < 3; ++i)
        add_device(reinterpret_cast<DeviceHandle>(0x100 + i), "mouse");
}

}

TEST(TimedRing, EachReportsEventsShareItsNumberAndTimeAndNoticesCarryNone)
{
    three_mice();
    push_event(RelativeMotion, 0, 0, 1);
    begin_report(5000);
    push_event(RelativeMotion, 1, 0, 3);
    push_event(WheelStep, 1, 0, -1, -240);
    report_loss(2);
    begin_report(5020);
    push_event(ButtonChange, 0, 0, 1);
    report_dropped_input(0, 4);
    EXPECT_EQ(taken(), (std::vector<Timed>{
                           {{RelativeMotion, 0, 0, 1}, 0, 0, 0}, // before any report
                           {{RelativeMotion, 1, 0, 3}, 5000, 1, 0},
                           {{WheelStep, 1, 0, -1}, 5000, 1, -240},
                           {{DeviceLost, 2, 7, 7}, 5000, 0, 0},
                           {{ButtonChange, 0, 0, 1}, 5020, 2, 0},
                           {{EventsDropped, 0, 7, 4}, 5020, 0, 0},
                       }));
    // A new list numbers its reports from 1 again.
    three_mice();
    begin_report(9);
    push_event(RelativeMotion, 0, 0, 1);
    EXPECT_EQ(taken(), (std::vector<Timed>{{{RelativeMotion, 0, 0, 1}, 9, 1, 0}}));
}

// Where a full ring pushes out input, the caller is told before the first
// event that followed it, once per mouse with its count, lowest index first.
TEST(TimedRing, AFullRingTellsEachMousesLossWhereTheInputWas)
{
    const struct {
        const char *what;
        int32_t pushed;
        std::vector<Event> losses;
    } cases[] = {
        {"full, nothing lost", capacity, {}},
        {"one pushed out", capacity + 1, {{EventsDropped, 0, 7, 1}}},
        {"five pushed out, from three mice", capacity + 5,
         {{EventsDropped, 0, 7, 2}, {EventsDropped, 1, 7, 2}, {EventsDropped, 2, 7, 1}}},
    };
    for (const auto &c : cases) {
        three_mice();
        for (int32_t n = 0; n < c.pushed; ++n) {
            begin_report(n);
            push_numbered(n);
        }
        const std::vector<Timed> out = taken();
        ASSERT_EQ(out.size(), c.losses.size() + capacity) << c.what;
        const int32_t lost = c.pushed - capacity;
        for (size_t i = 0; i < c.losses.size(); ++i) {
            EXPECT_EQ(out[i].event, c.losses[i]) << c.what;
            // The time of the input pushed out last, and no report of its own.
            EXPECT_EQ(out[i].time_us, lost - 1) << c.what;
            EXPECT_EQ(out[i].report, 0u) << c.what;
        }
        for (int32_t k = 0; k < capacity; ++k) {
            const int32_t n = lost + k;
            const Timed &t = out[c.losses.size() + k];
            ASSERT_EQ(t, (Timed{{RelativeMotion, n % 3, 0, n + 1}, n, static_cast<uint32_t>(n + 1), 0})) << c.what;
        }
    }
}

TEST(TimedRing, NoticesAreNeverPushedOutAndKeepTheirPlaceBeforeTheGap)
{
    three_mice();
    report_loss(1);
    push_numbered(0);
    report_arrival(1, reinterpret_cast<DeviceHandle>(0x200));
    for (int32_t n = 1; n < capacity; ++n)
        push_numbered(n);
    // Motions 0 and 1 went; both notices stayed, the second one now before
    // the gap where motion 1 was.
    std::vector<Event> out;
    for (const Timed &t : taken())
        out.push_back(t.event);
    ASSERT_EQ(out.size(), capacity + 2u);
    EXPECT_EQ(out[0], (Event{DeviceLost, 1, 7, 7}));
    EXPECT_EQ(out[1], (Event{DeviceAdded, 1, 7, 7}));
    EXPECT_EQ(out[2], (Event{EventsDropped, 0, 7, 1}));
    EXPECT_EQ(out[3], (Event{EventsDropped, 1, 7, 1}));
    EXPECT_EQ(out[4], (Event{RelativeMotion, 2, 0, 3}));
    EXPECT_EQ(out.back(), (Event{RelativeMotion, (capacity - 1) % 3, 0, capacity}));
}

TEST(TimedRing, ALossBehindTakenEventsIsToldBeforeTheEventAfterIt)
{
    three_mice();
    for (int32_t n = 0; n < capacity; ++n)
        push_numbered(n);
    KestrapodTimedEvent e;
    // All but one taken, the ring filled again and one more: the one left
    // goes, after the slots reused since.
    for (int32_t n = 0; n < capacity - 1; ++n)
        ASSERT_EQ(take_event(e), 1);
    for (int32_t n = capacity; n < 2 * capacity; ++n)
        push_numbered(n);
    const std::vector<Timed> out = taken();
    ASSERT_EQ(out.size(), capacity + 1u);
    EXPECT_EQ(out[0].event, (Event{EventsDropped, (capacity - 1) % 3, 7, 1}));
    EXPECT_EQ(out[1].event, (Event{RelativeMotion, capacity % 3, 0, capacity + 1}));
    // Nothing more is told once the gap was passed.
    push_numbered(0);
    EXPECT_EQ(taken().size(), 1u);
}

TEST(TimedRing, ARingOfNoticesAloneLosesItsOldest)
{
    three_mice();
    for (int32_t n = 0; n < capacity + 1; ++n)
        push_event(DeviceAdded, n % 3, 0, 0);
    const std::vector<Timed> out = taken();
    ASSERT_EQ(out.size(), static_cast<size_t>(capacity));
    EXPECT_EQ(out[0].event, (Event{DeviceAdded, 1, 7, 7}));
}

TEST(TimedRing, PlainTakesAndTimedTakesShareTheQueue)
{
    three_mice();
    begin_report(100);
    push_numbered(0);
    push_numbered(1);
    push_numbered(2);
    InputEvent plain = {};
    KestrapodTimedEvent timed = {};
    ASSERT_EQ(take_event(plain), 1);
    ASSERT_EQ(take_event(timed), 1);
    EXPECT_EQ(recorded::of(plain), (Event{RelativeMotion, 0, 0, 1}));
    EXPECT_EQ(recorded::of(timed.event), (Event{RelativeMotion, 1, 0, 2}));
    EXPECT_EQ(timed.time_us, 100);
    ASSERT_EQ(take_event(plain), 1);
    EXPECT_EQ(recorded::of(plain), (Event{RelativeMotion, 2, 0, 3}));
    EXPECT_EQ(take_event(timed), 0);
}

TEST(DeviceRecords, TextsAreCutWholeCharactersAndTerminated)
{
    const std::string a127(127, 'a'), a200(200, 'a');
    // "é" is two bytes: at bytes 126 and 127 it does not fit a field of 128.
    const std::string cut_e = std::string(126, 'a') + "\xC3\xA9";
    const struct {
        const char *what;
        const char *text;
        size_t length;
        std::string kept;
    } cases[] = {
        {"fits", "Mouse", 5, "Mouse"},
        {"at the bound", a127.c_str(), 127, a127},
        {"beyond it", a200.c_str(), 200, a127},
        {"a character cut at the bound goes whole", cut_e.c_str(), cut_e.size(), std::string(126, 'a')},
        {"only the length given", "Mouse2", 5, "Mouse"},
        {"null", nullptr, 3, ""},
    };
    for (const auto &c : cases) {
        char field[128];
        memset(field, 'Z', sizeof field);
        write_text(field, c.text, c.length);
        EXPECT_EQ(std::string(field), c.kept) << c.what;
    }
}

TEST(DeviceRecords, TheCallerGetsTheFieldsItsSizeHoldsWhole)
{
    three_mice();
    KestrapodDeviceInfo &known = device_record(1);
    known.vendor_id = 0x046d;
    known.product_id = 0xc077;
    write_text(known.product, "USB Optical Mouse", 17);
    write_text(known.serial, "S123", 4);
    write_text(known.location, "usb-0000:00:14.0-1/input0", 25);
    const struct {
        const char *what;
        uint32_t size;
        uint16_t vendor, product_id;
        std::string product, serial, location;
    } cases[] = {
        {"the whole record", sizeof(KestrapodDeviceInfo), 0x046d, 0xc077, "USB Optical Mouse", "S123",
         "usb-0000:00:14.0-1/input0"},
        {"one byte short of the location", sizeof(KestrapodDeviceInfo) - 1, 0x046d, 0xc077, "USB Optical Mouse",
         "S123", "Z"},
        {"up to the ids", offsetof(KestrapodDeviceInfo, product), 0x046d, 0xc077, "Z", "Z", "Z"},
        {"half of the ids", offsetof(KestrapodDeviceInfo, product_id), 0x046d, 0x5a5a, "Z", "Z", "Z"},
        {"only the size", sizeof(uint32_t), 0x5a5a, 0x5a5a, "Z", "Z", "Z"},
        {"0", 0, 0x5a5a, 0x5a5a, "Z", "Z", "Z"},
    };
    for (const auto &c : cases) {
        KestrapodDeviceInfo info;
        memset(&info, 'Z', sizeof info);
        info.product[1] = info.serial[1] = info.location[1] = 0;
        info.size = c.size;
        ASSERT_EQ(device_info(1, info), 1) << c.what;
        EXPECT_EQ(info.size, c.size) << c.what;
        EXPECT_EQ(info.vendor_id, c.vendor) << c.what;
        EXPECT_EQ(info.product_id, c.product_id) << c.what;
        EXPECT_EQ(std::string(info.product), c.product) << c.what;
        EXPECT_EQ(std::string(info.serial), c.serial) << c.what;
        EXPECT_EQ(std::string(info.location), c.location) << c.what;
    }
    // A mouse with nothing known has every field empty; no index beyond.
    KestrapodDeviceInfo info = {sizeof info, 1, 1, "x", "x", "x"};
    ASSERT_EQ(device_info(0, info), 1);
    EXPECT_EQ(info.vendor_id, 0);
    EXPECT_STREQ(info.product, "");
    info.vendor_id = 9;
    EXPECT_EQ(device_info(3, info), 0);
    EXPECT_EQ(info.vendor_id, 9);
}
