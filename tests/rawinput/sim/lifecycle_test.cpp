// Start and stop of the raw-input back end: what each path of start leaves
// behind, the records handed to the system, restart, and the capture
// window's procedure and message handling.
#include <gtest/gtest.h>

#include <string.h>

#include "common/device_table.h"
#include "common/event_ring.h"
#include "machine.h"
#include "rawinput/backend.h"
#include "rawinput/capture_window.h"
#include "rawinput/entry_points.h"
#include "rawinput/state.h"

using namespace lifecycle;
using kestrapod::device_table;
using kestrapod::event_ring;
using kestrapod::rawinput::state;
using sim::Call;

namespace {

// The window class is looked up by this exact text, and ClassWindowAndRegistrationRecords compares
// it with the name the back end registered, so the two have to change together.
constexpr char class_name[] = "KestrapodRawInputCatcher";
constexpr DWORD visible_style = 0x10000000; // WS_VISIBLE
constexpr UINT app_message = 0x0400 + 7;    // a message of no meaning to the window

// Leaves marks in the ring and the count that only a reset clears.
void dirty_ring_and_count()
{
    // With read at 3 and write at 9 the ring seems to hold six events. Slot 5 lies between the two
    // indices and slot 1023 far outside them, so a reset that cleared only the waiting events
    // would still leave a mark.
    event_ring.read = 3;
    event_ring.write = 9;
    event_ring.slots[5].amount = 77;
    event_ring.slots[1023].reserved_b = 78;
    // No row of start_paths expects 5 devices, so a count that matches its row afterwards must
    // have been written by the start.
    device_table.count = 5;
}

// Looks at the whole ring, not just the part between the indices, since equal indices alone would
// hide old events still lying in the slots.
bool ring_is_reset()
{
    if (event_ring.read != 0 || event_ring.write != 0)
        return false;
    static const InputEvent zero = {};
    for (const InputEvent &e : event_ring.slots)
        if (!same_event(e, zero))
            return false;
    return true;
}

// This is not simply the opposite of ring_is_reset: a ring cleared in part fails both. The device
// count is left out on purpose, because even a start that fails at its first step sets it to 0.
bool ring_is_dirty()
{
    return event_ring.read == 3 && event_ring.write == 9 && event_ring.slots[5].amount == 77 &&
           event_ring.slots[1023].reserved_b == 78;
}

// What a caller sees when nothing is running. The event is filled with a known pattern before the
// call and compared with it afterwards, so an answer of 0 also has to mean that the caller's
// memory was not written to.
void expect_idle_front_end()
{
    InputEvent event = caller_record();
    EXPECT_EQ(KestrapodNextEvent(&event), 0);
    EXPECT_TRUE(same_event(event, caller_record()));
    EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);
}

// Tests below compare call counts and lock counts with absolute numbers, which works only because
// each test begins from a reset simulator. The check in TearDown also covers the parameterised
// tests derived from this fixture.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override { EXPECT_EQ(sim::lock_misuse(), 0); }
};

// ---- each path of start, from a process that has not started before

enum class LockAfter { untouched, live, deleted };
// Both none and removed end with no active registration. The number of removals tells them apart:
// 0 when none was ever made, 1 when it was made and then taken back.
enum class RegistrationAfter { none, active, removed };

// One row of the start table: arrange prepares the simulated machine before the start, and the
// other fields say what must hold after it. The result serves twice, as the value KestrapodStart
// returns and as the device count it leaves.
struct StartPath {
    const char *name;
    void (*arrange)();
    int32_t result;
    bool window; // the capture window exists afterwards
    bool class_kept;
    LockAfter lock;
    RegistrationAfter registration;
    // False only for the two rows that stop before the ring is cleared; there the marks must
    // survive in full.
    bool ring_reset;
};

