// Mice that arrive while the raw-input back end runs, told by the device
// notices its registration asks for, and lost mice that come back under a
// new handle with their index and label.
#include <gtest/gtest.h>

#include <vector>

#include "machine.h"
#include "rawinput/capture_window.h"
#include "rawinput/state.h"
#include "recorded_event.h"

using namespace lifecycle;
using kestrapod::rawinput::state;
using recorded::drain;
using recorded::Event;
using sim::Call;

namespace {

constexpr int32_t added = DeviceAdded, lost = DeviceLost, rel = RelativeMotion;

void move(HANDLE mouse, LONG x) { sim::queue_record(sim::mouse_record(mouse, 0, 0, 0, x, 0)); }

const char *const remote_desktop_mouse = "\\??\\Root#RDP_MOU#0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}";
// The key the mouse of add_hid_mouse(number) has its description under.
std::string key_of_hid_mouse(int number)
{
    char key[96];
    snprintf(key, sizeof key, "System\\CurrentControlSet\\Enum\\HID\\VID_1234&PID_%04d\\0&0000&0&0", number);
    return key;
}

class Arrival : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override
    {
        EXPECT_EQ(sim::lock_misuse(), 0);
        EXPECT_EQ(sim::lock().depth, 0);
    }

    // Two mice, "Test mouse 0" and "Test mouse 1", in mice[0] and mice[1].
    void start_with_two()
    {
        add_mice(2, mice);
        ASSERT_EQ(KestrapodStart(), 2);
        ASSERT_EQ(drain(), std::vector<Event>{});
    }

    HANDLE mice[max_mice] = {};
};

}

TEST_F(Arrival, TheRegistrationAsksForDeviceNotices)
{
    start_with_two();
    EXPECT_TRUE(sim::registration().flags & RIDEV_DEVNOTIFY);
    EXPECT_TRUE(sim::notify(mice[0], GIDC_ARRIVAL));
    // A notice goes on to the default procedure like any message but WM_INPUT's.
    const int passed_on = sim::def_window_proc_calls();
    EXPECT_EQ(kestrapod::rawinput::capture_window_proc(state.capture_window, WM_INPUT_DEVICE_CHANGE, GIDC_ARRIVAL,
                                                       reinterpret_cast<LPARAM>(mice[1])),
              sim::def_window_proc_result);
    EXPECT_EQ(sim::def_window_proc_calls(), passed_on + 1);
}

// Of a keyboard, another HID device, the Remote Desktop mouse and a mouse,
// only the mouse is taken in: the next index, its label from the registry,
// one DeviceAdded, and its input from then on under that index.
TEST_F(Arrival, OnlyAnArrivingMouseIsAddedWithTheNextIndexAndItsLabel)
{
    start_with_two();
    const HANDLE keyboard = sim::plug(RIM_TYPEKEYBOARD, "\\\\?\\HID#VID_1234&PID_7777#0&0000&0&0#{884b96c3}");
    const HANDLE pad = sim::plug(RIM_TYPEHID, "\\\\?\\HID#VID_1234&PID_8888#0&0000&0&0#{4d1e55b2}");
    const HANDLE remote = sim::plug(RIM_TYPEMOUSE, remote_desktop_mouse);
    const HANDLE late = sim::plug_hid_mouse(5, "Late mouse");
    for (HANDLE other : {keyboard, pad, remote})
        sim::queue_record(sim::mouse_record(other, 0, 0, 0, 9, 0));
    move(late, 3);
    move(mice[1], 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}, {rel, 2, 0, 3}, {rel, 1, 0, 1}}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "Late mouse");
    EXPECT_EQ(KestrapodDeviceLabel(3), nullptr);
}

TEST_F(Arrival, DeviceAddedWritesOnlyKindAndDevice)
{
    start_with_two();
    sim::plug_hid_mouse(5);
    InputEvent e = caller_record();
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(e.kind, DeviceAdded);
    EXPECT_EQ(e.device, 2);
    EXPECT_EQ(e.control, caller_record().control);
    EXPECT_EQ(e.amount, caller_record().amount);
    EXPECT_EQ(e.reserved_a, caller_record().reserved_a);
    EXPECT_EQ(e.reserved_b, caller_record().reserved_b);
    EXPECT_STREQ(KestrapodDeviceLabel(2), "Unidentified input device");
}

