// The input-device back end, as the front end sees it.
#ifndef KESTRAPOD_EVDEV_BACKEND_H
#define KESTRAPOD_EVDEV_BACKEND_H

#include "../backend.h"

namespace kestrapod::evdev {

extern const Backend backend;

}

#endif
