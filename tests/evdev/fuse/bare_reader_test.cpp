// The FUSE-served event nodes read the way a program reads the kernel's
// evdev nodes, with nothing but system calls: opened through the folder of
// links, asked with ioctls, polled and read. Run under event_nodes.py; each
// test gets a server of its own.
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bare_reader.h"
#include "event_nodes_control.h"

namespace {

using namespace bare_reader;

// The ioctl cases below repeat these values, so both must change together. The codes are REL_X,
// REL_Y and REL_WHEEL, the left, right and middle buttons, and MSC_SCAN. `uniq=` is given but
// empty, which must answer differently from a device that has no such field.
const std::string kMouse =
    "name=" + EventNodesControl::encoded("Kestrapod FUSE mouse") + " phys=usb-0000:00:14.0-2/input0 uniq= bus=3 "
    "vendor=0x046d product=0xc077 version=0x0111 rel=0,1,8 key=272,273,274 msc=4";
// An axis reads as code, minimum, maximum, fuzz, flat and resolution, with the last three
// optional. Neither phys nor uniq is given, because the ioctl cases expect ENOENT for both.
const std::string kTablet = "name=" + EventNodesControl::encoded("Kestrapod FUSE tablet") +
                            " bus=3 vendor=0x056a product=0x0302 abs=0:0:32767:4:8:100,1:0:16383 key=330 prop=1";

// Each test adds its nodes through `control` and opens them with open_node, which remembers the
// descriptors so that TearDown closes them even after a failed assertion has left the test early.
class FuseEventNodes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(control.connected()) << "run this under event_nodes.py"; }

    void TearDown() override
    {
        for (int fd : opened) close(fd);
    }

    std::string add(const std::string &fields)
    {
        std::string node = control.add(fields);
        EXPECT_NE(node, "") << control.last_error();
        return node;
    }

    // Opened as the library opens them: stamped on CLOCK_MONOTONIC, unless
    // the kernel's own clock for a reader is wanted.
    int open_node(const std::string &node, int flags = O_NONBLOCK, bool monotonic = true)
    {
        int fd = open(EventNodesControl::path_of(node).c_str(), O_RDONLY | O_CLOEXEC | flags);
        // A failed open returns before any other system call, so the tests can still check the
        // errno it left.
        if (fd < 0) return fd;
        opened.push_back(fd);
        int clock = CLOCK_MONOTONIC;
        // The clock is set straight after opening, while the queue is empty. Later it would
        // discard waiting records and leave a SYN_DROPPED, as ClockCanBeChosen shows.
        EXPECT_TRUE(!monotonic || ioctl(fd, EVIOCSCLOCKID, &clock) == 0) << strerror(errno);
        return fd;
    }

    EventNodesControl control;
    std::vector<int> opened;
};

TEST_F(FuseEventNodes, TwoMiceAreReadApartWithTheirTimes)
{
    std::string left = add(kMouse), right = add(kMouse);
    ASSERT_NE(left, right);
    int left_fd = open_node(left), right_fd = open_node(right);
    ASSERT_GE(left_fd, 0) << strerror(errno);
    ASSERT_GE(right_fd, 0) << strerror(errno);
    EXPECT_EQ(control.clients(left), 1);
    EXPECT_EQ(control.clients(right), 1);

    double before = now();
    // `report` ends the packet with a SYN_REPORT of its own, while `queue` passes on just the
    // records given; that is why the queued text further down carries its own "0 0 0".
    ASSERT_TRUE(control.report(left, "2 0 5 2 1 -3"));
    ASSERT_TRUE(control.report(right, "4 4 589825 1 272 1 2 8 -1"));
    double after = now();
    ASSERT_TRUE(control.queue(right, "at=12.345678 1 272 0 0 0 0"));

    pollfd both[] = {{left_fd, POLLIN, 0}, {right_fd, POLLIN, 0}};
    ASSERT_EQ(poll(both, 2, 0), 2);
    EXPECT_TRUE(both[0].revents & POLLIN);
    EXPECT_TRUE(both[1].revents & POLLIN);

    std::vector<input_event> from_left = read_waiting(left_fd), from_right = read_waiting(right_fd);
    EXPECT_EQ(plain(from_left), (std::vector<Record>{{EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3}, {EV_SYN, SYN_REPORT, 0}}));
    EXPECT_EQ(plain(from_right), (std::vector<Record>{{EV_MSC, MSC_SCAN, 589825},
                                                      {EV_KEY, BTN_LEFT, 1},
                                                      {EV_REL, REL_WHEEL, -1},
                                                      {EV_SYN, SYN_REPORT, 0},
                                                      {EV_KEY, BTN_LEFT, 0},
                                                      {EV_SYN, SYN_REPORT, 0}}));
    // Stamped on CLOCK_MONOTONIC when queued, or with the time given.
    for (const std::vector<input_event> *records : {&from_left, &from_right})
        for (size_t index = 0; index < std::min<size_t>(records->size(), 4); ++index) {
            // The first four records cover all three from the left node and the right node's first
            // packet; the right node's last two carry the explicit time instead. The microsecond
            // of slack is needed because a timeval cannot hold the nanoseconds of `before`.
            EXPECT_GE(seconds_of((*records)[index].time), before - 1e-6);
            EXPECT_LE(seconds_of((*records)[index].time), after + 1e-6);
        }
    // Stops here if records are missing, since the next lines index the fifth.
    ASSERT_EQ(from_right.size(), 6u);
    EXPECT_EQ(from_right[4].time.tv_sec, 12);
    EXPECT_EQ(from_right[4].time.tv_usec, 345678);
    // Both queues were drained, so neither node may still poll as readable.
    EXPECT_EQ(poll(both, 2, 0), 0);
}

