// Xvfb's own mouse, a real slave pointer, driven through XTest's device
// calls: its events carry its id, where XTest's core calls come from the
// XTEST pointer, which is no mouse.
#include "real_mice.h"

// After GoogleTest's headers, whose names X's macros (None) would break.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

using namespace xreal;

namespace {

class XvfbMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        const int id = device_id("Xvfb mouse");
        ASSERT_GT(id, 0);
        device = XOpenDevice(display, id);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        KestrapodStop();
        if (device)
            XCloseDevice(display, device);
        if (display)
            XCloseDisplay(display);
    }
    void move(int dx, int dy)
    {
        int axes[2] = {dx, dy};
        XTestFakeDeviceMotionEvent(display, device, True, 0, axes, 2, 0);
        XSync(display, False);
    }
    void set_button(unsigned int b, bool pressed)
    {
        XTestFakeDeviceButtonEvent(display, device, b, pressed, nullptr, 0, 0);
        XSync(display, False);
    }
    Display *display = nullptr;
    XDevice *device = nullptr;
};

}

TEST_F(XvfbMouse, ItIsTheOneMouseAndItsInputComesOut)
{
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Xvfb mouse");
    move(5, 3);
    set_button(1, true);
    set_button(1, false);
    set_button(3, true);
    EXPECT_EQ(collect(5), (std::vector<Event>{{rel, 0, 0, 5}, {rel, 0, 1, 3}, {button, 0, 0, 1}, {button, 0, 0, 0},
                                              {button, 0, 1, 1}}));
    set_button(3, false);
    EXPECT_EQ(collect(1), (std::vector<Event>{{button, 0, 1, 0}}));
}

TEST_F(XvfbMouse, XtestCoreInputIsNoMousesInput)
{
    ASSERT_EQ(KestrapodStart(), 1);
    XTestFakeRelativeMotionEvent(display, 7, 7, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    move(2, 0);
    // The mouse's own motion is the first and only event.
    EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 0, 0, 2}}));
}
