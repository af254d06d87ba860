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

// One raw motion of both axes queued on the connection, read by the poll
// that finds the ring empty, and both its events taken out.
void BM_X11RawMotionToEvents(benchmark::State &state)
{
    const int mice = static_cast<int>(state.range(0));
    if (!start_with(mice)) {
        state.SkipWithError("start failed");
        return;
    }
    const int last = 6 + mice - 1;
    int64_t taken = 0;
    InputEvent event{};
    for (auto _ : state) {
        xsim::raw_motion(last, 5, -7);
        taken += KestrapodNextEvent(&event);
        taken += KestrapodNextEvent(&event);
        benchmark::DoNotOptimize(event);
    }
    if (taken != 2 * static_cast<int64_t>(state.iterations()) || event.device != mice - 1)
        state.SkipWithError("the raw event did not yield its events");
    state.SetItemsProcessed(state.iterations());
}

// As BM_X11RawMotionToEvents, through the timed read.
void BM_X11RawMotionToTimedEvents(benchmark::State &state)
{
    const int mice = static_cast<int>(state.range(0));
    if (!start_with(mice)) {
        state.SkipWithError("start failed");
        return;
    }
    const int last = 6 + mice - 1;
    int64_t taken = 0;
    KestrapodTimedEvent event{};
    for (auto _ : state) {
        xsim::raw_motion(last, 5, -7);
        taken += KestrapodNextTimedEvent(&event);
        taken += KestrapodNextTimedEvent(&event);
        benchmark::DoNotOptimize(event);
    }
    if (taken != 2 * static_cast<int64_t>(state.iterations()) || event.event.device != mice - 1)
        state.SkipWithError("the raw event did not yield its events");
    state.SetItemsProcessed(state.iterations());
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
