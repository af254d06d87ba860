// What a back end reports to the core: the device list from its start, the
// labels it is given, each loss once, arrivals and returns, the events the
// caller then takes, and the lock the back end hands the ring.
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

// The tests only compare handles, so any distinct number will do except 0, which would equal the
// nullptr that a lost slot holds.
DeviceHandle handle(uintptr_t value) { return reinterpret_cast<DeviceHandle>(value); }

// A lock that counts its holds and fails the test when taken twice.
int holds, releases, depth;
void take_counted()
{
    // Post-increment tests the depth before this hold: 0 when the lock is free, 1 on a nested
    // take, which fails the test. Nothing blocks here, so a nested take shows up as a failure
    // rather than a hang.
    ++holds;
    EXPECT_EQ(depth++, 0) << "the ring lock is never taken again while held";
}
void release_counted()
{
    ++releases;
    --depth;
}
const RingLock counted_lock = {take_counted, release_counted};

// Everything take_event hands out, oldest first, each into a record full of 7s.
std::vector<Event> taken()
{
    std::vector<Event> events;
    InputEvent e = {7, 7, 7, 7, 7, 7};
    while (take_event(e)) {
        events.push_back(recorded::of(e));
        // Refilled before each take, because a notice writes only kind and device; without this
        // the other fields would show the previous event's values instead of 7.
        e = InputEvent{7, 7, 7, 7, 7, 7};
    }
    return events;
}

// A list of `count` mice with handles 0x100 + index.
void list_of(int32_t count)
{
    // Starting a new list empties the table, which is why the indexes below can be expected to run
    // from 0. The null lock leaves the ring without one.
    begin_device_list(nullptr);
    // A failed ASSERT returns from this helper only; the calling test carries on with a shorter
    // list.
    for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(add_device(handle(0x100 + i), "mouse"), i);
}

}

TEST(DeviceList, ABeginEmptiesTableLossesAndRingAndSetsTheLock)
{
    list_of(3);
    // One loss and one motion make the loss count and the ring positions differ from 0, so the
    // zeros expected below can only come from the second begin.
    report_loss(1);
    push_event(RelativeMotion, 0, 0, 5);
    begin_device_list(&counted_lock);
    EXPECT_EQ(device_table.count, 0);
    EXPECT_EQ(device_table.loss_count, 0u);
    EXPECT_EQ(event_ring.read, 0);
    EXPECT_EQ(event_ring.write, 0);
    EXPECT_EQ(event_ring.lock, &counted_lock);
    EXPECT_EQ(device_label(0), nullptr);

    // A later list's first loss is the first again.
    ASSERT_EQ(add_device(handle(0x200), "again"), 0);
    // Had the loss count survived the begin, this loss would be numbered 2, after the one of mouse
    // 1 above.
    report_loss(0);
    EXPECT_EQ(device_table.slots[0].lost_at, 1u);
}

TEST(DeviceList, AClearForgetsTheMiceAndKeepsTheSlots)
{
    list_of(2);
    clear_device_list();
    EXPECT_EQ(device_table.count, 0);
    EXPECT_EQ(device_label(0), nullptr);
    EXPECT_EQ(find_device(handle(0x100)), -1);
    // The handle is still in its slot although the list is empty, so a lookup has to stop at the
    // count and not go by what the slots contain.
    EXPECT_EQ(device_table.slots[1].handle, handle(0x101));
}

