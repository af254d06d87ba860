// A program that keeps its own raw-input registration for mice and passes
// each WM_INPUT its window receives to KestrapodHandleRawInput: the record
// is read and translated as the capture window would, once, and the
// program's registration is left to it.
#include <gtest/gtest.h>

#include <vector>

#include "machine.h"
#include "rawinput/capture_window.h"
#include "rawinput/entry_points.h"
#include "rawinput/registration.h"
#include "rawinput/state.h"
#include "recorded_event.h"
#include "registrations.h"

using namespace lifecycle;
using kestrapod::rawinput::state;
using recorded::Event;
using sim::Call;

namespace {

constexpr DWORD sink = RIDEV_INPUTSINK | RIDEV_DEVNOTIFY;
constexpr int32_t rel = RelativeMotion, button = ButtonChange;

// What the program's window procedure got back from the library.
std::vector<int32_t> answers;

LRESULT CALLBACK passes_its_input_in(HWND, UINT message, WPARAM, LPARAM lparam)
{
    if (message == WM_INPUT)
        answers.push_back(KestrapodHandleRawInput(reinterpret_cast<void *>(lparam)));
    return 0;
}

sim::Registration mice_of(DWORD flags, HWND target) { return {true, generic, mouse_usage, flags, target}; }

class HandleRawInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        answers.clear();
        add_mice(2, mice);
        window = sim::create_test_window(passes_its_input_in);
    }
    void TearDown() override { EXPECT_EQ(sim::lock_misuse(), 0); }

    static int32_t pass_in(const RAWINPUT &record)
    {
        return KestrapodHandleRawInput(reinterpret_cast<void *>(sim::store_record(record)));
    }

    // Time enough for a look at the registration, and the polls until the
    // empty one that takes it; returns the events they gave.
    static std::vector<Event> look()
    {
        sim::advance_ticks(kestrapod::rawinput::registration_check_ms);
        return recorded::drain();
    }

    HANDLE mice[2] = {};
    HWND window = nullptr;
};

}

// Records of every kind passed in: only those of the library's mice give
// events and 1.
TEST_F(HandleRawInput, TheProgramsRecordsAreTranslatedWhenTheyAreOfItsMice)
{
    ASSERT_EQ(KestrapodStart(), 2);
    const HANDLE late = sim::add_hid_mouse(7, "Not announced");
    RAWINPUT keyboard = sim::mouse_record(mice[0], 0, 0, 0, 1, 1);
    keyboard.header.dwType = RIM_TYPEKEYBOARD;
    struct Case {
        const char *what;
        RAWINPUT record;
        int32_t answer;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"motion of mouse 0", sim::mouse_record(mice[0], 0, 0, 0, 4, -2), 1, {{rel, 0, 0, 4}, {rel, 0, 1, -2}}},
        {"a click of mouse 1", sim::mouse_record(mice[1], 0, RI_MOUSE_RIGHT_BUTTON_DOWN, 0, 0, 0), 1,
         {{button, 1, 1, 1}}},
        {"a mouse the library does not know", sim::mouse_record(late, 0, 0, 0, 3, 0), 0, {}},
        {"input no device made", sim::mouse_record(nullptr, 0, 0, 0, 3, 0), 0, {}},
        {"a keyboard", keyboard, 0, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pass_in(c.record), c.answer) << c.what;
        EXPECT_EQ(recorded::drain(), c.events) << c.what;
    }
}

// Neither a null handle nor one the system refuses is a record: nothing is
// translated, and a null one is not even asked about.
TEST_F(HandleRawInput, NoRecordIsNoMouse)
{
    ASSERT_EQ(KestrapodStart(), 2);
    const int reads = sim::calls(Call::GetRawInputData);
    EXPECT_EQ(KestrapodHandleRawInput(nullptr), 0);
    EXPECT_EQ(sim::calls(Call::GetRawInputData), reads);
    EXPECT_EQ(KestrapodHandleRawInput(reinterpret_cast<void *>(0x7777)), 0);
    EXPECT_EQ(sim::calls(Call::GetRawInputData), reads + 1);
    EXPECT_EQ(recorded::drain(), std::vector<Event>{});
}