// ioctl(fd, request, buffer): the result, errno, and the bytes written.
struct IoctlCase {
    const char *what;
    bool tablet;
    unsigned long request;
    // For strings this is the length including the final zero, unless the caller's size cut it
    // off.
    int result;  // -1: fails with `error`
    int error;
    // What the buffer must start with; the byte right after these must be untouched. Empty when
    // the call fails.
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> bytes_of(const void *data, size_t size)
{
    const uint8_t *begin = static_cast<const uint8_t *>(data);
    return std::vector<uint8_t>(begin, begin + size);
}

// `size` decides whether the final zero is included: 21 takes all 20 characters of the mouse's
// name and the zero, 9 takes "Kestrapod" alone.
std::vector<uint8_t> text(const char *value, size_t size)
{
    return bytes_of(value, size);
}

// A bit set as the ioctls return it, `size` bytes with these bits.
std::vector<uint8_t> bits(size_t size, std::initializer_list<unsigned> set)
{
    std::vector<uint8_t> out(size);
    // Bits count from the lowest of the first byte: BTN_RIGHT, 273, is bit 1 of byte 34. Each bit
    // must be below `size` * 8. The mouse's event types 0, 1, 2 and 4 give a first byte of 0x17.
    for (unsigned bit : set) out[bit / 8] |= uint8_t(1u << (bit % 8));
    return out;
}

// Each expected answer follows from kMouse or kTablet. A size larger than the set returns just the
// set: 128 bytes asked for keys give 96, enough for 768 key codes. A smaller size cuts the answer
// to what was asked.
std::vector<IoctlCase> ioctl_cases()
{
    const int version = EV_VERSION;
    const input_id id{BUS_USB, 0x046d, 0xc077, 0x0111};
    // The order is value, minimum, maximum, fuzz, flat, resolution; the value is 0 as nothing has
    // moved the axis yet.
    const input_absinfo x_axis{0, 0, 32767, 4, 8, 100};
    return {
        {"version", false, EVIOCGVERSION, 0, 0, bytes_of(&version, sizeof version)},
        {"id", false, EVIOCGID, 0, 0, bytes_of(&id, sizeof id)},
        {"whole name", false, EVIOCGNAME(256), 21, 0, text("Kestrapod FUSE mouse", 21)},
        {"name cut without its zero", false, EVIOCGNAME(9), 9, 0, text("Kestrapod", 9)},
        {"phys", false, EVIOCGPHYS(256), 26, 0, text("usb-0000:00:14.0-2/input0", 26)},
        {"empty uniq", false, EVIOCGUNIQ(256), 1, 0, text("", 1)},
        {"no phys", true, EVIOCGPHYS(256), -1, ENOENT, {}},
        {"no uniq", true, EVIOCGUNIQ(256), -1, ENOENT, {}},
        {"properties", true, EVIOCGPROP(8), 8, 0, bits(8, {INPUT_PROP_DIRECT})},
        {"event types", false, EVIOCGBIT(0, 8), 8, 0, bits(8, {EV_SYN, EV_KEY, EV_REL, EV_MSC})},
        {"event types, a byte asked", false, EVIOCGBIT(0, 1), 1, 0, bits(1, {EV_SYN, EV_KEY, EV_REL, EV_MSC})},
        {"relative axes", false, EVIOCGBIT(EV_REL, 8), 8, 0, bits(8, {REL_X, REL_Y, REL_WHEEL})},
        {"keys, longer than the set", false, EVIOCGBIT(EV_KEY, 128), 96, 0, bits(96, {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})},
        {"no absolute axes", false, EVIOCGBIT(EV_ABS, 8), 8, 0, bits(8, {})},
        {"absolute axes", true, EVIOCGBIT(EV_ABS, 8), 8, 0, bits(8, {ABS_X, ABS_Y})},
        {"bits of no type", false, EVIOCGBIT(0x1e, 8), -1, EINVAL, {}},
        {"an axis", true, EVIOCGABS(ABS_X), 0, 0, bytes_of(&x_axis, sizeof x_axis)},
        {"an axis of a mouse", false, EVIOCGABS(ABS_X), -1, EINVAL, {}},
        {"no keys held", false, EVIOCGKEY(96), 96, 0, bits(96, {})},
        {"switches", false, EVIOCGSW(8), 8, 0, bits(8, {})},
        {"a request evdev lacks", false, _IOR('E', 0x99, int), -1, EINVAL, {}},
    };
}

TEST_F(FuseEventNodes, IoctlsAnswerAsTheKernelDoes)
{
    int mouse = open_node(add(kMouse)), tablet = open_node(add(kTablet));
    ASSERT_GE(mouse, 0);
    ASSERT_GE(tablet, 0);
    for (const IoctlCase &test : ioctl_cases()) {
        SCOPED_TRACE(test.what);
        uint8_t buffer[256];
        // The fill makes bytes that the ioctl did not write recognisable, so an answer that runs
        // too long is caught.
        std::memset(buffer, 0xAA, sizeof buffer);
        errno = 0;
        int result = ioctl(test.tablet ? tablet : mouse, test.request, buffer);
        EXPECT_EQ(result, test.result);
        if (test.result < 0) {
            EXPECT_EQ(errno, test.error);
            continue;
        }
        EXPECT_EQ(bytes_of(buffer, test.bytes.size()), test.bytes);
        // Nothing beyond what the caller's size allows.
        EXPECT_EQ(buffer[test.bytes.size()], 0xAA);
    }
}

TEST_F(FuseEventNodes, KeyStateIsHeldAndItsQueuedRecordsGoWhenRead)
{
    std::string node = add(kMouse);
    int fd = open_node(node);
    ASSERT_GE(fd, 0);
    // Puts the right button down before any report, so the state read next cannot come from the
    // records reported later.
    ASSERT_TRUE(control.command("keys", node + " 273"));
    uint8_t keys[96] = {};
    ASSERT_EQ(ioctl(fd, EVIOCGKEY(sizeof keys), keys), 96);
    EXPECT_EQ(bytes_of(keys, 96), bits(96, {BTN_RIGHT}));

    // Records follow the state too; the state ioctl takes queued key records
    // out, and the reports of packets they leave empty, but for one at the front.
    ASSERT_TRUE(control.report(node, "1 272 1"));
    ASSERT_TRUE(control.report(node, "1 274 1"));
    ASSERT_TRUE(control.report(node, "2 0 7"));
    ASSERT_EQ(ioctl(fd, EVIOCGKEY(sizeof keys), keys), 96);
    EXPECT_EQ(bytes_of(keys, 96), bits(96, {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}));
    // Six records were waiting. Both key records go, and so does the second SYN_REPORT, whose
    // packet became empty; the first SYN_REPORT stays although its packet is empty too, and the
    // motion packet is untouched.
    EXPECT_EQ(plain(read_waiting(fd)),
              (std::vector<Record>{{EV_SYN, SYN_REPORT, 0}, {EV_REL, REL_X, 7}, {EV_SYN, SYN_REPORT, 0}}));
}

// As the kernel's: a reader that chooses no clock gets the realtime clock.
TEST_F(FuseEventNodes, AReaderIsStampedOnTheRealtimeClockUntilItChooses)
{
    std::string node = add(kMouse);
    // The last argument skips the clock ioctl, leaving the reader on the clock it was opened with.
    int fd = open_node(node, O_NONBLOCK, false);
    ASSERT_GE(fd, 0);
    double before = now(CLOCK_REALTIME);
    ASSERT_TRUE(control.report(node, "2 0 1"));
    double after = now(CLOCK_REALTIME);
    std::vector<input_event> records = read_waiting(fd);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_GE(seconds_of(records[1].time), before - 1e-6);
    EXPECT_LE(seconds_of(records[1].time), after + 1e-6);
}

TEST_F(FuseEventNodes, ClockCanBeChosen)
{
    std::string node = add(kMouse);
    int fd = open_node(node);
    ASSERT_GE(fd, 0);
    int realtime = CLOCK_REALTIME, unknown = 99;
    errno = 0;
    // The refused clock must leave the reader usable; the valid change below works on the same
    // descriptor.
    EXPECT_EQ(ioctl(fd, EVIOCSCLOCKID, &unknown), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_TRUE(control.report(node, "2 0 1"));
    // A change of clock drops what was stamped under the old one.
    ASSERT_EQ(ioctl(fd, EVIOCSCLOCKID, &realtime), 0);
    double before = now(CLOCK_REALTIME);
    ASSERT_TRUE(control.report(node, "2 0 2"));
    std::vector<input_event> records = read_waiting(fd);
    // The first report was stamped under the old clock, so its two records are replaced by a
    // single SYN_DROPPED and only the second report arrives whole.
    ASSERT_EQ(plain(records), (std::vector<Record>{{EV_SYN, SYN_DROPPED, 0}, {EV_REL, REL_X, 2}, {EV_SYN, SYN_REPORT, 0}}));
    // Index 1 is the motion record after SYN_DROPPED. Five seconds is a loose bound, yet enough to
    // tell the clocks apart, because monotonic time normally lies far from the time since 1970.
    EXPECT_NEAR(seconds_of(records[1].time), before, 5.0);
}

TEST_F(FuseEventNodes, ReadsWaitForAWholePacketOrSayEagain)
{
    std::string node = add(kMouse);
    // Each open has a queue of its own, so what `polled` reads remains to be read on `waiting`.
    // The second one is opened without O_NONBLOCK and therefore blocks.
    int polled = open_node(node), waiting = open_node(node, 0);
    ASSERT_GE(polled, 0);
    ASSERT_GE(waiting, 0);
    input_event buffer[4];

    errno = 0;
    EXPECT_EQ(read(polled, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
    errno = 0;
    // A buffer too small for one record is refused with EINVAL, even though the queue is empty and
    // a larger read would say EAGAIN.
    EXPECT_EQ(read(polled, buffer, sizeof(input_event) - 1), -1);
    EXPECT_EQ(errno, EINVAL);

    // A packet is readable once its SYN_REPORT came.
    ASSERT_TRUE(control.queue(node, "2 0 3 2 1 4"));
    pollfd entry{polled, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0);
    ASSERT_TRUE(control.queue(node, "0 0 0"));
    EXPECT_EQ(poll(&entry, 1, 0), 1);
    // A read takes what fits, the rest waits.
    EXPECT_EQ(read(polled, buffer, 2 * sizeof(input_event)), ssize_t(2 * sizeof(input_event)));
    EXPECT_EQ(plain(read_waiting(polled)), (std::vector<Record>{{EV_SYN, SYN_REPORT, 0}}));
    // All three records are still here, untouched by the two reads on the other descriptor.
    EXPECT_EQ(read(waiting, buffer, sizeof buffer), ssize_t(3 * sizeof(input_event)));

    // A read without O_NONBLOCK waits; so does poll, until the records come.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The thread uses a connection of its own rather than sharing the fixture's with the main
        // thread.
        EventNodesControl other;
        other.report(node, "2 0 9");
    });
    double start = now();
    ssize_t count = read(waiting, buffer, sizeof buffer);
    double waited = now() - start;
    entry.revents = 0;
    EXPECT_EQ(poll(&entry, 1, 5000), 1);
    // No ASSERT may stand between the thread's start and this join: it would return from the test
    // and destroy a running thread, which ends the program.
    writer.join();
    EXPECT_EQ(count, ssize_t(2 * sizeof(input_event)));
    // The writer sleeps 100 ms, but its sleep may begin before `start` is taken, so only half of
    // that is demanded.
    EXPECT_GE(waited, 0.05);
    EXPECT_EQ(plain(read_waiting(polled)), (std::vector<Record>{{EV_REL, REL_X, 9}, {EV_SYN, SYN_REPORT, 0}}));
}

TEST_F(FuseEventNodes, RemovalGivesHangupThenEnodev)
{
    std::string node = add(kMouse);
    // Two descriptors are needed because one thread polls the first while another blocks in a read
    // on the second.
    int polled = open_node(node), waiting = open_node(node, 0);
    ASSERT_GE(polled, 0);
    ASSERT_GE(waiting, 0);
    expect_gone(remove_while_waiting(polled, waiting, [&] { EXPECT_TRUE(control.command("remove", node)); }));
    struct stat link;
    // lstat looks at the link itself, so this proves the link is gone and not merely left pointing
    // at nothing.
    EXPECT_EQ(lstat(EventNodesControl::path_of(node).c_str(), &link), -1);
    EXPECT_EQ(open_node(node), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FuseEventNodes, NodesComeAndGoInTheLinkFolder)
{
    int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    opened.push_back(inotify);
    // The watch must exist before the node is added, or its creation would go unseen. The name in
    // the event is then all that is needed to open the node.
    ASSERT_GE(inotify_add_watch(inotify, EventNodesControl::input_dir().c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB), 0);

    std::string node = add(kTablet);
    auto created = watch(inotify, 1);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].first, uint32_t(IN_CREATE));
    EXPECT_EQ(created[0].second, node);
    int fd = open_node(created[0].second);
    ASSERT_GE(fd, 0) << strerror(errno);
    char name[64] = {};
    // 21 characters and the final zero.
    EXPECT_EQ(ioctl(fd, EVIOCGNAME(sizeof name), name), 22);
    EXPECT_STREQ(name, "Kestrapod FUSE tablet");

    ASSERT_TRUE(control.command("remove", node));
    auto deleted = watch(inotify, 1);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].first, uint32_t(IN_DELETE));
    EXPECT_EQ(deleted[0].second, node);
}

