// The kernel's own evdev nodes in the guest, read with nothing but system
// calls: two uinput mice apart, one unplugged, one arriving, a queue that
// overflows, and the figures for later comparison with the library. Linked
// statically and run by guest.py, as root, on a kernel of its own.
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bare_reader.h"
#include "uinput_mouse.h"

namespace {

using namespace bare_reader;

// Every descriptor put in opened is closed after the test body, also when a failed ASSERT has left
// the body early. Mice are locals of the body, so they go before the descriptors do.
class GuestEventNodes : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int fd : opened) close(fd);
    }

    // Opened as the library will: non-blocking, stamped on CLOCK_MONOTONIC.
    int open_node(const std::string &path, int flags = O_NONBLOCK)
    {
        // With the default flags a read of an empty queue fails with EAGAIN; passing 0 gives a
        // descriptor whose read sleeps. A failed open returns before any other call, so errno
        // still holds its reason for the caller's message.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
        if (fd < 0) return fd;
        opened.push_back(fd);
        int clock = CLOCK_MONOTONIC;
        // A new reader is stamped on the realtime clock, so the choice is made here, before a test
        // has anything written.
        EXPECT_EQ(ioctl(fd, EVIOCSCLOCKID, &clock), 0);
        return fd;
    }

    std::vector<int> opened;
};

// The bitmap an EVIOCGBIT answer should equal, lowest bit first in each byte: REL_X 0, REL_Y 1 and
// REL_WHEEL 8 give 0x03, 0x01 and then zeros. Each bit must be below size * 8, as nothing checks
// it.
std::vector<uint8_t> bits(size_t size, std::initializer_list<unsigned> set)
{
    std::vector<uint8_t> out(size);
    for (unsigned bit : set) out[bit / 8] |= uint8_t(1u << (bit % 8));
    return out;
}

TEST_F(GuestEventNodes, TwoMiceAreReadApart)
{
    UinputMouse left("Kestrapod guest mouse left", 0x1234, 0x0001), right("Kestrapod guest mouse right", 0x1234, 0x0002);
    ASSERT_TRUE(left.ok());
    ASSERT_TRUE(right.ok());
    ASSERT_NE(left.node(), right.node());
    int left_fd = open_node(left.node()), right_fd = open_node(right.node());
    ASSERT_GE(left_fd, 0) << strerror(errno);
    ASSERT_GE(right_fd, 0) << strerror(errno);

    char name[64] = {};
    // The kernel returns the bytes copied, with the closing NUL: 26 characters and 1.
    EXPECT_EQ(ioctl(left_fd, EVIOCGNAME(sizeof name), name), 27);
    EXPECT_STREQ(name, "Kestrapod guest mouse left");
    input_id id{};
    ASSERT_EQ(ioctl(right_fd, EVIOCGID, &id), 0);
    EXPECT_EQ(id.bustype, BUS_USB);
    EXPECT_EQ(id.product, 0x0002);
    // Sized as the kernel's own sets on a 64-bit machine, which it copies in whole longs: one long
    // for the relative axes, twelve for the 768 key codes.
    uint8_t rel[8] = {}, keys[96] = {};
    EXPECT_EQ(ioctl(left_fd, EVIOCGBIT(EV_REL, sizeof rel), rel), 8);
    EXPECT_EQ(std::vector<uint8_t>(rel, rel + 8), bits(8, {REL_X, REL_Y, REL_WHEEL}));
    EXPECT_EQ(ioctl(left_fd, EVIOCGBIT(EV_KEY, sizeof keys), keys), 96);
    EXPECT_EQ(std::vector<uint8_t>(keys, keys + 96), bits(96, {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}));
    // uinput sets no location; the kernel answers for what is not set.
    errno = 0;
    EXPECT_EQ(ioctl(left_fd, EVIOCGPHYS(sizeof name), name), -1);
    EXPECT_EQ(errno, ENOENT);

    double before = now();
    ASSERT_TRUE(left.move(5, -3));
    ASSERT_TRUE(left.move(0, 4));  // the kernel passes no zero motion
    ASSERT_TRUE(right.button(BTN_LEFT, true));
    ASSERT_TRUE(right.button(BTN_LEFT, false));
    ASSERT_TRUE(right.wheel(-1));
    double after = now();

    std::vector<input_event> from_left = read_waiting(left_fd), from_right = read_waiting(right_fd);
    // The first move makes three records and the second two, since its zero REL_X is left out. A
    // record of the other mouse in either list would break the comparison.
    EXPECT_EQ(plain(from_left), (std::vector<Record>{{EV_REL, REL_X, 5},
                                                     {EV_REL, REL_Y, -3},
                                                     {EV_SYN, SYN_REPORT, 0},
                                                     {EV_REL, REL_Y, 4},
                                                     {EV_SYN, SYN_REPORT, 0}}));
    EXPECT_EQ(plain(from_right), (std::vector<Record>{{EV_KEY, BTN_LEFT, 1},
                                                      {EV_SYN, SYN_REPORT, 0},
                                                      {EV_KEY, BTN_LEFT, 0},
                                                      {EV_SYN, SYN_REPORT, 0},
                                                      {EV_REL, REL_WHEEL, -1},
                                                      {EV_SYN, SYN_REPORT, 0}}));
    for (const input_event &record : from_left) {
        // A record's time holds whole microseconds, so a stamp may read up to one microsecond
        // before the moment it was taken.
        EXPECT_GE(seconds_of(record.time), before - 1e-6);
        EXPECT_LE(seconds_of(record.time), after + 1e-6);
    }
}

