#include "capture_window.h"

#include "discovery.h"
#include "entry_points.h"
#include "event_ring.h"
#include "polling.h"
#include "registration.h"
#include "translate.h"

namespace rawinput {

HWND capture_window;
ATOM capture_class;
CRITICAL_SECTION ring_lock;

void pump_capture_window()
{
    MSG message;
    while (entry_points.PeekMessageA(&message, capture_window, 0, 0, PM_REMOVE)) {
        entry_points.TranslateMessage(&message);
        entry_points.DispatchMessageA(&message);
    }
}

int setup_capture_window()
{
    const HINSTANCE instance = entry_points.GetModuleHandleA(nullptr);
    reset_ring();

    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = capture_window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = capture_class_name;
    capture_class = entry_points.RegisterClassExA(&window_class);
    if (!capture_class)
        return 0;

    capture_window = entry_points.CreateWindowExA(0, capture_class_name, capture_window_title, WS_OVERLAPPEDWINDOW,
                                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                                  HWND_MESSAGE, nullptr, instance, nullptr);
    if (!capture_window)
        return 0;

    entry_points.InitializeCriticalSection(&ring_lock);
    if (!register_capture_window(capture_window)) {
        entry_points.DeleteCriticalSection(&ring_lock);
        return 0;
    }
    return 1;
}

void cleanup_capture_window()
{
    if (capture_window) {
        entry_points.DestroyWindow(capture_window);
        pump_capture_window();
        capture_window = nullptr;
    }
    if (capture_class) {
        entry_points.UnregisterClassA(capture_class_name, entry_points.GetModuleHandleA(nullptr));
        capture_class = 0;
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
        hand_on_raw_input(wparam, lparam, from_mouse > 0);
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
