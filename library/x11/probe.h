// Whether the local X server answers, asked before connecting: XCB's
// connection set-up waits for the server without a limit, and a server that
// accepts and never answers would hold the caller's start for ever.
#ifndef KESTRAPOD_X11_PROBE_H
#define KESTRAPOD_X11_PROBE_H

#include <stdint.h>

namespace kestrapod::x11 {

enum class Probe {
    answers,   // it took what was sent; the probe's socket is left open
    silent,    // it took nothing before the deadline, or refused to connect
    not_asked, // no local server is named, or none listens: XCB finds out itself
};

// Asks the server named by DISPLAY when it is a local one (a Unix socket).
// On `answers`, `held` is the probe's socket: close it only once the real
// connection is made, since a server whose last client goes resets, and the
// probe would be that client.
Probe probe_server(uint64_t deadline, int &held);

}

#endif
