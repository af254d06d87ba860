// Beside the program's own raw input: a process holds one registration per
// kind of device, so the start reads the one for mice, takes its place with
// the flags that matter kept, hands every WM_INPUT on to its window, and the
// stop puts it back as it was.
#include <gtest/gtest.h>

#include "machine.h"
#include "registrations.h"
#include "rawinput/capture_window.h"
#include "rawinput/entry_points.h"
#include "rawinput/registration.h"
#include "rawinput/state.h"

using namespace lifecycle;
using kestrapod::rawinput::state;
using sim::Call;

namespace {

class Coexist : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        add_mice(2, mice);
        own = sim::create_test_window();
        other = sim::create_test_window();
        // The program reads its keyboard too; nothing of that may change.
        ASSERT_TRUE(sim::register_own(generic, keyboard_usage, RIDEV_INPUTSINK, other));
    }
    void TearDown() override { EXPECT_EQ(sim::lock_misuse(), 0); }

    // One record of each mouse: the first as the program's own loop would
    // dispatch it, in front; the second queued in the background, for the
    // library's pump. Returns their handles.
    std::vector<HRAWINPUT> send_two_records()
    {
        const HRAWINPUT in_front = sim::store_record(sim::mouse_record(mice[0], 0, 0, 0, 3, 0));
        const HRAWINPUT behind = sim::store_record(sim::mouse_record(mice[1], 0, 0, 0, 0, -4));
        EXPECT_EQ(kestrapod::rawinput::capture_window_proc(state.capture_window, WM_INPUT, RIM_INPUT,
                                                           reinterpret_cast<LPARAM>(in_front)),
                  sim::def_window_proc_result);
        sim::post(state.capture_window, WM_INPUT, RIM_INPUTSINK, reinterpret_cast<LPARAM>(behind));
        return {in_front, behind};
    }

    static void expect_library_got_both(const std::vector<InputEvent> &events)
    {
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events[0].kind == RelativeMotion && events[0].device == 0 && events[0].control == 0 &&
                    events[0].amount == 3);
        EXPECT_TRUE(events[1].kind == RelativeMotion && events[1].device == 1 && events[1].control == 1 &&
                    events[1].amount == -4);
    }

    // The library registered with its own flags alone, and takes both
    // records with nothing handed on.
    void expect_library_alone()
    {
        EXPECT_EQ(sim::registration().flags, static_cast<DWORD>(RIDEV_INPUTSINK | RIDEV_DEVNOTIFY));
        EXPECT_EQ(sim::registration().target, state.capture_window);
        send_two_records();
        expect_library_got_both(drain_events());
        EXPECT_EQ(sim::received_count(), 0);
    }

    // Two records (send_two_records) reach the library, and the window
    // `target` is handed the first, the one in front, and the second, the
    // one in the background, as asked. Only that window gets anything, each
    // record once, and before the default procedure releases it.
    void expect_both_handed_on_as(HWND target, bool in_front, bool behind)
    {
        const int from = sim::received_count();
        const std::vector<HRAWINPUT> records = send_two_records();
        expect_library_got_both(drain_events());

        std::vector<sim::Received> expected;
        if (in_front)
            expected.push_back({target, WM_INPUT, RIM_INPUT, reinterpret_cast<LPARAM>(records[0]), false});
        if (behind)
            expected.push_back({target, WM_INPUT, RIM_INPUTSINK, reinterpret_cast<LPARAM>(records[1]), false});
        ASSERT_EQ(sim::received_count() - from, static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const sim::Received got = sim::received(from + static_cast<int>(i));
            EXPECT_EQ(got.window, expected[i].window) << i;
            EXPECT_EQ(got.message, expected[i].message) << i;
            EXPECT_EQ(got.wparam, expected[i].wparam) << i;
            EXPECT_EQ(got.lparam, expected[i].lparam) << i;
            EXPECT_FALSE(got.released) << i;
        }
        for (HRAWINPUT record : records)
            EXPECT_TRUE(sim::record_released(record));
    }

    HANDLE mice[2] = {};
    HWND own = nullptr;
    HWND other = nullptr;
};

