// The library allocates nothing from the heap: every allocation function of
// the program is counted while the library runs through start, a thousand
// records of several mice, polls until empty, an unplug report and stop, and
// through mice that arrive, go and come back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "allocation_count.h"
#include "kestrapod.h"
#include "sim.h"

TEST(HeapUse, TheCountSeesEveryKindOfAllocation)
{
    // Through a pointer the compiler cannot see through, so no call is elided.
    void *(*volatile allocate)(size_t) = malloc;
    const long counted = count_allocations([&] {
        void *a = allocate(24);
        void *b = calloc(2, 8);
        b = realloc(b, 64);
        free(a);
        free(b);
        int *c = new int(3);
        delete c;
        char *d = new char[5];
        delete[] d;
    });
    EXPECT_EQ(counted, 9);
}

TEST(HeapUse, NoneFromStartThroughRecordsPollsAndAnUnplugToStop)
{
    sim::reset();
    HANDLE mice[4];
    for (int i = 0; i < 4; ++i)
        mice[i] = sim::add_hid_mouse(i, "Counted mouse");

    int32_t started = 0;
    long events = 0, lost = 0;
    const long counted = count_allocations([&] {
        started = KestrapodStart();
        InputEvent event;
        for (int n = 0; n < 1000; ++n) {
            const RAWINPUT record = sim::mouse_record(mice[n % 4], n % 3 == 0 ? MOUSE_MOVE_ABSOLUTE : 0,
                                                      static_cast<USHORT>(n % 7 == 0 ? 0x0401 : 0), 120, n + 1, -n);
            // Half arrive through the queue and the poll's pump, half through
            // an application's own dispatch.
            if (n % 2)
                sim::queue_record(record);
            else
                sim::deliver_record(record);
            if (n % 50 == 49)
                while (KestrapodNextEvent(&event))
                    ++events;
        }
        sim::unplug(mice[2]);
        for (int i = 0; i < 8; ++i)
            while (KestrapodNextEvent(&event))
                lost += event.kind == DeviceLost;
        KestrapodStop();
    });
    EXPECT_EQ(started, 4);
    EXPECT_GT(events, 2000);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(counted, 0);
}

TEST(HeapUse, NoneForMiceThatArriveGoAndComeBack)
{
    sim::reset();
    sim::announce_at_registration(true);
    HANDLE mice[2];
    for (int i = 0; i < 2; ++i)
        mice[i] = sim::add_hid_mouse(i, "Counted mouse");

    int32_t started = 0;
    long added = 0, lost = 0;
    const long counted = count_allocations([&] {
        started = KestrapodStart();
        sim::plug_hid_mouse(5, "Arriving mouse");
        sim::remove(mice[0]);
        sim::replug(mice[0]);
        InputEvent event;
        while (KestrapodNextEvent(&event)) {
            added += event.kind == DeviceAdded;
            lost += event.kind == DeviceLost;
        }
        KestrapodStop();
    });
    EXPECT_EQ(started, 2);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(counted, 0);
}
