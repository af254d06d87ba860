// Which back end answers, through the library's own slot table: with no X
// library or display the input devices answer; KESTRAPOD_BACKEND chooses
// one back end outright, and a name of none finds no mouse.
#include "fixture.h"

using namespace evdevtest;

TEST_F(EvdevTest, WithoutAnXServerTheInputDevicesAnswer)
{
    unsetenv("DISPLAY");
    started_with_two_mice();
    EXPECT_STREQ(KestrapodDeviceLabel(1), "second");
}

TEST_F(EvdevTest, TheVariableChoosesOneBackEndOutright)
{
    const struct {
        const char *chosen;
        int32_t found;
        bool devices_read;
    } cases[] = {
        {"evdev", 2, true},
        {"", 2, true},
        {"x11", 0, false},
        {"rawinput", 0, false},
        {"EVDEV", 0, false},
        {"wayland", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        evsim::reset();
        evsim::add(evsim::mouse("first"), 0);
        evsim::add(evsim::mouse("second"), 1);
        setenv("KESTRAPOD_BACKEND", c.chosen, 1);
        EXPECT_EQ(KestrapodStart(), c.found);
        EXPECT_EQ(evsim::calls(evsim::Call::opendir) > 0, c.devices_read);
        KestrapodStop();
        expect_nothing_open();
    }
}
