// The Windows types, constants and functions the raw-input back end uses: the
// system's own header on Windows, the project's declarations elsewhere.
#ifndef KESTRAPOD_RAWINPUT_PLATFORM_H
#define KESTRAPOD_RAWINPUT_PLATFORM_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <hidsdi.h>
#else
#include "winapi_decl.h"
#endif

// Every record size handed to the system is sizeof of the platform's record.
// The 32-bit layout has these sizes; a 64-bit one has larger ones.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(RAWINPUTHEADER) == 16, "32-bit RAWINPUTHEADER");
static_assert(sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE) == 40, "32-bit mouse RAWINPUT");
static_assert(sizeof(RAWINPUTDEVICE) == 12, "32-bit RAWINPUTDEVICE");
static_assert(sizeof(RAWINPUTDEVICELIST) == 8, "32-bit RAWINPUTDEVICELIST");
static_assert(sizeof(WNDCLASSEXA) == 48, "32-bit WNDCLASSEXA");
#endif

#endif
