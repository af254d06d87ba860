// What the X11 back end costs per raw event and per empty poll, against the
// simulated X server (its calls included).
#include <benchmark/benchmark.h>

#include "kestrapod.h"
#include "xsim.h"

namespace {

// The masters, their XTEST slaves and `mice` mice (ids 6 on), started.
bool start_with(int mice)
{
    KestrapodStop();
    xsim::reset();
    xsim::add_masters();
    for (int i = 0; i < mice; ++i)
        xsim::add_mouse("mouse");
    return KestrapodStart() == mice;
}

int32_t device_of(const InputEvent &event) { return event.device; }
int32_t device_of(const KestrapodTimedEvent &event) { return event.event.device; }

// One raw motion of both axes queued on the connection, read by the poll
// that finds the ring empty, and both its events taken out by `take`, the
// plain or the timed read.
template <typename Event, int32_t (*take)(Event *)> void raw_motion_to_events(benchmark::State &state)
{
    const int mice = static_cast<int>(state.range(0));
    if (!start_with(mice)) {
        state.SkipWithError("start failed");
        return;
    }
    const int last = 6 + mice - 1;
    int64_t taken = 0;
    Event event{};
    for (auto _ : state) {
        xsim::raw_motion(last, 5, -7);
        taken += take(&event);
        taken += take(&event);
        benchmark::DoNotOptimize(event);
    }
    if (taken != 2 * static_cast<int64_t>(state.iterations()) || device_of(event) != mice - 1)
        state.SkipWithError("the raw event did not yield its events");
    state.SetItemsProcessed(state.iterations());
}

void BM_X11RawMotionToEvents(benchmark::State &state) { raw_motion_to_events<InputEvent, KestrapodNextEvent>(state); }

// The same, each event with its time, report and wheel turn.
void BM_X11RawMotionToTimedEvents(benchmark::State &state)
{
    raw_motion_to_events<KestrapodTimedEvent, KestrapodNextTimedEvent>(state);
}

// Nothing queued: one look at the connection that finds nothing.
void BM_X11EmptyPoll(benchmark::State &state)
{
    if (!start_with(2)) {
        state.SkipWithError("start failed");
        return;
    }
    InputEvent event{};
    int32_t found = 0;
    for (auto _ : state)
        found += KestrapodNextEvent(&event);
    benchmark::DoNotOptimize(event);
    if (found != 0)
        state.SkipWithError("an empty poll found an event");
}

}

BENCHMARK(BM_X11RawMotionToEvents)->Arg(2)->Arg(32);
BENCHMARK(BM_X11RawMotionToTimedEvents)->Arg(2)->Arg(32);
BENCHMARK(BM_X11EmptyPoll);

BENCHMARK_MAIN();
