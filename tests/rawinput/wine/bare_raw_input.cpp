// The same raw input read with the system calls alone, for comparison with
// the library: a window of its own registered for every mouse, each record
// read in its window procedure, a line written for every horizontal motion.
// Its message loop spins on PeekMessage, or, given "wait", blocks in
// GetMessage.
#include <stdio.h>
#include <string.h>

#include <windows.h>

namespace {

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INPUT) {
        RAWINPUT record;
        UINT size = sizeof record;
        if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &record, &size,
                            sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
            record.header.dwType == RIM_TYPEMOUSE && record.data.mouse.lLastX != 0) {
            printf("event %ld\n", record.data.mouse.lLastX);
            fflush(stdout);
        }
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

}

int main(int argc, char **argv)
{
    const bool wait = argc == 2 && strcmp(argv[1], "wait") == 0;
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "BareRawInputWindow";
    RegisterClassA(&window_class);
    const HWND window = CreateWindowExA(0, window_class.lpszClassName, "bare", WS_POPUP | WS_VISIBLE, 100, 100, 400,
                                        300, nullptr, nullptr, window_class.hInstance, nullptr);
    RAWINPUTDEVICE device = {1, 2, RIDEV_INPUTSINK, window};
    if (!RegisterRawInputDevices(&device, 1, sizeof device))
        return 1;
    printf("mice 1\n");
    fflush(stdout);
    MSG message;
    for (;;)
        while (wait ? GetMessageA(&message, nullptr, 0, 0) > 0 : PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
}