void one_mouse() { add_mice(1); }
// A mouse is present here and in the other failing arrangements, so a result of 0 can come only
// from the step that was told to fail and not from a lack of devices.
void binding_fails()
{
    add_mice(1);
    sim::fail_load(sim::Module::user32);
}
void no_device_at_all() {}
void class_registration_fails()
{
    add_mice(1);
    sim::fail(Call::RegisterClassExA);
}
void window_creation_fails()
{
    add_mice(1);
    sim::fail(Call::CreateWindowExA);
}
void raw_input_registration_fails()
{
    add_mice(1);
    sim::fail(Call::RegisterRawInputDevices);
}
// The device list is not empty here, so the start goes through the whole set-up and registers
// before it finds no mouse. That is why its row expects a deleted lock and one removal, where
// no_device_at_all expects neither.
void only_a_keyboard() { sim::add_device(RIM_TYPEKEYBOARD, "\\\\?\\HID#VID_1234&PID_9999#0&0000&0&0#{884b96c3}"); }
// Added as a mouse, yet the start does not count it: its row expects the same result and the same
// undoing as a lone keyboard.
void only_the_remote_desktop_mouse() { sim::add_mouse("\\\\?\\Root#RDP_MOU#0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}"); }
void two_mice() { add_mice(2); }
// The keyboard goes in between the second and third mouse. The label at index 2 must still be that
// of the third mouse, so a device that is not a mouse may not use up an index.
void three_mice_and_a_keyboard()
{
    add_mice(2);
    only_a_keyboard();
    add_mice(1, nullptr, 2);
}

// The rows follow how far the start gets. The lock is set up only once the window exists, so a
// failure at the class or the window leaves it untouched, while a later failure has to delete it
// again.
const StartPath start_paths[] = {
    {"binding fails", binding_fails, 0, false, false, LockAfter::untouched, RegistrationAfter::none, false},
    {"no raw-input device", no_device_at_all, 0, false, false, LockAfter::untouched, RegistrationAfter::none, false},
    {"class registration fails", class_registration_fails, 0, false, false, LockAfter::untouched,
     RegistrationAfter::none, true},
    {"window creation fails", window_creation_fails, 0, false, false, LockAfter::untouched, RegistrationAfter::none,
     true},
    {"raw-input registration fails", raw_input_registration_fails, 0, false, false, LockAfter::deleted,
     RegistrationAfter::none, true},
    // No mouse: the set-up is undone at once, so nothing is left behind.
    {"no mouse, a keyboard", only_a_keyboard, 0, false, false, LockAfter::deleted, RegistrationAfter::removed, true},
    {"no mouse, the remote desktop one", only_the_remote_desktop_mouse, 0, false, false, LockAfter::deleted,
     RegistrationAfter::removed, true},
    {"one mouse", one_mouse, 1, true, true, LockAfter::live, RegistrationAfter::active, true},
    {"two mice", two_mice, 2, true, true, LockAfter::live, RegistrationAfter::active, true},
    {"three mice and a keyboard", three_mice_and_a_keyboard, 3, true, true, LockAfter::live,
     RegistrationAfter::active, true},
};

// GoogleTest finds this function by its name and the namespace of StartPath, and then shows the
// row's name in failure messages in place of its raw bytes.
void PrintTo(const StartPath &path, std::ostream *out) { *out << path.name; }

class StartPaths : public Lifecycle, public ::testing::WithParamInterface<StartPath> {};

