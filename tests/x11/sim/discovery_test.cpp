// Which of the server's devices are mice, in what order, and their labels.
#include <string>

#include "fixture.h"
#include "common/device_table.h"

using namespace x11test;

namespace {

// Asks for labels from index 0 up and stops at the first null, so the result has the back end's
// own numbering and its size is the count of mice.
std::vector<std::string> labels()
{
    std::vector<std::string> found;
    for (uint32_t i = 0; const char *label = KestrapodDeviceLabel(i); ++i)
        found.push_back(label);
    return found;
}

}

TEST_F(X11Test, OnlyEnabledSlaveAndFloatingPointersWithButtonsThatAreNotXtest)
{
    xsim::add_masters();
    struct Candidate {
        const char *name;
        int use;
        bool enabled, buttons, xtest;
    };
    // Each refused row breaks the rule in its own way. The two XTEST rows show that the property
    // decides and the name does not: the pointer merely named XTEST is taken, the one marked XTEST
    // is left out.
    const Candidate candidates[] = {
        {"slave pointer", XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER, true, true, false},
        {"slave keyboard", XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD, true, false, false},
        {"disabled pointer", XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER, false, true, false},
        {"floating pointer", XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE, true, true, false},
        {"pointer without buttons", XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER, true, false, false},
        {"second master", XCB_INPUT_DEVICE_TYPE_MASTER_POINTER, true, true, false},
        {"XTEST pointer without the property", XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER, true, true, false},
        {"named like a mouse, marked XTEST", XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER, true, true, true},
        {"floating keyboard", XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE, true, false, false},
        {"disabled floating pointer", XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE, false, true, false},
    };
    for (const Candidate &c : candidates) {
        xsim::DeviceTraits traits;
        traits.name = c.name;
        traits.use = c.use;
        traits.enabled = c.enabled;
        traits.buttons = c.buttons;
        // Valuators go with buttons here, so the keyboards and the buttonless pointer have
        // neither.
        traits.valuators = c.buttons;
        traits.xtest = c.xtest;
        xsim::add_device(traits);
    }
    // Rows one, four and seven remain; the devices of add_masters add none. The comparison below
    // also fixes the order, which is that of adding.
    ASSERT_EQ(KestrapodStart(), 3);
    EXPECT_EQ(labels(), (std::vector<std::string>{"slave pointer", "floating pointer", "XTEST pointer without the property"}));
}

TEST_F(X11Test, TheThirtyThirdMouseIsIgnored)
{
    xsim::add_masters();
    char name[32];
    for (int i = 0; i < 40; ++i) {
        snprintf(name, sizeof name, "mouse %d", i);
        xsim::add_mouse(name);
    }
    // Of 40 mice the first 32 are kept, so the last valid index is 31 and its label shows that no
    // earlier mouse was dropped.
    ASSERT_EQ(KestrapodStart(), 32);
    EXPECT_STREQ(KestrapodDeviceLabel(31), "mouse 31");
    EXPECT_EQ(KestrapodDeviceLabel(32), nullptr);
}

// At most 255 bytes, cut before a UTF-8 character that would not fit whole;
// a device without a name has the default label.
TEST_F(X11Test, LabelsAreBoundedTo255CharactersAndAnEmptyNameGivesTheDefault)
{
    // The lengths put a character's first byte inside the 255 and its last outside: 254 + 2, 253 +
    // 3 and 252 + 4 all make 256, so the whole character goes and only the letters stay. With 251
    // + 4 the character ends exactly at 255 and is kept.
    const std::string a254(254, 'a'), a253(253, 'a'), a252(252, 'a');
    const struct {
        const char *what;
        std::string name, label;
    } cases[] = {
        {"255 bytes", std::string(255, 'a'), std::string(255, 'a')},
        {"256 bytes", std::string(256, 'b'), std::string(255, 'b')},
        {"500 bytes", std::string(500, 'c'), std::string(255, 'c')},
        {"no name", "", "Unidentified input device"},
        {"a two-byte character across the cut", a254 + "\xc3\xa9", a254},
        {"a three-byte character across the cut", a253 + "\xe2\x82\xac", a253},
        {"a four-byte character across the cut", a252 + "\xf0\x9f\x98\x80", a252},
        {"a four-byte character ending at the cut", std::string(251, 'a') + "\xf0\x9f\x98\x80" + "z",
         std::string(251, 'a') + "\xf0\x9f\x98\x80"},
        {"a two-byte character that fits, then more", a253 + "\xc3\xa9" + "\xc3\xa9", a253 + "\xc3\xa9"},
        {"bytes that are no UTF-8 are cut where they are", a254 + "\xe9" + "b", a254 + "\xe9"},
        {"a stray continuation byte at the cut", std::string(255, 'a') + "\xa9", std::string(255, 'a')},
    };
    // All cases share one start. No masters are added, and the cases number fewer than the 32 mice
    // a start takes, so case i is device i; keep it so when adding rows.
    for (const auto &c : cases)
        xsim::add_mouse(c.name.c_str());
    ASSERT_EQ(KestrapodStart(), static_cast<int32_t>(sizeof cases / sizeof cases[0]));
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(std::string(KestrapodDeviceLabel(i)), cases[i].label) << cases[i].what;
}

// A device that goes between the listing and the property query raises an
// X error; it must not end the process, and that device is not taken.
TEST_F(X11Test, ADeviceGoneBeforeItsPropertyQueryIsSkippedWithoutAFatalError)
{
    xsim::add_masters();
    const int gone = xsim::add_mouse("gone");
    xsim::add_mouse("present");
    // Must be set before the start, since the property is asked for during it.
    xsim::property_error(gone);
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "present");
    KestrapodStop();
    // The failed query's error must have been released too, not only the replies that succeeded.
    expect_nothing_open();
}

// Where no device carries the XTEST property, its atom is not even made.
TEST_F(X11Test, WithoutXtestDevicesEveryPointerIsAMouse)
{
    // The masters are left out on purpose: add_masters also brings XTEST devices, and with them
    // the property would exist.
    xsim::add_mouse("one");
    xsim::add_mouse("two");
    ASSERT_EQ(KestrapodStart(), 2);
    // Without the atom there is nothing to ask about, so start sends no property query for either
    // device.
    EXPECT_EQ(xsim::calls(xsim::Call::xcb_input_xi_get_property), 0);
}