TEST_F(FuseEventNodes, UnreadableNodeFailsWithEaccesUntilAllowed)
{
    int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    opened.push_back(inotify);
    ASSERT_GE(inotify_add_watch(inotify, EventNodesControl::input_dir().c_str(), IN_CREATE | IN_ATTRIB), 0);

    // As a node first made for root only, then given to the user.
    std::string node = add(kMouse + " access=denied");
    EXPECT_EQ(open_node(node), -1);
    EXPECT_EQ(errno, EACCES);
    ASSERT_TRUE(control.command("allow", node));
    // Collects both events at once: the creation from `add` and the attribute change from `allow`.
    // The refused open in between adds none, as opens are not in the watch's mask.
    auto seen = watch(inotify, 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(uint32_t(IN_CREATE), node));
    EXPECT_EQ(seen[1], std::make_pair(uint32_t(IN_ATTRIB), node));
    int fd = open_node(node);
    ASSERT_GE(fd, 0) << strerror(errno);

    // Denied later, what is open stays readable.
    ASSERT_TRUE(control.command("deny", node));
    EXPECT_EQ(open_node(node), -1);
    EXPECT_EQ(errno, EACCES);
    // Permission is checked when a node is opened, so the descriptor from before keeps receiving
    // records.
    ASSERT_TRUE(control.report(node, "2 1 1"));
    EXPECT_EQ(plain(read_waiting(fd)), (std::vector<Record>{{EV_REL, REL_Y, 1}, {EV_SYN, SYN_REPORT, 0}}));
}