// Whether the notice or the probe finds the loss, a mouse plugged in again
// (a new handle, the same name) gets its index back with its label, which is
// kept and not read again: here its key has become unreadable meanwhile.
TEST_F(Arrival, ALostMouseBackUnderANewHandleKeepsItsIndexAndLabel)
{
    start_with_two();
    sim::remove(mice[0]);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}}));
    sim::deny_key(key_of_hid_mouse(0).c_str());
    const HANDLE back = sim::replug(mice[0]);
    ASSERT_NE(back, mice[0]);
    move(back, 4);
    move(mice[0], 8); // the old handle is nobody's
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 0, 0, 0}, {rel, 0, 0, 4}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Test mouse 0");
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);

    // Found gone by the probe this time, with no notice.
    sim::unplug(mice[1]);
    std::vector<Event> events;
    for (int i = 0; i < 4; ++i)
        for (const Event &e : drain())
            events.push_back(e);
    EXPECT_EQ(events, (std::vector<Event>{{lost, 1, 0, 0}}));
    const HANDLE again = sim::replug(mice[1]);
    move(again, -2);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 1, 0, 0}, {rel, 1, 0, -2}}));
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Test mouse 1");
}

// Device names are compared as the system compares them, without case.
TEST_F(Arrival, TheNameTellsTheMouseWhateverItsCase)
{
    const HANDLE mouse = sim::add_mouse("\\\\?\\HID#VID_1234&PID_00AB#7&1a2b&0&0000#{378de44c}");
    ASSERT_EQ(KestrapodStart(), 1);
    sim::remove(mouse);
    sim::plug(RIM_TYPEMOUSE, "\\\\?\\hid#vid_1234&pid_00ab#7&1A2B&0&0000#{378DE44C}");
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {added, 0, 0, 0}}));
}

// Two identical mice may share a name; the earliest lost of them comes back
// first, whatever order they were found in.
TEST_F(Arrival, OfLostMiceSharingANameTheEarliestLostComesBackFirst)
{
    const char *const twin = "\\\\?\\HID#VID_1234&PID_0042#0&0000&0&0#{378de44c}";
    const HANDLE first = sim::add_mouse(twin);
    const HANDLE other = sim::add_hid_mouse(1, "Other");
    const HANDLE second = sim::add_mouse(twin);
    ASSERT_EQ(KestrapodStart(), 3);
    sim::remove(second);
    sim::remove(first);
    sim::remove(other);
    const HANDLE back = sim::plug(RIM_TYPEMOUSE, twin);
    const HANDLE again = sim::plug(RIM_TYPEMOUSE, twin);
    const HANDLE third = sim::plug(RIM_TYPEMOUSE, twin);
    move(back, 1);
    move(again, 2);
    move(third, 3);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 2, 0, 0}, {lost, 0, 0, 0}, {lost, 1, 0, 0}, {added, 2, 0, 0},
                                           {added, 0, 0, 0}, {added, 3, 0, 0}, {rel, 2, 0, 1}, {rel, 0, 0, 2},
                                           {rel, 3, 0, 3}}));
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Other");
}

TEST_F(Arrival, ADifferentMouseAfterALossTakesTheNextIndex)
{
    start_with_two();
    sim::remove(mice[0]);
    const HANDLE stranger = sim::plug_hid_mouse(6, "Stranger");
    move(stranger, 5);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {added, 2, 0, 0}, {rel, 2, 0, 5}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Test mouse 0");
    EXPECT_STREQ(KestrapodDeviceLabel(2), "Stranger");
}

// A name that cannot be had, or is too long to keep, tells no mouse: each
// arrival of such a mouse is a new one.
TEST_F(Arrival, AMouseWithoutAKeptNameIsNeverKnownAgain)
{
    std::string long_name = "\\\\?\\HID#VID_1234&PID_0099#";
    long_name.append(300, 'a');
    const HANDLE unnamed = sim::add_hid_mouse(0, "Unnamed");
    sim::fail_name_query(unnamed);
    const HANDLE long_named = sim::add_mouse(long_name.c_str());
    ASSERT_EQ(KestrapodStart(), 2);
    sim::remove(unnamed);
    sim::remove(long_named);
    const HANDLE back = sim::plug_hid_mouse(0, "Unnamed");
    sim::fail_name_query(back);
    sim::plug(RIM_TYPEMOUSE, long_name.c_str());
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {lost, 1, 0, 0}, {added, 2, 0, 0}, {added, 3, 0, 0}}));
}

// 32 mice at most: a 33rd arrival is ignored, but a lost mouse of a full
// table still comes back to its slot.
TEST_F(Arrival, ThirtyTwoAtMostButALostOneStillComesBack)
{
    HANDLE known[31];
    for (int i = 0; i < 31; ++i)
        known[i] = sim::add_hid_mouse(i);
    ASSERT_EQ(KestrapodStart(), 31);
    const HANDLE last = sim::plug_hid_mouse(31, "32nd");
    const HANDLE ignored = sim::plug_hid_mouse(32, "33rd");
    move(ignored, 7);
    move(last, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 31, 0, 0}, {rel, 31, 0, 1}}));
    EXPECT_STREQ(KestrapodDeviceLabel(31), "32nd");
    EXPECT_EQ(KestrapodDeviceLabel(32), nullptr);

    sim::remove(known[4]);
    sim::replug(ignored);
    const HANDLE back = sim::replug(known[4]);
    move(back, 2);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 4, 0, 0}, {added, 4, 0, 0}, {rel, 4, 0, 2}}));
    EXPECT_EQ(KestrapodDeviceLabel(32), nullptr);
}

