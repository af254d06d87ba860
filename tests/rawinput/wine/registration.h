// The process's raw-input registration for mice, as the real system reports it.
#ifndef KESTRAPOD_TESTS_RAWINPUT_WINE_REGISTRATION_H
#define KESTRAPOD_TESTS_RAWINPUT_WINE_REGISTRATION_H

#include <windows.h>

// The registration for mice (usage page 1, usage 2), or one with usage 0
// when there is none.
inline RAWINPUTDEVICE registration_for_mice()
{
    RAWINPUTDEVICE registered[16];
    UINT room = 16;
    const UINT listed = GetRegisteredRawInputDevices(registered, &room, sizeof(RAWINPUTDEVICE));
    for (UINT i = 0; listed != static_cast<UINT>(-1) && i < listed; ++i)
        if (registered[i].usUsagePage == 1 && registered[i].usUsage == 2)
            return registered[i];
    return RAWINPUTDEVICE{};
}

#endif