TEST_F(HandleRawInput, WhenNotStartedNothingIsRead)
{
    const HRAWINPUT record = sim::store_record(sim::mouse_record(mice[0], 0, 0, 0, 1, 0));
    EXPECT_EQ(KestrapodHandleRawInput(record), 0);
    ASSERT_EQ(KestrapodStart(), 2);
    KestrapodStop();
    EXPECT_EQ(KestrapodHandleRawInput(record), 0);
    EXPECT_EQ(sim::calls(Call::GetRawInputData), 0);
}

// The pattern for an engine that wants its registration: start, register
// the window, pass each WM_INPUT in. The library never takes the
// registration back, and the stop leaves it as the program made it.
TEST_F(HandleRawInput, AProgramThatPassesItsInputInKeepsItsRegistration)
{
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_NOLEGACY, window));
    sim::deliver_record(sim::mouse_record(mice[1], 0, 0, 0, 2, 0));
    EXPECT_EQ(look(), (std::vector<Event>{{rel, 1, 0, 2}}));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(look(), std::vector<Event>{});
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(RIDEV_NOLEGACY, window)));
    sim::deliver_record(sim::mouse_record(mice[0], 0, 0, 0, 0, 5));
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(recorded::drain(), (std::vector<Event>{{rel, 0, 1, 5}}));
    KestrapodStop();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(RIDEV_NOLEGACY, window)));
}

// A record the program's own loop retrieved and passed in is dated by that
// message, as the system stamped it, however late the loop took it.
TEST_F(HandleRawInput, APassedInRecordIsDatedByTheProgramsMessage)
{
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_NOLEGACY, window));
    sim::set_ticks(5000);
    sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 3, 0));
    sim::advance_ticks(40);
    sim::queue_record(sim::mouse_record(mice[0], 0, 0, 0, 4, 0));
    sim::advance_ticks(400);
    MSG message;
    while (kestrapod::rawinput::entry_points.PeekMessageA(&message, window, 0, 0, PM_REMOVE))
        kestrapod::rawinput::entry_points.DispatchMessageA(&message);
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 1}));
    KestrapodTimedEvent e;
    ASSERT_EQ(KestrapodNextTimedEvent(&e), 1);
    EXPECT_EQ(recorded::of(e.event), (Event{rel, 1, 0, 3}));
    EXPECT_EQ(e.time_us, 5000000);
    ASSERT_EQ(KestrapodNextTimedEvent(&e), 1);
    EXPECT_EQ(recorded::of(e.event), (Event{rel, 0, 0, 4}));
    EXPECT_EQ(e.time_us, 5040000);
    EXPECT_EQ(e.report, 2u);
}

// While the capture window holds the registration (the program registered
// before the start, or its first record came after a look took the
// registration back), the program's window is handed each record and may
// pass it back in: it is read once. The registration then goes back to the
// program, whose window gets the next record straight from the system.
enum class Holder { registered_before_start, taken_back_at_a_look };

class PassedBack : public HandleRawInput, public ::testing::WithParamInterface<Holder> {};

TEST_P(PassedBack, ARecordHandedOnAndPassedBackIsReadOnceAndTheRegistrationGoesBack)
{
    if (GetParam() == Holder::registered_before_start) {
        ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_INPUTSINK, window));
    }
    ASSERT_EQ(KestrapodStart(), 2);
    if (GetParam() == Holder::taken_back_at_a_look) {
        ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_INPUTSINK, window));
        EXPECT_EQ(look(), std::vector<Event>{});
    }
    ASSERT_TRUE(same_registration(sim::registration(), mice_of(sink, state.capture_window)));

    const int reads = sim::raw_data_reads();
    sim::deliver_record(sim::mouse_record(mice[0], 0, 0, 0, 6, 0));
    EXPECT_EQ(answers, std::vector<int32_t>{1});
    EXPECT_EQ(sim::raw_data_reads() - reads, 1);
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(RIDEV_INPUTSINK, window)));

    sim::deliver_record(sim::mouse_record(mice[1], 0, 0, 0, 0, -1));
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(look(), (std::vector<Event>{{rel, 0, 0, 6}, {rel, 1, 1, -1}}));
    KestrapodStop();
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(RIDEV_INPUTSINK, window)));
}