TEST_F(Coexist, WithoutAnEarlierRegistrationOnlyTheReadIsNew)
{
    const std::vector<sim::Registration> before = all_registrations();
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(sim::calls(Call::GetRegisteredRawInputDevices), 1);
    EXPECT_LT(find_call(Call::GetRegisteredRawInputDevices), find_call(Call::RegisterRawInputDevices));
    EXPECT_EQ(sim::calls(Call::RegisterRawInputDevices), 1);
    const int dispatches = sim::calls(Call::DispatchMessageA);
    expect_library_alone();
    // The one dispatch is the pump's, of the queued record.
    EXPECT_EQ(sim::calls(Call::DispatchMessageA) - dispatches, 1);

    const int stop = sim::call_log_length();
    KestrapodStop();
    EXPECT_EQ(sim::count_in_log(Call::RegisterRawInputDevices, stop, sim::call_log_length()), 1);
    EXPECT_EQ(sim::last_raw_input_request().device.dwFlags, static_cast<DWORD>(RIDEV_REMOVE));
    // The stop looks for a registration made since, before it removes its own.
    EXPECT_EQ(sim::calls(Call::GetRegisteredRawInputDevices), 2);
    EXPECT_LT(find_call(Call::GetRegisteredRawInputDevices, stop), find_call(Call::RegisterRawInputDevices, stop));
    EXPECT_TRUE(same_registrations(all_registrations(), before));
}

// ---- each kind of earlier registration for mice

enum class Target { own, none, foreign, gone_before_start };

struct Earlier {
    const char *name;
    DWORD flags;
    Target target;
    DWORD library_flags;  // what the library registers in its place
    bool in_front_handed_on;
    bool behind_handed_on;
    bool put_back;        // else the stop removes the registration
};

// The library's own flags: input in the background, and device notices.
constexpr DWORD sink = RIDEV_INPUTSINK | RIDEV_DEVNOTIFY;
const Earlier earlier_cases[] = {
    {"plain", 0, Target::own, sink, true, false, true},
    {"sink", RIDEV_INPUTSINK, Target::own, sink, true, true, true},
    {"background_unless_taken", RIDEV_EXINPUTSINK, Target::own, sink, true, true, true},
    {"no_legacy", RIDEV_NOLEGACY, Target::own, sink | RIDEV_NOLEGACY, true, false, true},
    {"no_legacy_capture_sink", RIDEV_NOLEGACY | RIDEV_CAPTUREMOUSE | RIDEV_INPUTSINK, Target::own,
     sink | RIDEV_NOLEGACY | RIDEV_CAPTUREMOUSE, true, true, true},
    {"device_notices", RIDEV_DEVNOTIFY, Target::own, sink, true, false, true},
    {"focus_window", 0, Target::none, sink, false, false, true},
    {"focus_window_no_legacy", RIDEV_NOLEGACY, Target::none, sink | RIDEV_NOLEGACY, false, false, true},
    {"window_of_another_thread", RIDEV_INPUTSINK, Target::foreign, sink, false, false, true},
    {"window_gone_before_start", 0, Target::gone_before_start, sink, false, false, false},
};

void PrintTo(const Earlier &c, std::ostream *out) { *out << c.name; }

class EarlierRegistration : public Coexist, public ::testing::WithParamInterface<Earlier> {};

