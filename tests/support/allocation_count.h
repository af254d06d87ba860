// Counts every allocation call of the program while a piece of work runs:
// malloc and friends through the linker's --wrap, the C++ allocation
// functions replaced outright.
#ifndef KESTRAPOD_TESTS_SUPPORT_ALLOCATION_COUNT_H
#define KESTRAPOD_TESTS_SUPPORT_ALLOCATION_COUNT_H

namespace allocation_count {

extern bool counting;
extern long allocations;

}

// Runs `work` with counting on and returns how many allocation calls it made.
template <typename Work> long count_allocations(Work work)
{
    allocation_count::allocations = 0;
    allocation_count::counting = true;
    work();
    allocation_count::counting = false;
    return allocation_count::allocations;
}

#endif
