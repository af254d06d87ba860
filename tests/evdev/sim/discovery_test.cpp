// Finding the mice among the directory's nodes: which devices are mice, in
// which order, with which labels; how nodes are opened; nodes that cannot be
// opened; the directory itself.
#include <string>

#include "fixture.h"

using namespace evdevtest;
using evsim::Traits;

namespace {

// Takes the traits by value, so a preset can be altered inside the case table. Turning REL_Y off
// leaves REL_X and the EV_REL type bit set, since evsim::capability sets the type bit whatever
// `on` is.
Traits with(Traits traits, int type, int code, bool on = true)
{
    evsim::capability(traits, type, code, on);
    return traits;
}

// Clears the five button codes one by one. The EV_KEY type bit stays set, so the device still
// claims to have keys and only the key bits show that it has none.
Traits relative_only()
{
    Traits t = evsim::mouse("trackball without buttons");
    for (int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA})
        evsim::capability(t, EV_KEY, code, false);
    return t;
}

// The single button is BTN_TASK, so the case passes only if a button other than left, right and
// middle is enough to make a mouse.
Traits middle_only()
{
    Traits t = relative_only();
    evsim::capability(t, EV_KEY, BTN_TASK);
    return t;
}

// Without BTN_TOOL_FINGER, but with the button pad property added, the device has to be turned
// away on something other than the finger tool.
Traits buttonpad()
{
    Traits t = evsim::touchpad("clickpad");
    evsim::capability(t, EV_KEY, BTN_TOOL_FINGER, false);
    evsim::set_bit(t.properties, INPUT_PROP_BUTTONPAD);
    return t;
}

// The capability bits are a mouse's, but with `answers` false each ioctl fails with ENOTTY after
// an open that succeeds.
Traits not_an_input_node()
{
    Traits t = evsim::mouse("regular file");
    t.answers = false;
    return t;
}

// Has ABS_X and ABS_Y as the absolute mice do, but no key at all, and a property that marks the
// axes as something other than a pointer.
Traits accelerometer()
{
    Traits t;
    t.name = "accelerometer";
    for (int code : {ABS_X, ABS_Y, ABS_Z})
        evsim::capability(t, EV_ABS, code);
    evsim::set_bit(t.properties, INPUT_PROP_ACCELEROMETER);
    return t;
}

}

TEST_F(EvdevTest, OnlyPointingDevicesAreMice)
{
    const struct {
        Traits traits;
        bool mouse;
        bool absolute;
    } cases[] = {
        {evsim::mouse("wheel mouse"), true, false},
        {middle_only(), true, false},
        {with(relative_only(), EV_KEY, BTN_MIDDLE), true, false},
        {relative_only(), false, false},
        {with(evsim::mouse("no REL_Y"), EV_REL, REL_Y, false), false, false},
        {evsim::absolute_mouse(), true, true},
        {evsim::pen_tablet(), true, true},
        {evsim::touchscreen(), true, true},
        {with(evsim::touchscreen("touchscreen with a finger tool"), EV_KEY, BTN_TOOL_FINGER), true, true},
        {evsim::touchpad(), false, false},
        {buttonpad(), false, false},
        {evsim::keyboard(), false, false},
        {with(evsim::keyboard("keyboard with a wheel"), EV_REL, REL_WHEEL), false, false},
        {evsim::joystick(), false, false},
        {accelerometer(), false, false},
        {with(evsim::absolute_mouse("no ABS_Y"), EV_ABS, ABS_Y, false), false, false},
        {not_an_input_node(), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.traits.name);
        // Each case runs with one node alone in the directory, so the count from KestrapodStart is
        // the verdict on that node.
        evsim::reset();
        const int node = evsim::add(c.traits);
        const int32_t found = KestrapodStart();
        ASSERT_EQ(found, c.mouse ? 1 : 0);
        // This path goes on to the next case without KestrapodStop: a start that finds no mouse
        // has to have closed what it opened by itself.
        if (!c.mouse) {
            expect_nothing_open();
            continue;
        }
        EXPECT_STREQ(KestrapodDeviceLabel(0), c.traits.name);
        // An absolute device reports both axes, 300 and 400, and so gives two events. The relative
        // motion has a zero dy, for which no record is emitted, so one event is expected.
        if (c.absolute)
            evsim::move_to(node, 300, 400);
        else
            evsim::motion(node, 3, 0);
        EXPECT_EQ(drain(), c.absolute ? (std::vector<Event>{{abs_, 0, 0, 300}, {abs_, 0, 1, 400}})
                                      : (std::vector<Event>{{rel, 0, 0, 3}}));
        KestrapodStop();
        expect_nothing_open();
    }
}

