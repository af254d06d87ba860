// The event ring's limits and the device table's look-ups.
#include <gtest/gtest.h>

#include "common/device_table.h"
#include "common/event_ring.h"
#include "common/report.h"

using namespace kestrapod;

namespace {

// The whole of n is stored as well as its remainders, so events stay distinguishable after
// thousands of pushes, when n % 32 and n % 2 have long repeated.
InputEvent numbered(int32_t n) { return InputEvent{RelativeMotion, n % 32, n % 2, n, 0, 0}; }

// Pops everything and returns the events' numbers, oldest first.
std::vector<int32_t> drain()
{
    // Popping empties the ring, so a second call returns nothing until more events are pushed.
    std::vector<int32_t> out;
    InputEvent event;
    while (pop_event(event))
        out.push_back(event.amount);
    return out;
}

// Pushes events numbered from..to-1.
void push_range(int32_t from, int32_t to)
{
    for (int32_t n = from; n < to; ++n)
        push_event(numbered(n));
}

std::vector<int32_t> range(int32_t from, int32_t to)
{
    std::vector<int32_t> v;
    for (int32_t n = from; n < to; ++n)
        v.push_back(n);
    return v;
}

}

TEST(EventRing, PopOnEmptyLeavesTheRecordUntouched)
{
    reset_ring();
    InputEvent event{9, 8, 7, 6, 5, 4};
    EXPECT_EQ(pop_event(event), 0);
    EXPECT_EQ(event.kind, 9);
    EXPECT_EQ(event.reserved_b, 4);
}

TEST(EventRing, KeepsTheNewest1023InOrder)
{
    struct Case {
        int32_t pushed;
        int32_t first_kept;
    };
    // The ring holds 1023 events and drops the oldest to admit a new one: after 1024 pushes event
    // 0 is gone and 1 comes first, after 5000 the first is 3977.
    const Case cases[] = {{1023, 0}, {1024, 1}, {1025, 2}, {5000, 5000 - 1023}, {1000000, 1000000 - 1023}};
    for (const Case &c : cases) {
        reset_ring();
        push_range(0, c.pushed);
        EXPECT_EQ(drain(), range(c.first_kept, c.pushed)) << c.pushed << " pushed";
    }
}

TEST(EventRing, WrapsAroundWhileEventsAreTakenOut)
{
    reset_ring();
    std::vector<int32_t> out;
    // Five rounds of 700 make 3500 events. Each round fits below the limit of 1023, so nothing may
    // be dropped although the total passes the ring's size several times.
    for (int32_t n = 0; n < 3000; n += 700) {
        push_range(n, n + 700);
        for (int32_t v : drain())
            out.push_back(v);
    }
    EXPECT_EQ(out, range(0, 3500));
}

TEST(EventRing, ResetEmptiesAndZeroesAfterAnyUse)
{
    reset_ring();
    // 1500 pushes overfill the ring and the pop moves it once more, so the reset starts from used
    // positions and slots.
    push_range(0, 1500);
    InputEvent event;
    pop_event(event);
    reset_ring();
    EXPECT_EQ(event_ring.read, 0);
    EXPECT_EQ(event_ring.write, 0);
    // The OR is zero only when the four fields are all zero.
    for (const InputEvent &slot : event_ring.slots)
        ASSERT_EQ(slot.amount | slot.kind | slot.device | slot.control, 0);
    EXPECT_TRUE(drain().empty());
}

namespace {

DeviceHandle handle(uintptr_t value) { return reinterpret_cast<DeviceHandle>(value); }

void fill_table(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        device_table.slots[i].handle = handle(0x100 + i);
        snprintf(device_table.slots[i].label, device_label_size, "mouse %d", i);
    }
    device_table.count = count;
}

}

TEST(DeviceTable, FindsOnlyBelowTheCount)
{
    // This must come before fill_table: it needs a count of zero, so that no slot is compared at
    // all.
    EXPECT_EQ(find_device(nullptr), -1) << "an empty table finds nothing, not even null";
    fill_table(3);
    EXPECT_EQ(find_device(handle(0x100)), 0);
    EXPECT_EQ(find_device(handle(0x102)), 2);
    EXPECT_EQ(find_device(handle(0x999)), -1);

    // A later start with fewer devices: the old slot beyond the count is not found.
    device_table.count = 2;
    EXPECT_EQ(find_device(handle(0x102)), -1);
}

TEST(DeviceTable, LabelsAreGivenOnlyBelowTheCount)
{
    fill_table(2);
    EXPECT_STREQ(device_label(0), "mouse 0");
    EXPECT_STREQ(device_label(1), "mouse 1");
    EXPECT_EQ(device_label(2), nullptr);
    // Taken as a signed number this index is -1, which a plain check for less than the count would
    // let through.
    EXPECT_EQ(device_label(0xFFFFFFFFu), nullptr);
}

TEST(DeviceTable, AClearedSlotKeepsItsIndexAndLabel)
{
    fill_table(3);
    report_loss(1);
    EXPECT_EQ(device_table.count, 3);
    EXPECT_STREQ(device_label(1), "mouse 1");
    EXPECT_EQ(find_device(handle(0x101)), -1);
    EXPECT_EQ(find_device(handle(0x102)), 2);
    // Slot 1 is the first null handle below the count of 3.
    EXPECT_EQ(find_device(nullptr), 1) << "a cleared slot holds the null handle and compares like the others";
}
