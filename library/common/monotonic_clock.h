// The clock a POSIX back end gives the shared wait (common/wait.h).
#ifndef KESTRAPOD_COMMON_MONOTONIC_CLOCK_H
#define KESTRAPOD_COMMON_MONOTONIC_CLOCK_H

#include <stdint.h>

namespace kestrapod {

// Nanoseconds of the system's monotonic clock.
uint64_t read_monotonic_clock();

// Whole milliseconds since `reading`, rounded down. From nanoseconds, so
// that a wait woken by other input never ends before its time: whole
// milliseconds on both readings would end it up to one early.
uint32_t ms_since(uint64_t reading);

}

#endif