// Records REL_X 1, 2, ... each in a packet of its own.
std::string motion_packets(int first, int count)
{
    // The text form of what motion_records builds, so the same arguments give the input and the
    // expected result: (1, 2) becomes "2 0 1 0 0 0 2 0 2 0 0 0".
    std::string records;
    for (int value = first; value < first + count; ++value)
        records += (records.empty() ? "" : " ") + std::string("2 0 ") + std::to_string(value) + " 0 0 0";
    return records;
}

struct OverflowCase {
    const char *what;
    const char *buffer;  // the add field, or ""
    int packets;
    std::vector<Record> expected;  // after the queue, as read
};

std::vector<Record> dropped_then(std::vector<Record> rest)
{
    rest.insert(rest.begin(), Record{EV_SYN, SYN_DROPPED, 0});
    return rest;
}

TEST_F(FuseEventNodes, FullQueueDropsItsRecordsForSynDropped)
{
    // A three-axis mouse's queue has 128 slots as the kernel sizes it: 127 records fit.
    std::vector<Record> last_two = dropped_then({{EV_SYN, SYN_REPORT, 0}});
    // A record that finds the queue full discards everything before it, and SYN_DROPPED takes its
    // place. 63 packets are 126 records and fit; the 64th packet's SYN_REPORT is record 128 and
    // overflows, so it alone survives. With eight slots seven records fit, so the fourth packet's
    // SYN_REPORT overflows and the fifth packet follows normally.
    const OverflowCase cases[] = {
        {"kernel size, full", "", 63, motion_records(1, 63)},
        {"kernel size, one over", "", 64, last_two},
        {"eight slots, then more", "buffer=8", 5, dropped_then({{EV_SYN, SYN_REPORT, 0}, {EV_REL, REL_X, 5}, {EV_SYN, SYN_REPORT, 0}})},
    };
    for (const OverflowCase &test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh node for each case, so no records or queue size carry over.
        std::string node = add(kMouse + " " + test.buffer);
        int fd = open_node(node);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(control.queue(node, motion_packets(1, test.packets)));
        EXPECT_EQ(plain(read_waiting(fd)), test.expected);
    }

    // On demand: SYN_DROPPED comes with the next packet.
    std::string node = add(kMouse);
    int fd = open_node(node);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(control.report(node, "2 0 1"));
    ASSERT_TRUE(control.command("overflow", node));
    // The waiting packet is gone, but the reader is not told yet: the read says EAGAIN until
    // another packet arrives.
    EXPECT_EQ(plain(read_waiting(fd)), std::vector<Record>{});
    ASSERT_TRUE(control.report(node, "2 0 2"));
    EXPECT_EQ(plain(read_waiting(fd)), dropped_then(motion_records(2, 1)));
}

