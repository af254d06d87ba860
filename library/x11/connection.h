// The back end's own connection to the X server: opened at start, closed at
// stop or when it breaks. The caller's connections and windows, and every
// setting of the process, are never touched; no call waits on the server
// beyond a deadline.
#ifndef KESTRAPOD_X11_CONNECTION_H
#define KESTRAPOD_X11_CONNECTION_H

#include <stdint.h>

#include "clock.h"
#include "platform.h"

namespace kestrapod::x11 {

// How long a start waits for the server's answers, all together: ample for a
// local server.
constexpr uint64_t start_limit_ns = 500 * ns_per_ms;

// Connects to the display named by DISPLAY and checks that it offers
// XInput, before `deadline`. 1 on success; 0 with nothing left open
// otherwise.
int open_connection(uint64_t deadline);

void close_connection();

// 1 once the connection broke (the server gone, or this client killed).
int connection_broken();

// Sends every request made so far; 0 when the connection broke. A
// connection the server closed raises no SIGPIPE in the caller.
int send_requests();

// What came back for a request.
struct Answer {
    void *reply; // for a request with a reply; the caller frees it
    int failed;  // an X error came, or the connection broke
};

// Waits until the answer to `request` came, or `deadline` passed; 1 when it
// came.
int await_answer(unsigned int request, uint64_t deadline, Answer &answer);

// Takes the answer to `request` when it came, without waiting; 1 then.
int take_answer(unsigned int request, Answer &answer);

}

#endif
