// kestrapod-events: lists the mice the library finds, then prints one line
// per event until a given time has passed or Ctrl+C is pressed.
//
// It uses only the library's public header; the window it can show is a
// plain one of its own, for systems that deliver raw input only while the
// pointer is over a visible window of the program.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestrapod.h"

namespace {

constexpr char usage[] =
    "Usage: kestrapod-events [--duration SECONDS] [--window]\n"
    "       kestrapod-events --help\n"
    "\n"
    "Lists the mice that the Kestrapod library finds, each with its index and\n"
    "label, then prints one line per event of any mouse:\n"
    "\n"
    "  #INDEX [LABEL] KIND CONTROL AMOUNT\n"
    "\n"
    "KIND is RelativeMotion, AbsoluteMotion, ButtonChange, WheelStep or\n"
    "DeviceLost. CONTROL is x or y for motion; left, right, middle, fourth or\n"
    "fifth for a button; wheel for the wheel. AMOUNT is the movement or the\n"
    "coordinate, 1 (pressed) or 0 (released), +1 or -1 for a wheel step.\n"
    "DeviceLost, a mouse that has gone, has neither control nor amount.\n"
    "\n"
    "Options:\n"
    "  -d, --duration SECONDS  stop after this many whole seconds (1 to 1000000);\n"
    "                          without it the tool runs until Ctrl+C\n"
    "  -w, --window            show a small window of the tool's own and keep\n"
    "                          it alive. Windows itself needs none: events come\n"
    "                          from every mouse while the tool runs in its\n"
    "                          console, whichever window is in front. Wine\n"
    "                          delivers them only while the pointer is over a\n"
    "                          visible window of the program, so there use\n"
    "                          --window and keep the pointer on it.\n"
    "  -h, --help              show this text\n"
    "\n"
    "Ctrl+C stops the tool. It exits with 0 after it stopped the library, with\n"
    "1 when no mouse was found, and with 2 for a bad command line.\n";

constexpr DWORD max_duration_seconds = 1000000; // well within GetTickCount's wrap

struct Options {
    DWORD duration_ms; // 0: until Ctrl+C
    bool window;
};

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

int bad_command_line(const char *what, const char *argument)
{
    fprintf(stderr, "kestrapod-events: %s: %s\nTry 'kestrapod-events --help'.\n", what, argument);
    return 2;
}

bool parse_seconds(const char *text, DWORD &ms)
{
    if (!*text)
        return false;
    DWORD seconds = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        seconds = seconds * 10 + static_cast<DWORD>(*c - '0');
        if (seconds > max_duration_seconds)
            return false;
    }
    if (seconds == 0)
        return false;
    ms = seconds * 1000;
    return true;
}