// For later comparison with the library: how fast a bare reader takes a
// burst from two nodes, and how long a record takes from the test's write to
// the reader's read.
TEST_F(FuseEventNodes, BareReaderRateAndLatency)
{
    const int packets_per_node = 25000;  // REL_X and SYN_REPORT each: 100,000 records in all
    const int second_base = 100000;      // the second node's values, told apart from the first's
    // Each node gets 50,000 records before the first read, so its queue must be larger than that
    // or the burst would end in SYN_DROPPED.
    std::string nodes[2] = {add(kMouse + " buffer=65536"), add(kMouse + " buffer=65536")};
    int fds[2] = {open_node(nodes[0]), open_node(nodes[1])};
    ASSERT_GE(fds[0], 0);
    ASSERT_GE(fds[1], 0);
    // Sends 25 commands of 1000 packets to each node, so packets_per_node must stay a multiple of
    // 1000. The second node's values run from 100,001 to 125,000.
    for (int side = 0; side < 2; ++side)
        for (int first = 1; first <= packets_per_node; first += 1000)
            ASSERT_TRUE(control.queue(nodes[side], motion_packets(side * second_base + first, 1000)));

    Burst burst = read_burst(fds, packets_per_node, {1, second_base + 1}, [](int, size_t) {});
    ASSERT_FALSE(HasFailure());
    // Two records a packet from two nodes. The full count also shows that no SYN_REPORT was left
    // behind, which the latency part would otherwise read as its first record.
    EXPECT_EQ(burst.records, size_t(4 * packets_per_node));

    std::vector<double> from_write, from_queue;
    // The writes come from measure_latency's own thread, so they get a separate connection.
    EventNodesControl writer;
    measure_latency(
        fds, 300, [&](int side, int value) { writer.report(nodes[side], "2 0 " + std::to_string(value)); },
        from_write, from_queue);
    // Must come before the printing, which indexes the median and would find empty lists if the
    // first sample had failed.
    ASSERT_FALSE(HasFailure());
    print_burst("FUSE nodes", burst, "all queued before the first read");
    print_latency("FUSE nodes", from_write, from_queue, "a command on the control socket");
}

}  // namespace
