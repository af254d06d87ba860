// What the input-device back end costs per report and per empty poll,
// against the simulated kernel (its calls included).
#include <benchmark/benchmark.h>

#include "evsim.h"
#include "kestrapod.h"

namespace {

// `mice` mice at nodes 0 on, started.
bool start_with(int mice)
{
    KestrapodStop();
    evsim::reset();
    for (int i = 0; i < mice; ++i)
        evsim::add(evsim::mouse());
    return KestrapodStart() == mice;
}

int32_t device_of(const InputEvent &event) { return event.device; }
int32_t device_of(const KestrapodTimedEvent &event) { return event.event.device; }

// One report of both axes (REL_X, REL_Y, SYN_REPORT) of the last mouse,
// read by the poll that finds the ring empty, and both its events taken out
// by `take`, the plain or the timed read.
template <typename Event, int32_t (*take)(Event *)> void report_to_events(benchmark::State &state)
{
    const int mice = static_cast<int>(state.range(0));
    if (!start_with(mice)) {
        state.SkipWithError("start failed");
        return;
    }
    int64_t taken = 0;
    Event event{};
    for (auto _ : state) {
        evsim::motion(mice - 1, 5, -7);
        taken += take(&event);
        taken += take(&event);
        benchmark::DoNotOptimize(event);
    }
    if (taken != 2 * static_cast<int64_t>(state.iterations()) || device_of(event) != mice - 1)
        state.SkipWithError("the report did not yield its events");
    state.SetItemsProcessed(state.iterations());
}

void BM_EvdevReportToEvents(benchmark::State &state) { report_to_events<InputEvent, KestrapodNextEvent>(state); }

// The same, each event with its time, report and wheel turn.
void BM_EvdevReportToTimedEvents(benchmark::State &state)
{
    report_to_events<KestrapodTimedEvent, KestrapodNextTimedEvent>(state);
}

// Nothing queued: one poll of every mouse and the watch that finds nothing.
void BM_EvdevEmptyPoll(benchmark::State &state)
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

BENCHMARK(BM_EvdevReportToEvents)->Arg(2)->Arg(32);
BENCHMARK(BM_EvdevReportToTimedEvents)->Arg(2)->Arg(32);
BENCHMARK(BM_EvdevEmptyPoll);

BENCHMARK_MAIN();
