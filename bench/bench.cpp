// What the library costs per raw record and per empty poll, against the
// simulated system (its calls included), beside the bare copy of the same
// events as the floor.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include "kestrapod.h"
#include "rawinput/capture_window.h"
#include "rawinput/state.h"
#include "sim.h"

namespace {

constexpr USHORT all_buttons = 0x03FF;

// A fresh machine with `mice` mice and a started library. The entry points
// stay bound from an earlier benchmark; the simulated functions are the same.
bool start_with(int mice, HANDLE *handles)
{
    KestrapodStop();
    sim::reset();
    for (int i = 0; i < mice; ++i)
        handles[i] = sim::add_mouse("\\\\?\\HID#VID_1234&PID_0001#0&0000&0&0#{378de44c-56ef-11d1-bc8c-00a0c91405dd}");
    return KestrapodStart() == mice;
}

int32_t device_of(const InputEvent &event) { return event.device; }
int32_t device_of(const KestrapodTimedEvent &event) { return event.event.device; }

// One WM_INPUT for a stored record, as the capture window receives it, then
// every event taken out again by `take`, the plain or the timed read.
template <typename Event, int32_t (*take)(Event *)>
void record_to_events(benchmark::State &state, int mice, int from, const RAWINPUT &shape, int events)
{
    HANDLE handles[32];
    if (!start_with(mice, handles)) {
        state.SkipWithError("start failed");
        return;
    }
    RAWINPUT record = shape;
    record.header.hDevice = handles[from];
    const HRAWINPUT handle = sim::store_record(record);
    const HWND window = kestrapod::rawinput::state.capture_window;

    int64_t taken = 0;
    Event event{};
    for (auto _ : state) {
        kestrapod::rawinput::capture_window_proc(window, WM_INPUT, 0, reinterpret_cast<LPARAM>(handle));
        for (int i = 0; i < events; ++i)
            taken += take(&event);
        benchmark::DoNotOptimize(event);
    }
    if (taken != events * static_cast<int64_t>(state.iterations()) || device_of(event) != from)
        state.SkipWithError("the record did not yield its events");
    state.SetItemsProcessed(state.iterations());
}

constexpr auto plain = record_to_events<InputEvent, KestrapodNextEvent>;
constexpr auto timed = record_to_events<KestrapodTimedEvent, KestrapodNextTimedEvent>;

const RAWINPUT motion = sim::mouse_record(nullptr, 0, 0, 0, 5, -7);
const RAWINPUT full = sim::mouse_record(nullptr, MOUSE_MOVE_ABSOLUTE, all_buttons | RI_MOUSE_WHEEL, 120, 300, 400);

void BM_RecordToEvents(benchmark::State &state) { plain(state, 2, 1, motion, 2); }

// The same, each event with its time, report and wheel turn.
void BM_RecordToTimedEvents(benchmark::State &state) { timed(state, 2, 1, motion, 2); }

void BM_FullRecordToEvents(benchmark::State &state) { plain(state, 2, 1, full, 13); }

void BM_FullRecordToTimedEvents(benchmark::State &state) { timed(state, 2, 1, full, 13); }

void BM_LastOf32Mice(benchmark::State &state) { plain(state, 32, 31, motion, 2); }

// The floor: the same two events copied into a fixed array and out again.
void BM_BareCopy(benchmark::State &state)
{
    static InputEvent slots[1024];
    InputEvent in[2] = {{RelativeMotion, 1, 0, 5, 0, 0}, {RelativeMotion, 1, 1, -7, 0, 0}};
    InputEvent out;
    int write = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        slots[write] = in[0];
        slots[write + 1] = in[1];
        benchmark::ClobberMemory();
        out = slots[write];
        benchmark::DoNotOptimize(out);
        out = slots[write + 1];
        benchmark::DoNotOptimize(out);
        write = (write + 2) & 1023;
    }
}

// Nothing queued and no message waiting: one pump that finds nothing, one probe.
void BM_EmptyPoll(benchmark::State &state)
{
    HANDLE handles[32];
    if (!start_with(2, handles)) {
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

BENCHMARK(BM_RecordToEvents);
BENCHMARK(BM_RecordToTimedEvents);
BENCHMARK(BM_FullRecordToEvents);
BENCHMARK(BM_FullRecordToTimedEvents);
BENCHMARK(BM_LastOf32Mice);
BENCHMARK(BM_BareCopy);
BENCHMARK(BM_EmptyPoll);

BENCHMARK_MAIN();