// The directory lists its entries in no particular order; the mice are
// numbered by their nodes' numbers, and only event nodes are opened.
TEST_F(EvdevTest, MiceAreTakenInTheOrderOfTheirNodeNumbers)
{
    // Nodes are added as 10, 0, 2, 9, and the simulated listing returns them in that order.
    // Sorting the names as text would put event10 before event2, so the labels below tell the two
    // orders apart.
    evsim::add_entry("mice");
    evsim::add(evsim::mouse("ten"), 10);
    evsim::add(evsim::keyboard(), 0);
    evsim::add(evsim::mouse("two"), 2);
    // Near misses of "event" plus a number: no digits, a leading zero, a trailing letter, and a
    // number too large for 32 bits.
    for (const char *name : {"by-id", "event", "event01", "event3x", "js0", "mouse0", "event99999999999"})
        evsim::add_entry(name);
    evsim::add(evsim::mouse("nine"), 9);
    ASSERT_EQ(KestrapodStart(), 3);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "two");
    EXPECT_STREQ(KestrapodDeviceLabel(1), "nine");
    EXPECT_STREQ(KestrapodDeviceLabel(2), "ten");
    EXPECT_EQ(KestrapodDeviceLabel(3), nullptr);
    // Four opens are nodes 0, 2, 9 and 10. An attempt on one of the plain entries would fail but
    // still be counted, so the total shows that none was tried.
    EXPECT_EQ(evsim::calls(evsim::Call::open), 4);
    // The keyboard was looked at and closed again; the three mice and the
    // watch stay open.
    EXPECT_EQ(evsim::opens(0), 1);
    EXPECT_EQ(evsim::open_files(), 4);
    EXPECT_EQ(evsim::open_directories(), 0);
    // Moved in the order 10, 2, 9, yet drained by mouse number: node 2 is mouse 0 with its 2, node
    // 9 is mouse 1 with 3, node 10 is mouse 2 with 1.
    evsim::motion(10, 1, 0);
    evsim::motion(2, 2, 0);
    evsim::motion(9, 3, 0);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 0, 2}, {rel, 1, 0, 3}, {rel, 2, 0, 1}}));
}

TEST_F(EvdevTest, NodesAreOpenedReadOnlyWithoutBlockingAndNeverGrabbed)
{
    Traits linked = evsim::mouse("through a symbolic link");
    // The listing then gives the entry as DT_LNK instead of DT_CHR, so a search that kept only
    // character devices would miss it.
    linked.symlink = true;
    evsim::add(linked);
    ASSERT_EQ(KestrapodStart(), 1);
    // O_RDONLY is zero on Linux and cannot be tested as a bit, hence the comparison under
    // O_ACCMODE.
    EXPECT_EQ(evsim::last_open_flags() & O_ACCMODE, O_RDONLY);
    EXPECT_NE(evsim::last_open_flags() & O_NONBLOCK, 0);
    EXPECT_NE(evsim::last_open_flags() & O_CLOEXEC, 0);
    EXPECT_EQ(evsim::grabs(), 0);
}

