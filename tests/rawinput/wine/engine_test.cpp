// The library inside an engine that registers its own window for raw mouse
// input after the start, on the real system. Two patterns, one per run:
//
//   engine_test hand-on   the engine registers and leaves the rest to the
//                         library: within 100 ms of polls or waits the library
//                         registers its window again, keeping the engine's
//                         flags, and hands each record on; both see every
//                         move, and the stop leaves the engine's registration
//                         as the engine last made it.
//   engine_test pass-in   the engine's window passes each WM_INPUT to
//                         KestrapodHandleRawInput: the registration stays
//                         the engine's, and each move comes out of the
//                         library once.
//
// Its lines for follow.sh, which plays the user's part:
//
//   program: READY <left> <top> <right> <bottom>   (pointer onto the window)
//   program: MOVE <dx> <dy>                          (a relative pointer move)
//   program: PASS or FAIL lines, exit status 0 or 1
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "kestrapod.h"
#include "own_window.h"
#include "registration.h"
#include "report.h"

namespace {

// The library's promise, and what a loaded machine may add to a wake-up.
constexpr double look_ms = 100;
constexpr double slack_ms = 300;

bool passes_in;       // the engine's window hands its WM_INPUT to the library
LONG wanted_x, wanted_y;
struct Seen {
    int records;      // raw mouse records the window got
    bool move;        // one of exactly the asked move
    int told_mouse;   // records the library said were its mice'
};
Seen seen;

LRESULT CALLBACK engine_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INPUT) {
        if (passes_in && KestrapodHandleRawInput(reinterpret_cast<void *>(lparam)))
            ++seen.told_mouse;
        RAWINPUT record;
        if (read_mouse_record(lparam, record)) {
            ++seen.records;
            if (record.data.mouse.lLastX == wanted_x && record.data.mouse.lLastY == wanted_y)
                seen.move = true;
        }
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// The engine's frame: its own messages, then the library's events. Returns
// how many events came out of the asked move (its horizontal part, or the
// vertical one of a move without it).
int frame()
{
    pump_messages(nullptr);
    const int32_t control = wanted_x != 0 ? 0 : 1;
    const LONG amount = wanted_x != 0 ? wanted_x : wanted_y;
    int found = 0;
    InputEvent event;
    while (KestrapodNextEvent(&event))
        found += event.kind == RelativeMotion && event.control == control && event.amount == amount;
    return found;
}

bool same(const RAWINPUTDEVICE &a, DWORD flags, HWND target)
{
    return a.usUsagePage == 1 && a.usUsage == 2 && a.dwFlags == flags && a.hwndTarget == target;
}

bool register_engine(DWORD flags, HWND window)
{
    const RAWINPUTDEVICE device = {1, 2, flags, window};
    return RegisterRawInputDevices(&device, 1, sizeof device) != 0;
}

// Asks for a move and frames on until the window and the library saw it,
// or five seconds passed; then a few frames more for a late copy.
void expect_move(LONG dx, LONG dy, bool once, const char *what)
{
    seen = Seen{};
    wanted_x = dx;
    wanted_y = dy;
    int library = 0;
    printf("MOVE %ld %ld\n", static_cast<long>(dx), static_cast<long>(dy));
    fflush(stdout);
    for (const DWORD begin = GetTickCount(); GetTickCount() - begin < 5000 && !(seen.move && library); Sleep(5))
        library += frame();
    for (int i = 0; i < 20; ++i, Sleep(5))
        library += frame();
    printf("%s: window records %d (%d the library's mice), library events %d\n", what, seen.records,
           seen.told_mouse, library);
    char line[160];
    snprintf(line, sizeof line, "%s: the window got the move", what);
    check(seen.move, line);
    snprintf(line, sizeof line, "%s: the library got the move%s", what, once ? " once" : "");
    check(once ? library == 1 : library >= 1, line);
    if (passes_in) {
        snprintf(line, sizeof line, "%s: the library told the window its records were of its mice", what);
        check(seen.told_mouse > 0, line);
    }
}

// Frames (or, with `waits`, waits of 20 ms) until the library's window holds
// the registration again; how long that took, or -1.
double until_taken_back(HWND window, bool waits)
{
    const LARGE_INTEGER begin = clock_now();
    while (ms_since(begin) < 5000) {
        if (registration_for_mice().hwndTarget != window)
            return ms_since(begin);
        if (waits) {
            InputEvent event;
            KestrapodWaitEvent(&event, 20);
        } else {
            frame();
            Sleep(1);
        }
    }
    return -1;
}

void hand_on(HWND window)
{
    // The engine goes from its menu to play: no legacy mouse messages.
    check(register_engine(RIDEV_NOLEGACY, window), "the engine registers its window after the start");
    double took = until_taken_back(window, false);
    printf("taken back by polls after %.1f ms\n", took);
    check(took >= 0 && took < look_ms + slack_ms, "within 100 ms of polls the library's window holds it again");
    const RAWINPUTDEVICE running = registration_for_mice();
    check((running.dwFlags & RIDEV_INPUTSINK) && (running.dwFlags & RIDEV_EXMODEMASK) == RIDEV_NOLEGACY,
          "the library keeps the engine's choice of no legacy messages");
    expect_move(7, 0, false, "after polls took it back");

    check(register_engine(0, window), "the engine registers again");
    took = until_taken_back(window, true);
    printf("taken back by waits after %.1f ms\n", took);
    check(took >= 0 && took < look_ms + slack_ms, "within 100 ms of waits the library's window holds it again");
    check((registration_for_mice().dwFlags & RIDEV_EXMODEMASK) == 0, "and the legacy messages are the engine's again");
    expect_move(-5, 0, false, "after waits took it back");

    // The last one the engine makes, just before the stop.
    check(register_engine(RIDEV_INPUTSINK, window), "the engine registers a third time");
    KestrapodStop();
    check(same(registration_for_mice(), RIDEV_INPUTSINK, window),
          "the stop leaves the engine's registration as the engine last made it");
}

void pass_in(HWND window)
{
    passes_in = true;
    check(register_engine(RIDEV_NOLEGACY, window), "the engine registers its window after the start");
    // Frames with no input: the library may take the registration back
    // meanwhile, until the first record passed in gives it back.
    for (const DWORD begin = GetTickCount(); GetTickCount() - begin < 200; Sleep(5))
        frame();
    expect_move(6, 0, true, "the first move");
    check(same(registration_for_mice(), RIDEV_NOLEGACY, window), "after it the registration is the engine's");
    for (const DWORD begin = GetTickCount(); GetTickCount() - begin < 300; Sleep(5))
        frame();
    check(same(registration_for_mice(), RIDEV_NOLEGACY, window), "frames later it is still the engine's");
    expect_move(0, 4, false, "the second move");
    expect_move(-3, 0, true, "the third move");
    KestrapodStop();
    check(same(registration_for_mice(), RIDEV_NOLEGACY, window), "the stop leaves it as the engine made it");
}

}

