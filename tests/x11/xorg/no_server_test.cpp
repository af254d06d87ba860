// Without a reachable X server the library starts, finds no mouse and stays
// idle; against a socket that takes the connection and never answers, a
// start ends within its time limit and leaves nothing open.
#include <dirent.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kestrapod.h"

namespace {

void expect_no_mice()
{
    EXPECT_EQ(KestrapodStart(), 0);
    InputEvent e = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
    EXPECT_EQ(e.kind, 7);
    EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);
    KestrapodStop();
}

int open_descriptors()
{
    int count = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (readdir(fds))
            ++count;
        closedir(fds);
    }
    return count;
}

// A listening socket where an X server of display `number` would be, in the
// abstract namespace (tried first); -1 when that name is taken.
int listen_as_display(int number)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const int length = snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", number);
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What the socket does with a connection.
enum class Peer { never_accepts, accepts_and_stays_silent, accepts_and_closes };

}

TEST(NoServer, WithoutDisplay)
{
    unsetenv("DISPLAY");
    expect_no_mice();
}

TEST(NoServer, WithAnUnreachableDisplay)
{
    setenv("DISPLAY", "127.0.0.1:87", 1);
    expect_no_mice();
    setenv("DISPLAY", ":4093", 1);
    expect_no_mice();
}

TEST(NoServer, AgainstASocketThatNeverAnswersAStartEndsWithinItsLimit)
{
    using Clock = std::chrono::steady_clock;
    for (const Peer peer : {Peer::never_accepts, Peer::accepts_and_stays_silent, Peer::accepts_and_closes}) {
        SCOPED_TRACE(static_cast<int>(peer));
        int number = 4100 + static_cast<int>(getpid() % 500);
        int listener = -1;
        for (int tries = 0; listener < 0 && tries < 100; ++tries)
            listener = listen_as_display(++number);
        ASSERT_GE(listener, 0);
        setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);

        // The connections this side holds, which the count below leaves out.
        constexpr int room = 16;
        int taken[room];
        std::atomic<int> holding(0);
        std::thread server;
        if (peer != Peer::never_accepts)
            server = std::thread([&] {
                for (int client; (client = accept(listener, nullptr, nullptr)) >= 0;) {
                    if (peer == Peer::accepts_and_closes || holding == room)
                        close(client);
                    else
                        taken[holding++] = client;
                }
            });
        const int before = open_descriptors();
        const auto begin = Clock::now();
        EXPECT_EQ(KestrapodStart(), 0);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
        EXPECT_LT(took, 500 + 300); // its limit, and a loaded machine's wake-up
        EXPECT_EQ(open_descriptors() - holding, before);
        EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);

        shutdown(listener, SHUT_RDWR);
        if (server.joinable())
            server.join();
        for (int i = 0; i < holding; ++i)
            close(taken[i]);
        close(listener);
    }
}
