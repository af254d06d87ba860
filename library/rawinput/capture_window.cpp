#include "capture_window.h"

#include "discovery.h"
#include "entry_points.h"
#include "polling.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::rawinput {

namespace {

// Generic-desktop mice.
constexpr USHORT usage_page_generic = 1;
constexpr USHORT usage_mouse = 2;

// How many registrations of the process are read; far more kinds of device
// than a program registers. With more, the earlier one counts as unknown.
constexpr UINT max_registrations = 64;

BOOL register_mice(DWORD flags, HWND target)
{
    RAWINPUTDEVICE device = {};
    device.usUsagePage = usage_page_generic;
    device.usUsage = usage_mouse;
    device.dwFlags = flags;
    device.hwndTarget = target;
    return entry_points.RegisterRawInputDevices(&device, 1, sizeof device);
}

void read_earlier_registration()
{
    state.has_earlier_registration = 0;
    RAWINPUTDEVICE registered[max_registrations];
    UINT room = max_registrations;
    const UINT listed = entry_points.GetRegisteredRawInputDevices(registered, &room, sizeof(RAWINPUTDEVICE));
    if (listed == static_cast<UINT>(-1))
        return;
    for (UINT i = 0; i < listed && i < max_registrations; ++i)
        if (registered[i].usUsagePage == usage_page_generic && registered[i].usUsage == usage_mouse) {
            state.earlier_registration = registered[i];
            state.has_earlier_registration = 1;
            return;
        }
}

bool earlier_excludes_mice()
{
    return (state.earlier_registration.dwFlags & RIDEV_EXMODEMASK) == RIDEV_EXCLUDE;
}

// The library's own flags (input in the background, notices of mice that
// arrive and go), and those of the earlier registration that decide what
// else the system delivers: without legacy mouse messages, and with clicks
// that do not activate other windows.
DWORD registration_flags()
{
    DWORD flags = RIDEV_INPUTSINK | RIDEV_DEVNOTIFY;
    if (state.has_earlier_registration && (state.earlier_registration.dwFlags & RIDEV_EXMODEMASK) == RIDEV_NOLEGACY)
        flags |= RIDEV_NOLEGACY | (state.earlier_registration.dwFlags & RIDEV_CAPTUREMOUSE);
    return flags;
}

// The earlier window gets what it would have got without the library: with
// no sink of its own, only input that came while the program was in front.
void hand_on_raw_input(WPARAM wparam, LPARAM lparam)
{
    if (!state.has_earlier_registration || !state.earlier_registration.hwndTarget || earlier_excludes_mice())
        return;
    const DWORD sinks = RIDEV_INPUTSINK | RIDEV_EXINPUTSINK;
    if (!(state.earlier_registration.dwFlags & sinks) && GET_RAWINPUT_CODE_WPARAM(wparam) != RIM_INPUT)
        return;
    MSG message = {};
    message.hwnd = state.earlier_registration.hwndTarget;
    message.message = WM_INPUT;
    message.wParam = wparam;
    message.lParam = lparam;
    // The system dispatches only to a window that still exists and belongs
    // to this thread; anything else it refuses.
    entry_points.DispatchMessageA(&message);
}

}

void pump_capture_window()
{
    MSG message;
    while (entry_points.PeekMessageA(&message, state.capture_window, 0, 0, PM_REMOVE)) {
        entry_points.TranslateMessage(&message);
        entry_points.DispatchMessageA(&message);
    }
}

int setup_capture_window()
{
    const HINSTANCE instance = entry_points.GetModuleHandleA(nullptr);

    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = capture_window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = capture_class_name;
    state.capture_class = entry_points.RegisterClassExA(&window_class);
    if (!state.capture_class)
        return 0;

    state.capture_window = entry_points.CreateWindowExA(0, capture_class_name, capture_window_title,
                                                        WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                                        CW_USEDEFAULT, CW_USEDEFAULT, HWND_MESSAGE, nullptr, instance,
                                                        nullptr);
    if (!state.capture_window)
        return 0;

    entry_points.InitializeCriticalSection(&state.ring_lock);
    read_earlier_registration();
    if (!register_mice(registration_flags(), state.capture_window)) {
        entry_points.DeleteCriticalSection(&state.ring_lock);
        return 0;
    }
    return 1;
}

void cleanup_capture_window()
{
    if (state.capture_window) {
        entry_points.DestroyWindow(state.capture_window);
        pump_capture_window();
        state.capture_window = nullptr;
    }
    if (state.capture_class) {
        entry_points.UnregisterClassA(capture_class_name, entry_points.GetModuleHandleA(nullptr));
        state.capture_class = 0;
    }
}

void end_raw_input_registration()
{
    // Where the system refuses the earlier window because it has gone since,
    // nothing of that registration is left to put back.
    if (state.has_earlier_registration &&
        entry_points.RegisterRawInputDevices(&state.earlier_registration, 1, sizeof state.earlier_registration))
        return;
    register_mice(RIDEV_REMOVE, nullptr);
}

LRESULT CALLBACK capture_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The window's end must not end the thread's message loop: no quit message.
    if (message == WM_DESTROY)
        return 0;
    // The record is read before it is handed on, and both before the
    // default procedure, which frees it.
    if (message == WM_INPUT) {
        read_raw_input(reinterpret_cast<HRAWINPUT>(lparam));
        hand_on_raw_input(wparam, lparam);
    } else if (message == WM_INPUT_DEVICE_CHANGE) {
        const HANDLE device = reinterpret_cast<HANDLE>(lparam);
        if (wparam == GIDC_ARRIVAL)
            device_arrived(device);
        else if (wparam == GIDC_REMOVAL)
            device_removed(device);
    }
    return entry_points.DefWindowProcA(window, message, wparam, lparam);
}

}
