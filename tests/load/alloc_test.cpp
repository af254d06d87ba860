// The library allocates nothing from the heap: every allocation function of
// the program is counted while the library runs through start, a thousand
// records of several mice, polls until empty, an unplug report and stop.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <new>

#include "kestrapod.h"
#include "sim.h"

namespace {

// Counted only while set, so that the test's own bookkeeping stays out.
bool counting;
long allocations;

void note() { allocations += counting; }

}

// malloc and friends reach these through the linker's --wrap; the C++
// allocation functions are replaced outright.
extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
void __real_free(void *);

void *__wrap_malloc(size_t size)
{
    note();
    return __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size)
{
    note();
    return __real_calloc(count, size);
}
void *__wrap_realloc(void *block, size_t size)
{
    note();
    return __real_realloc(block, size);
}
void __wrap_free(void *block)
{
    if (block)
        note();
    __real_free(block);
}
}

void *operator new(size_t size)
{
    note();
    if (void *block = __real_malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    note();
    return __real_malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void *operator new(size_t size, std::align_val_t align)
{
    note();
    void *block = nullptr;
    if (posix_memalign(&block, static_cast<size_t>(align), size ? size : 1) == 0)
        return block;
    throw std::bad_alloc();
}
void *operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void *block) noexcept
{
    if (block)
        note();
    __real_free(block);
}
void operator delete[](void *block) noexcept { operator delete(block); }
void operator delete(void *block, size_t) noexcept { operator delete(block); }
void operator delete[](void *block, size_t) noexcept { operator delete(block); }
void operator delete(void *block, std::align_val_t) noexcept { operator delete(block); }
void operator delete[](void *block, std::align_val_t) noexcept { operator delete(block); }
void operator delete(void *block, size_t, std::align_val_t) noexcept { operator delete(block); }
void operator delete[](void *block, size_t, std::align_val_t) noexcept { operator delete(block); }

namespace {

// Runs `work` with counting on and returns how many allocation calls it made.
template <typename Work> long count_allocations(Work work)
{
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations;
}

}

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