// One DeviceLost per loss, whichever finds it first: the notice, then the
// probe; the probe, then the notice; a notice given twice.
TEST_F(Arrival, ALossIsReportedOnceWhicheverFindsItFirst)
{
    start_with_two();
    sim::remove(mice[0]);
    sim::notify(mice[0], GIDC_REMOVAL);
    std::vector<Event> events;
    for (int i = 0; i < 4; ++i) // the probe looks at both slots meanwhile
        for (const Event &e : drain())
            events.push_back(e);
    EXPECT_EQ(events, (std::vector<Event>{{lost, 0, 0, 0}}));

    sim::unplug(mice[1]);
    events.clear();
    for (int i = 0; i < 4; ++i)
        for (const Event &e : drain())
            events.push_back(e);
    sim::notify(mice[1], GIDC_REMOVAL);
    for (const Event &e : drain())
        events.push_back(e);
    EXPECT_EQ(events, (std::vector<Event>{{lost, 1, 0, 0}}));
}

// A null handle is no device's: it neither adds a mouse nor is the lost
// one, whose slot holds null.
TEST_F(Arrival, NoticesWithANullHandleChangeNothing)
{
    start_with_two();
    sim::remove(mice[0]);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}}));
    const int queries = sim::calls(Call::GetRawInputDeviceInfoA);
    sim::notify(nullptr, GIDC_REMOVAL);
    sim::notify(nullptr, GIDC_ARRIVAL);
    sim::queue_record(sim::mouse_record(nullptr, 0, 0, 0, 1, 0));
    EXPECT_EQ(drain(), std::vector<Event>{});
    // Only the probe of the empty poll asked the system anything.
    EXPECT_EQ(sim::calls(Call::GetRawInputDeviceInfoA) - queries, 1);
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
}

// A mouse that goes again before its arrival is looked at adds nothing, and
// its removal then reports nothing either.
TEST_F(Arrival, AnArrivalGoneBeforeItsQueryAddsNothing)
{
    start_with_two();
    const HANDLE brief = sim::plug_hid_mouse(5, "Brief");
    sim::remove(brief);
    EXPECT_EQ(drain(), std::vector<Event>{});
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
}

// The queries about an arriving mouse run outside the ring lock; only the
// DeviceAdded is queued under it.
TEST_F(Arrival, TheRingLockIsTakenOnlyToQueueTheEvent)
{
    start_with_two();
    sim::plug_hid_mouse(5, "Late mouse");
    const int from = sim::call_log_length();
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
    EXPECT_GE(find_call(Call::RegOpenKeyExA, from), 0);
    EXPECT_FALSE(lock_held_at(Call::GetRawInputDeviceInfoA, from));
    EXPECT_FALSE(lock_held_at(Call::RegOpenKeyExA, from));
}

// Windows announces every present mouse when notices are first asked for;
// those are in the table already. An announced mouse that the start did not
// find (it came after the list was read) is taken in.
TEST_F(Arrival, TheAnnouncementOfPresentMiceAddsOnlyThoseNotFound)
{
    sim::announce_at_registration(true);
    add_mice(3, mice);
    sim::add_device(RIM_TYPEKEYBOARD, "\\\\?\\HID#VID_1234&PID_7777#0&0000&0&0#{884b96c3}");
    ASSERT_EQ(KestrapodStart(), 3);
    EXPECT_EQ(sim::queued(state.capture_window), 3);
    EXPECT_EQ(drain(), std::vector<Event>{});
    EXPECT_EQ(KestrapodDeviceLabel(3), nullptr);
    KestrapodStop();

    sim::fill_list_partially();
    sim::between_list_queries([] { sim::add_hid_mouse(7, "Between"); });
    ASSERT_EQ(KestrapodStart(), 3);
    sim::between_list_queries(nullptr);
    EXPECT_EQ(sim::queued(state.capture_window), 4);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 3, 0, 0}}));
    EXPECT_STREQ(KestrapodDeviceLabel(3), "Between");
}

// A start after a stop numbers the mice afresh: what the earlier run lost
// or took in is forgotten.
TEST_F(Arrival, AStartAfterStopNumbersTheMiceAfresh)
{
    start_with_two();
    sim::remove(mice[0]);
    const HANDLE late = sim::plug_hid_mouse(5, "Late mouse");
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {added, 2, 0, 0}}));
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Test mouse 1");
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Late mouse");
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
    // The mouse lost in the earlier run comes back as a new one of this run.
    const HANDLE back = sim::replug(mice[0]);
    move(back, 6);
    move(late, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}, {rel, 2, 0, 6}, {rel, 1, 0, 1}}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "Test mouse 0");
}