TEST_P(StartPaths, LeaveWhatTheirRowSays)
{
    const StartPath &path = GetParam();
    path.arrange();
    // The marks have to be laid before the start, so that whatever clears them, or spares them, is
    // the start itself.
    dirty_ring_and_count();

    EXPECT_EQ(KestrapodStart(), path.result);

    EXPECT_EQ(device_table.count, path.result);
    // The library's own state and the simulated system are checked separately, so a handle kept
    // for a window or class that is gone shows up, and so does one forgotten while the window or
    // class lives on.
    EXPECT_EQ(state.capture_window != nullptr, path.window);
    EXPECT_EQ(sim::live_windows(), path.window ? 1 : 0);
    EXPECT_EQ(state.capture_class != 0, path.class_kept);
    EXPECT_EQ(sim::class_registered(class_name), path.class_kept);

    const sim::Lock lock = sim::lock();
    switch (path.lock) {
    case LockAfter::untouched:
        EXPECT_EQ(lock.initialised, 0);
        EXPECT_EQ(lock.deleted, 0);
        break;
    case LockAfter::live:
        EXPECT_EQ(lock.initialised, 1);
        EXPECT_EQ(lock.deleted, 0);
        EXPECT_TRUE(lock.live);
        break;
    case LockAfter::deleted:
        EXPECT_EQ(lock.initialised, 1);
        EXPECT_EQ(lock.deleted, 1);
        EXPECT_FALSE(lock.live);
        break;
    }

    const sim::Registration registration = sim::registration();
    EXPECT_EQ(registration.active, path.registration == RegistrationAfter::active);
    EXPECT_EQ(sim::removals(), path.registration == RegistrationAfter::removed ? 1 : 0);
    // An inactive registration has no target worth comparing.
    if (registration.active) {
        EXPECT_EQ(registration.target, state.capture_window);
    }

    if (path.ring_reset)
        EXPECT_TRUE(ring_is_reset());
    else
        EXPECT_TRUE(ring_is_dirty());

    if (path.result == 0)
        expect_idle_front_end();
    else
        for (int32_t i = 0; i < path.result; ++i)
            EXPECT_STREQ(KestrapodDeviceLabel(static_cast<uint32_t>(i)), ("Test mouse " + std::to_string(i)).c_str());
}

