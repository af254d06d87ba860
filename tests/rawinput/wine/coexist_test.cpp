// The library beside a program's own raw input, on the real system. The
// program registers its window for raw mouse input the usual way (no flags,
// its window as the target), then starts the library; both must get the
// pointer's input, and after the stop its window alone still gets it. Its
// lines for follow.sh, which plays the user's part:
//
//   program: READY <left> <top> <right> <bottom>   (pointer onto the window)
//   program: MOVE <dx> <dy>                          (a relative pointer move)
//   program: PASS or FAIL lines, exit status 0 or 1
//
// Three moves: while the program's loop dispatches every message of the
// thread, while only KestrapodNextEvent pumps, and after the stop.
#include <windows.h>

#include <stdio.h>

#include "kestrapod.h"
#include "own_window.h"
#include "registration.h"

namespace {

int failures;

void check(bool ok, const char *what)
{
    printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    fflush(stdout);
    failures += !ok;
}

// What the window's own raw input saw since the last reset.
struct Seen {
    int records;
    bool move;        // a record of exactly the asked move
    WPARAM last_code; // RIM_INPUT or RIM_INPUTSINK
};
Seen own;
LONG wanted_x, wanted_y;

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INPUT) {
        RAWINPUT record;
        UINT size = sizeof record;
        const UINT read = GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &record, &size,
                                          sizeof(RAWINPUTHEADER));
        if (read != static_cast<UINT>(-1) && read >= sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE) &&
            record.header.dwType == RIM_TYPEMOUSE) {
            ++own.records;
            own.last_code = GET_RAWINPUT_CODE_WPARAM(wparam);
            if (record.data.mouse.lLastX == wanted_x && record.data.mouse.lLastY == wanted_y)
                own.move = true;
        }
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

enum class Pump { own_loop, library_only };

// Asks for a move and waits until the window (and, when running, the
// library) saw it, or until five seconds passed.
void expect_move(LONG dx, LONG dy, bool library_running, Pump pump, const char *what)
{
    own = Seen{};
    wanted_x = dx;
    wanted_y = dy;
    bool library_x = dx == 0, library_y = dy == 0;
    int library_events = 0;
    printf("MOVE %ld %ld\n", static_cast<long>(dx), static_cast<long>(dy));
    fflush(stdout);
    const DWORD begin = GetTickCount();
    while (GetTickCount() - begin < 5000) {
        if (pump == Pump::own_loop)
            pump_messages(nullptr);
        InputEvent event;
        while (library_running && KestrapodNextEvent(&event)) {
            ++library_events;
            if (event.kind == RelativeMotion && event.control == 0 && event.amount == dx)
                library_x = true;
            if (event.kind == RelativeMotion && event.control == 1 && event.amount == dy)
                library_y = true;
        }
        if (own.move && (!library_running || (library_x && library_y)))
            break;
        Sleep(5);
    }
    printf("%s: window records %d (last wParam %lu), library events %d\n", what, own.records,
           static_cast<unsigned long>(own.last_code), library_events);
    char line[160];
    snprintf(line, sizeof line, "%s: the window got the move", what);
    check(own.move, line);
    if (library_running) {
        snprintf(line, sizeof line, "%s: the library got the move", what);
        check(library_x && library_y, line);
    } else {
        snprintf(line, sizeof line, "%s: the stopped library gives nothing", what);
        InputEvent event;
        check(KestrapodNextEvent(&event) == 0, line);
    }
}

}

int main()
{
    const HWND window =
        show_own_window("KestrapodCoexistTest", "Kestrapod beside raw input", window_proc, WS_POPUP | WS_VISIBLE);
    check(window != nullptr, "window shown");
    if (!window)
        return 1;
    const RAWINPUTDEVICE mine = {1, 2, 0, window};
    check(RegisterRawInputDevices(&mine, 1, sizeof mine) != 0, "the window registered for raw mouse input");
    pump_messages(nullptr);

    RECT rect;
    GetWindowRect(window, &rect);
    printf("READY %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    fflush(stdout);
    // The jump onto the window, before the library runs: the window's own.
    own = Seen{};
    wanted_x = wanted_y = 0x7FFFFFFF;
    for (const DWORD begin = GetTickCount(); own.records == 0 && GetTickCount() - begin < 10000; Sleep(5))
        pump_messages(nullptr);
    check(own.records > 0, "before the start the window gets raw input");

    const int32_t mice = KestrapodStart();
    printf("mice %d\n", mice);
    check(mice >= 1, "the library starts beside the registration");
    if (mice < 1)
        return 1;
    const RAWINPUTDEVICE running = registration_for_mice();
    check(running.usUsage == 2 && running.hwndTarget != window && (running.dwFlags & RIDEV_INPUTSINK),
          "while running the library's window holds the registration");

    expect_move(7, 0, true, Pump::own_loop, "running, the program's loop dispatching");
    expect_move(0, 5, true, Pump::library_only, "running, the library pumping");

    KestrapodStop();
    const RAWINPUTDEVICE after = registration_for_mice();
    check(after.usUsagePage == 1 && after.usUsage == 2 && after.dwFlags == 0 && after.hwndTarget == window,
          "the stop puts the window's registration back as it was");
    expect_move(-6, 4, false, Pump::own_loop, "stopped");

    DestroyWindow(window);
    printf("%s\n", failures ? "FAILED" : "ALL PASSED");
    return failures ? 1 : 0;
}