TEST_F(EvdevTest, LabelsAreTheNamesCutWithinUtf8Characters)
{
    const std::string long_ascii(300, 'a');
    const std::string at_limit(255, 'b');
    // A two-byte character over the 255th byte, and a four-byte one.
    const std::string split_two = std::string(254, 'c') + "\xc3\xa9" + "tail";
    // Cutting at 255 bytes would keep two of the four bytes, so the label falls back to the 253
    // before the character.
    const std::string split_four = std::string(253, 'd') + "\xf0\x9f\x90\xad" + "tail";
    // 253 + 2 is exactly 255, so the last character is whole and has to stay; dropping the final
    // character regardless would fail here.
    const std::string ends_at_cut = std::string(253, 'e') + "\xc3\xa9";
    const struct {
        const char *what;
        const char *name;
        std::string label;
    } cases[] = {
        {"a plain name", "Logitech USB Optical Mouse", "Logitech USB Optical Mouse"},
        {"no name", nullptr, "Unidentified input device"},
        {"an empty name", "", "Unidentified input device"},
        {"300 bytes", long_ascii.c_str(), std::string(255, 'a')},
        {"exactly 255 bytes", at_limit.c_str(), at_limit},
        {"a character over the cut", split_two.c_str(), std::string(254, 'c')},
        {"a four-byte character over the cut", split_four.c_str(), std::string(253, 'd')},
        {"a character ending at the cut", ends_at_cut.c_str(), ends_at_cut},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        evsim::reset();
        Traits t = evsim::mouse();
        // A null name makes the name request fail with ENOENT, while an empty one succeeds with
        // just the terminator. Both have to end in the same substitute label.
        t.name = c.name;
        evsim::add(t);
        ASSERT_EQ(KestrapodStart(), 1);
        EXPECT_EQ(std::string(KestrapodDeviceLabel(0)), c.label);
        KestrapodStop();
    }
}

// A node that exists but cannot be opened (no permission) is not a mouse.
TEST_F(EvdevTest, NodesThatCannotBeOpenedAreNotMice)
{
    Traits locked = evsim::mouse("locked");
    locked.open_error = EACCES;
    evsim::add(locked, 0);
    evsim::add(evsim::mouse("readable"), 1);
    Traits refused = evsim::mouse("refused");
    refused.open_error = EPERM;
    evsim::add(refused, 2);
    // The readable mouse is number 0 although node 0 comes before it: a node that fails to open
    // takes up no number.
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "readable");
    EXPECT_EQ(evsim::open_attempts(0), 1);
    KestrapodStop();

    evsim::reset();
    evsim::add(locked, 0);
    evsim::add(refused, 1);
    EXPECT_EQ(KestrapodStart(), 0);
    expect_nothing_open();
    EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);
}

TEST_F(EvdevTest, TheDirectoryIsTheDefaultOrTheOneTheVariableNames)
{
    const std::string too_long(1100, 'x');
    const struct {
        const char *what;
        const char *variable; // null: unset
        const char *directory;
        int32_t found;
    } cases[] = {
        {"unset", nullptr, "/dev/input", 1},
        {"empty", "", "/dev/input", 1},
        {"another directory", "/run/kestrapod/input", "/run/kestrapod/input", 1},
        {"a directory that does not exist", "/nowhere", "/dev/input", 0},
        {"a path too long to hold", too_long.c_str(), too_long.c_str(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        evsim::reset();
        // Has to follow the reset, which puts the path back to /dev/input. For "/nowhere" the
        // default directory does hold a mouse, so finding none shows that there is no falling back
        // to it.
        evsim::set_directory(c.directory);
        evsim::add(evsim::mouse());
        if (c.variable)
            setenv("KESTRAPOD_INPUT_DIR", c.variable, 1);
        else
            unsetenv("KESTRAPOD_INPUT_DIR");
        EXPECT_EQ(KestrapodStart(), c.found);
        KestrapodStop();
        expect_nothing_open();
    }
}

TEST_F(EvdevTest, AtMostThirtyTwoMiceAreTaken)
{
    for (int i = 0; i < 33; ++i)
        evsim::add(evsim::mouse(i == 32 ? "33rd" : "mouse"));
    ASSERT_EQ(KestrapodStart(), 32);
    EXPECT_EQ(KestrapodDeviceLabel(32), nullptr);
    // The 33rd node is not even opened, so its motion below reaches no buffer and the one event
    // drained is from mouse 31.
    EXPECT_EQ(evsim::opens(32), 0);
    evsim::motion(32, 5, 5);
    evsim::motion(31, 1, 0);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 31, 0, 1}}));
}