int main(int argc, char **argv)
{
    if (argc != 2 || (strcmp(argv[1], "hand-on") != 0 && strcmp(argv[1], "pass-in") != 0)) {
        fprintf(stderr, "usage: engine_test hand-on | pass-in\n");
        return 2;
    }
    const HWND window =
        show_own_window("KestrapodEngineTest", "Kestrapod inside an engine", engine_window, WS_POPUP | WS_VISIBLE);
    check(window != nullptr, "window shown");
    if (!window)
        return 1;
    pump_messages(nullptr);
    const int32_t mice = KestrapodStart();
    printf("mice %d\n", mice);
    check(mice >= 1, "the library starts");
    if (mice < 1)
        return 1;

    RECT rect;
    GetWindowRect(window, &rect);
    printf("READY %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    fflush(stdout);
    // The jump onto the window, which only the library sees yet.
    wanted_x = wanted_y = 0x7FFFFFFF;
    bool arrived = false;
    for (const DWORD begin = GetTickCount(); !arrived && GetTickCount() - begin < 10000; Sleep(5)) {
        pump_messages(nullptr);
        InputEvent event;
        while (KestrapodNextEvent(&event))
            arrived = true;
    }
    check(arrived, "the pointer's jump onto the window reaches the library");

    if (strcmp(argv[1], "hand-on") == 0)
        hand_on(window);
    else
        pass_in(window);

    DestroyWindow(window);
    printf("%s\n", failures ? "FAILED" : "ALL PASSED");
    return failures ? 1 : 0;
}