TEST_P(EarlierRegistration, IsKeptHandedEachRecordAndPutBack)
{
    const Earlier &c = GetParam();
    HWND target = nullptr;
    switch (c.target) {
    case Target::own: target = own; break;
    case Target::none: target = nullptr; break;
    case Target::foreign: target = sim::create_foreign_window(); break;
    case Target::gone_before_start: target = sim::create_test_window(); break;
    }
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, c.flags, target));
    if (c.target == Target::gone_before_start)
        sim::destroy_test_window(target);
    const std::vector<sim::Registration> before = all_registrations();

    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(sim::registration().flags, c.library_flags);
    EXPECT_EQ(sim::registration().target, state.capture_window);
    EXPECT_EQ(sim::registration_of(generic, keyboard_usage).target, other);

    expect_both_handed_on_as(target, c.in_front_handed_on, c.behind_handed_on);

    const int stop = sim::call_log_length();
    KestrapodStop();
    // Put back (or removed) while the capture window still exists.
    EXPECT_LT(find_call(Call::RegisterRawInputDevices, stop), find_call(Call::DestroyWindow, stop));
    std::vector<sim::Registration> after_stop;
    for (const sim::Registration &r : before)
        if (c.put_back || r.usage != mouse_usage)
            after_stop.push_back(r);
    EXPECT_TRUE(same_registrations(all_registrations(), after_stop));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EarlierRegistration, ::testing::ValuesIn(earlier_cases),
                         [](const ::testing::TestParamInfo<Earlier> &info) { return std::string(info.param.name); });

// ---- the rest of the paths

// Mice left out of a registration for the whole page: the library's own
// takes their place, hands nothing on, and the exclusion comes back.
TEST_F(Coexist, AnExclusionOfMiceIsPutBackAndGetsNothing)
{
    const RAWINPUTDEVICE page_without_mice[] = {{generic, 0, RIDEV_PAGEONLY, own},
                                                {generic, mouse_usage, RIDEV_EXCLUDE, nullptr}};
    ASSERT_TRUE(sim::register_own(page_without_mice, 2));
    const std::vector<sim::Registration> before = all_registrations();

    ASSERT_EQ(KestrapodStart(), 2);
    expect_library_alone();

    KestrapodStop();
    EXPECT_TRUE(same_registrations(all_registrations(), before));
}

// The caller registered for every mouse, so it gets what the library drops:
// a mouse attached after start, input from no device.
TEST_F(Coexist, EveryRecordIsHandedOnWhetherOrNotTheLibraryUsesIt)
{
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_INPUTSINK, own));
    ASSERT_EQ(KestrapodStart(), 2);
    const HANDLE late = sim::add_hid_mouse(7, "Late mouse");
    const RAWINPUT records[] = {sim::mouse_record(late, 0, 0, 0, 1, 0), sim::mouse_record(nullptr, 0, 0, 0, 2, 0),
                                sim::mouse_record(mice[1], 0, RI_MOUSE_LEFT_BUTTON_DOWN, 0, 0, 0)};
    for (const RAWINPUT &record : records)
        sim::queue_record(record, RIM_INPUTSINK);
    const std::vector<InputEvent> events = drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].kind == ButtonChange && events[0].device == 1);
    EXPECT_EQ(inputs_of(own).size(), 3u);
    EXPECT_EQ(sim::received_count(), 3);
}

// The record is read, then handed on, then passed to the default procedure.
TEST_F(Coexist, TheRecordIsReadBeforeItIsHandedOn)
{
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, 0, own));
    ASSERT_EQ(KestrapodStart(), 2);
    const int from = sim::call_log_length();
    sim::deliver_record(sim::mouse_record(mice[0], 0, 0, 0, 5, 0));
    const int read = find_call(Call::GetRawInputData, from);
    const int lock = find_call(Call::LeaveCriticalSection, from);
    const int handed_on = find_call(Call::DispatchMessageA, from);
    const int passed_on = find_call(Call::DefWindowProcA, from);
    ASSERT_GE(read, 0);
    EXPECT_LT(read, lock);
    EXPECT_LT(lock, handed_on);
    EXPECT_LT(handed_on, passed_on);
    EXPECT_EQ(inputs_of(own).size(), 1u);
}

