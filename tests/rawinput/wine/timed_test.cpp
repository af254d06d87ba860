// The timed read on the real system: real motion, clicks and wheel turns,
// each record one report dated by the system on the tick count's clock.
// Its lines for follow.sh, which plays the user's part:
//
//   program: READY <left> <top> <right> <bottom>   (pointer onto the window)
//   program: MOVE <dx> <dy>                          (a relative pointer move)
//   program: CLICK <button>                          (a click of an X button)
//   program: PASS or FAIL lines, exit status 0 or 1
//
// Asked one at a time while it waits, each comes out dated between the
// asking and its coming out. Asked while the program waits for messages
// without taking any (Wine then queues the records), they come out at a
// late drain with the times they were queued at, not the drain's; the
// waits of that drain return at once for what is queued.
#include <windows.h>

#include <stdio.h>

#include <initializer_list>

#include "kestrapod.h"
#include "own_window.h"
#include "report.h"

namespace {

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

void ask(const char *line)
{
    puts(line);
    fflush(stdout);
}

void print(const KestrapodTimedEvent &e)
{
    printf("event kind=%d device=%d control=%d amount=%d time_us=%lld report=%u wheel=%d\n", e.event.kind,
           e.event.device, e.event.control, e.event.amount, static_cast<long long>(e.time_us), e.report,
           e.wheel_delta);
    fflush(stdout);
}

bool is(const KestrapodTimedEvent &e, int32_t kind, int32_t control, int32_t amount)
{
    return e.event.kind == kind && e.event.device == 0 && e.event.control == control && e.event.amount == amount;
}

int64_t ms_of(const KestrapodTimedEvent &e) { return e.time_us / 1000; }

// The next event within `timeout_ms`; false (and a FAIL) when none came.
bool next(KestrapodTimedEvent &e, int32_t timeout_ms, const char *what)
{
    const bool got = KestrapodWaitTimedEvent(&e, timeout_ms) == 1;
    if (got)
        print(e);
    else
        check(false, what);
    return got;
}

uint32_t last_report;

// What Wine adds around the asked input (a motion of the pointer left over
// from the approach) is taken before the next step.
void drain_quietly()
{
    KestrapodTimedEvent e;
    while (KestrapodWaitTimedEvent(&e, 300)) {
        print(e);
        if (e.report)
            last_report = e.report;
    }
}

// Waits for messages for `ms` without taking any: Wine turns the X input
// into raw input records meanwhile, and they stay queued.
void wait_without_taking(DWORD ms)
{
    const DWORD begin = GetTickCount();
    while (GetTickCount() - begin < ms)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
}

// One report after the last, and each event of it dated within [from, to].
void check_report(const KestrapodTimedEvent &e, uint32_t report, DWORD from, DWORD to, const char *what)
{
    char line[200];
    snprintf(line, sizeof line, "%s: report %u follows the last (%u)", what, e.report, last_report);
    check(e.report == report, line);
    snprintf(line, sizeof line, "%s: dated %lld ms, within %lu..%lu and in whole milliseconds", what,
             static_cast<long long>(ms_of(e)), static_cast<unsigned long>(from), static_cast<unsigned long>(to));
    check(ms_of(e) >= from && ms_of(e) <= to && e.time_us % 1000 == 0, line);
}

void live_motion()
{
    for (int i = 0; i < 3; ++i) {
        const DWORD asked = GetTickCount();
        ask("MOVE 3 2");
        KestrapodTimedEvent x, y;
        if (!next(x, 10000, "the move's x came") || !next(y, 1000, "the move's y came"))
            return;
        const DWORD out = GetTickCount();
        check(is(x, RelativeMotion, 0, 3) && is(y, RelativeMotion, 1, 2), "the move is 3, 2 of mouse 0");
        check_report(x, last_report + 1, asked, out, "a move's x");
        check(y.report == x.report && y.time_us == x.time_us, "both axes of the move are one report");
        check(x.wheel_delta == 0 && y.wheel_delta == 0, "motion has no wheel turn");
        last_report = x.report;
        Sleep(150);
    }
}

void live_wheel()
{
    struct Turn {
        const char *line;
        int32_t step, delta;
    };
    for (const Turn &t : {Turn{"CLICK 4", 1, 120}, Turn{"CLICK 5", -1, -120}}) {
        const DWORD asked = GetTickCount();
        ask(t.line);
        KestrapodTimedEvent e;
        if (!next(e, 10000, "the wheel's turn came"))
            return;
        check(is(e, WheelStep, 0, t.step), "a wheel step of mouse 0");
        char line[80];
        snprintf(line, sizeof line, "the step carries the turn %d", t.delta);
        check(e.wheel_delta == t.delta, line);
        check_report(e, last_report + 1, asked, GetTickCount(), "a wheel step");
        last_report = e.report;
    }
}

void late_drain()
{
    // Clicks between the moves, since Wine merges motions queued one after
    // another into one record.
    constexpr int moves = 3;
    DWORD asked[moves];
    for (int i = 0; i < moves; ++i) {
        asked[i] = GetTickCount();
        ask("MOVE 2 0");
        wait_without_taking(150);
        ask("CLICK 1");
        wait_without_taking(150);
    }
    wait_without_taking(1000);
    const DWORD drained = GetTickCount();
    printf("drain at %lu\n", static_cast<unsigned long>(drained));

    int64_t moved_at[moves] = {};
    double longest_wait = 0;
    for (int i = 0; i < moves; ++i) {
        const int32_t wanted[][3] = {{RelativeMotion, 0, 2}, {ButtonChange, 0, 1}, {ButtonChange, 0, 0}};
        for (const auto &w : wanted) {
            const LARGE_INTEGER begin = clock_now();
            KestrapodTimedEvent e;
            if (!next(e, 2000, "a queued event came"))
                return;
            const double took = ms_since(begin);
            if (took > longest_wait)
                longest_wait = took;
            check(is(e, w[0], w[1], w[2]), "the queued events in the order they were made");
            // Each queued within half a second of its asking.
            check_report(e, last_report + 1, asked[i], asked[i] + 500, "a queued record");
            last_report = e.report;
            if (w[0] == RelativeMotion)
                moved_at[i] = ms_of(e);
        }
    }
    printf("longest wait of the drain: %.2f ms; the moves dated %lld, %lld, %lld ms\n", longest_wait,
           static_cast<long long>(moved_at[0]), static_cast<long long>(moved_at[1]),
           static_cast<long long>(moved_at[2]));
    check(moved_at[2] - moved_at[0] >= 300, "the queued moves keep their spacing of 300 ms");
    check(moved_at[2] <= drained - 500, "the queued moves are dated when they came, not at the drain");
    check(longest_wait < 20, "each wait returns at once for what is queued");
}

}

int main()
{
    HWND window = show_own_window("KestrapodRealTimedTest", "Kestrapod timed test", window_proc,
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
    KestrapodTimedEvent e;
    check(KestrapodWaitTimedEvent(&e, 20000) == 1, "the move onto the window arrived");
    print(e);
    last_report = e.report;
    drain_quietly();

    live_motion();
    live_wheel();
    drain_quietly();
    late_drain();

    KestrapodStop();
    DestroyWindow(window);
    printf(failures ? "FAILED %d\n" : "PASS\n", failures);
    return failures ? 1 : 0;
}
