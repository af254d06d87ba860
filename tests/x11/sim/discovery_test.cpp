// Which of the server's devices are mice, in what order, and their labels.
#include <string>

#include "fixture.h"
#include "common/device_table.h"

using namespace x11test;

namespace {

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
    const Candidate candidates[] = {
        {"slave pointer", XISlavePointer, true, true, false},
        {"slave keyboard", XISlaveKeyboard, true, false, false},
        {"disabled pointer", XISlavePointer, false, true, false},
        {"floating pointer", XIFloatingSlave, true, true, false},
        {"pointer without buttons", XISlavePointer, true, false, false},
        {"second master", XIMasterPointer, true, true, false},
        {"XTEST pointer without the property", XISlavePointer, true, true, false},
        {"named like a mouse, marked XTEST", XISlavePointer, true, true, true},
        {"floating keyboard", XIFloatingSlave, true, false, false},
        {"disabled floating pointer", XIFloatingSlave, false, true, false},
    };
    for (const Candidate &c : candidates) {
        xsim::DeviceTraits traits;
        traits.name = c.name;
        traits.use = c.use;
        traits.enabled = c.enabled;
        traits.buttons = c.buttons;
        traits.valuators = c.buttons;
        traits.xtest = c.xtest;
        xsim::add_device(traits);
    }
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
    ASSERT_EQ(KestrapodStart(), 32);
    EXPECT_STREQ(KestrapodDeviceLabel(31), "mouse 31");
    EXPECT_EQ(KestrapodDeviceLabel(32), nullptr);
}

TEST_F(X11Test, LabelsAreBoundedTo255CharactersAndAnEmptyNameGivesTheDefault)
{
    const std::string names[] = {std::string(255, 'a'), std::string(256, 'b'), std::string(500, 'c'), ""};
    for (const std::string &n : names)
        xsim::add_mouse(n.c_str());
    ASSERT_EQ(KestrapodStart(), 4);
    EXPECT_EQ(std::string(KestrapodDeviceLabel(0)), names[0]);
    EXPECT_EQ(std::string(KestrapodDeviceLabel(1)), std::string(255, 'b'));
    EXPECT_EQ(std::string(KestrapodDeviceLabel(2)), std::string(255, 'c'));
    // An empty name names nothing: such a mouse gets the default label.
    EXPECT_EQ(std::string(KestrapodDeviceLabel(3)), "Unidentified input device");
}

// A device that goes between the listing and the property query raises an
// X error; it must not end the process, and that device is not taken.
TEST_F(X11Test, ADeviceGoneBeforeItsPropertyQueryIsSkippedWithoutAFatalError)
{
    xsim::add_masters();
    const int gone = xsim::add_mouse("gone");
    xsim::add_mouse("present");
    xsim::property_error(gone);
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "present");
    KestrapodStop();
    expect_nothing_open();
}

// Where no device carries the XTEST property, its atom is not even made.
TEST_F(X11Test, WithoutXtestDevicesEveryPointerIsAMouse)
{
    xsim::add_mouse("one");
    xsim::add_mouse("two");
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(xsim::calls(xsim::Call::XIGetProperty), 0);
}
