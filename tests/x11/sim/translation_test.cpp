// Raw events in, events out: motion with fractions, absolute devices, each
// button, both forms of the wheel, the master's copies, removal.
#include <functional>

#include "fixture.h"

using namespace x11test;

namespace {

constexpr int32_t rel = RelativeMotion, abs_ = AbsoluteMotion, button = ButtonChange, wheel = WheelStep,
                  dropped = EventsDropped;

// The wheel steps one raw event may give from an empty ring: all the ring
// holds but the room kept for a DeviceLost of every mouse, and a slot for
// the notice of the steps that did not fit.
constexpr int fitting_steps = 1023 - 32 - 1;

// Mouse 0 is id 6 and mouse 1 id 7, after the masters (2, 3) and their
// XTEST slaves (4, 5).
constexpr int mouse0 = 6, mouse1 = 7, master = 2;

struct Case {
    const char *what;
    xsim::DeviceTraits first; // mouse 0; mouse 1 is a plain mouse
    std::function<void()> input;
    std::vector<Event> expected;
};

xsim::DeviceTraits plain()
{
    xsim::DeviceTraits traits;
    traits.name = "mouse";
    return traits;
}

xsim::DeviceTraits tablet()
{
    xsim::DeviceTraits traits = plain();
    traits.absolute = true;
    traits.position[0] = 100;
    traits.position[1] = 200;
    return traits;
}

xsim::DeviceTraits smooth(double increment)
{
    xsim::DeviceTraits traits = plain();
    traits.scroll_valuator = 3;
    traits.scroll_increment = increment;
    traits.horizontal_scroll_valuator = 2;
    return traits;
}

void scroll(int device, double value)
{
    const int numbers[] = {3};
    xsim::raw_event(XCB_INPUT_RAW_MOTION, device, 0, 0, 1, numbers, &value);
}

void press(int device, int b) { xsim::raw_button(device, b, true); }
void release(int device, int b) { xsim::raw_button(device, b, false); }
void click(int device, int b)
{
    press(device, b);
    release(device, b);
}

// Takes `count` events out, unseen.
void take(int count)
{
    InputEvent e;
    for (int i = 0; i < count; ++i)
        KestrapodNextEvent(&e);
}

const Case cases[] = {
    {"motion on both axes, x then y", plain(), [] { xsim::raw_motion(mouse0, 5, -3); },
     {{rel, 0, 0, 5}, {rel, 0, 1, -3}}},
    {"an axis that did not move gives nothing", plain(),
     [] {
         xsim::raw_motion(mouse0, 0, 4);
         xsim::raw_x(mouse0, -2);
         xsim::raw_y(mouse0, 0);
     },
     {{rel, 0, 1, 4}, {rel, 0, 0, -2}}},
    {"fractions add up per axis and no remainder is lost", plain(),
     [] {
         for (int i = 0; i < 4; ++i)
             xsim::raw_motion(mouse0, 0.5, -0.25);
         xsim::raw_motion(mouse0, 1.25, -0.75);
     },
     // x reaches 1 at the second and fourth, then 1.25; y reaches -1 at the fourth
     {{rel, 0, 0, 1}, {rel, 0, 0, 1}, {rel, 0, 1, -1}, {rel, 0, 0, 1}}},
    {"fractions are kept per mouse", plain(),
     [] {
         xsim::raw_x(mouse0, 0.6);
         xsim::raw_x(mouse1, 0.6);
         xsim::raw_x(mouse0, 0.6);
     },
     {{rel, 0, 0, 1}}},
    {"large and fractional values truncate toward zero, the rest stays", plain(),
     [] {
         xsim::raw_motion(mouse0, 7.75, -7.75);
         xsim::raw_motion(mouse0, 0.25, -0.25);
     },
     {{rel, 0, 0, 7}, {rel, 0, 1, -7}, {rel, 0, 0, 1}, {rel, 0, 1, -1}}},
    {"the largest values the protocol carries give the largest amounts; sums beyond them drop the rest", plain(),
     [] {
         xsim::raw_motion(mouse0, 2147483647.5, -2147483648.0);
         xsim::raw_motion(mouse0, 2147483647.75, -0.5);
         xsim::raw_motion(mouse0, 0.75, -2147483648.0);
         xsim::raw_motion(mouse0, 0.25, -0.5);
     },
     // x keeps the half below INT32_MAX, then goes beyond 32 bits and starts
     // afresh; y keeps its half beyond INT32_MIN, which was no overflow.
     {{rel, 0, 0, INT32_MAX}, {rel, 0, 1, INT32_MIN}, {rel, 0, 0, INT32_MAX}, {rel, 0, 1, INT32_MIN},
      {rel, 0, 0, 1}, {rel, 0, 1, -1}}},
    {"an absolute device gives both axes whenever either is in the event", tablet(),
     [] {
         xsim::raw_motion(mouse0, 300, 400);
         xsim::raw_x(mouse0, 310);
         xsim::raw_y(mouse0, 420.7);
     },
     {{abs_, 0, 0, 300}, {abs_, 0, 1, 400}, {abs_, 0, 0, 310}, {abs_, 0, 1, 400}, {abs_, 0, 0, 310},
      {abs_, 0, 1, 420}}},
    {"an absolute device's first event keeps the other axis where the server had it", tablet(),
     [] { xsim::raw_x(mouse0, 5); }, {{abs_, 0, 0, 5}, {abs_, 0, 1, 200}}},
    {"each button pressed and released", plain(),
     [] {
         for (int b : {1, 3, 2, 8, 9})
             click(mouse0, b);
     },
     {{button, 0, 0, 1}, {button, 0, 0, 0}, {button, 0, 1, 1}, {button, 0, 1, 0}, {button, 0, 2, 1},
      {button, 0, 2, 0}, {button, 0, 3, 1}, {button, 0, 3, 0}, {button, 0, 4, 1}, {button, 0, 4, 0}}},
    {"wheel buttons: a press is a step, a release nothing; sideways nothing", plain(),
     [] {
         for (int b : {4, 5, 6, 7, 10, 0})
             click(mouse0, b);
     },
     {{wheel, 0, 0, 1}, {wheel, 0, 0, -1}}},
    {"smooth scrolling: the valuator gives the steps, the emulated buttons nothing", smooth(15),
     [] {
         scroll(mouse0, 15); // one step down
         xsim::raw_button(mouse0, 5, true, XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED);
         xsim::raw_button(mouse0, 5, false, XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED);
         scroll(mouse0, -7.5); // half a step up, twice
         scroll(mouse0, -7.5);
         xsim::raw_button(mouse0, 4, true, XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED);
         scroll(mouse0, -45); // three up at once
     },
     {{wheel, 0, 0, -1}, {wheel, 0, 0, 1}, {wheel, 0, 0, 1}, {wheel, 0, 0, 1}, {wheel, 0, 0, 1}}},
    {"smooth scrolling with an inverted increment", smooth(-120),
     [] { scroll(mouse0, 120); }, {{wheel, 0, 0, 1}}},
    {"a wheel button that is not emulated still counts on a smooth device", smooth(15),
     [] { click(mouse0, 4); }, {{wheel, 0, 0, 1}}},
    {"a huge scroll value gives the steps that fit, then the number of the others as dropped", smooth(1),
     [] { scroll(mouse0, 2e9); },
     [] {
         std::vector<Event> steps(fitting_steps, Event{wheel, 0, 0, -1});
         steps.push_back({dropped, 0, 0, 2000000000 - fitting_steps});
         return steps;
     }()},
    {"the steps told dropped are not given later: one step back is exactly one step", smooth(1),
     [] {
         scroll(mouse0, 2e9);
         take(fitting_steps + 1);
         scroll(mouse0, -1);
     },
     {{wheel, 0, 0, 1}}},
    {"steps that fit with the other events of a raw event all come, and nothing is dropped", smooth(1),
     [] {
         const int numbers[] = {0, 1, 3};
         const double values[] = {4, 5, -(fitting_steps - 1)};
         xsim::raw_event(XCB_INPUT_RAW_MOTION, mouse0, 0, 0, 3, numbers, values);
     },
     [] {
         std::vector<Event> events = {{rel, 0, 0, 4}, {rel, 0, 1, 5}};
         events.insert(events.end(), fitting_steps - 1, Event{wheel, 0, 0, 1});
         return events;
     }()},
    {"a scroll class of increment 0 gives no steps of its own: the emulated buttons count", smooth(0),
     [] {
         scroll(mouse0, 15);
         xsim::raw_button(mouse0, 4, true, XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED);
     },
     {{wheel, 0, 0, 1}}},
    {"the horizontal scroll valuator and further valuators give nothing", smooth(15),
     [] {
         const int numbers[] = {2, 5};
         const double values[] = {30, 9};
         xsim::raw_event(XCB_INPUT_RAW_MOTION, mouse0, 0, 0, 2, numbers, values);
     },
     {}},
    {"motion and scroll in one event: x, y, then the wheel", smooth(1),
     [] {
         const int numbers[] = {0, 1, 3};
         const double values[] = {2, 3, -1};
         xsim::raw_event(XCB_INPUT_RAW_MOTION, mouse0, 0, 0, 3, numbers, values);
     },
     {{rel, 0, 0, 2}, {rel, 0, 1, 3}, {wheel, 0, 0, 1}}},
    {"the master's copy of each event is ignored", plain(),
     [] {
         xsim::raw_motion(mouse1, 1, 2);
         xsim::raw_motion_from_master(master, mouse1, 1, 2);
         press(mouse0, 1);
         xsim::raw_button(master, 1, true);
     },
     {{rel, 1, 0, 1}, {rel, 1, 1, 2}, {button, 0, 0, 1}}},
    {"events of devices that are not mice are ignored", plain(),
     [] {
         xsim::raw_motion(4, 9, 9); // the XTEST pointer
         xsim::raw_motion(3, 9, 9); // the keyboard master
         xsim::raw_motion(99, 9, 9);
         xsim::other_event();
     },
     {}},
    {"two mice interleaved keep their own index", plain(),
     [] {
         xsim::raw_x(mouse1, 3);
         xsim::raw_x(mouse0, -4);
         click(mouse1, 3);
     },
     {{rel, 1, 0, 3}, {rel, 0, 0, -4}, {button, 1, 1, 1}, {button, 1, 1, 0}}},
};

}

