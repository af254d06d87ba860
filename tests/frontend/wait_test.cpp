// The wait every back end shares, against a scripted back end: a clock
// that moves only when it sleeps, sleeps that end as each case says, and a
// poll that gives an event when the script says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/wait.h"

using kestrapod::EventStamp;
using kestrapod::Waiter;
using kestrapod::wait_for_event;
using kestrapod::Woken;

namespace {

// One sleep of the script: how long it lasts, how it ends, and whether the
// poll after it finds an event.
struct Sleep {
    uint32_t lasts_ms;
    // Decides what the wait does next: maybe polls and sleeps again while time is left, done polls
    // one last time, failed ends the wait without a poll.
    Woken ends;
    bool event_after;
};

struct Script {
    std::vector<Sleep> sleeps;
    bool event_at_once = false;
    uint64_t now = 1000;
    // Counts the sleeps begun and is also the index of the next one in sleeps.
    size_t slept = 0;
    int polls = 0;
    std::vector<int32_t> asked; // the time-out of each sleep
} script;

int32_t scripted_poll(InputEvent &event, EventStamp *)
{
    // The first poll answers from event_at_once, each later one from the sleep that ended last.
    // That is why a second poll needs a sleep before it: slept - 1 has no entry to name while
    // slept is 0.
    const bool found = script.polls++ == 0 ? script.event_at_once
                                           : script.sleeps[script.slept - 1].event_after;
    if (found)
        event.kind = WheelStep;
    return found;
}

uint64_t scripted_clock() { return script.now; }

uint32_t scripted_ms_since(uint64_t reading) { return static_cast<uint32_t>(script.now - reading); }

Woken scripted_sleep(int32_t timeout_ms)
{
    script.asked.push_back(timeout_ms);
    // ADD_FAILURE does not leave the function, so failed is returned to end the wait; a loop that
    // never stops sleeping would otherwise hang the test.
    if (script.slept == script.sleeps.size()) {
        ADD_FAILURE() << "a sleep beyond the script";
        return Woken::failed;
    }
    const Sleep &s = script.sleeps[script.slept++];
    script.now += s.lasts_ms;
    return s.ends;
}

const Waiter waiter = {scripted_poll, scripted_clock, scripted_ms_since, scripted_sleep};

}

TEST(Wait, EachCaseSleepsForWhatIsLeftAndEndsAsItsSleepsSay)
{
    constexpr Woken maybe = Woken::maybe, done = Woken::done, failed = Woken::failed;
    struct Case {
        const char *what;
        int32_t timeout_ms;
        bool event_at_once;
        std::vector<Sleep> sleeps;
        int32_t result;
        std::vector<int32_t> asked;
        int polls;
    };
    // In the case woken three times for nothing, each sleep asks for what remains: 100, then 100 -
    // 40 = 60, then 60 - 25 = 35. The last one uses up the 35, so the result is 0 after one poll
    // at the start and one behind each sleep, 4 in all.
    const Case cases[] = {
        {"an event waiting: no sleep", 100, true, {}, 1, {}, 1},
        {"a time-out of 0 is a poll alone", 0, false, {}, 0, {}, 1},
        {"no limit", -1, false, {{5000, maybe, true}}, 1, {-1}, 2},
        {"no limit, woken twice for nothing", -1, false, {{10, maybe, false}, {10, maybe, true}}, 1, {-1, -1}, 3},
        {"an event during the sleep", 100, false, {{30, maybe, true}}, 1, {100}, 2},
        {"woken for nothing: the rest of the time", 100, false,
         {{40, maybe, false}, {25, maybe, false}, {35, maybe, false}}, 0, {100, 60, 35}, 4},
        {"the system's time-out ends it after one more look", 100, false, {{100, done, false}}, 0, {100}, 2},
        {"an event at that last look", 100, false, {{100, done, true}}, 1, {100}, 2},
        {"a hang-up before the time ends it too", 100, false, {{3, done, false}}, 0, {100}, 2},
        {"a sleep that ended early sleeps on", 100, false, {{99, maybe, false}, {1, maybe, false}}, 0, {100, 1}, 3},
        {"a failed sleep: nothing, without a look", 100, false, {{0, failed, true}}, 0, {100}, 1},
        {"a failed sleep without a limit", -1, false, {{0, failed, true}}, 0, {-1}, 1},
    };
    for (const Case &c : cases) {
        // Resets the clock, the counters and the recorded time-outs together; it has to come
        // before the case's sleeps are filled in, or it would wipe them.
        script = Script{};
        script.sleeps = c.sleeps;
        script.event_at_once = c.event_at_once;
        InputEvent event = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(wait_for_event(event, nullptr, c.timeout_ms, waiter), c.result) << c.what;
        // The 7 must survive a wait that gives nothing, which includes a failed sleep whose script
        // has an event ready behind it.
        EXPECT_EQ(event.kind, c.result ? WheelStep : 7) << c.what;
        EXPECT_EQ(script.asked, c.asked) << c.what;
        // Catches a wait that gives up early and leaves scripted sleeps unused.
        EXPECT_EQ(script.slept, c.sleeps.size()) << c.what;
        EXPECT_EQ(script.polls, c.polls) << c.what;
    }
}

// The clock is read after the first poll, and the time counts from there.
TEST(Wait, TheTimeCountsFromAfterTheFirstPoll)
{
    script = Script{};
    script.sleeps = {{50, Woken::maybe, false}, {50, Woken::maybe, false}};
    // A static is reached without a capture, so the lambda can stand where the other waiter has
    // the plain function scripted_poll.
    static uint64_t read_at_poll;
    const Waiter slow_first_poll = {[](InputEvent &event, EventStamp *stamp) {
                                        const int32_t found = scripted_poll(event, stamp);
                                        // scripted_poll has already counted itself, so 1 means the
                                        // first poll has just finished.
                                        if (script.polls == 1) {
                                            script.now += 500;
                                            read_at_poll = script.now;
                                        }
                                        return found;
                                    },
                                    scripted_clock, scripted_ms_since, scripted_sleep};
    InputEvent event = {};
    EXPECT_EQ(wait_for_event(event, nullptr, 100, slow_first_poll), 0);
    // The first poll moves the clock from 1000 to 1500. Counted from 1000, the 100 ms would be
    // over before any sleep; counted from 1500, the sleeps ask for 100 and 50 and end at 1600.
    EXPECT_EQ(script.asked, (std::vector<int32_t>{100, 50}));
    EXPECT_EQ(script.now - read_at_poll, 100u);
}
