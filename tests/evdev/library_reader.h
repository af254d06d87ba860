// The library's side of the rigs' figures, beside bare_reader.h: the same
// burst and the same write-to-read latency, read through the public header,
// and both printed side by side with the bare reader's.
#pragma once

#include <stdint.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bare_reader.h"
#include "kestrapod.h"

namespace library_reader {

using bare_reader::Burst;
using bare_reader::now;

// The index of the mouse of this label, or -1.
inline int32_t index_of(const std::string &label)
{
    for (uint32_t index = 0;; ++index) {
        const char *known = KestrapodDeviceLabel(index);
        if (!known)
            return -1;
        if (label == known)
            return int32_t(index);
    }
}

// Takes the x motion of mice `mice` until `packets` came from each, waiting
// in the library; checks each mouse's amounts are first, first + 1, ... with
// its own first. A packet of REL_X and SYN_REPORT is two records and one
// event. Calls progress(side, records) after each event.
template <typename Progress>
Burst read_burst(const int32_t (&mice)[2], int packets, const int (&first)[2], Progress progress)
{
    Burst burst;
    int next[2] = {first[0], first[1]};
    const double start = now();
    while (next[0] - first[0] < packets || next[1] - first[1] < packets) {
        InputEvent event;
        if (!KestrapodWaitEvent(&event, 5000)) {
            ADD_FAILURE() << "the burst stopped after " << burst.records << " records";
            break;
        }
        const int side = event.device == mice[0] ? 0 : event.device == mice[1] ? 1 : -1;
        if (side < 0 || event.kind != RelativeMotion || event.control != 0 || event.amount != next[side]) {
            ADD_FAILURE() << "mouse " << event.device << " gave kind " << event.kind << " control " << event.control
                          << " amount " << event.amount << ", not x " << (side < 0 ? 0 : next[side]);
            break;
        }
        ++next[side];
        burst.records += 2;
        progress(side, 2);
    }
    burst.seconds = now() - start;
    return burst;
}

// Latency as bare_reader::measure_latency measures it, from just before the
// write of packet REL_X sample + 1 to mouse sample % 2 to just after the
// caller has its event from KestrapodWaitEvent.
template <typename Write> void measure_latency(const int32_t (&mice)[2], int samples, Write write, std::vector<double> &from_write)
{
    std::vector<double> written(size_t(samples), 0.0);
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int sample = 0; sample < samples && !stop; ++sample) {
            while (next.load() != sample && !stop)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            written[size_t(sample)] = now();
            write(sample % 2, sample + 1);
        }
    });
    for (int sample = 0; sample < samples; ++sample) {
        InputEvent event;
        if (!KestrapodWaitEvent(&event, 5000) || event.device != mice[sample % 2] || event.kind != RelativeMotion ||
            event.amount != sample + 1) {
            ADD_FAILURE() << "sample " << sample << " did not come as its event";
            break;
        }
        from_write.push_back(now() - written[size_t(sample)]);
        next = sample + 1;
    }
    stop = true;
    writer.join();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline double rate(const Burst &burst) { return double(burst.records) / burst.seconds; }

// The library's figures beside the bare reader's, from the same run.
inline void print_side_by_side(const char *rig, const std::vector<Burst> &library, const std::vector<Burst> &bare,
                               const std::vector<double> &library_latency, const std::vector<double> &bare_latency)
{
    std::vector<double> library_rates, bare_rates;
    for (const Burst &burst : library)
        library_rates.push_back(rate(burst));
    for (const Burst &burst : bare)
        bare_rates.push_back(rate(burst));
    const double library_rate = median(library_rates), bare_rate = median(bare_rates);
    const double library_ms = median(library_latency) * 1e6, bare_ms = median(bare_latency) * 1e6;
    std::printf("%s, side by side: burst of %zu records from 2 mice, median of %zu rounds: library %.0f records/s, "
                "bare reader %.0f records/s (%.2f of bare); latency over %zu and %zu packets, median from the "
                "write: library %.0f us, bare reader %.0f us (%.2f times bare)\n",
                rig, library.empty() ? size_t(0) : library[0].records, library.size(), library_rate, bare_rate,
                library_rate / bare_rate, library_latency.size(), bare_latency.size(), library_ms, bare_ms,
                library_ms / bare_ms);
}

}
