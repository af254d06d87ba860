// The library on FUSE-served event nodes, through the public header: real
// descriptors, polls and inotify through the kernel, the nodes in the folder
// of links that KESTRAPOD_INPUT_DIR names. Run under event_nodes.py; each
// test gets a server of its own.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bare_reader.h"
#include "event_nodes_control.h"
#include "kestrapod.h"
#include "library_reader.h"
#include "recorded_event.h"
#include "timed_event.h"

namespace {

using event_nodes::mouse;
using recorded::drain;
using recorded::Event;
using timed_event::monotonic_us;
using timed_event::Timed;

constexpr int32_t rel = RelativeMotion, abs_ = AbsoluteMotion, button = ButtonChange, wheel = WheelStep,
                  lost = DeviceLost, added = DeviceAdded, dropped = EventsDropped;

const std::string kKeyboard = "name=" + EventNodesControl::encoded("Kestrapod FUSE keyboard") +
                              " phys=isa0060/serio0/input0 bus=17 vendor=1 product=1 key=1,2,3,4,30,31,32 led=0,1,2";
const std::string kTablet = "name=" + EventNodesControl::encoded("Kestrapod FUSE tablet") +
                            " bus=3 vendor=0x056a product=0x0302 abs=0:0:32767,1:0:16383 key=330,320 prop=1";

class FuseLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(control.connected()) << "run this under event_nodes.py";
        setenv("KESTRAPOD_BACKEND", "evdev", 1);
    }
    void TearDown() override { KestrapodStop(); }

    std::string add(const std::string &fields)
    {
        const std::string node = control.add(fields);
        EXPECT_NE(node, "") << control.last_error();
        return node;
    }

    // Packets as the kernel passes them: records, then SYN_REPORT.
    void report(const std::string &node, const std::string &records) { ASSERT_TRUE(control.report(node, records)); }

    EventNodesControl control;
};

// Waits up to `ms` for one event; kind -1 when none came.
Event next_within(int ms)
{
    InputEvent e = {};
    if (!KestrapodWaitEvent(&e, ms))
        return {-1, -1, -1, -1};
    return recorded::of(e);
}

TEST_F(FuseLibrary, TwoMiceAreReadApart)
{
    const std::string left = add(mouse("Kestrapod FUSE mouse left", "usb-1/input0"));
    const std::string right = add(mouse("Kestrapod FUSE mouse right", "usb-2/input0"));
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Kestrapod FUSE mouse left");
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Kestrapod FUSE mouse right");
    EXPECT_EQ(control.clients(left), 1);

    report(left, "2 0 5 2 1 -3");
    report(right, "4 4 589825 1 272 1");
    report(right, "4 4 589825 1 272 0 2 8 -1 2 11 -120");
    report(left, "2 1 4");
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 0, 5}, {rel, 0, 1, -3}, {rel, 0, 1, 4}, {button, 1, 0, 1},
                                           {button, 1, 0, 0}, {wheel, 1, 0, -1}}));
}

// Three mice, a keyboard and a tablet, made out of the order of their node
// numbers: the keyboard is no mouse, the tablet gives positions, and the
// indexes follow the numbers.
TEST_F(FuseLibrary, ThreeMiceAndATabletInTheOrderOfTheirNodes)
{
    add(mouse("Kestrapod FUSE mouse seven", "usb-7/input0", "number=7"));
    add(kKeyboard + " number=0");
    add(mouse("Kestrapod FUSE mouse two", "usb-2/input0", "number=2"));
    add(kTablet + " number=5");
    add(mouse("Kestrapod FUSE mouse three", "usb-3/input0", "number=3"));
    ASSERT_EQ(KestrapodStart(), 4);
    const char *expected[] = {"Kestrapod FUSE mouse two", "Kestrapod FUSE mouse three", "Kestrapod FUSE tablet",
                              "Kestrapod FUSE mouse seven"};
    for (uint32_t index = 0; index < 4; ++index)
        EXPECT_STREQ(KestrapodDeviceLabel(index), expected[index]);
    EXPECT_EQ(KestrapodDeviceLabel(4), nullptr);
    EXPECT_EQ(control.clients("event0"), 0);

    report("event7", "2 0 7");
    report("event5", "3 0 100 3 1 200 1 330 1");
    report("event2", "2 0 2");
    report("event0", "1 30 1");
    report("event3", "2 1 3");
    std::vector<Event> events = drain();
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.device < b.device; });
    EXPECT_EQ(events, (std::vector<Event>{{rel, 0, 0, 2}, {rel, 1, 1, 3}, {abs_, 2, 0, 100}, {abs_, 2, 1, 200},
                                          {button, 2, 0, 1}, {rel, 3, 0, 7}}));
}

TEST_F(FuseLibrary, AnUnpluggedMouseIsLostOnceAndTheOthersGoOn)
{
    const std::string first = add(mouse("Kestrapod FUSE mouse first", "usb-1/input0"));
    const std::string second = add(mouse("Kestrapod FUSE mouse second", "usb-2/input0"));
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(control.command("remove", first));
    EXPECT_EQ(next_within(2000), (Event{lost, 0, 0, 0}));
    report(second, "2 0 1");
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 1, 0, 1}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Kestrapod FUSE mouse first");
}

