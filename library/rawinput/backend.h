// The raw-input back end, as the front end sees it.
#ifndef KESTRAPOD_RAWINPUT_BACKEND_H
#define KESTRAPOD_RAWINPUT_BACKEND_H

#include "../backend.h"

namespace kestrapod::rawinput {

extern const Backend backend;

}

#endif
