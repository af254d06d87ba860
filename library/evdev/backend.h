// The input-device back end, as the front end sees it.
#ifndef KESTRAPOD_EVDEV_BACKEND_H
#define KESTRAPOD_EVDEV_BACKEND_H

#include "../backend.h"

extern const Backend EvdevBackend;

#endif
