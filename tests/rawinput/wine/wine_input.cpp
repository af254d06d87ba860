// Real raw input through the library under Wine, driven from the X server.
//
//   wine_input burst DIR [wait]
//                          shows a window, starts the library and then takes
//                          its steps from files in DIR (see wine_burst.py):
//                          "ready" once started, "settled" once the jump
//                          onto the window is drained, then, after "go"
//                          appears, one drain with every event on one line.
//                          Until "go" it makes no message call at all, or,
//                          with "wait", only waits for messages without
//                          taking any.
//   wine_input latency [wait]
//                          shows a window and polls without pause (or, with
//                          "wait", waits in KestrapodWaitEvent), writing a
//                          line for every event as it comes out. Its first
//                          line gives the mice and the processor time it
//                          used over an idle second of that polling or waiting.
#include <stdio.h>
#include <string.h>

#include <windows.h>

#include "kestrapod.h"

namespace {

HWND show_window()
{
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "KestrapodLoadWindow";
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&window_class);
    const HWND window = CreateWindowExA(0, window_class.lpszClassName, "load", WS_POPUP | WS_VISIBLE, 100, 100, 400,
                                        300, nullptr, nullptr, window_class.hInstance, nullptr);
    UpdateWindow(window);
    return window;
}

void pump_all()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void mark(const char *dir, const char *step)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", dir, step);
    FILE *file = fopen(path, "w");
    if (file)
        fclose(file);
}

bool exists(const char *dir, const char *step)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", dir, step);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int burst(const char *dir, bool wait)
{
    show_window();
    const int32_t mice = KestrapodStart();
    printf("mice %d\n", mice);
    if (mice < 1)
        return 1;
    pump_all();
    mark(dir, "ready");

    // The driver moves the pointer onto the window; that jump is no part of
    // the burst. Messages are handled here until the driver says it is done.
    InputEvent event;
    while (!exists(dir, "placed")) {
        pump_all();
        while (KestrapodNextEvent(&event)) {
        }
        Sleep(10);
    }
    for (int i = 0; i < 30; ++i) {
        pump_all();
        while (KestrapodNextEvent(&event)) {
        }
        Sleep(10);
    }
    mark(dir, "settled");

    // The burst: no message is taken until the driver has sent it all. Wine
    // turns X input into raw input records only while this thread waits in
    // its message calls; the wait lets it, so the WM_INPUT messages pile up
    // in the queue undispatched rather than the X events waiting unread.
    while (!exists(dir, "go")) {
        if (wait)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        else
            Sleep(5);
    }

    // One drain: its first call pumps queued records into the ring while it
    // has room, later calls the rest. Then a few more polls for anything the
    // system delivers late.
    const DWORD pump_start = GetTickCount();
    int taken = KestrapodNextEvent(&event);
    printf("first-call %lu ms\n", static_cast<unsigned long>(GetTickCount() - pump_start));
    printf("amounts");
    if (taken)
        printf(" %d:%d:%d", event.kind, event.control, event.amount);
    const DWORD deadline = GetTickCount() + 20000;
    for (int quiet = 0; quiet < 20 && GetTickCount() < deadline;) {
        if (KestrapodNextEvent(&event)) {
            printf(" %d:%d:%d", event.kind, event.control, event.amount);
            ++taken;
            quiet = 0;
        } else {
            ++quiet;
            Sleep(quiet > 1 ? 10 : 0);
        }
    }
    printf("\nevents %d\n", taken);
    KestrapodStop();
    return 0;
}

double cpu_ms()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ticks = [](const FILETIME &t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0; // 100 ns units
}

int32_t take(InputEvent &event, bool wait, int32_t timeout_ms)
{
    return wait ? KestrapodWaitEvent(&event, timeout_ms) : KestrapodNextEvent(&event);
}

int latency(bool wait)
{
    show_window();
    const int32_t mice = KestrapodStart();
    InputEvent event;
    const double before = cpu_ms();
    const DWORD begin = GetTickCount();
    for (DWORD passed = 0; passed < 1000; passed = GetTickCount() - begin)
        take(event, wait, static_cast<int32_t>(1000 - passed));
    printf("mice %d idle_cpu_ms %.1f\n", mice, cpu_ms() - before);
    fflush(stdout);
    if (mice < 1)
        return 1;
    for (;;)
        if (take(event, wait, -1) && event.kind == RelativeMotion && event.control == 0) {
            printf("event %d\n", event.amount);
            fflush(stdout);
        }
}

}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    const bool wait = argc == 4 && strcmp(argv[3], "wait") == 0;
    if ((argc == 3 || wait) && strcmp(argv[1], "burst") == 0) {
        const int result = burst(argv[2], wait);
        fflush(stdout);
        return result;
    }
    if ((argc == 2 || argc == 3) && strcmp(argv[1], "latency") == 0 && (argc == 2 || strcmp(argv[2], "wait") == 0))
        return latency(argc == 3);
    fprintf(stderr, "usage: wine_input burst DIR [wait] | latency [wait]\n");
    return 2;
}
