// The X11 back end as a guest of its host's process: it never waits on the
// server (answers are taken when they come, a start has a time limit), and a
// connection that breaks, at whatever call, is reported as the loss of every
// mouse, after which the back end reports nothing until its stop.
#include <chrono>
#include <map>
#include <string>

#include "fixture.h"

using namespace x11test;
using xsim::Call;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t added = DeviceAdded, lost = DeviceLost, rel = RelativeMotion, button = ButtonChange;

// What a loaded two-core machine may add to a wake-up, and still pass.
constexpr auto slack = std::chrono::milliseconds(300);

long elapsed_ms(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Masters (2 to 5) and two mice, ids 6 and 7.
void two_mice()
{
    xsim::add_masters();
    xsim::add_mouse("first");
    xsim::add_mouse("second");
}

// A start, input of both mice, a mouse arriving, polls and a short wait, and
// a last poll that reads the connection: every call the back end makes
// while it runs. What came out is returned.
struct Outcome {
    int32_t started;
    int32_t mice; // labels at the end
    std::vector<Event> events;
};

Outcome run_everything()
{
    Outcome run = {KestrapodStart(), 0, {}};
    if (run.started > 0) {
        xsim::raw_motion(6, 1, 2);
        xsim::raw_button(7, 1, true);
        const int late = xsim::plug(mouse("late"));
        xsim::raw_x(late, 3);
        run.events = drain();
        xsim::raw_y(7, 4);
        InputEvent e = {};
        while (KestrapodWaitEvent(&e, 5))
            run.events.push_back(recorded::of(e));
        for (const Event &event : drain())
            run.events.push_back(event);
    }
    while (KestrapodDeviceLabel(static_cast<uint32_t>(run.mice)))
        ++run.mice;
    return run;
}

}

// For every call and each time it is made: the connection breaks there.
// The host goes on; a start it broke finds nothing and leaves nothing open;
// after a start that succeeded, each mouse is lost once, nothing comes after
// that, and a wait returns at once; a stop and a start work again.
TEST_F(X11Test, ABrokenConnectionAtAnyCallLeavesTheHostRunning)
{
    // How often each call is made in a run that nothing breaks.
    two_mice();
    const Outcome whole = run_everything();
    ASSERT_EQ(whole.started, 2);
    ASSERT_EQ(whole.mice, 3);
    int made[xsim::call_count];
    for (int c = 0; c < xsim::call_count; ++c)
        made[c] = xsim::calls(static_cast<Call>(c));
    KestrapodStop();

    int broken_runs = 0;
    for (int c = 0; c < xsim::call_count; ++c) {
        const Call call = static_cast<Call>(c);
        for (int at = 0; at < made[c]; ++at) {
            SCOPED_TRACE(std::string(xsim::call_name(call)) + " #" + std::to_string(at + 1));
            xsim::reset();
            two_mice();
            xsim::fail(call, at, 1);
            const Outcome run = run_everything();
            if (run.started <= 0) {
                EXPECT_EQ(run.started, 0);
                EXPECT_EQ(run.mice, 0);
                expect_nothing_open();
            } else {
                std::map<int32_t, int> losses;
                size_t first_loss = run.events.size();
                for (size_t i = 0; i < run.events.size(); ++i)
                    if (run.events[i].kind == lost) {
                        ++losses[run.events[i].device];
                        first_loss = std::min(first_loss, i);
                    }
                if (xsim::open_connections() == 0) {
                    ++broken_runs;
                    // Every mouse, once; the losses are the last events.
                    for (int32_t i = 0; i < run.mice; ++i)
                        EXPECT_EQ(losses[i], 1) << "mouse " << i;
                    for (size_t i = first_loss; i < run.events.size(); ++i)
                        EXPECT_EQ(run.events[i].kind, lost);
                    InputEvent e = {};
                    const auto begin = Clock::now();
                    EXPECT_EQ(KestrapodWaitEvent(&e, 2000), 0);
                    EXPECT_LT(elapsed_ms(begin), slack.count());
                } else {
                    EXPECT_EQ(losses.size(), 0u);
                }
                KestrapodStop();
                expect_nothing_open();
            }
            // A start after it finds the mice again.
            xsim::reset();
            two_mice();
            EXPECT_EQ(KestrapodStart(), 2);
            KestrapodStop();
            expect_nothing_open();
        }
    }
    // The runs above broke the connection after a start that succeeded.
    EXPECT_GT(broken_runs, 0);
}

