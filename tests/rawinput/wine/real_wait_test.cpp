// Waiting for events on the real system, through the public header: a wait
// with nothing coming ends at its time-out, also with the program's own
// posted messages in the queue, without spinning; one during which the
// driver moves the pointer returns that motion. Talks to wait.sh:
//
//   program: READY <left> <top> <right> <bottom>   (the window on screen)
//   driver:  moves the pointer onto the window
//   program: WAITING                               (the move drained, input wanted)
//   driver:  mousemove_relative 4 0
//   program: PASS or FAIL lines, exit status 0 or 1
#include <windows.h>

#include <stdio.h>

#include <initializer_list>

#include "kestrapod.h"
#include "own_window.h"

namespace {

int failures;

void check(bool ok, const char *what)
{
    if (!ok) {
        ++failures;
        printf("FAIL %s\n", what);
        fflush(stdout);
    }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

LARGE_INTEGER frequency;

double ms_since(const LARGE_INTEGER &begin)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// What a loaded two-core machine may add to a wake-up.
constexpr double slack_ms = 300;

// The processor time the process has used, in milliseconds.
double cpu_ms()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ms = [](const FILETIME &t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

constexpr UINT own_message = WM_APP + 1;
HWND own_window;

DWORD WINAPI post_later(void *)
{
    Sleep(150);
    PostMessageA(own_window, own_message + 1, 0, 0);
    return 0;
}

// A wait of `timeout` ms with nothing for the library coming: 0 after its
// whole time, with the processor left alone.
void expect_quiet_wait(int32_t timeout, const char *what)
{
    LARGE_INTEGER begin;
    QueryPerformanceCounter(&begin);
    const double cpu_before = cpu_ms();
    InputEvent e = InputEvent{71, 72, 73, 74, 75, 76};
    const int32_t got = KestrapodWaitEvent(&e, timeout);
    const double took = ms_since(begin);
    const double cpu = cpu_ms() - cpu_before;
    printf("%s: %d after %.1f ms, %.1f ms of processor time\n", what, got, took, cpu);
    char line[160];
    snprintf(line, sizeof line, "%s: nothing came and the record is untouched", what);
    check(got == 0 && e.kind == 71 && e.reserved_b == 76, line);
    snprintf(line, sizeof line, "%s: the wait took its time-out", what);
    check(took >= timeout - 16 && took < timeout + slack_ms, line);
    snprintf(line, sizeof line, "%s: the wait slept", what);
    check(cpu < 0.15 * timeout, line);
}

}

int main()
{
    QueryPerformanceFrequency(&frequency);
    HWND window = show_own_window("KestrapodRealWaitTest", "Kestrapod wait test", window_proc,
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    check(window != nullptr, "own window shown");
    if (!window)
        return 1;
    pump_messages(window);
    check(KestrapodStart() >= 1, "start finds a mouse");

    RECT rect;
    GetWindowRect(window, &rect);
    printf("READY %ld %ld %ld %ld\n", static_cast<long>(rect.left), static_cast<long>(rect.top),
           static_cast<long>(rect.right), static_cast<long>(rect.bottom));
    fflush(stdout);

    // The move onto the window, then quiet: each wait that ends without an
    // event must have taken its whole time-out, and not much more.
    InputEvent e;
    int approach = 0;
    for (int tries = 0; tries < 200 && approach == 0; ++tries) {
        pump_messages(window);
        while (KestrapodWaitEvent(&e, 100))
            ++approach;
    }
    check(approach > 0, "the move onto the window arrived during waits");
    for (const int32_t timeout : {int32_t{50}, int32_t{300}}) {
        LARGE_INTEGER begin;
        QueryPerformanceCounter(&begin);
        e = InputEvent{71, 72, 73, 74, 75, 76};
        const int32_t got = KestrapodWaitEvent(&e, timeout);
        const double took = ms_since(begin);
        printf("wait %d ms with nothing coming: %d after %.1f ms\n", timeout, got, took);
        check(got == 0 && e.kind == 71 && e.reserved_b == 76, "nothing came and the record is untouched");
        check(took >= timeout - 16 && took < timeout + slack_ms, "the wait took its time-out");
    }

    // Device notices are posted messages, so a wait wakes for posted ones;
    // the program's own, which it leaves queued, must not keep it awake.
    own_window = window;
    PostMessageA(window, own_message, 0, 0);
    expect_quiet_wait(1000, "wait with the program's message queued");
    HANDLE poster = CreateThread(nullptr, 0, post_later, nullptr, 0, nullptr);
    expect_quiet_wait(600, "wait while another thread posts to the program");
    WaitForSingleObject(poster, INFINITE);
    CloseHandle(poster);
    MSG left;
    check(PeekMessageA(&left, window, own_message, own_message, PM_REMOVE) &&
              PeekMessageA(&left, window, own_message + 1, own_message + 1, PM_REMOVE),
          "the program's messages stayed queued for it");

    puts("WAITING");
    fflush(stdout);
    LARGE_INTEGER begin;
    QueryPerformanceCounter(&begin);
    const int32_t got = KestrapodWaitEvent(&e, 30000);
    printf("wait during the move: %d after %.1f ms: kind %d device %d control %d amount %d\n", got, ms_since(begin),
           e.kind, e.device, e.control, e.amount);
    check(got == 1 && e.kind == RelativeMotion && e.device == 0 && e.control == 0 && e.amount == 4,
          "the motion made during the wait came out of it");

    KestrapodStop();
    QueryPerformanceCounter(&begin);
    check(KestrapodWaitEvent(&e, -1) == 0 && ms_since(begin) < slack_ms, "after stop a wait returns at once");

    DestroyWindow(window);
    printf(failures ? "FAILED %d\n" : "PASS\n", failures);
    return failures ? 1 : 0;
}
