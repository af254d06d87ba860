// A window of the test program's own: under Wine, raw input arrives only
// while the pointer is over a visible window of the program.
#ifndef KESTRAPOD_TESTS_RAWINPUT_WINE_OWN_WINDOW_H
#define KESTRAPOD_TESTS_RAWINPUT_WINE_OWN_WINDOW_H

#include <windows.h>

// Registers the class and shows the window at 100,100, 400 by 300; null
// when either fails.
inline HWND show_own_window(const char *class_name, const char *title, WNDPROC procedure, DWORD style)
{
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = class_name;
    if (!RegisterClassExA(&window_class))
        return nullptr;
    HWND window = CreateWindowExA(0, class_name, title, style, 100, 100, 400, 300, nullptr, nullptr,
                                  window_class.hInstance, nullptr);
    if (window)
        UpdateWindow(window);
    return window;
}

// Handles the messages waiting for `window`, or for the whole thread when
// it is null.
inline void pump_messages(HWND window)
{
    MSG message;
    while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

#endif