// 0 to go on, otherwise the exit status (after printing help or an error).
int parse(int argc, char **argv, Options &options)
{
    options = Options{0, false};
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
            fputs(usage, stdout);
            return -1;
        }
        if (!strcmp(arg, "-w") || !strcmp(arg, "--window")) {
            options.window = true;
            continue;
        }
        const char *value = nullptr;
        if (!strcmp(arg, "-d") || !strcmp(arg, "--duration")) {
            if (i + 1 >= argc)
                return bad_command_line("missing number of seconds after", arg);
            value = argv[++i];
        } else if (!strncmp(arg, "--duration=", 11)) {
            value = arg + 11;
        } else {
            return bad_command_line("unknown argument", arg);
        }
        if (!parse_seconds(value, options.duration_ms))
            return bad_command_line("not a number of seconds from 1 to 1000000", value);
    }
    return 0;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        static const char text[] = "Keep the pointer over this window.";
        TextOutA(dc, 10, 10, text, sizeof text - 1);
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_CLOSE) {
        InterlockedExchange(&interrupted, 1);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND show_window()
{
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = "KestrapodEventsWindow";
    if (!RegisterClassExA(&window_class))
        return nullptr;
    HWND window = CreateWindowExA(0, window_class.lpszClassName, "kestrapod-events", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  100, 100, 320, 200, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window)
        UpdateWindow(window);
    return window;
}

struct Run {
    DWORD begin;
    DWORD duration_ms; // 0: until Ctrl+C
};

// Looked at between any two messages or events, so that neither a flood of
// input nor a wait outlasts the time limit or Ctrl+C.
bool should_stop(const Run &run)
{
    return interrupted || (run.duration_ms && GetTickCount() - run.begin >= run.duration_ms);
}

// Meant for our own window's messages (the capture window's are the
// library's), though Wine hands out raw input to this filtered peek too.
void pump(HWND window, const Run &run)
{
    MSG message;
    while (window && !should_stop(run) && PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

const char *kind_name(int32_t kind)
{
    switch (kind) {
    case AbsoluteMotion: return "AbsoluteMotion";
    case RelativeMotion: return "RelativeMotion";
    case ButtonChange: return "ButtonChange";
    case WheelStep: return "WheelStep";
    case DeviceLost: return "DeviceLost";
    }
    return nullptr;
}

const char *control_name(int32_t kind, int32_t control)
{
    static const char *const axes[] = {"x", "y"};
    static const char *const buttons[] = {"left", "right", "middle", "fourth", "fifth"};
    if ((kind == AbsoluteMotion || kind == RelativeMotion) && control >= 0 && control < 2)
        return axes[control];
    if (kind == ButtonChange && control >= 0 && control < 5)
        return buttons[control];
    if (kind == WheelStep && control == 0)
        return "wheel";
    return nullptr;
}

void print_event(const InputEvent &event, int32_t mice)
{
    const char *label = event.device >= 0 && event.device < mice
                            ? KestrapodDeviceLabel(static_cast<uint32_t>(event.device))
                            : nullptr;
    printf("#%d [%s] ", event.device, label ? label : "?");
    const char *kind = kind_name(event.kind);
    if (kind)
        fputs(kind, stdout);
    else
        printf("kind%d", event.kind);
    if (event.kind != DeviceLost) {
        const char *control = control_name(event.kind, event.control);
        if (control)
            printf(" %s", control);
        else
            printf(" control%d", event.control);
        printf(event.kind == WheelStep ? " %+d" : " %d", event.amount);
    }
    putchar('\n');
    fflush(stdout);
}

}

int main(int argc, char **argv)
{
    Options options;
    const int parsed = parse(argc, argv, options);
    if (parsed)
        return parsed < 0 ? 0 : parsed;

    // From here on Ctrl+C stops the tool the orderly way, also before the
    // first event is read.
    stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    Run run = {GetTickCount(), options.duration_ms};

    HWND window = nullptr;
    if (options.window) {
        window = show_window();
        if (!window) {
            fputs("kestrapod-events: could not show the window\n", stderr);
            return 1;
        }
        RECT rect;
        GetWindowRect(window, &rect);
        printf("Window at %ld,%ld to %ld,%ld: keep the pointer over it.\n", static_cast<long>(rect.left),
               static_cast<long>(rect.top), static_cast<long>(rect.right), static_cast<long>(rect.bottom));
        pump(window, run);
    }

    // The window ends with the process. Destroying it first would keep the
    // tool up to two seconds longer under Wine on an X server without a
    // window manager, which Wine waits for to take the window down.
    const int32_t mice = KestrapodStart();
    if (mice <= 0) {
        puts("No mice found: the system reports no mouse, or offers no raw input.");
        return 1;
    }
    printf("Mice found: %d\n", mice);
    for (int32_t i = 0; i < mice; ++i) {
        const char *label = KestrapodDeviceLabel(static_cast<uint32_t>(i));
        printf("  #%d [%s]\n", i, label ? label : "?");
    }
    if (options.duration_ms)
        printf("Reading events for %lu seconds; Ctrl+C stops earlier.\n",
               static_cast<unsigned long>(options.duration_ms / 1000));
    else
        puts("Reading events until Ctrl+C.");
    fflush(stdout);

    run.begin = GetTickCount();
    unsigned long events = 0;
    while (!should_stop(run)) {
        pump(window, run);
        InputEvent event;
        while (!should_stop(run) && KestrapodNextEvent(&event)) {
            print_event(event, mice);
            ++events;
        }
        // Wake on the next message, or soon enough to notice Ctrl+C and the time.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }

    KestrapodStop();
    printf("Stopped after %lu events.\n", events);
    fflush(stdout);
    SetEvent(stopped);
    return 0;
}