TEST_F(GuestEventNodes, UnpluggedMouseGivesHangupThenEnodev)
{
    UinputMouse mouse("Kestrapod guest mouse unplugged", 0x1234, 0x0003);
    ASSERT_TRUE(mouse.ok());
    // Two files on one node: the first does not block, the second does, so both ways of waiting
    // meet the removal.
    int polled = open_node(mouse.node()), waiting = open_node(mouse.node(), 0);
    ASSERT_GE(polled, 0);
    ASSERT_GE(waiting, 0);
    expect_gone(remove_while_waiting(polled, waiting, [&] { mouse.destroy(); }));
}

TEST_F(GuestEventNodes, ArrivingMouseShowsInDevInput)
{
    int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    opened.push_back(inotify);
    // The watch must stand before the mouse is made, or its IN_CREATE would be missed.
    ASSERT_GE(inotify_add_watch(inotify, "/dev/input", IN_CREATE | IN_DELETE), 0);

    // A mouse also gets a mouseN node of the kernel's own mouse interface.
    auto event_nodes_only = [](std::vector<std::pair<uint32_t, std::string>> seen) {
        // Keeps names that start with "event": event7 stays, mouse0 goes.
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [](const std::pair<uint32_t, std::string> &entry) {
                                      return entry.second.compare(0, 5, "event") != 0;
                                  }),
                   seen.end());
        return seen;
    };
    // Kept outside the block, because the deletion is checked after the mouse is gone.
    std::string node;
    {
        UinputMouse mouse("Kestrapod guest mouse arriving", 0x1234, 0x0004);
        ASSERT_TRUE(mouse.ok());
        node = mouse.node();
        auto created = event_nodes_only(watch(inotify, 2));
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].first, uint32_t(IN_CREATE));
        EXPECT_EQ("/dev/input/" + created[0].second, node);
        int fd = open_node(node);
        ASSERT_GE(fd, 0) << strerror(errno);
        char name[64] = {};
        EXPECT_GT(ioctl(fd, EVIOCGNAME(sizeof name), name), 0);
        EXPECT_STREQ(name, "Kestrapod guest mouse arriving");
    }
    // The descriptor opened in the block is still open here, so the node's name must vanish even
    // while a file is held on it.
    auto deleted = event_nodes_only(watch(inotify, 2));
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].first, uint32_t(IN_DELETE));
    EXPECT_EQ("/dev/input/" + deleted[0].second, node);
}