TEST(DeviceList, LabelsAreCutTo255BytesAndNoNameGivesTheDefault)
{
    struct Case {
        const char *what;
        const char *given;
        std::string label;
    };
    const std::string n255(255, 'n'), n256(256, 'n'), n300(300, 'n');
    const Case cases[] = {
        {"a name", "Optical mouse", "Optical mouse"},
        {"255 bytes", n255.c_str(), n255},
        {"256 bytes", n256.c_str(), n255},
        {"300 bytes", n300.c_str(), n255},
        {"no name", nullptr, default_label},
        {"an empty name", "", default_label},
    };
    begin_device_list(nullptr);
    for (const Case &c : cases) {
        // Refers to the next free slot, taken before add_device raises the count; afterwards the
        // same expression would name the slot behind it.
        DeviceSlot &slot = device_table.slots[device_table.count];
        memset(&slot, 'Z', sizeof slot);
        const int32_t index = add_device(handle(0x100 + device_table.count), c.given);
        ASSERT_GE(index, 0) << c.what;
        // The slot is cleared first: after the label come only zeros.
        std::string expected = c.label;
        // Padded to the whole field, so the comparison also covers the bytes behind the
        // terminator, where a leftover 'Z' would show.
        expected.resize(device_label_size, '\0');
        EXPECT_EQ(std::string(slot.label, device_label_size), expected) << c.what;
        EXPECT_EQ(slot.handle, handle(0x100 + index)) << c.what;
        EXPECT_EQ(slot.lost_at, 0u) << c.what;
        EXPECT_STREQ(device_label(static_cast<uint32_t>(index)), c.label.c_str()) << c.what;
    }
    EXPECT_EQ(device_table.count, static_cast<int32_t>(sizeof cases / sizeof cases[0]));
}

TEST(DeviceList, AFullTableTakesNoMore)
{
    list_of(max_devices);
    // Marks the first label, so that an add which wrapped round to slot 0 would be noticed at the
    // end.
    memset(&device_table.slots[0].label, 'Z', 4);
    EXPECT_EQ(add_device(handle(0x999), "one too many"), -1);
    EXPECT_EQ(device_table.count, max_devices);
    EXPECT_EQ(find_device(handle(0x999)), -1);
    EXPECT_EQ(memcmp(device_table.slots[0].label, "ZZZZ", 4), 0) << "no slot was written";
}

TEST(Reports, ALossIsReportedOnceInItsPlaceAmongTheLosses)
{
    list_of(3);
    EXPECT_EQ(report_loss(2), 1);
    EXPECT_EQ(report_loss(0), 1);
    EXPECT_EQ(report_loss(2), 0) << "a second report of the same loss";
    EXPECT_EQ(device_table.slots[2].handle, nullptr);
    EXPECT_EQ(device_table.slots[2].lost_at, 1u);
    EXPECT_EQ(device_table.slots[0].lost_at, 2u);
    EXPECT_EQ(device_table.slots[1].lost_at, 0u);
    // A lost mouse keeps its slot and label, so the indexes of the others do not shift and it can
    // return to its own place.
    EXPECT_EQ(device_table.count, 3);
    EXPECT_STREQ(device_label(2), "mouse");
    // The predicate accepts every index, so the order of loss alone decides: mouse 2 has lost_at
    // 1, mouse 0 has 2, and mouse 1 with 0 does not count as lost. The lowest index would have
    // given 0.
    EXPECT_EQ(earliest_lost([](int32_t) { return true; }), 2);
    // Only kind and device are written into the caller's record.
    EXPECT_EQ(taken(), (std::vector<Event>{{DeviceLost, 2, 7, 7}, {DeviceLost, 0, 7, 7}}));
}

TEST(Reports, AnArrivalOrAReturnHoldsTheHandleAndIsAnnounced)
{
    list_of(2);
    report_loss(0);
    // Takes the DeviceLost notice out of the ring, leaving only the two arrivals for the
    // comparison below.
    taken();
    report_arrival(0, handle(0x500)); // the lost mouse back under a new handle
    const int32_t added = add_device(handle(0x600), "new mouse");
    ASSERT_EQ(added, 2);
    // Adding a mouse queues nothing by itself; this call makes the one DeviceAdded for index 2.
    report_arrival(added, handle(0x600));
    EXPECT_EQ(find_device(handle(0x500)), 0);
    EXPECT_EQ(device_table.slots[0].lost_at, 0u);
    EXPECT_EQ(earliest_lost([](int32_t) { return true; }), -1);
    EXPECT_EQ(find_device(handle(0x600)), 2);
    EXPECT_EQ(taken(), (std::vector<Event>{{DeviceAdded, 0, 7, 7}, {DeviceAdded, 2, 7, 7}}));
    // Back again, the mouse can be lost again.
    EXPECT_EQ(report_loss(0), 1);
}