INSTANTIATE_TEST_SUITE_P(Holders, PassedBack,
                         ::testing::Values(Holder::registered_before_start, Holder::taken_back_at_a_look),
                         [](const ::testing::TestParamInfo<Holder> &info) {
                             return std::string(info.param == Holder::registered_before_start
                                                    ? "RegisteredBeforeStart"
                                                    : "TakenBackAtALook");
                         });

// Only a record of the library's mice tells that the program passes its
// input in: records it cannot have been meant for leave the library taking
// the registration back.
TEST_F(HandleRawInput, OnlyARecordOfItsMiceLeavesTheRegistrationToTheProgram)
{
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, 0, window));
    RAWINPUT keyboard = sim::mouse_record(mice[0], 0, 0, 0, 1, 1);
    keyboard.header.dwType = RIM_TYPEKEYBOARD;
    EXPECT_EQ(pass_in(keyboard), 0);
    EXPECT_EQ(pass_in(sim::mouse_record(reinterpret_cast<HANDLE>(0x999), 0, 0, 0, 1, 0)), 0);
    EXPECT_EQ(KestrapodHandleRawInput(reinterpret_cast<void *>(0x7777)), 0);
    EXPECT_EQ(look(), std::vector<Event>{});
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(sink, state.capture_window)));
}

// A program that passes its input in and then removes its registration has
// nothing left to keep: the library registers again at the next look, and
// leaves the program's next registration to it again.
TEST_F(HandleRawInput, WithTheProgramsRegistrationRemovedTheLibraryRegistersAgain)
{
    ASSERT_EQ(KestrapodStart(), 2);
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, 0, window));
    sim::deliver_record(sim::mouse_record(mice[0], 0, 0, 0, 1, 0));
    const RAWINPUTDEVICE removal = {generic, mouse_usage, RIDEV_REMOVE, nullptr};
    ASSERT_TRUE(sim::register_own(&removal, 1));
    EXPECT_EQ(look(), (std::vector<Event>{{rel, 0, 0, 1}}));
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(sink, state.capture_window)));
    sim::deliver_record(sim::mouse_record(mice[1], 0, 0, 0, 2, 0));

    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_NOLEGACY, window));
    EXPECT_EQ(look(), (std::vector<Event>{{rel, 1, 0, 2}}));
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(RIDEV_NOLEGACY, window)));
    EXPECT_EQ(answers, std::vector<int32_t>{1});
}

// A registration that cannot go back (its window has gone) is not asked
// again at every look: the library keeps its own, and the stop removes it.
TEST_F(HandleRawInput, ARegistrationWhoseWindowHasGoneIsNotGivenBack)
{
    const HWND gone = sim::create_test_window();
    ASSERT_TRUE(sim::register_own(generic, mouse_usage, RIDEV_INPUTSINK, gone));
    ASSERT_EQ(KestrapodStart(), 2);
    sim::destroy_test_window(gone);
    EXPECT_EQ(pass_in(sim::mouse_record(mice[0], 0, 0, 0, 1, 0)), 1);
    const int registrations = sim::calls(Call::RegisterRawInputDevices);
    EXPECT_EQ(look(), (std::vector<Event>{{rel, 0, 0, 1}}));
    EXPECT_EQ(look(), std::vector<Event>{});
    EXPECT_EQ(sim::calls(Call::RegisterRawInputDevices), registrations);
    EXPECT_TRUE(same_registration(sim::registration(), mice_of(sink, state.capture_window)));
    KestrapodStop();
    EXPECT_FALSE(sim::registration().active);
}
