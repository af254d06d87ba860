// What the rigs' bare readers share: evdev nodes read with system calls
// only, the records compared as (type, code, value), a folder watched with
// inotify, and the figures printed for later comparison with the library.
#pragma once

#include <errno.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bare_reader {

struct Record {
    uint16_t type, code;
    int32_t value;
    bool operator==(const Record &other) const
    {
        return type == other.type && code == other.code && value == other.value;
    }
};

inline std::ostream &operator<<(std::ostream &out, const Record &record)
{
    return out << "{" << record.type << ", " << record.code << ", " << record.value << "}";
}

inline std::vector<Record> plain(const std::vector<input_event> &records)
{
    std::vector<Record> out;
    for (const input_event &record : records) out.push_back(Record{record.type, record.code, record.value});
    return out;
}

inline double seconds_of(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

inline double now(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec time{};
    clock_gettime(clock, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// Every record that can be read now from a node opened O_NONBLOCK.
inline std::vector<input_event> read_waiting(int fd)
{
    std::vector<input_event> records;
    input_event buffer[64];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        EXPECT_EQ(count % ssize_t(sizeof(input_event)), 0);
        records.insert(records.end(), buffer, buffer + count / ssize_t(sizeof(input_event)));
    }
    EXPECT_EQ(errno, EAGAIN);
    return records;
}

// Records REL_X first, first + 1, ... each in a packet of its own.
inline std::vector<Record> motion_records(int first, int count)
{
    std::vector<Record> records;
    for (int value = first; value < first + count; ++value) {
        records.push_back({EV_REL, REL_X, value});
        records.push_back({EV_SYN, SYN_REPORT, 0});
    }
    return records;
}

// The inotify events (mask, name) on a watched folder, until `count` came
// or half a second passed without one.
inline std::vector<std::pair<uint32_t, std::string>> watch(int inotify, size_t count)
{
    std::vector<std::pair<uint32_t, std::string>> seen;
    alignas(inotify_event) char buffer[4096];
    pollfd entry{inotify, POLLIN, 0};
    while (seen.size() < count && poll(&entry, 1, 500) == 1) {
        ssize_t size = read(inotify, buffer, sizeof buffer);
        for (ssize_t at = 0; at < size;) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(buffer + at);
            seen.emplace_back(event->mask, event->len ? event->name : "");
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return seen;
}

// A device that goes while a poll and a blocking read wait on it: `remove`
// runs once both are waiting; then what each woke with, and what a read and
// an ioctl on the node say afterwards (all should be the kernel's ENODEV).
struct Removal {
    short poll_events = 0;
    int waiting_read_error = 0, read_error = 0, ioctl_error = 0;
};

template <typename Remove>
Removal remove_while_waiting(int polled, int waiting, Remove remove)
{
    Removal seen;
    std::thread poller([&] {
        pollfd entry{polled, POLLIN, 0};
        if (poll(&entry, 1, 5000) == 1) seen.poll_events = entry.revents;
    });
    std::thread reader([&] {
        input_event record;
        if (read(waiting, &record, sizeof record) < 0) seen.waiting_read_error = errno;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    remove();
    poller.join();
    reader.join();
    input_event record;
    if (read(polled, &record, sizeof record) < 0) seen.read_error = errno;
    char name[64];
    if (ioctl(polled, EVIOCGNAME(sizeof name), name) < 0) seen.ioctl_error = errno;
    return seen;
}

inline void expect_gone(const Removal &seen)
{
    EXPECT_EQ(seen.poll_events, POLLERR | POLLHUP);
    EXPECT_EQ(seen.waiting_read_error, ENODEV);
    EXPECT_EQ(seen.read_error, ENODEV);
    EXPECT_EQ(seen.ioctl_error, ENODEV);
}

// Reads REL_X records from two nodes until `packets` came from each, both
// polled, 64 records a read; checks each node's values are first, first + 1,
// ... with its own first. Calls progress(side, records) after each read.
struct Burst {
    double seconds = 0;
    size_t records = 0;
    int reads = 0;
};

template <typename Progress>
Burst read_burst(const int (&fds)[2], int packets, const int (&first)[2], Progress progress)
{
    Burst burst;
    int next[2] = {first[0], first[1]};
    double start = now();
    while (next[0] - first[0] < packets || next[1] - first[1] < packets) {
        pollfd both[] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(both, 2, 5000) <= 0) {
            ADD_FAILURE() << "the burst stopped after " << burst.records << " records";
            break;
        }
        for (int side = 0; side < 2; ++side) {
            if (!(both[side].revents & POLLIN)) continue;
            input_event buffer[64];
            ssize_t count = read(fds[side], buffer, sizeof buffer);
            if (count <= 0) {
                ADD_FAILURE() << "read: " << count << ", errno " << errno;
                return burst;
            }
            ++burst.reads;
            size_t taken = size_t(count) / sizeof(input_event);
            burst.records += taken;
            for (size_t index = 0; index < taken; ++index) {
                if (buffer[index].type == EV_SYN && buffer[index].code == SYN_REPORT) continue;
                if (buffer[index].type != EV_REL || buffer[index].value != next[side]) {
                    ADD_FAILURE() << "node " << side << " gave " << plain({buffer[index]})[0] << ", not REL_X "
                                  << next[side];
                    return burst;
                }
                ++next[side];
            }
            progress(side, taken);
        }
    }
    burst.seconds = now() - start;
    return burst;
}

inline void print_burst(const char *rig, const Burst &burst, const char *how)
{
    std::printf("bare reader, %s: burst of %zu records from 2 nodes (%s) in %.1f ms, %.0f records/s, "
                "%d reads of at most 64\n",
                rig, burst.records, how, burst.seconds * 1e3, double(burst.records) / burst.seconds, burst.reads);
}

// Latency: a writer thread writes one packet at a time, REL_X sample + 1 to
// node sample % 2, half a millisecond after the last was read, while this
// thread waits in poll. Each sample is the time from just before the write
// to just after the read (from_write), and from the record's time stamp to
// the read (from_stamp), both on CLOCK_MONOTONIC.
template <typename Write>
void measure_latency(const int (&fds)[2], int samples, Write write, std::vector<double> &from_write,
                     std::vector<double> &from_stamp)
{
    std::vector<double> written(size_t(samples), 0.0);
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int sample = 0; sample < samples && !stop; ++sample) {
            while (next.load() != sample && !stop) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            written[size_t(sample)] = now();
            write(sample % 2, sample + 1);
        }
    });
    for (int sample = 0; sample < samples; ++sample) {
        pollfd entry{fds[sample % 2], POLLIN, 0};
        input_event buffer[2];
        if (poll(&entry, 1, 5000) != 1 || read(fds[sample % 2], buffer, sizeof buffer) != ssize_t(sizeof buffer) ||
            buffer[0].value != sample + 1) {
            ADD_FAILURE() << "sample " << sample << " did not come as one packet";
            break;
        }
        double taken = now();
        from_write.push_back(taken - written[size_t(sample)]);
        from_stamp.push_back(taken - seconds_of(buffer[0].time));
        next = sample + 1;
    }
    stop = true;
    writer.join();
}

// Latencies in seconds, from the writer's write and from the record's stamp.
inline void print_latency(const char *rig, std::vector<double> from_write, std::vector<double> from_stamp,
                          const char *write_is)
{
    std::sort(from_write.begin(), from_write.end());
    std::sort(from_stamp.begin(), from_stamp.end());
    size_t count = from_write.size();
    std::printf("bare reader, %s: latency over %zu packets, median %.0f us from the write (%s), %.0f us from "
                "the record's time stamp; 90th percentile %.0f us, %.0f us\n",
                rig, count, from_write[count / 2] * 1e6, write_is, from_stamp[count / 2] * 1e6,
                from_write[count * 9 / 10] * 1e6, from_stamp[count * 9 / 10] * 1e6);
}

}  // namespace bare_reader