// A mouse plugged in while the library runs arrives through the watched
// folder, also one whose node can be opened only a moment after it appeared.
TEST_F(FuseLibrary, MiceThatArriveAreAddedWithTheNextIndex)
{
    add(mouse("Kestrapod FUSE mouse first", "usb-1/input0"));
    ASSERT_EQ(KestrapodStart(), 1);
    const std::string late = add(mouse("Kestrapod FUSE mouse late", "usb-4/input0"));
    EXPECT_EQ(next_within(2000), (Event{added, 1, 0, 0}));
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Kestrapod FUSE mouse late");
    report(late, "2 0 9");
    EXPECT_EQ(next_within(2000), (Event{rel, 1, 0, 9}));

    const std::string locked = add(mouse("Kestrapod FUSE mouse locked", "usb-5/input0", "access=denied"));
    EXPECT_EQ(next_within(300).kind, -1);
    ASSERT_TRUE(control.command("allow", locked));
    EXPECT_EQ(next_within(2000), (Event{added, 2, 0, 0}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "Kestrapod FUSE mouse locked");
}

// Unplugged and plugged in again at the same port: the same index, whatever
// node it gets; another mouse of the same kind elsewhere gets a new one.
TEST_F(FuseLibrary, AMouseBackAtItsPortKeepsItsIndex)
{
    const std::string first = add(mouse("Kestrapod FUSE mouse", "usb-1/input0"));
    add(mouse("Kestrapod FUSE mouse", "usb-2/input0"));
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(control.command("remove", first));
    EXPECT_EQ(next_within(2000), (Event{lost, 0, 0, 0}));
    add(mouse("Kestrapod FUSE mouse", "usb-3/input0"));
    EXPECT_EQ(next_within(2000), (Event{added, 2, 0, 0}));
    const std::string back = add(mouse("Kestrapod FUSE mouse", "usb-1/input0", "number=9"));
    EXPECT_EQ(next_within(2000), (Event{added, 0, 0, 0}));
    report(back, "2 1 -6");
    EXPECT_EQ(next_within(2000), (Event{rel, 0, 1, -6}));
    EXPECT_EQ(KestrapodDeviceLabel(3), nullptr);
}

// The wait sleeps in poll until a report comes, and otherwise takes its time.
TEST_F(FuseLibrary, AWaitEndsWithAReportOrAtItsTimeOut)
{
    const std::string node = add(mouse("Kestrapod FUSE mouse", "usb-1/input0"));
    ASSERT_EQ(KestrapodStart(), 1);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(next_within(150).kind, -1);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(150));

    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EventNodesControl other;
        other.report(node, "2 0 3");
    });
    begin = std::chrono::steady_clock::now();
    const Event got = next_within(5000);
    const auto took = std::chrono::steady_clock::now() - begin;
    writer.join();
    EXPECT_EQ(got, (Event{rel, 0, 0, 3}));
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_LT(took, std::chrono::milliseconds(100 + 1000));
}

// The reader's queue overflows while a button is held: the loss is told
// where it is, and the release made meanwhile after it, from the buttons'
// state.
TEST_F(FuseLibrary, AReleaseLostInAnOverflowIsStillReported)
{
    const std::string node = add(mouse("Kestrapod FUSE mouse", "usb-1/input0"));
    ASSERT_EQ(KestrapodStart(), 1);
    report(node, "1 272 1");
    EXPECT_EQ(drain(), (std::vector<Event>{{button, 0, 0, 1}}));
    report(node, "2 0 1");
    report(node, "1 272 0");
    ASSERT_TRUE(control.command("overflow", node));
    ASSERT_TRUE(control.command("keys", node));
    report(node, "2 0 4");
    report(node, "2 0 5");
    EXPECT_EQ(drain(), (std::vector<Event>{{dropped, 0, 0, 0}, {button, 0, 0, 0}, {rel, 0, 0, 5}}));
}

// The record of each mouse is what its node tells: the ids, the name, the
// unique id (none: an empty serial) and the port.
TEST_F(FuseLibrary, EachMousesRecordIsWhatItsNodeTells)
{
    add(mouse("Kestrapod FUSE mouse serial", "usb-0000:00:14.0-2/input0", "uniq=KP-0042"));
    add("name=" + EventNodesControl::encoded("Kestrapod FUSE mouse plain") +
        " bus=3 vendor=0x1bcf product=0x0005 rel=0,1 key=272");
    ASSERT_EQ(KestrapodStart(), 2);
    const struct {
        uint16_t vendor, product;
        const char *name, *serial, *location;
    } expected[] = {
        {0x046d, 0xc077, "Kestrapod FUSE mouse serial", "KP-0042", "usb-0000:00:14.0-2/input0"},
        {0x1bcf, 0x0005, "Kestrapod FUSE mouse plain", "", ""},
    };
    for (uint32_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        KestrapodDeviceInfo info;
        memset(&info, 0x5a, sizeof info);
        info.size = sizeof info;
        ASSERT_EQ(KestrapodGetDeviceInfo(index, &info), 1);
        EXPECT_EQ(info.vendor_id, expected[index].vendor);
        EXPECT_EQ(info.product_id, expected[index].product);
        EXPECT_STREQ(info.product, expected[index].name);
        EXPECT_STREQ(info.serial, expected[index].serial);
        EXPECT_STREQ(info.location, expected[index].location);
    }
}

