// kestrapod-event-node-server MOUNT LINKS CONTROL
//
// Serves evdev-like `eventN` files in the FUSE mount MOUNT, keeps a link
// LINKS/eventN -> MOUNT/eventN for each (inotify sees the links, not the
// files FUSE serves), and takes commands on the Unix socket CONTROL
// (control_commands.h). Prints "ready" once both are up. SIGTERM, SIGINT or
// SIGHUP end it: it removes its links and socket and unmounts.
//
// One thread runs everything: the FUSE requests, the commands, the signals,
// so the device model needs no locks.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control_commands.h"
#include "fuse_nodes.h"

using namespace event_nodes;

namespace {

struct Connection {
    int fd;
    std::string pending;
};

int listen_on(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string &text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t count = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += size_t(count);
    }
    return true;
}

// Runs every whole line that came; false when the peer has gone.
bool serve_connection(Connection &connection, DeviceTable &table, const Folders &folders)
{
    char buffer[65536];
    ssize_t count = read(connection.fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) return true;
    if (count <= 0) return false;
    connection.pending.append(buffer, size_t(count));
    size_t end;
    while ((end = connection.pending.find('\n')) != std::string::npos) {
        std::string line = connection.pending.substr(0, end);
        connection.pending.erase(0, end + 1);
        if (!send_all(connection.fd, run_command(table, folders, line) + "\n")) return false;
    }
    return true;
}

// Takes one request from the kernel; false once the mount has gone.
bool serve_request(fuse_session *session, fuse_buf &buffer)
{
    int result = fuse_session_receive_buf(session, &buffer);
    // EINTR, EAGAIN: nothing this time; ENOENT: the request was withdrawn.
    if (result == -EINTR || result == -EAGAIN || result == -ENOENT) return true;
    if (result <= 0) return false;
    fuse_session_process_buf(session, &buffer);
    answer_interrupted_reads();
    return !fuse_session_exited(session);
}

int ending_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

void serve(fuse_session *session, int control, int signals, DeviceTable &table, const Folders &folders)
{
    std::vector<Connection> connections;
    fuse_buf buffer{};
    for (;;) {
        std::vector<pollfd> watched = {{signals, POLLIN, 0}, {fuse_session_fd(session), POLLIN, 0}, {control, POLLIN, 0}};
        for (const Connection &connection : connections) watched.push_back({connection.fd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents) break;
        if (watched[1].revents && !serve_request(session, buffer)) break;
        if (watched[2].revents & POLLIN) {
            int fd = accept4(control, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections.push_back(Connection{fd, {}});
        }
        for (size_t index = 0; index < connections.size(); ++index) {
            // New connections were not in this poll.
            if (index + 3 >= watched.size() || !watched[index + 3].revents) continue;
            if (!serve_connection(connections[index], table, folders)) {
                close(connections[index].fd);
                connections[index].fd = -1;
            }
        }
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection &connection) { return connection.fd < 0; }),
                          connections.end());
    }
    for (const Connection &connection : connections) close(connection.fd);
    std::free(buffer.mem);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MOUNT LINKS CONTROL\n", argv[0]);
        return 2;
    }
    const Folders folders{argv[1], argv[2]};
    const std::string control_path = argv[3];
    int signals = ending_signals();

    char program[] = "kestrapod-event-node-server";
    char option[] = "-o";
    char options[] = "fsname=kestrapod-event-nodes,subtype=kestrapod-event-nodes";
    char *fuse_argv[] = {program, option, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
    DeviceTable table;
    const fuse_lowlevel_ops &operations = node_operations();
    fuse_session *session = fuse_session_new(&args, &operations, sizeof operations, &table);
    if (!session || fuse_session_mount(session, folders.mount.c_str()) != 0) {
        std::fprintf(stderr, "kestrapod-event-node-server: cannot mount %s\n", folders.mount.c_str());
        if (session) fuse_session_destroy(session);
        return 1;
    }
    int control = listen_on(control_path);
    if (control < 0) {
        std::fprintf(stderr, "kestrapod-event-node-server: cannot listen on %s: %s\n", control_path.c_str(),
                     std::strerror(errno));
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    serve(session, control, signals, table, folders);

    remove_links(table, folders);
    close(control);
    unlink(control_path.c_str());
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return 0;
}
