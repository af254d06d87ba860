// Every system function the back end calls, bound by name at run time, all
// or nothing, once per process.
#ifndef KESTRAPOD_RAWINPUT_ENTRY_POINTS_H
#define KESTRAPOD_RAWINPUT_ENTRY_POINTS_H

#include "platform.h"

// The entries by module, in the order they are resolved.
#define RAWINPUT_USER32_ENTRY_POINTS(X) \
    X(GetRawInputDeviceInfoA)            \
    X(RegisterRawInputDevices)           \
    X(GetRawInputDeviceList)             \
    X(DefRawInputProc)                   \
    X(GetRawInputBuffer)                 \
    X(GetRawInputData)                   \
    X(CreateWindowExA)                   \
    X(RegisterClassExA)                  \
    X(UnregisterClassA)                  \
    X(DefWindowProcA)                    \
    X(PeekMessageA)                      \
    X(TranslateMessage)                  \
    X(DispatchMessageA)                  \
    X(DestroyWindow)                     \
    X(MsgWaitForMultipleObjects)         \
    X(GetRegisteredRawInputDevices)
#define RAWINPUT_ADVAPI32_ENTRY_POINTS(X) \
    X(RegOpenKeyExA)                      \
    X(RegQueryValueExA)                   \
    X(RegCloseKey)
#define RAWINPUT_KERNEL32_ENTRY_POINTS(X) \
    X(GetModuleHandleA)                   \
    X(GetTickCount)                       \
    X(InitializeCriticalSection)          \
    X(EnterCriticalSection)               \
    X(LeaveCriticalSection)               \
    X(DeleteCriticalSection)

namespace kestrapod::rawinput {

// Each entry has the signature of the system function of its name. An entry
// may be called only once entry_points_bound is set.
struct EntryPoints {
#define RAWINPUT_ENTRY_POINT_FIELD(name) decltype(&::name) name;
    RAWINPUT_USER32_ENTRY_POINTS(RAWINPUT_ENTRY_POINT_FIELD)
    RAWINPUT_ADVAPI32_ENTRY_POINTS(RAWINPUT_ENTRY_POINT_FIELD)
    RAWINPUT_KERNEL32_ENTRY_POINTS(RAWINPUT_ENTRY_POINT_FIELD)
#undef RAWINPUT_ENTRY_POINT_FIELD
};

extern EntryPoints entry_points;
extern int entry_points_bound;

// 1 when the table is complete, from an earlier call or now; 0 when a module
// or a name is missing.
int bind_entry_points();

}

#endif