// The server closes the connection: each mouse still present is lost once
// (one lost before is not lost again), the labels stay, and nothing comes
// after; the next start connects afresh.
TEST_F(X11Test, TheServerClosingTheConnectionLosesEachPresentMouseOnce)
{
    two_mice();
    xsim::add_mouse("third");
    ASSERT_EQ(KestrapodStart(), 3);
    xsim::hierarchy(7, XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED);
    xsim::raw_x(8, 2);
    xsim::break_connection();
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 1, 0, 0}, {rel, 2, 0, 2}, {lost, 0, 0, 0}, {lost, 2, 0, 0}}));
    EXPECT_EQ(xsim::open_connections(), 0);
    EXPECT_STREQ(KestrapodDeviceLabel(2), "third");
    InputEvent e = {};
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
    EXPECT_EQ(KestrapodWaitEvent(&e, -1), 0);
    EXPECT_EQ(KestrapodStart(), -1);
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(xsim::connections_opened(), 2);
    xsim::raw_x(6, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 0, 1}}));
}

// A server that takes the connection and answers nothing: the start ends
// at its limit, finds nothing and leaves nothing open; the Xwayland record,
// tried next, does not wait a second time.
TEST_F(X11Test, AStartWhoseServerAnswersNothingEndsWithinItsLimit)
{
    two_mice();
    xsim::hold_requests();
    const auto begin = Clock::now();
    EXPECT_EQ(KestrapodStart(), 0);
    const long took = elapsed_ms(begin);
    EXPECT_GE(took, 500);
    EXPECT_LT(took, 500 + slack.count());
    expect_nothing_open();
    EXPECT_EQ(xsim::connections_opened(), 1);
}

// While the server answers nothing (another client grabs it), a mouse
// arrives: polls return at once with the other mice's input; the new
// mouse's input waits until the answer, and then follows its DeviceAdded.
TEST_F(X11Test, AnArrivalWhileTheServerAnswersNothingHoldsUpNoPoll)
{
    two_mice();
    ASSERT_EQ(KestrapodStart(), 2);
    xsim::hold_requests();
    const int late = xsim::plug(mouse("late"));
    xsim::raw_x(late, 1);
    xsim::raw_x(6, 2);
    xsim::raw_button(late, 3, true);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 0, 2}}));
    // Its description and XTEST property, and the atoms of the two
    // properties of its record, which no device had at start.
    EXPECT_EQ(xsim::requests_held(), 4);
    xsim::raw_y(7, 5);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 1, 1, 5}}));
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);

    xsim::process_requests();
    xsim::raw_x(late, 4); // after the answer
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}, {rel, 2, 0, 1}, {button, 2, 1, 1}, {rel, 2, 0, 4}}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "late");
    EXPECT_EQ(xsim::outstanding(), 0);
}

// Answers that come late are taken in the order asked; a device that went
// before its answer is not taken, and its held input goes with it.
TEST_F(X11Test, LateAnswersAreTakenInTheOrderAsked)
{
    two_mice();
    ASSERT_EQ(KestrapodStart(), 2);
    xsim::hold_requests();
    const int a = xsim::plug(mouse("a"));
    const int gone = xsim::plug(mouse("gone"));
    const int b = xsim::plug(mouse("b"));
    xsim::raw_x(b, 2);
    xsim::raw_x(gone, 9);
    xsim::raw_x(a, 1);
    EXPECT_EQ(drain(), std::vector<Event>{});
    xsim::hierarchy(gone, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    EXPECT_EQ(drain(), std::vector<Event>{});
    xsim::process_requests();
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}, {rel, 2, 0, 1}, {added, 3, 0, 0}, {rel, 3, 0, 2}}));
    EXPECT_STREQ(KestrapodDeviceLabel(3), "b");
    EXPECT_EQ(xsim::outstanding(), 0);
}

// The answer says the device is there, but it went before the back end read
// the answer: it is taken and then lost, in the order the server said so.
TEST_F(X11Test, ADeviceAnsweredAndThenRemovedIsAddedThenLost)
{
    two_mice();
    ASSERT_EQ(KestrapodStart(), 2);
    xsim::hold_requests();
    const int brief = xsim::plug(mouse("brief"));
    EXPECT_EQ(drain(), std::vector<Event>{}); // reads the announcement and asks
    xsim::process_requests();
    xsim::hierarchy(brief, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    EXPECT_EQ(xsim::queued(), 5); // the four answers, then the removal
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}, {lost, 2, 0, 0}}));
}

