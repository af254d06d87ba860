// On Xwayland, the X11 back end's plain record leaves the mice to a back end
// that reads the input devices, and its Xwayland record reports the one
// pointer that carries the seat's raw input, never Xwayland's other devices.
// Xwayland is told by what the server shows: its devices' names.
#include "fixture.h"
#include "x11/backend.h"

using namespace x11test;

namespace {

constexpr int32_t added = DeviceAdded, lost = DeviceLost, rel = RelativeMotion, button = ButtonChange,
                  wheel = WheelStep;

// Ids after the masters (2 to 5).
constexpr int pointer = 6, relative_pointer = 7, gestures = 8;

void xwayland()
{
    xsim::add_masters();
    xsim::add_xwayland_devices();
}

void scroll(int device, double value)
{
    const int numbers[] = {3};
    xsim::raw_event(XCB_INPUT_RAW_MOTION, device, 0, 0, 1, numbers, &value);
}

}

TEST_F(X11Test, OnXwaylandTheMergedRelativePointerIsTheOneMouse)
{
    xwayland();
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "xwayland-relative-pointer:11");
    EXPECT_EQ(KestrapodDeviceLabel(1), nullptr);
    // Two connections: the plain record's, which found Xwayland and closed,
    // and the Xwayland record's.
    EXPECT_EQ(xsim::connections_opened(), 2);
    EXPECT_EQ(xsim::open_connections(), 1);

    xsim::raw_motion(pointer, 500, 400); // the absolute pointer never carries raw input; if it did, it is no mouse
    xsim::raw_motion(relative_pointer, 3, -2);
    xsim::raw_button(relative_pointer, 1, true);
    scroll(relative_pointer, 1);
    xsim::raw_motion(gestures, 1, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 0, 3}, {rel, 0, 1, -2}, {button, 0, 0, 1}, {wheel, 0, 0, -1}}));
}

TEST_F(X11Test, ThePlainRecordFindsNothingOnXwaylandAndLeavesNothingOpen)
{
    xwayland();
    EXPECT_EQ(kestrapod::x11::backend.start(), 0);
    expect_nothing_open();
    EXPECT_EQ(kestrapod::x11::backend.device_label(0), nullptr);
}

// Started on its own, it looks at the server itself.
TEST_F(X11Test, TheXwaylandRecordFindsNothingOnAnotherServer)
{
    xsim::add_masters();
    xsim::add_mouse("mouse");
    EXPECT_EQ(kestrapod::x11::xwayland_backend.start(), 0);
    expect_nothing_open();
    EXPECT_EQ(xsim::connections_opened(), 1);
}

// With no mouse on a plain server, the Xwayland record takes the plain
// record's word for what the server is, and does not connect again.
TEST_F(X11Test, OnAPlainServerWithoutMiceTheXwaylandRecordDoesNotAskAgain)
{
    xsim::add_masters();
    EXPECT_EQ(KestrapodStart(), 0);
    EXPECT_EQ(xsim::connections_opened(), 1);
    expect_nothing_open();
}

// The merged pointer lost and back (Xwayland makes it again when the seat's
// pointer comes back, maybe under another id and seat number) is the one
// mouse again; no second mouse ever comes.
TEST_F(X11Test, OnXwaylandTheMergedPointerComesBackAsTheOneMouse)
{
    xwayland();
    ASSERT_EQ(KestrapodStart(), 1);
    xsim::hierarchy({{pointer, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED},
                     {relative_pointer, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED},
                     {gestures, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED}});
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}}));
    xsim::DeviceTraits again;
    again.name = "xwayland-pointer:12";
    again.absolute = true;
    xsim::plug(again);
    again.name = "xwayland-relative-pointer:12";
    again.absolute = false;
    const int back = xsim::plug(again);
    xsim::raw_x(back, 4);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 0, 0, 0}, {rel, 0, 0, 4}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "xwayland-relative-pointer:11");
    // A second relative pointer while the first is there is no second mouse.
    again.name = "xwayland-relative-pointer:13";
    xsim::plug(again);
    EXPECT_EQ(drain(), std::vector<Event>{});
    EXPECT_EQ(KestrapodDeviceLabel(1), nullptr);
}
