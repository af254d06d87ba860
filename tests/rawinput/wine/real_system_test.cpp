// The library on the real system, through its public header only. The
// program shows a window of its own, starts the library and talks to
// drive.sh, which moves and clicks the X pointer over that window:
//
//   program: READY <left> <top> <right> <bottom>   (the window on screen,
//                                                    after the start's checks)
//   driver:  moves the pointer onto the window
//   program: SCRIPT <n>                              (n events of that move drained)
//   driver:  mousemove_relative 5 3, click 1 3 2 8, click 4, click 5
//   program: one line per event, then PASS or FAIL lines, exit status 0 or 1
//
// Raw input reaches the capture window only while the pointer is over a
// visible window of the session, hence the window of our own.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "kestrapod.h"
#include "registration.h"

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
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND own_window;

// Keeps our own window alive; the capture window is left to the library's pump.
void pump_own_window()
{
    MSG message;
    while (PeekMessageA(&message, own_window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

constexpr int max_events = 64;
InputEvent events[max_events];
int event_count;

void print_event(const InputEvent &e)
{
    printf("event kind=%d device=%d control=%d amount=%d\n", e.kind, e.device, e.control, e.amount);
    fflush(stdout);
}

// Polls until `wanted` events arrived (or, with 0, until the first one) and
// then nothing more for `quiet_ms`, or until `limit_ms` passed.
void collect(int wanted, DWORD quiet_ms, DWORD limit_ms)
{
    const DWORD begin = GetTickCount();
    DWORD last = begin;
    for (;;) {
        pump_own_window();
        InputEvent e;
        while (KestrapodNextEvent(&e)) {
            if (event_count < max_events)
                events[event_count] = e;
            ++event_count;
            print_event(e);
            last = GetTickCount();
        }
        const DWORD now = GetTickCount();
        const bool enough = wanted ? event_count >= wanted : event_count > 0;
        if ((enough && now - last >= quiet_ms) || now - begin >= limit_ms)
            return;
        Sleep(5);
    }
}

HWND show_window()
{
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = "KestrapodRealSystemTest";
    if (!RegisterClassExA(&window_class))
        return nullptr;
    HWND window = CreateWindowExA(0, window_class.lpszClassName, "Kestrapod real-system test",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                                  window_class.hInstance, nullptr);
    if (window) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    return window;
}

struct Expected {
    int32_t kind, control, amount;
};

// What the driver's script produces, in order.
constexpr Expected scripted[] = {
    {RelativeMotion, 0, 5}, {RelativeMotion, 1, 3},                       // mousemove_relative 5 3
    {ButtonChange, 0, 1},   {ButtonChange, 0, 0},                         // click 1
    {ButtonChange, 1, 1},   {ButtonChange, 1, 0},                         // click 3
    {ButtonChange, 2, 1},   {ButtonChange, 2, 0},                         // click 2
    {ButtonChange, 3, 1},   {ButtonChange, 3, 0},                         // click 8
    {WheelStep, 0, 1},      {WheelStep, 0, -1},                           // click 4, click 5
};
constexpr int scripted_count = sizeof scripted / sizeof scripted[0];

// The system may announce each present mouse once notices are asked for;
// none of them may come out as a mouse added, the one there is least of all.
// What else comes (motion of a pointer that was over the window) is let be.
void expect_no_mouse_added(int32_t count)
{
    int notices = 0;
    const DWORD begin = GetTickCount();
    while (GetTickCount() - begin < 500) {
        pump_own_window();
        InputEvent e;
        while (KestrapodNextEvent(&e))
            if (e.kind == DeviceAdded || e.kind == DeviceLost) {
                ++notices;
                print_event(e);
            }
        Sleep(10);
    }
    check(notices == 0, "the start's announcements add and lose no mouse");
    check(KestrapodDeviceLabel(static_cast<uint32_t>(count)) == nullptr, "still no label past the count");
}

bool untouched(const InputEvent &e)
{
    return e.kind == 71 && e.device == 72 && e.control == 73 && e.amount == 74 && e.reserved_a == 75 &&
           e.reserved_b == 76;
}

}

int main()
{
    own_window = show_window();
    check(own_window != nullptr, "own window shown");
    if (!own_window)
        return 1;
    pump_own_window();

    const int32_t count = KestrapodStart();
    printf("mice %d\n", count);
    check(count >= 1, "start finds a mouse");
    if (count < 1)
        return 1;
    for (int32_t i = 0; i < count; ++i)
        printf("mouse %d: %s\n", i, KestrapodDeviceLabel(static_cast<uint32_t>(i)));
    check(KestrapodDeviceLabel(0) != nullptr, "mouse 0 has a label");
    check(KestrapodDeviceLabel(static_cast<uint32_t>(count)) == nullptr, "no label past the count");
    check(KestrapodStart() == -1, "a second start is refused");
    check(KestrapodDeviceLabel(0) != nullptr, "the refused start changed nothing");
    const RAWINPUTDEVICE registered = registration_for_mice();
    printf("registration for mice: flags 0x%lx\n", static_cast<unsigned long>(registered.dwFlags));
    check(registered.usUsage == 2 && (registered.dwFlags & RIDEV_INPUTSINK) && (registered.dwFlags & RIDEV_DEVNOTIFY),
          "the registration for mice asks for input in the background and device notices");
    expect_no_mouse_added(count);

    RECT rect;
    GetWindowRect(own_window, &rect);
    printf("READY %ld %ld %ld %ld\n", static_cast<long>(rect.left), static_cast<long>(rect.top),
           static_cast<long>(rect.right), static_cast<long>(rect.bottom));
    fflush(stdout);

    // The move onto the window: one relative record carrying the whole jump.
    collect(0, 700, 20000);
    const int approach = event_count;
    check(approach > 0, "the move onto the window arrived");
    for (int i = 0; i < approach && i < max_events; ++i)
        check(events[i].kind == RelativeMotion && events[i].device == 0, "the move onto the window is relative motion of mouse 0");
    event_count = 0;
    printf("SCRIPT %d\n", approach);
    fflush(stdout);

    collect(scripted_count, 1500, 30000);
    check(event_count == scripted_count, "exactly the scripted events arrived");
    for (int i = 0; i < scripted_count && i < event_count && i < max_events; ++i) {
        const InputEvent &e = events[i];
        const Expected &x = scripted[i];
        char what[96];
        snprintf(what, sizeof what, "scripted event %d is kind %d control %d amount %d of mouse 0", i, x.kind,
                 x.control, x.amount);
        check(e.kind == x.kind && e.device == 0 && e.control == x.control && e.amount == x.amount, what);
    }

    KestrapodStop();
    InputEvent e = {71, 72, 73, 74, 75, 76};
    check(KestrapodNextEvent(&e) == 0 && untouched(e), "after stop no event and the record untouched");
    check(KestrapodDeviceLabel(0) == nullptr, "after stop no label");
    KestrapodStop();

    const int32_t again = KestrapodStart();
    check(again == count, "start after stop finds the mice again");
    check(KestrapodDeviceLabel(0) != nullptr, "labels after the second start");
    expect_no_mouse_added(again);
    KestrapodStop();

    DestroyWindow(own_window);
    printf(failures ? "FAILED %d\n" : "PASS\n", failures);
    return failures ? 1 : 0;
}
