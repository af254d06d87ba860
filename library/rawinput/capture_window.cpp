#include "capture_window.h"

#include "common/event_ring.h"
#include "discovery.h"
#include "entry_points.h"
#include "polling.h"
#include "registration.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::rawinput {

void pump_capture_window(int32_t room_each)
{
    MSG message;
    // The ring is read without its lock: only this thread pushes.
    while (ring_room() >= room_each && entry_points.PeekMessageA(&message, state.capture_window, 0, 0, PM_REMOVE)) {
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
    if (!register_capture_window(state.capture_window)) {
        entry_points.DeleteCriticalSection(&state.ring_lock);
        return 0;
    }
    return 1;
}

void cleanup_capture_window()
{
    if (state.capture_window) {
        entry_points.DestroyWindow(state.capture_window);
        // Whatever the ring holds: the window is gone, and what it still had
        // queued reaches no procedure.
        pump_capture_window(0);
        state.capture_window = nullptr;
    }
    if (state.capture_class) {
        entry_points.UnregisterClassA(capture_class_name, entry_points.GetModuleHandleA(nullptr));
        state.capture_class = 0;
    }
}

LRESULT CALLBACK capture_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The window's end must not end the thread's message loop: no quit message.
    if (message == WM_DESTROY)
        return 0;
    // The record is read before it is handed on, and both before the
    // default procedure, which frees it.
    if (message == WM_INPUT) {
        const int from_mouse = read_raw_input(reinterpret_cast<HRAWINPUT>(lparam));
        // Most callers hold no registration of their own: their records go
        // no further.
        if (state.registration.caller_has_one)
            hand_on_to_caller(wparam, lparam, from_mouse > 0);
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