TEST_F(Coexist, AWindowDestroyedWhileRunningGetsNothingMoreAndIsNotRegisteredAgain)
{
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_INPUTSINK, own));
    ASSERT_EQ(KestrapodStart(), 2);
    sim::queue_record(sim::mouse_record(mice[0], 0, 0, 0, 1, 0));
    EXPECT_EQ(drain_events().size(), 1u);
    EXPECT_EQ(inputs_of(own).size(), 1u);

    sim::destroy_test_window(own);
    sim::queue_record(sim::mouse_record(mice[0], 0, 0, 0, 2, 0));
    EXPECT_EQ(drain_events().size(), 1u);
    EXPECT_EQ(sim::received_count(), 1);

    KestrapodStop();
    EXPECT_FALSE(sim::registration().active);
    EXPECT_EQ(sim::registration_of(generic, keyboard_usage).target, other);
}

TEST_F(Coexist, AFailedRegistrationLeavesTheEarlierOneAsItWas)
{
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_NOLEGACY, own));
    const std::vector<sim::Registration> before = all_registrations();
    sim::fail(Call::RegisterRawInputDevices, 0, 1);
    EXPECT_EQ(KestrapodStart(), 0);
    EXPECT_TRUE(same_registrations(all_registrations(), before));

    // The next start works from what is there now.
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(sim::registration().flags, sink | RIDEV_NOLEGACY);
    KestrapodStop();
    EXPECT_TRUE(same_registrations(all_registrations(), before));
}

// Registrations that cannot be read count as none: the start and stop of
// a process without any.
TEST_F(Coexist, UnreadableRegistrationsCountAsNone)
{
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_NOLEGACY, own));
    sim::fail(Call::GetRegisteredRawInputDevices, 0, 1);
    ASSERT_EQ(KestrapodStart(), 2);
    expect_library_alone();
    KestrapodStop();
    EXPECT_FALSE(sim::registration().active);
}

TEST_F(Coexist, AStartThatFindsNoMousePutsTheEarlierOneBackAtOnce)
{
    sim::unplug(mice[0]);
    sim::unplug(mice[1]);
    sim::add_device(RIM_TYPEKEYBOARD, "\\\\?\\HID#VID_1234&PID_9999#0&0000&0&0#{884b96c3}");
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_INPUTSINK | RIDEV_NOLEGACY, own));
    const std::vector<sim::Registration> before = all_registrations();
    EXPECT_EQ(KestrapodStart(), 0);
    // Read to take its place, and again by the stop that follows at once.
    EXPECT_EQ(sim::calls(Call::GetRegisteredRawInputDevices), 2);
    EXPECT_TRUE(same_registrations(all_registrations(), before));
}

TEST_F(Coexist, EachStartReadsTheRegistrationAnew)
{
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, 0, own));
    ASSERT_EQ(KestrapodStart(), 2);
    KestrapodStop();
    EXPECT_EQ(sim::registration().target, own);

    // The program registers otherwise between the runs.
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_NOLEGACY | RIDEV_INPUTSINK, other));
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(sim::registration().flags, sink | RIDEV_NOLEGACY);
    sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 1, 0), RIM_INPUTSINK);
    EXPECT_EQ(drain_events().size(), 1u);
    EXPECT_EQ(inputs_of(own).size(), 0u);
    EXPECT_EQ(inputs_of(other).size(), 1u);
    KestrapodStop();
    EXPECT_EQ(sim::registration().target, other);
    EXPECT_EQ(sim::registration().flags, static_cast<DWORD>(RIDEV_NOLEGACY | RIDEV_INPUTSINK));

    // And a run after the program removed its own is one without.
    const RAWINPUTDEVICE removal = {generic, mouse_usage, RIDEV_REMOVE, nullptr};
    ASSERT_TRUE(sim::register_own(&removal, 1));
    ASSERT_EQ(KestrapodStart(), 2);
    sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 1, 0));
    EXPECT_EQ(drain_events().size(), 1u);
    EXPECT_EQ(sim::received_count(), 1);
    KestrapodStop();
    EXPECT_FALSE(sim::registration().active);
}

