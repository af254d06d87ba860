#include "probe.h"

#include <errno.h>
#include <linux/sockios.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "clock.h"
#include "entry_points.h"

namespace kestrapod::x11 {

namespace {

// Where a local X server listens, first in the abstract namespace, as XCB
// tries them.
constexpr char socket_form[] = "/tmp/.X11-unix/X%d";

// A connected socket to the server of that display, -1 when none listens
// there; `refused` is set when one is there but takes no connection now.
int connect_local(int display, bool abstract, bool &refused)
{
    sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    char *path = address.sun_path + (abstract ? 1 : 0);
    const int length = snprintf(path, sizeof address.sun_path - 1, socket_form, display);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof address.sun_path - 1)
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + length);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), size) == 0)
        return fd;
    // A full backlog: something listens, and takes no one.
    refused = errno == EAGAIN;
    close(fd);
    return -1;
}

// Bytes sent and not yet read by the other end.
int unread(int fd)
{
    int bytes = 0;
    return ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

void pause_ns(long ns)
{
    const timespec pause = {0, ns};
    nanosleep(&pause, nullptr);
}

}

Probe probe_server(uint64_t deadline, int &held)
{
    held = -1;
    char *host = nullptr;
    int display = 0;
    if (!entry_points.xcb_parse_display(nullptr, &host, &display, nullptr))
        return Probe::not_asked;
    const bool local = host[0] == 0 || strcmp(host, "unix") == 0;
    entry_points.free(host);
    if (!local)
        return Probe::not_asked;

    bool refused = false;
    int fd = connect_local(display, true, refused);
    if (fd < 0 && !refused)
        fd = connect_local(display, false, refused);
    if (fd < 0)
        return refused ? Probe::silent : Probe::not_asked;

    // The first byte of a connection set-up: a server that serves its
    // clients reads it at once and waits for the rest, answering nothing.
    const char byte_order = 'l';
    if (send(fd, &byte_order, 1, MSG_NOSIGNAL) != 1) {
        close(fd);
        return Probe::silent;
    }
    int left = unread(fd);
    for (long pause = 20000; left > 0 && now_ns() < deadline; pause = pause < 1000000 ? pause * 2 : pause) {
        pause_ns(pause);
        left = unread(fd);
    }
    if (left == 0) {
        held = fd;
        return Probe::answers;
    }
    if (left < 0) {
        // This system cannot tell what the other end read.
        close(fd);
        return Probe::not_asked;
    }
    close(fd);
    return Probe::silent;
}

}
