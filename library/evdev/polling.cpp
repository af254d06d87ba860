#include "polling.h"

#include <string.h>

#include "common/event_ring.h"
#include "common/monotonic_clock.h"
#include "common/wait.h"
#include "directory.h"
#include "discovery.h"
#include "entry_points.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::evdev {

namespace {

constexpr short broken = POLLERR | POLLHUP | POLLNVAL;
constexpr size_t watch_read_size = 512;
// One read of the watch gives at most this many events, each of which may
// lose a mouse and add one; an overflow among them rescans every node once.
constexpr int32_t watch_events_per_read = watch_read_size / sizeof(inotify_event);
constexpr int32_t watch_room = 2 * watch_events_per_read + 2 * max_devices;

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

void take_leftover()
{
    if (state.leftover_mouse < 0)
        return;
    state.leftover_begin += translate_records(state.leftover_mouse, state.records + state.leftover_begin,
                                              state.leftover_end - state.leftover_begin, state.leftover_read_us);
    if (state.leftover_begin == state.leftover_end)
        state.leftover_mouse = -1;
}

// Reads mouse `index` until the kernel has nothing more for it, or until its
// records no longer fit into the ring (0: they wait as leftovers). A read
// that fails for another cause than an empty buffer means the mouse is gone
// (ENODEV once it is unplugged).
int read_mouse(int32_t index)
{
    const Mouse &mouse = state.mice[index];
    for (;;) {
        const ssize_t got = entry_points.read(mouse.descriptor, state.records, sizeof state.records);
        if (got < 0) {
            if (!would_block(errno))
                lose_mouse(index);
            return 1;
        }
        // The library's clock only for a mouse whose records carry no
        // monotonic time of their own.
        const int64_t read_us = mouse.kernel_times ? 0 : static_cast<int64_t>(read_monotonic_clock() / 1000);
        const int count = static_cast<int>(static_cast<size_t>(got) / sizeof(input_event));
        const int taken = translate_records(index, state.records, count, read_us);
        if (taken < count) {
            state.leftover_mouse = index;
            state.leftover_begin = taken;
            state.leftover_end = count;
            state.leftover_read_us = read_us;
            return 0;
        }
        // A batch that was not full emptied the kernel's buffer.
        if (count < record_batch)
            return 1;
    }
}

void read_watch()
{
    alignas(inotify_event) char buffer[watch_read_size];
    const ssize_t got = entry_points.read(state.watch, buffer, sizeof buffer);
    if (got < 0) {
        if (!would_block(errno)) {
            entry_points.close(state.watch);
            state.watch = no_descriptor;
        }
        return;
    }
    bool overflowed = false;
    for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(got);) {
        inotify_event event;
        memcpy(&event, buffer + at, sizeof event);
        const char *name = buffer + at + sizeof event;
        at += sizeof event + event.len;
        if (at > static_cast<size_t>(got))
            break;
        uint32_t node = 0;
        if (event.mask & IN_Q_OVERFLOW)
            overflowed = true;
        else if (event.len && memchr(name, 0, event.len) && parse_node_name(name, node))
            node_arrived(node);
    }
    if (overflowed)
        rescan_nodes();
}

}

int gather(int timeout_ms)
{
    take_leftover();
    if (state.leftover_mouse >= 0)
        return 0;

    pollfd ready[max_devices + 1];
    int32_t owner[max_devices + 1];
    int watched = 0;
    const int32_t count = device_table.count;
    // Taken in turn, so that a flooding mouse does not always come first.
    for (int32_t k = 0; k < count; ++k) {
        const int32_t index = (state.first_to_read + k) % count;
        if (state.mice[index].descriptor == no_descriptor)
            continue;
        ready[watched] = {state.mice[index].descriptor, POLLIN, 0};
        owner[watched++] = index;
    }
    state.first_to_read = count ? (state.first_to_read + 1) % count : 0;
    // The directory last: a mouse unplugged and plugged in again under the
    // same node is then lost before it arrives.
    if (state.watch != no_descriptor) {
        ready[watched] = {state.watch, POLLIN, 0};
        owner[watched++] = -1;
    }

    const int result = entry_points.poll(ready, static_cast<nfds_t>(watched), timeout_ms);
    for (int k = 0; k < watched && result > 0; ++k) {
        const short events = ready[k].revents;
        if (!events)
            continue;
        if (owner[k] < 0) {
            if (events & broken) {
                entry_points.close(state.watch);
                state.watch = no_descriptor;
            } else if (ring_room() >= watch_room) {
                read_watch();
            }
        } else if (ring_room() < 1) {
            break;
        } else if (events & broken) {
            lose_mouse(owner[k]);
        } else if ((events & POLLIN) && !read_mouse(owner[k])) {
            break;
        }
    }
    return result;
}

int32_t next_event(InputEvent &event, EventStamp *stamp)
{
    if (take_event(event, stamp))
        return 1;
    gather(0);
    return take_event(event, stamp);
}

namespace {

// Sleeping in poll also reads and translates what woke it.
Woken sleep_on_devices(int32_t timeout_ms)
{
    if (gather(timeout_ms) < 0 && errno != EINTR)
        return Woken::failed;
    return Woken::maybe;
}

const Waiter waiter = {next_event, read_monotonic_clock, ms_since, sleep_on_devices};

}

int32_t wait_event(InputEvent &event, EventStamp *stamp, int32_t timeout_ms) { return wait_for_event(event, stamp, timeout_ms, waiter); }

}