TEST_F(GuestEventNodes, FloodUnreadGivesSynDropped)
{
    UinputMouse mouse("Kestrapod guest mouse flooding", 0x1234, 0x0005);
    ASSERT_TRUE(mouse.ok());
    int fd = open_node(mouse.node());
    ASSERT_GE(fd, 0);
    const int packets = 400;  // 800 records against a queue of 128
    // Each packet carries its own number as motion, so the values left in the queue tell which
    // packets survived.
    for (int value = 1; value <= packets; ++value) ASSERT_TRUE(mouse.move(value, 0));

    std::vector<Record> records = plain(read_waiting(fd));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), (Record{EV_SYN, SYN_DROPPED, 0}));
    EXPECT_LT(records.size(), size_t(2 * packets));
    // What follows the drop is the flood's end, whole packets in order.
    std::vector<Record> tail(records.begin() + 1, records.end());
    // An overflow keeps the record that caused it. If that was a SYN_REPORT, its motion is lost
    // and it stands alone after SYN_DROPPED.
    if (!tail.empty() && tail.front() == Record{EV_SYN, SYN_REPORT, 0}) tail.erase(tail.begin());
    // The value of the first packet kept: with 126 records left, 63 packets, it is 400 - 63 + 1 =
    // 338, and 338 to 400 must follow. An empty tail gives 401 and a count of 0.
    int last = packets - int(tail.size() / 2) + 1;
    EXPECT_EQ(tail, motion_records(last, packets - last + 1));
}

// For later comparison with the library. The kernel's queue holds 127 records
// here, so the burst comes from a writer thread kept at most 100 records ahead
// of the reader on each node.
TEST_F(GuestEventNodes, BareReaderRateAndLatency)
{
    UinputMouse first("Kestrapod guest mouse rate 0", 0x1234, 0x0010), second("Kestrapod guest mouse rate 1", 0x1234, 0x0011);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    UinputMouse *mice[2] = {&first, &second};
    int fds[2] = {open_node(first.node()), open_node(second.node())};
    ASSERT_GE(fds[0], 0);
    ASSERT_GE(fds[1], 0);

    // The second node's values start above the first's 25000, so no value can belong to both.
    const int packets_per_node = 25000, chunk = 25, second_base = 100000;
    std::atomic<size_t> taken[2] = {{0}, {0}};
    // Lets the writer leave its wait when the reader gives up early; otherwise the join would
    // never return.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // At start 50 each node has been sent 100 records, and the writer waits until 50 are
        // taken. The next chunk adds 50, so at most 100 are unread, below the 127 that fit.
        for (int start = 0; start < packets_per_node && !stop; start += chunk)
            for (int side = 0; side < 2; ++side) {
                // At most one chunk unread on the node before the next.
                while (taken[side] + 2 * chunk < 2 * size_t(start) && !stop) std::this_thread::yield();
                std::vector<input_event> records;
                for (int value = start + 1; value <= start + chunk; ++value) {
                    records.push_back(UinputMouse::record(EV_REL, REL_X, side * second_base + value));
                    records.push_back(UinputMouse::record(EV_SYN, SYN_REPORT, 0));
                }
                mice[side]->write_records(records);
            }
    });
    // The callback's count is what lets the writer go on.
    Burst burst = read_burst(fds, packets_per_node, {1, second_base + 1},
                             [&](int side, size_t records) { taken[side] += records; });
    stop = true;
    writer.join();
    // Checked only after the join, since returning with the thread still joinable would end the
    // program. A fatal failure inside a helper returns only from that helper, so it is asked for
    // here.
    ASSERT_FALSE(HasFailure());
    // Two nodes, two records a packet: 100000.
    EXPECT_EQ(burst.records, size_t(4 * packets_per_node));

    std::vector<double> from_write, from_stamp;
    // The writer has ended by now, so these moves are the only ones under way.
    measure_latency(fds, 300, [&](int side, int value) { mice[side]->move(value, 0); }, from_write, from_stamp);
    ASSERT_FALSE(HasFailure());
    // The figures are printed and not held to a limit, so a slow guest does not fail the test.
    print_burst("guest kernel", burst, "a writer thread at most 100 records ahead on each");
    print_latency("guest kernel", from_write, from_stamp, "a uinput write");
}

}  // namespace