INSTANTIATE_TEST_SUITE_P(Start, StartPaths, ::testing::ValuesIn(start_paths),
                         [](const ::testing::TestParamInfo<StartPath> &info) {
                             // Test names may hold only letters, digits and underscores, so any
                             // other character becomes an underscore: "no mouse, a keyboard" turns
                             // into "no_mouse__a_keyboard". Two rows whose names differ only in
                             // punctuation would clash.
                             std::string name;
                             for (const char *c = info.param.name; *c; ++c)
                                 name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// How far each failing set-up got before it stopped, and what it undid.
TEST_F(Lifecycle, AFailedStepIsTheLastOneTaken)
{
    struct Case {
        const char *what;
        void (*arrange)();
        int class_registrations, window_creations, registrations, destructions, unregistrations;
    };
    // A call that fails still counts as a call. When window creation fails there is one creation
    // but no destruction, as no window came of it, while the class registered before it is
    // unregistered.
    const Case cases[] = {
        {"binding fails", binding_fails, 0, 0, 0, 0, 0},
        {"no raw-input device", no_device_at_all, 0, 0, 0, 0, 0},
        {"class registration fails", class_registration_fails, 1, 0, 0, 0, 0},
        {"window creation fails", window_creation_fails, 1, 1, 0, 0, 1},
        {"raw-input registration fails", raw_input_registration_fails, 1, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        // The cases share one test, so without this reset the call counts and the failure arranged
        // for one case would run on into the next.
        sim::reset();
        c.arrange();
        EXPECT_EQ(kestrapod::rawinput::backend.start(), 0) << c.what;
        EXPECT_EQ(sim::calls(Call::RegisterClassExA), c.class_registrations) << c.what;
        EXPECT_EQ(sim::calls(Call::CreateWindowExA), c.window_creations) << c.what;
        EXPECT_EQ(sim::calls(Call::RegisterRawInputDevices), c.registrations) << c.what;
        EXPECT_EQ(sim::calls(Call::DestroyWindow), c.destructions) << c.what;
        EXPECT_EQ(sim::calls(Call::UnregisterClassA), c.unregistrations) << c.what;
        EXPECT_EQ(sim::live_windows(), 0) << c.what;
        EXPECT_FALSE(sim::class_registered(class_name)) << c.what;
    }
}

// ---- paths of start taken while an earlier set-up is still in place

// A set-up left by an earlier start of the back end, with marks in the ring.
struct HeldSetUp {
    HWND window;
    ATOM atom;
};

// Runs a complete start and only then marks the ring, because the start clears it. The count needs
// no mark: it stands at 1, so a drop to 0 is visible. Tests then call the back end's start
// directly, with this set-up still in place.
HeldSetUp hold_set_up()
{
    add_mice(1);
    EXPECT_EQ(KestrapodStart(), 1);
    event_ring.read = 3;
    event_ring.write = 9;
    event_ring.slots[5].amount = 77;
    event_ring.slots[1023].reserved_b = 78;
    return HeldSetUp{state.capture_window, state.capture_class};
}

// Lock counts of 1 and 0 show that the second start neither initialised the lock again nor deleted
// it; a check that it is live would miss a delete followed by a new initialisation.
void expect_set_up_untouched(const HeldSetUp &held)
{
    EXPECT_EQ(state.capture_window, held.window);
    EXPECT_TRUE(sim::window(held.window)->alive);
    EXPECT_EQ(state.capture_class, held.atom);
    EXPECT_TRUE(sim::class_registered(class_name));
    EXPECT_EQ(sim::lock().initialised, 1);
    EXPECT_EQ(sim::lock().deleted, 0);
    EXPECT_TRUE(sim::registration().active);
    EXPECT_EQ(sim::registration().target, held.window);
    EXPECT_TRUE(ring_is_dirty());
}

TEST_F(Lifecycle, FailedBindingTouchesOnlyTheCount)
{
    const HeldSetUp held = hold_set_up();
    // The first start has already bound the entry points. Clearing the flag makes the next one
    // bind again and so run into the failing load.
    kestrapod::rawinput::entry_points_bound = 0;
    sim::fail_load(sim::Module::user32);

    EXPECT_EQ(kestrapod::rawinput::backend.start(), 0);
    EXPECT_EQ(device_table.count, 0);
    expect_set_up_untouched(held);
}

TEST_F(Lifecycle, EmptyDeviceListTouchesOnlyTheCount)
{
    const HeldSetUp held = hold_set_up();
    sim::unlist_all();

    EXPECT_EQ(kestrapod::rawinput::backend.start(), 0);
    EXPECT_EQ(device_table.count, 0);
    // The one registration is that of the held set-up: the second start gave up before it reached
    // the class.
    EXPECT_EQ(sim::calls(Call::RegisterClassExA), 1);
    expect_set_up_untouched(held);
}

// The class of the earlier set-up is still registered, so registering it
// again fails: the clean-up destroys the earlier window, while the lock and
// the registration stay as they were.
TEST_F(Lifecycle, ClassRegistrationFailingUnderAHeldWindowDestroysThatWindow)
{
    const HeldSetUp held = hold_set_up();

    EXPECT_EQ(kestrapod::rawinput::backend.start(), 0);
    // One registration by hold_set_up and one refused. Nothing is told to fail here; the refusal
    // comes from the class name being taken.
    EXPECT_EQ(sim::calls(Call::RegisterClassExA), 2);
    EXPECT_EQ(device_table.count, 0);
    EXPECT_EQ(state.capture_window, nullptr);
    EXPECT_FALSE(sim::window(held.window)->alive);
    EXPECT_EQ(sim::live_windows(), 0);
    EXPECT_EQ(state.capture_class, 0);
    EXPECT_EQ(sim::lock().initialised, 1);
    EXPECT_EQ(sim::lock().deleted, 0);
    EXPECT_TRUE(sim::registration().active);
    EXPECT_TRUE(ring_is_reset());
}

// ---- the decision for a set-up that found no mouse

TEST_F(Lifecycle, NoMouseLeavesNothingAndALaterStartWithAMouseSucceeds)
{
    only_a_keyboard();
    EXPECT_EQ(KestrapodStart(), 0);
    EXPECT_EQ(state.capture_window, nullptr);
    EXPECT_EQ(state.capture_class, 0);
    EXPECT_FALSE(sim::class_registered(class_name));
    EXPECT_EQ(sim::live_windows(), 0);
    EXPECT_FALSE(sim::lock().live);
    EXPECT_FALSE(sim::registration().active);
    // One removal shows that the registration was really made and then undone, not skipped.
    EXPECT_EQ(sim::removals(), 1);

    HANDLE mouse;
    // The keyboard stays listed, so this start finds both devices and must count only the mouse.
    add_mice(1, &mouse);
    EXPECT_EQ(KestrapodStart(), 1);
    EXPECT_EQ(sim::calls(Call::RegisterClassExA), 2);
    EXPECT_NE(state.capture_class, 0);
    EXPECT_NE(state.capture_window, nullptr);
    EXPECT_EQ(sim::live_windows(), 1);
    EXPECT_EQ(sim::lock().initialised, 2);
    EXPECT_TRUE(sim::lock().live);
    EXPECT_TRUE(sim::registration().active);
    EXPECT_EQ(sim::registration().target, state.capture_window);

    sim::queue_record(sim::mouse_record(mouse, 0, 0, 0, 4, 0));
    // The record waits in the queue until KestrapodNextEvent pumps it, which proves that the
    // second set-up works from the system's message through to the caller. It moves by 4 on one
    // axis and 0 on the other, and the still axis gives no event.
    InputEvent event = caller_record();
    ASSERT_EQ(KestrapodNextEvent(&event), 1);
    EXPECT_EQ(event.kind, RelativeMotion);
    EXPECT_EQ(event.amount, 4);
}

// ---- the records handed to the system

TEST_F(Lifecycle, ClassWindowAndRegistrationRecords)
{
    add_mice(1);
    ASSERT_EQ(KestrapodStart(), 1);

    const sim::WindowClass *registered = sim::window_class(class_name);
    ASSERT_NE(registered, nullptr);
    // The whole record is compared byte by byte, so it starts as zeros and only the expected
    // fields are filled in. The name is a pointer, which is why it is copied from the registered
    // record here and its text compared separately.
    WNDCLASSEXA expected;
    memset(&expected, 0, sizeof expected);
    expected.cbSize = sizeof(WNDCLASSEXA);
    expected.lpfnWndProc = kestrapod::rawinput::capture_window_proc;
    expected.hInstance = sim::module_instance();
    expected.lpszClassName = registered->record.lpszClassName; // the system's copy of the name
    EXPECT_EQ(memcmp(&registered->record, &expected, sizeof expected), 0) << "a field other than the four is set";
    EXPECT_STREQ(registered->name, class_name);
    // With 4-byte pointers the record is twelve fields of 4 bytes, 48 in all. Other pointer sizes
    // give another total, so the check is limited to 32-bit builds.
    if (sizeof(void *) == 4) {
        EXPECT_EQ(registered->record.cbSize, 48u);
    }

    const sim::Window *window = sim::window(state.capture_window);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(sim::last_window(), state.capture_window);
    EXPECT_EQ(window->ex_style, 0u);
    EXPECT_STREQ(window->class_name, class_name);
    EXPECT_STREQ(window->title, "KestrapodRawInputMsgWindow");
    EXPECT_EQ(window->style, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(window->style & visible_style, 0u);
    EXPECT_EQ(window->x, CW_USEDEFAULT);
    EXPECT_EQ(window->y, CW_USEDEFAULT);
    EXPECT_EQ(window->width, CW_USEDEFAULT);
    EXPECT_EQ(window->height, CW_USEDEFAULT);
    // This parent makes the window message-only: it receives messages but is never shown on
    // screen.
    EXPECT_EQ(window->parent, HWND_MESSAGE);
    EXPECT_EQ(window->menu, nullptr);
    EXPECT_EQ(window->instance, sim::module_instance());
    EXPECT_EQ(window->param, nullptr);

    const sim::RawInputRequest added = sim::last_raw_input_request();
    EXPECT_EQ(added.count, 1u);
    EXPECT_EQ(added.size, sizeof(RAWINPUTDEVICE));
    // Two 2-byte usages, 4 bytes of flags and a 4-byte window handle make 12.
    if (sizeof(void *) == 4) {
        EXPECT_EQ(added.size, 12u);
    }
    EXPECT_EQ(added.device.usUsagePage, 1);
    EXPECT_EQ(added.device.usUsage, 2);
    // The first flag lets input arrive while another window has the focus, and needs a target
    // window; the second asks for notices of devices coming and going.
    EXPECT_EQ(added.device.dwFlags, static_cast<DWORD>(RIDEV_INPUTSINK | RIDEV_DEVNOTIFY));
    EXPECT_EQ(added.device.hwndTarget, state.capture_window);

    KestrapodStop();
    const sim::RawInputRequest removed = sim::last_raw_input_request();
    EXPECT_EQ(removed.count, 1u);
    EXPECT_EQ(removed.size, sizeof(RAWINPUTDEVICE));
    EXPECT_EQ(removed.device.usUsagePage, 1);
    EXPECT_EQ(removed.device.usUsage, 2);
    EXPECT_EQ(removed.device.dwFlags, static_cast<DWORD>(RIDEV_REMOVE));
    // The system refuses a removal that names a target window, so this has to be null.
    EXPECT_EQ(removed.device.hwndTarget, nullptr);
    EXPECT_EQ(sim::removals(), 1);
}

// The lock exists before input can arrive and outlives the window.
TEST_F(Lifecycle, OrderOfSetUpAndTearDown)
{
    add_mice(1);
    ASSERT_EQ(KestrapodStart(), 1);
    const int module = find_call(Call::GetModuleHandleA);
    const int class_registration = find_call(Call::RegisterClassExA);
    const int creation = find_call(Call::CreateWindowExA);
    const int lock = find_call(Call::InitializeCriticalSection);
    const int registration = find_call(Call::RegisterRawInputDevices);
    EXPECT_LT(module, class_registration);
    EXPECT_LT(class_registration, creation);
    EXPECT_LT(creation, lock);
    EXPECT_LT(lock, registration);

    // Registering and removing go through the same system call, so the searches below begin at
    // this point in the log; from the start of it they would find the registration instead.
    const int stop = sim::call_log_length();
    KestrapodStop();
    const int removal = find_call(Call::RegisterRawInputDevices, stop);
    const int destruction = find_call(Call::DestroyWindow, stop);
    const int drain = find_call(Call::PeekMessageA, stop);
    const int unregistration = find_call(Call::UnregisterClassA, stop);
    const int deletion = find_call(Call::DeleteCriticalSection, stop);
    // A call that was not made gives a negative position, which would slip through a less-than
    // check. With the removal known to be present, each later position must be larger still, so
    // the chain also proves that the other calls were made.
    ASSERT_GE(removal, 0);
    EXPECT_LT(removal, destruction);
    EXPECT_LT(destruction, drain);
    // The system will not unregister a class that still has a window, so the window must be gone
    // by then.
    EXPECT_LT(drain, unregistration);
    EXPECT_LT(unregistration, deletion);
    // The module handle is asked for afresh for the class's removal.
    EXPECT_EQ(sim::count_in_log(Call::GetModuleHandleA, destruction, unregistration), 1);
}

// ---- stop, and start again

TEST_F(Lifecycle, StopTearsDownAndLeavesTheRing)
{
    HANDLE mouse;
    add_mice(1, &mouse);
    ASSERT_EQ(KestrapodStart(), 1);
    const HWND window = state.capture_window;
    // Unlike a queued record, a delivered one reaches the window procedure at once, so the click
    // is in the ring without any poll.
    sim::deliver_record(sim::mouse_record(mouse, 0, RI_MOUSE_LEFT_BUTTON_DOWN, 0, 0, 0));
    const int32_t read = event_ring.read, write = event_ring.write;
    ASSERT_NE(read, write);

    KestrapodStop();
    EXPECT_EQ(state.capture_window, nullptr);
    EXPECT_EQ(state.capture_class, 0);
    EXPECT_EQ(device_table.count, 0);
    EXPECT_FALSE(sim::window(window)->alive);
    EXPECT_FALSE(sim::class_registered(class_name));
    EXPECT_EQ(sim::lock().deleted, 1);
    EXPECT_FALSE(sim::lock().live);
    EXPECT_FALSE(sim::registration().active);
    // The click is still waiting in the ring, so the idle answers checked below come from the
    // library being stopped and not from an empty ring.
    EXPECT_EQ(event_ring.read, read);
    EXPECT_EQ(event_ring.write, write);
    expect_idle_front_end();
}

TEST_F(Lifecycle, StartAfterStopSetsEverythingUpAnew)
{
    HANDLE mice[2];
    add_mice(2, mice);
    ASSERT_EQ(KestrapodStart(), 2);
    const HWND first = state.capture_window;
    // Moves on both axes, leaving events in the ring that nobody reads. They are what the second
    // start has to clear.
    sim::deliver_record(sim::mouse_record(mice[0], 0, 0, 0, 1, 1));
    KestrapodStop();

    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_NE(state.capture_window, first);
    EXPECT_FALSE(sim::window(first)->alive);
    EXPECT_TRUE(sim::window(state.capture_window)->alive);
    EXPECT_EQ(sim::live_windows(), 1);
    EXPECT_EQ(sim::calls(Call::RegisterClassExA), 2);
    EXPECT_NE(state.capture_class, 0);
    EXPECT_TRUE(sim::class_registered(class_name));
    EXPECT_EQ(sim::lock().initialised, 2);
    EXPECT_EQ(sim::lock().deleted, 1);
    EXPECT_TRUE(sim::lock().live);
    EXPECT_EQ(sim::registration().target, state.capture_window);
    EXPECT_TRUE(ring_is_reset()) << "events of the first run came out of the second";

    sim::queue_record(sim::mouse_record(mice[1], 0, RI_MOUSE_RIGHT_BUTTON_UP, 0, 0, 0));
    InputEvent event = caller_record();
    ASSERT_EQ(KestrapodNextEvent(&event), 1);
    EXPECT_EQ(event.kind, ButtonChange);
    EXPECT_EQ(event.device, 1);
    EXPECT_EQ(event.control, 1);
    EXPECT_EQ(event.amount, 0);
}

// ---- the capture window's procedure

TEST_F(Lifecycle, DestroyIsAnsweredWithZeroAndNotPassedOn)
{
    add_mice(1);
    ASSERT_EQ(KestrapodStart(), 1);
    const HWND window = state.capture_window;
    const int queued = sim::queued_total();
    const int passed_on = sim::def_window_proc_calls();

    // Calling the procedure directly sends the message without destroying anything, so the window
    // is still there for KestrapodStop to destroy below.
    EXPECT_EQ(kestrapod::rawinput::capture_window_proc(window, WM_DESTROY, 0, 0), 0);
    EXPECT_EQ(sim::def_window_proc_calls(), passed_on);
    // A quit message would end the message loop of the program that hosts the library.
    EXPECT_EQ(sim::queued_total(), queued) << "something was posted, a quit message perhaps";

    KestrapodStop();
    // The same answer again, this time from a real destruction during the stop.
    EXPECT_EQ(sim::window(window)->destroy_result, 0);
    EXPECT_EQ(sim::def_window_proc_calls(), passed_on);
}

// Every message but WM_DESTROY reaches the default procedure, whose answer
// is returned; a raw record is translated first, or dropped.
TEST_F(Lifecycle, OtherMessagesArePassedOnWhetherOrNotTheirRecordIsUsed)
{
    HANDLE mouse;
    add_mice(1, &mouse);
    const HANDLE keyboard = sim::add_device(RIM_TYPEKEYBOARD, "keyboard");
    ASSERT_EQ(KestrapodStart(), 1);

    // The keyboard's handle is used in two ways: in this record marked as keyboard input, and in a
    // case below whose record still claims to be from a mouse. The first is dropped for its type,
    // the second for its device.
    RAWINPUT keyboard_record = sim::mouse_record(keyboard, 0, 0, 0, 3, 3);
    keyboard_record.header.dwType = RIM_TYPEKEYBOARD;
    const RAWINPUT moved = sim::mouse_record(mouse, 0, 0, 0, 3, 0);
    struct Case {
        const char *what;
        UINT message;
        HRAWINPUT record;
        int events;
    };
    // Only the first record may give an event. In the short one the last size is a single byte
    // less than the record, the smallest shortfall there can be.
    const Case cases[] = {
        {"a used record", WM_INPUT, sim::store_record(moved), 1},
        {"a record of an unknown device", WM_INPUT, sim::store_record(sim::mouse_record(keyboard, 0, 0, 0, 3, 3)), 0},
        {"a keyboard record", WM_INPUT, sim::store_record(keyboard_record), 0},
        {"a record read short", WM_INPUT, sim::store_record(&moved, sizeof moved, sizeof moved, sizeof moved - 1), 0},
        {"a record that cannot be read", WM_INPUT, nullptr, 0},
        {"a message of no meaning", app_message, nullptr, 0},
    };
    for (const Case &c : cases) {
        // Empties the ring so that the events counted below are those of this case alone.
        kestrapod::reset_ring();
        const int passed_on = sim::def_window_proc_calls();
        EXPECT_EQ(kestrapod::rawinput::capture_window_proc(state.capture_window, c.message, 0,
                                                           reinterpret_cast<LPARAM>(c.record)),
                  sim::def_window_proc_result)
            << c.what;
        EXPECT_EQ(sim::def_window_proc_calls(), passed_on + 1) << c.what;
        EXPECT_EQ(sim::last_def_window_proc_message(), c.message) << c.what;
        // Adding the ring's size before taking the remainder keeps the count right after write has
        // wrapped round: with write at 2 and read on the last slot, it gives 3.
        EXPECT_EQ((event_ring.write - event_ring.read + kestrapod::ring_slots) % kestrapod::ring_slots, c.events)
            << c.what;
    }
}

// ---- the capture window's messages among the thread's others

TEST_F(Lifecycle, PumpTakesOnlyTheCaptureWindowsMessages)
{
    HANDLE mouse;
    add_mice(1, &mouse);
    ASSERT_EQ(KestrapodStart(), 1);
    const HWND other = sim::create_test_window();
    // The other window's messages stand on both sides of the record, so a pump that took whatever
    // came first on the thread would pick up this one.
    sim::post(other, app_message, 1, 2);
    sim::queue_record(sim::mouse_record(mouse, 0, 0, 0, 0, -6));
    sim::post(other, app_message, 3, 4);

    InputEvent event = caller_record();
    ASSERT_EQ(KestrapodNextEvent(&event), 1);
    EXPECT_EQ(event.control, 1);
    EXPECT_EQ(event.amount, -6);
    EXPECT_EQ(sim::queued(state.capture_window), 0);
    EXPECT_EQ(sim::queued(other), 2);
    // Still queued is not enough: the other window's procedure must not have been called either.
    EXPECT_EQ(sim::test_window_messages(), 0);
}

TEST_F(Lifecycle, TearDownDrainsWhatStillWaitsForTheCaptureWindow)
{
    HANDLE mouse;
    add_mice(1, &mouse);
    ASSERT_EQ(KestrapodStart(), 1);
    const HWND window = state.capture_window;
    const HWND other = sim::create_test_window();
    // Three messages wait for the capture window, two records and a posted one, with a message for
    // another window among them. The drain has to get past that one without taking it.
    sim::queue_record(sim::mouse_record(mouse, 0, 0, 0, 1, 0));
    sim::post(other, app_message, 0, 0);
    sim::post(window, app_message, 0, 0);
    sim::queue_record(sim::mouse_record(mouse, 0, 0, 0, 2, 0));
    ASSERT_EQ(sim::queued(window), 3);

    KestrapodStop();
    EXPECT_EQ(sim::queued(window), 0);
    EXPECT_EQ(sim::queued(other), 1);
    EXPECT_EQ(sim::test_window_messages(), 0);
}

// A failed raw-input registration tears the window down by the same path.
TEST_F(Lifecycle, FailedRegistrationDrainsTheWindowItDestroys)
{
    add_mice(1);
    sim::fail(Call::RegisterRawInputDevices);
    // Searching from here on ties the drain to this failed start, and searching for it from the
    // destruction onwards shows that it came after the window was destroyed.
    const int before = sim::call_log_length();
    EXPECT_EQ(KestrapodStart(), 0);
    const int destruction = find_call(Call::DestroyWindow, before);
    ASSERT_GE(destruction, 0);
    EXPECT_GE(find_call(Call::PeekMessageA, destruction), 0);
}

}