TEST_F(X11Test, RawEventsBecomeTheirEvents)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KestrapodStop();
        xsim::reset();
        xsim::add_masters();
        xsim::add_device(c.first);
        xsim::add_mouse("second");
        ASSERT_EQ(KestrapodStart(), 2);
        c.input();
        EXPECT_EQ(drain(), c.expected);
    }
}

TEST_F(X11Test, EachEventsReservedFieldsAreZero)
{
    xsim::add_masters();
    xsim::add_mouse("mouse");
    ASSERT_EQ(KestrapodStart(), 1);
    xsim::raw_motion(mouse0, 1, 1);
    press(mouse0, 1);
    click(mouse0, 4);
    InputEvent e;
    int seen = 0;
    for (; (memset(&e, 0x5A, sizeof e), KestrapodNextEvent(&e)); ++seen) {
        EXPECT_EQ(e.reserved_a, 0);
        EXPECT_EQ(e.reserved_b, 0);
    }
    EXPECT_EQ(seen, 4);
}

// A mouse removed or disabled is lost once; its index and label stay, and
// only kind and device of the caller's record are written.
TEST_F(X11Test, RemovalAndDisablingEachGiveOneDeviceLost)
{
    xsim::add_masters();
    xsim::add_mouse("removed");
    xsim::add_mouse("disabled");
    xsim::add_mouse("stays");
    ASSERT_EQ(KestrapodStart(), 3);

    xsim::hierarchy(mouse0, XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED);
    xsim::hierarchy(mouse0, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    xsim::hierarchy(mouse1, XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED);
    xsim::hierarchy(4, XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED); // not a mouse of ours
    xsim::raw_x(mouse0, 5);                // late input of the lost mouse
    xsim::raw_x(8, 1);

    InputEvent e = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(e.kind, DeviceLost);
    EXPECT_EQ(e.device, 0);
    EXPECT_EQ(e.control, 9);
    EXPECT_EQ(e.amount, 9);
    EXPECT_EQ(e.reserved_a, 9);
    EXPECT_EQ(e.reserved_b, 9);
    EXPECT_EQ(drain(), (std::vector<Event>{{DeviceLost, 1, 0, 0}, {rel, 2, 0, 1}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "removed");
    EXPECT_STREQ(KestrapodDeviceLabel(1), "disabled");
}

// The ring holds 1023, and the back end reads only while it has room: a
// flood of two mice between polls stays with XCB, and comes out whole and
// in order as the caller drains.
TEST_F(X11Test, AFloodBetweenPollsLosesNothing)
{
    xsim::add_masters();
    xsim::add_mouse("mouse");
    xsim::add_mouse("second");
    ASSERT_EQ(KestrapodStart(), 2);
    std::vector<Event> sent;
    for (int i = 1; i <= 1500; ++i) {
        xsim::raw_x(mouse0, i);
        xsim::raw_y(mouse1, -i);
        sent.push_back({rel, 0, 0, i});
        sent.push_back({rel, 1, 1, -i});
    }
    InputEvent e;
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(recorded::of(e), sent[0]);
    EXPECT_LT(xsim::events_read(), 1023);
    std::vector<Event> events = drain();
    events.insert(events.begin(), recorded::of(e));
    EXPECT_EQ(events, sent);
    EXPECT_EQ(xsim::outstanding(), 0);
}