TEST(Reports, EachNoticeAndEachTakeHoldsTheBackEndsLockOnce)
{
    begin_device_list(&counted_lock);
    add_device(handle(0x100), "a");
    add_device(handle(0x101), "b");
    EXPECT_EQ(holds, 0) << "the list itself takes no lock";
    report_loss(1);
    EXPECT_EQ(holds, 1);
    report_loss(1);
    EXPECT_EQ(holds, 1) << "nothing is queued for a loss reported already";
    report_arrival(1, handle(0x102));
    EXPECT_EQ(holds, 2);
    EXPECT_EQ(taken().size(), 2u);
    // The two notices above account for 2 holds. Draining them needs three takes, and the last one
    // locks too before it can tell that the ring is empty: 2 + 3 = 5.
    EXPECT_EQ(holds, 5) << "two takes with an event and the one that found none";
    EXPECT_EQ(releases, holds);
}

TEST(Reports, TakingGivesWholeEventsAndLeavesTheRecordWhenNoneWaits)
{
    begin_device_list(nullptr);
    push_event(InputEvent{ButtonChange, 1, 2, 1, 0, 0});
    InputEvent e = {7, 7, 7, 7, 7, 7};
    ASSERT_EQ(take_event(e), 1);
    EXPECT_EQ(recorded::of(e), (Event{ButtonChange, 1, 2, 1}));
    // The reserved fields are overwritten as well: a whole input event replaces all six 7s, unlike
    // a notice.
    EXPECT_EQ(e.reserved_a, 0);
    EXPECT_EQ(e.reserved_b, 0);
    e = InputEvent{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(take_event(e), 0);
    EXPECT_EQ(recorded::of(e), (Event{7, 7, 7, 7}));
    EXPECT_EQ(e.reserved_b, 7);
}

namespace {

// A back end's set-up and stop, scripted.
int mice_to_find, set_up_result, set_ups, stops;
int32_t count_seen_by_set_up;

int scripted_set_up()
{
    ++set_ups;
    // Read before any mouse is added, so it tells whether the list was emptied ahead of the set-up
    // and not after it.
    count_seen_by_set_up = device_table.count;
    // A failed set-up adds nothing here, so the 2 mice of the first case never reach the table.
    if (set_up_result)
        for (int i = 0; i < mice_to_find; ++i)
            add_device(handle(0x100 + i), "mouse");
    return set_up_result;
}
void scripted_stop()
{
    ++stops;
    // Leaves the count at 0 after a stop, as the check of device_table.count at the end of each
    // case expects.
    clear_device_list();
}

}

TEST(BackEndStart, EmptiesTheListAndStopsABackEndThatFoundNoMouse)
{
    struct Case {
        const char *what;
        int set_up_result, mice;
        int32_t result;
        int stops;
    };
    const Case cases[] = {
        {"a failed set-up, which undid itself", 0, 2, 0, 0},
        {"a set-up that found no mouse", 1, 0, 0, 1},
        {"a set-up that found three", 1, 3, 3, 0},
    };
    for (const Case &c : cases) {
        list_of(5); // what an earlier start left
        set_up_result = c.set_up_result;
        mice_to_find = c.mice;
        set_ups = stops = 0;
        // The set-up's result and the count decide together. Result 0 gives 0 without a stop;
        // result 1 with no mice calls stop once and gives 0; result 1 with three mice gives 3 and
        // leaves the back end running.
        EXPECT_EQ(start_backend(scripted_set_up, scripted_stop), c.result) << c.what;
        EXPECT_EQ(set_ups, 1) << c.what;
        EXPECT_EQ(count_seen_by_set_up, 0) << c.what;
        EXPECT_EQ(stops, c.stops) << c.what;
        EXPECT_EQ(device_table.count, c.result) << c.what;
    }
}