// The timed read gives the times the node server stamped: a time given
// outright, and the time a report was queued, on the monotonic clock the
// library asked the node for (the server, as the kernel, would otherwise
// stamp on the realtime clock). Reports queued 20 ms apart and read late
// come out 20 ms apart.
TEST_F(FuseLibrary, TimedReadsGiveTheTimesTheNodesStamped)
{
    const std::string node = add(mouse("Kestrapod FUSE mouse", "usb-1/input0"));
    ASSERT_EQ(KestrapodStart(), 1);
    ASSERT_TRUE(control.queue(node, "at=100.000250 2 0 3 1 272 1 0 0 0"));
    ASSERT_TRUE(control.queue(node, "at=100.020250 2 1 -4 0 0 0"));
    EXPECT_EQ(timed_event::drain(), (std::vector<Timed>{{{rel, 0, 0, 3}, 100000250, 1, 0},
                                                        {{button, 0, 0, 1}, 100000250, 1, 0},
                                                        {{rel, 0, 1, -4}, 100020250, 2, 0}}));

    int64_t written[3][2];
    for (int i = 0; i < 3; ++i) {
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        written[i][0] = monotonic_us();
        report(node, "2 0 " + std::to_string(i + 1));
        written[i][1] = monotonic_us();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<Timed> events = timed_event::drain();
    ASSERT_EQ(events.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[size_t(i)].event, (Event{rel, 0, 0, i + 1}));
        EXPECT_EQ(events[size_t(i)].report, 3u + uint32_t(i));
        EXPECT_GE(events[size_t(i)].time_us, written[i][0]);
        EXPECT_LE(events[size_t(i)].time_us, written[i][1]);
        if (i) {
            EXPECT_GE(events[size_t(i)].time_us - events[size_t(i) - 1].time_us, 20000);
        }
    }
}

TEST_F(FuseLibrary, WithoutADisplayTheInputDevicesAnswerUnasked)
{
    unsetenv("KESTRAPOD_BACKEND");
    unsetenv("DISPLAY");
    add(mouse("Kestrapod FUSE mouse", "usb-1/input0"));
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Kestrapod FUSE mouse");
}

// Records REL_X first, first + 1, ... each in a packet of its own.
std::string motion_packets(int first, int count)
{
    std::string records;
    for (int value = first; value < first + count; ++value)
        records += (records.empty() ? "" : " ") + std::string("2 0 ") + std::to_string(value) + " 0 0 0";
    return records;
}

// The library beside a bare reader of the same two nodes, in one run: a
// burst of 100,000 records queued before the first read, all of it taken in
// order; and the write-to-event latency, the two readers in turn.
TEST_F(FuseLibrary, SpeedBesideABareReader)
{
    const int packets_per_node = 25000, rounds = 3;
    const std::string nodes[2] = {add(mouse("Kestrapod FUSE mouse 0", "usb-1/input0", "buffer=65536")),
                                  add(mouse("Kestrapod FUSE mouse 1", "usb-2/input0", "buffer=65536"))};
    ASSERT_EQ(KestrapodStart(), 2);
    const int32_t mice[2] = {0, 1};
    int fds[2];
    for (int side = 0; side < 2; ++side) {
        fds[side] = open(EventNodesControl::path_of(nodes[side]).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fds[side], 0);
    }

    std::vector<library_reader::Burst> library, bare;
    for (int round = 0; round < rounds; ++round) {
        const int first[2] = {1 + 2 * round * packets_per_node, 1 + (2 * round + 1) * packets_per_node};
        for (int side = 0; side < 2; ++side)
            for (int at = 0; at < packets_per_node; at += 1000)
                ASSERT_TRUE(control.queue(nodes[side], motion_packets(first[side] + at, 1000)));
        bare.push_back(bare_reader::read_burst(fds, packets_per_node, first, [](int, size_t) {}));
        library.push_back(library_reader::read_burst(mice, packets_per_node, first, [](int, size_t) {}));
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(library.back().records, size_t(4 * packets_per_node));
    }

    std::vector<double> library_latency, bare_latency, stamps;
    EventNodesControl writer;
    const auto write = [&](int side, int value) { writer.report(nodes[side], "2 0 " + std::to_string(value)); };
    for (int block = 0; block < 4; ++block) {
        if (block % 2) {
            drain();
            library_reader::measure_latency(mice, 100, write, library_latency);
        } else {
            for (int fd : fds)
                bare_reader::read_waiting(fd);
            bare_reader::measure_latency(fds, 100, write, bare_latency, stamps);
        }
        ASSERT_FALSE(HasFailure());
    }
    library_reader::print_side_by_side("FUSE nodes", library, bare, library_latency, bare_latency);
    for (int fd : fds)
        close(fd);
}

}
