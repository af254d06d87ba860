#include "capture_window.h"

#include "entry_points.h"
#include "event_ring.h"
#include "translate.h"

namespace rawinput {

HWND capture_window;
ATOM capture_class;
CRITICAL_SECTION ring_lock;

namespace {

// Generic-desktop mice.
constexpr USHORT usage_page_generic = 1;
constexpr USHORT usage_mouse = 2;

BOOL register_mice(DWORD flags, HWND target)
{
    RAWINPUTDEVICE device = {};
    device.usUsagePage = usage_page_generic;
    device.usUsage = usage_mouse;
    device.dwFlags = flags;
    device.hwndTarget = target;
    return entry_points.RegisterRawInputDevices(&device, 1, sizeof device);
}

}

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
    if (!register_mice(RIDEV_INPUTSINK, capture_window)) {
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

void remove_raw_input_registration() { register_mice(RIDEV_REMOVE, nullptr); }

LRESULT CALLBACK capture_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The window's end must not end the thread's message loop: no quit message.
    if (message == WM_DESTROY)
        return 0;
    if (message == WM_INPUT)
        read_raw_input(reinterpret_cast<HRAWINPUT>(lparam));
    return entry_points.DefWindowProcA(window, message, wparam, lparam);
}

}
