// The X11 back end, as the front end sees it.
#ifndef KESTRAPOD_X11_BACKEND_H
#define KESTRAPOD_X11_BACKEND_H

#include "../backend.h"

namespace kestrapod::x11 {

extern const Backend backend;

}

#endif
