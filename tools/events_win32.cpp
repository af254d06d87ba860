// kestrapod-events on Windows: the console's Ctrl+C and close, the tick
// count, and a window for systems that deliver raw input only while the
// pointer is over a visible window of the program (Wine).
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "events_platform.h"

const char platform_synopsis[] = "Usage: kestrapod-events [--duration SECONDS] [--timed] [--info] [--window]\n";
const char platform_usage[] =
    "  -w, --window            show a small window of the tool's own and keep\n"
    "                          it alive. Windows itself needs none: events come\n"
    "                          from every mouse while the tool runs in its\n"
    "                          console, whichever window is in front. Wine\n"
    "                          delivers them only while the pointer is over a\n"
    "                          visible window of the program, so there use\n"
    "                          --window and keep the pointer on it.\n";
const char platform_notes[] = "";

void platform_explain_no_mice() { puts("No mice found: the system reports no mouse, or offers no raw input."); }

namespace {

bool window_wanted;
HWND window;
volatile LONG interrupted;
HANDLE stopped; // set once the library is stopped and the last line written

// Runs on a thread of its own. A closed console ends the process as soon as
// this returns, so for that the main loop is given the time to stop the
// library first (the system allows a close handler five seconds).
BOOL WINAPI on_console_event(DWORD type)
{
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        InterlockedExchange(&interrupted, 1);
        return TRUE;
    }
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        InterlockedExchange(&interrupted, 1);
        if (stopped)
            WaitForSingleObject(stopped, 4000);
        return TRUE;
    }
    return FALSE;
}

LRESULT CALLBACK window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(handle, &paint);
        static const char text[] = "Keep the pointer over this window.";
        TextOutA(dc, 10, 10, text, sizeof text - 1);
        EndPaint(handle, &paint);
        return 0;
    }
    if (message == WM_CLOSE) {
        InterlockedExchange(&interrupted, 1);
        return 0;
    }
    return DefWindowProcA(handle, message, wparam, lparam);
}

}

int platform_option(const char *arg)
{
    if (strcmp(arg, "-w") && strcmp(arg, "--window"))
        return 0;
    window_wanted = true;
    return 1;
}

void platform_catch_interrupts()
{
    stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

int platform_interrupted() { return interrupted != 0; }

void platform_stopped() { SetEvent(stopped); }

uint32_t platform_ms() { return GetTickCount(); }

int platform_show_window()
{
    if (!window_wanted)
        return 1;
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = "KestrapodEventsWindow";
    if (!RegisterClassExA(&window_class))
        return 0;
    window = CreateWindowExA(0, window_class.lpszClassName, "kestrapod-events", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                             100, 320, 200, nullptr, nullptr, window_class.hInstance, nullptr);
    if (!window)
        return 0;
    UpdateWindow(window);
    RECT rect;
    GetWindowRect(window, &rect);
    printf("Window at %ld,%ld to %ld,%ld: keep the pointer over it.\n", static_cast<long>(rect.left),
           static_cast<long>(rect.top), static_cast<long>(rect.right), static_cast<long>(rect.bottom));
    return 1;
}

// Meant for our own window's messages (the capture window's are the
// library's), though Wine hands out raw input to this filtered peek too.
void platform_pump(bool (*stop)())
{
    MSG message;
    while (window && !stop() && PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
