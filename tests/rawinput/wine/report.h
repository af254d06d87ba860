// What the programs on the real system share: their PASS and FAIL lines,
// the failures they count, and a clock in milliseconds.
#ifndef KESTRAPOD_TESTS_REAL_REPORT_H
#define KESTRAPOD_TESTS_REAL_REPORT_H

#include <windows.h>

#include <stdio.h>

inline int failures;

inline void check(bool ok, const char *what)
{
    printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    fflush(stdout);
    failures += !ok;
}

inline LARGE_INTEGER clock_now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

inline double ms_since(const LARGE_INTEGER &begin)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(clock_now().QuadPart - begin.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

#endif
