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

// One report of both axes (REL_X, REL_Y, SYN_REPORT) of the last mouse,
// read by the poll that finds the ring empty, and both its events taken out.
void BM_EvdevReportToEvents(benchmark::State &state)
{
    const int mice = static_cast<int>(state.range(0));
    if (!start_with(mice)) {
        state.SkipWithError("start failed");
        return;
    }
    int64_t taken = 0;
    InputEvent event{};
    for (auto _ : state) {
        evsim::motion(mice - 1, 5, -7);
        taken += KestrapodNextEvent(&event);
        taken += KestrapodNextEvent(&event);
        benchmark::DoNotOptimize(event);
    }
    if (taken != 2 * static_cast<int64_t>(state.iterations()) || event.device != mice - 1)
        state.SkipWithError("the report did not yield its events");
    state.SetItemsProcessed(state.iterations());
}

// As BM_EvdevReportToEvents, through the timed read.
void BM_EvdevReportToTimedEvents(benchmark::State &state)
{
    const int mice = static_cast<int>(state.range(0));
    if (!start_with(mice)) {
        state.SkipWithError("start failed");
        return;
    }
    int64_t taken = 0;
    KestrapodTimedEvent event{};
    for (auto _ : state) {
        evsim::motion(mice - 1, 5, -7);
        taken += KestrapodNextTimedEvent(&event);
        taken += KestrapodNextTimedEvent(&event);
        benchmark::DoNotOptimize(event);
    }
    if (taken != 2 * static_cast<int64_t>(state.iterations()) || event.event.device != mice - 1)
        state.SkipWithError("the report did not yield its events");
    state.SetItemsProcessed(state.iterations());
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