// ---- a registration the program makes while the library runs

sim::Registration mice_of(DWORD flags, HWND target) { return {true, generic, mouse_usage, flags, target}; }

// Time enough for a look, and the empty poll that takes it.
void look_at_the_registration()
{
    sim::advance_ticks(kestrapod::rawinput::registration_check_ms);
    InputEvent e = caller_record();
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
}

TEST_F(Coexist, ARegistrationMadeAfterTheStartHasTheMiceUntilTheNextLook)
{
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_INPUTSINK, own));
    sim::queue_record(sim::mouse_record(mice[0], 0, 0, 0, 1, 0));
    EXPECT_EQ(drain_events().size(), 0u);
    EXPECT_EQ(sim::queued(own), 1);

    look_at_the_registration();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(sink, state.capture_window)));
    expect_both_handed_on_as(own, true, true);
}

enum class Start { none, plain_own, no_legacy_own };
enum class Later { own, other, removed };

struct Newer {
    const char *name;
    Start at_start;
    Later later;
    DWORD flags;          // of the newer registration
    DWORD library_flags;  // what the library registers again in its place
};

const Newer newer_cases[] = {
    {"own_window", Start::none, Later::own, 0, sink},
    {"own_window_no_legacy", Start::plain_own, Later::own, RIDEV_NOLEGACY, sink | RIDEV_NOLEGACY},
    {"other_window", Start::plain_own, Later::other, RIDEV_INPUTSINK, sink},
    {"other_window_no_legacy_capture", Start::none, Later::other,
     RIDEV_NOLEGACY | RIDEV_CAPTUREMOUSE | RIDEV_INPUTSINK, sink | RIDEV_NOLEGACY | RIDEV_CAPTUREMOUSE},
    {"removed", Start::no_legacy_own, Later::removed, RIDEV_REMOVE, sink},
};

void PrintTo(const Newer &c, std::ostream *out) { *out << c.name; }

class NewerRegistration : public Coexist, public ::testing::WithParamInterface<Newer> {};

// At the next look the newer registration becomes the program's: the
// library registers its window again with that one's flags kept, both get
// every record, and the stop puts back the newer one (or, when the program
// removed its registration, removes the library's).
TEST_P(NewerRegistration, IsTakenAsTheProgramsAndPutBackAtTheStop)
{
    const Newer &c = GetParam();
    if (c.at_start != Start::none) {
        ASSERT_TRUE(sim::register_own(generic, mouse_usage, c.at_start == Start::plain_own ? 0 : RIDEV_NOLEGACY, own));
    }
    ASSERT_EQ(KestrapodStart(), 2);
    const HWND target = c.later == Later::own ? own : c.later == Later::other ? other : nullptr;
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, c.flags, target));
    const std::vector<sim::Registration> made = all_registrations();

    look_at_the_registration();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(c.library_flags, state.capture_window)));
    expect_both_handed_on_as(target, target != nullptr, target && (c.flags & RIDEV_INPUTSINK));

    KestrapodStop();
    EXPECT_TRUE(same_registrations(all_registrations(), made));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NewerRegistration, ::testing::ValuesIn(newer_cases),
                         [](const ::testing::TestParamInfo<Newer> &info) { return std::string(info.param.name); });

// An engine that registers again on its way from menu to play and stops the
// library before it looked: the stop leaves what the program made since, a
// registration or its removal, and never puts back an older one.
TEST_F(Coexist, TheStopLeavesWhatTheProgramMadeSinceTheLastLook)
{
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, 0, own));
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_NOLEGACY, own));
    const int stop = sim::call_log_length();
    KestrapodStop();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(RIDEV_NOLEGACY, own)));
    EXPECT_EQ(sim::count_in_log(Call::RegisterRawInputDevices, stop, sim::call_log_length()), 0);

    ASSERT_EQ(KestrapodStart(), 2);
    const RAWINPUTDEVICE removal = {generic, mouse_usage, RIDEV_REMOVE, nullptr};
    ASSERT_TRUE(sim::register_own(&removal, 1));
    KestrapodStop();
    EXPECT_FALSE(sim::registration().active);
    EXPECT_EQ(sim::registration_of(generic, keyboard_usage).target, other);
}

