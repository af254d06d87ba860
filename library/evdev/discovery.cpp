#include "discovery.h"

#include <stdint.h>
#include <string.h>

#include "capabilities.h"
#include "common/report.h"
#include "directory.h"
#include "entry_points.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::evdev {

namespace {

// Nodes that appear, become readable, or are moved in.
constexpr uint32_t watched_changes = IN_CREATE | IN_ATTRIB | IN_MOVED_TO;

// Read-only and never grabbed: the desktop keeps its mouse.
int open_node(uint32_t node)
{
    char path[path_size];
    node_path(node, path);
    return entry_points.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// A present slot's handle; never null, since a null handle marks a lost one.
DeviceHandle node_handle(uint32_t node) { return reinterpret_cast<DeviceHandle>(static_cast<uintptr_t>(node) + 1); }

// An open node that is a mouse, with what tells it and its device record.
struct Candidate {
    Mouse mouse;
    char label[device_label_size];
    KestrapodDeviceInfo record;
};

// 1 when the node just opened on `descriptor` is a mouse; it is then
// described in `candidate`.
int inspect(int descriptor, uint32_t node, Candidate &candidate)
{
    memset(&candidate, 0, sizeof candidate);
    // First of all: a reader's change of clock makes the kernel drop what
    // its buffer holds, which right after the open is nothing.
    candidate.mouse.kernel_times = static_cast<uint8_t>(use_monotonic_clock(descriptor));
    if (!classify(descriptor, candidate.mouse))
        return 0;
    candidate.mouse.descriptor = descriptor;
    candidate.mouse.node = node;
    read_description(descriptor, candidate.mouse, candidate.label, candidate.record);
    return 1;
}

// What the back end keeps of a mouse that was just added or came back, and
// its record for the caller.
void keep_mouse(int32_t index, const Candidate &candidate)
{
    Mouse &mouse = state.mice[index];
    mouse = candidate.mouse;
    device_record(index) = candidate.record;
    begin_reports(mouse);
}

// Appends the mouse with its label; -1 when the table is full.
int32_t append_mouse(const Candidate &candidate)
{
    const int32_t index = add_device(node_handle(candidate.mouse.node), candidate.label);
    if (index >= 0)
        keep_mouse(index, candidate);
    return index;
}

// The same port, ids and name.
bool same_identity(int32_t index, const Candidate &candidate)
{
    return strcmp(device_record(index).location, candidate.record.location) == 0 &&
           memcmp(&state.mice[index].id, &candidate.mouse.id, sizeof candidate.mouse.id) == 0 &&
           strcmp(device_table.slots[index].label, candidate.label) == 0;
}

// The lost mouse an arriving one is, the earliest lost first; -1 when it
// is none of them.
int32_t returning_slot(const Candidate &candidate)
{
    return earliest_lost([&](int32_t i) { return same_identity(i, candidate); });
}

// 1 when the present mouse still answers on its descriptor.
int still_there(const Mouse &mouse)
{
    int version = 0;
    return entry_points.ioctl(mouse.descriptor, EVIOCGVERSION, &version) >= 0;
}

}

void watch_directory()
{
    state.watch = entry_points.inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state.watch < 0) {
        state.watch = no_descriptor;
        return;
    }
    if (entry_points.inotify_add_watch(state.watch, state.directory, watched_changes) < 0) {
        entry_points.close(state.watch);
        state.watch = no_descriptor;
    }
}

void enumerate_devices()
{
    if (!list_nodes())
        return;
    for (int i = 0; i < state.node_count && device_table.count < max_devices; ++i) {
        const int descriptor = open_node(state.nodes[i]);
        if (descriptor < 0)
            continue;
        Candidate candidate;
        if (!inspect(descriptor, state.nodes[i], candidate) || append_mouse(candidate) < 0)
            entry_points.close(descriptor);
    }
}

void node_arrived(uint32_t node)
{
    for (int32_t i = 0; i < device_table.count; ++i) {
        const Mouse &mouse = state.mice[i];
        if (mouse.descriptor == no_descriptor || mouse.node != node)
            continue;
        if (still_there(mouse))
            return;
        lose_mouse(i);
    }
    const int descriptor = open_node(node);
    if (descriptor < 0)
        return;
    Candidate candidate;
    if (!inspect(descriptor, node, candidate)) {
        entry_points.close(descriptor);
        return;
    }
    int32_t index = returning_slot(candidate);
    if (index >= 0)
        keep_mouse(index, candidate);
    else
        index = append_mouse(candidate);
    if (index < 0) {
        entry_points.close(descriptor);
        return;
    }
    report_arrival(index, node_handle(node));
}

void rescan_nodes()
{
    if (!list_nodes())
        return;
    for (int i = 0; i < state.node_count; ++i)
        node_arrived(state.nodes[i]);
}

void lose_mouse(int32_t index)
{
    Mouse &mouse = state.mice[index];
    if (mouse.descriptor == no_descriptor)
        return;
    entry_points.close(mouse.descriptor);
    mouse.descriptor = no_descriptor;
    if (state.leftover_mouse == index)
        state.leftover_mouse = -1;
    report_loss(index);
}

void close_devices()
{
    for (int32_t i = 0; i < device_table.count; ++i) {
        Mouse &mouse = state.mice[i];
        if (mouse.descriptor != no_descriptor)
            entry_points.close(mouse.descriptor);
        mouse.descriptor = no_descriptor;
    }
    if (state.watch != no_descriptor)
        entry_points.close(state.watch);
    state.watch = no_descriptor;
    state.leftover_mouse = -1;
}

}
