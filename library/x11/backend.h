// The X11 back end, as the front end sees it: two records over one back
// end. The plain one serves every X server but Xwayland; the Xwayland one
// serves only Xwayland, where it reports the one pointer that carries the
// seat's input, for when no back end reads the input devices themselves.
#ifndef KESTRAPOD_X11_BACKEND_H
#define KESTRAPOD_X11_BACKEND_H

#include "../backend.h"

namespace kestrapod::x11 {

extern const Backend backend;
extern const Backend xwayland_backend;

}

#endif