// An error for either question about an arriving device: it is not taken.
TEST_F(X11Test, AnErrorAnswerForAnArrivingDeviceLeavesIt)
{
    for (const Call refused : {Call::xcb_input_xi_query_device, Call::xcb_input_xi_get_property}) {
        SCOPED_TRACE(xsim::call_name(refused));
        KestrapodStop();
        xsim::reset();
        two_mice();
        ASSERT_EQ(KestrapodStart(), 2);
        xsim::refuse(refused, 0, 1);
        const int refused_one = xsim::plug(mouse("refused"));
        xsim::raw_x(refused_one, 1);
        EXPECT_EQ(drain(), std::vector<Event>{});
        EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
        // Announced again, it is asked about again.
        xsim::hierarchy(refused_one, XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED);
        EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
        EXPECT_EQ(xsim::outstanding(), 0);
    }
}

// Held input of an arriving device is bounded: the newest 64 events stay,
// and the loss of the others is told where they were.
TEST_F(X11Test, HeldInputOfAnArrivingDeviceKeepsTheNewest)
{
    two_mice();
    ASSERT_EQ(KestrapodStart(), 2);
    xsim::hold_requests();
    const int late = xsim::plug(mouse("late"));
    for (int i = 1; i <= 100; ++i)
        xsim::raw_x(late, i);
    EXPECT_EQ(drain(), std::vector<Event>{});
    xsim::process_requests();
    const std::vector<Event> events = drain();
    ASSERT_EQ(events.size(), 66u);
    EXPECT_EQ(events[0], (Event{added, 2, 0, 0}));
    EXPECT_EQ(events[1], (Event{EventsDropped, 2, 0, 0}));
    for (int i = 1; i <= 64; ++i)
        EXPECT_EQ(events[i + 1], (Event{rel, 2, 0, 36 + i}));
    EXPECT_EQ(xsim::outstanding(), 0);
}

// A stop while answers are outstanding forgets them and what was held.
TEST_F(X11Test, AStopWhileAnswersAreOutstandingLeavesNothingHeld)
{
    two_mice();
    ASSERT_EQ(KestrapodStart(), 2);
    xsim::hold_requests();
    const int late = xsim::plug(mouse("late"));
    xsim::raw_x(late, 1);
    drain();
    KestrapodStop();
    expect_nothing_open();
    xsim::process_requests();
    ASSERT_EQ(KestrapodStart(), 3);
    EXPECT_EQ(drain(), std::vector<Event>{});
}

// Looking for an answer may read, with it, events the server sent before
// it: those come first. Here a mouse's removal comes before the last answer
// about its twin, which then takes the lost mouse's index; the other way
// round, the twin is new and the removal follows. (The last answer comes
// alone: the server's XTEST property had no atom at start, so the twin's
// XTEST property is asked about only once its atom's answer came.)
TEST_F(X11Test, EventsReadWithAnAnswerAndSentBeforeItComeFirst)
{
    for (const bool removal_first : {true, false}) {
        SCOPED_TRACE(removal_first ? "the removal first" : "the answer first");
        KestrapodStop();
        xsim::reset();
        xsim::add_mouse("twin");  // 2
        xsim::add_mouse("other"); // 3
        ASSERT_EQ(KestrapodStart(), 2);
        xsim::DeviceTraits xtest = mouse("an XTEST pointer, never announced");
        xtest.xtest = true;
        xsim::add_device(xtest);
        xsim::hold_requests();
        xsim::plug(mouse("twin"));
        EXPECT_EQ(drain(), std::vector<Event>{}); // its description and the atom asked
        xsim::process_requests();
        xsim::hold_requests();
        EXPECT_EQ(drain(), std::vector<Event>{}); // answered; its property asked
        ASSERT_EQ(xsim::requests_held(), 1);
        if (removal_first)
            xsim::hierarchy(2, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
        xsim::process_requests();
        if (!removal_first)
            xsim::hierarchy(2, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
        EXPECT_EQ(drain(), removal_first ? (std::vector<Event>{{lost, 0, 0, 0}, {added, 0, 0, 0}})
                                         : (std::vector<Event>{{added, 2, 0, 0}, {lost, 0, 0, 0}}));
    }
}