// Replaced twice between two looks, only the latest counts; replaced again
// after a look, the one after it does; the stop puts back the last.
TEST_F(Coexist, ARegistrationReplacedAgainIsTakenAgain)
{
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_INPUTSINK, own));
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_NOLEGACY, other));
    look_at_the_registration();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(sink | RIDEV_NOLEGACY, state.capture_window)));
    expect_both_handed_on_as(other, true, false);

    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_INPUTSINK, own));
    look_at_the_registration();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(sink, state.capture_window)));
    expect_both_handed_on_as(own, true, true);

    KestrapodStop();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(RIDEV_INPUTSINK, own)));
}

// The look costs one tick count per empty poll and a read of the
// registrations once an interval has passed since the last; a record costs
// no look, only the one tick count that dates it.
TEST_F(Coexist, TheLookComesOnceAnIntervalOnEmptyPollsOnly)
{
    ASSERT_EQ(KestrapodStart(), 2);
    const int reads = sim::calls(Call::GetRegisteredRawInputDevices);
    InputEvent e = caller_record();
    sim::advance_ticks(kestrapod::rawinput::registration_check_ms - 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(KestrapodNextEvent(&e), 0);
    EXPECT_EQ(sim::calls(Call::GetRegisteredRawInputDevices), reads);
    sim::advance_ticks(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(KestrapodNextEvent(&e), 0);
    EXPECT_EQ(sim::calls(Call::GetRegisteredRawInputDevices), reads + 1);

    // The interval counts from that look.
    sim::advance_ticks(kestrapod::rawinput::registration_check_ms - 1);
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
    EXPECT_EQ(sim::calls(Call::GetRegisteredRawInputDevices), reads + 1);

    const int from = sim::call_log_length();
    sim::advance_ticks(kestrapod::rawinput::registration_check_ms);
    sim::deliver_record(sim::mouse_record(mice[0], 0, 0, 0, 5, 0));
    sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 6, 0));
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(sim::count_in_log(Call::GetTickCount, from, sim::call_log_length()), 2);
    EXPECT_EQ(sim::count_in_log(Call::GetRegisteredRawInputDevices, from, sim::call_log_length()), 0);
}

// A wait looks after each slice, so a registration made during it is
// taken over within the slice, and the wait goes on to get the record.
TEST_F(Coexist, AWaitLooksAfterEachSlice)
{
    static HWND window;
    static HANDLE mouse;
    window = own;
    mouse = mice[1];
    ASSERT_EQ(KestrapodStart(), 2);
    sim::on_wait([](int nth) {
        if (nth == 0)
            ASSERT_TRUE(sim::register_own(generic, mouse_usage, 0, window));
        else
            sim::queue_record(sim::mouse_record(mouse, 0, 0, 0, 0, 3));
    });
    InputEvent e = caller_record();
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    EXPECT_EQ(e.device, 1);
    EXPECT_EQ(e.amount, 3);
    EXPECT_EQ(sim::ticks(), kestrapod::rawinput::wait_slice_ms);
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(sink, state.capture_window)));
}

// A registration the system refuses at a look is asked again at the next;
// meanwhile the program's holds, and a stop would leave it.
TEST_F(Coexist, ARefusedTakeOverIsTriedAgainAtTheNextLook)
{
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_NOLEGACY, own));
    sim::fail(Call::RegisterRawInputDevices, 0, 1);
    look_at_the_registration();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(RIDEV_NOLEGACY, own)));
    look_at_the_registration();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(sink | RIDEV_NOLEGACY, state.capture_window)));
    KestrapodStop();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(RIDEV_NOLEGACY, own)));
}

}
