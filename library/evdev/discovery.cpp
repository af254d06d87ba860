#include "discovery.h"

#include <stdint.h>
#include <string.h>

#include "capabilities.h"
#include "common/event_ring.h"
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

// An open node that is a mouse, with what tells it.
struct Candidate {
    Mouse mouse;
    char label[device_label_size];
};

// 1 when the node open on `descriptor` is a mouse; it is then described in
// `candidate`.
int inspect(int descriptor, uint32_t node, Candidate &candidate)
{
    memset(&candidate, 0, sizeof candidate);
    if (!classify(descriptor, candidate.mouse))
        return 0;
    candidate.mouse.descriptor = descriptor;
    candidate.mouse.node = node;
    read_identity(descriptor, candidate.mouse.identity);
    read_label(descriptor, candidate.label);
    return 1;
}

// The mouse takes slot `index`: a new slot gets its label, a returning
// mouse keeps the one it had.
void take_slot(int32_t index, Candidate &candidate)
{
    DeviceSlot &slot = device_table.slots[index];
    if (index == device_table.count) {
        memset(&slot, 0, sizeof slot);
        memcpy(slot.label, candidate.label, sizeof slot.label);
        ++device_table.count;
    }
    slot.handle = node_handle(candidate.mouse.node);
    slot.lost_at = 0;
    Mouse &mouse = state.mice[index];
    mouse = candidate.mouse;
    begin_reports(mouse);
}

bool same_identity(int32_t index, const Candidate &candidate)
{
    const Identity &kept = state.mice[index].identity;
    const Identity &seen = candidate.mouse.identity;
    return strcmp(kept.phys, seen.phys) == 0 && memcmp(&kept.id, &seen.id, sizeof kept.id) == 0 &&
           strcmp(device_table.slots[index].label, candidate.label) == 0;
}

// The slot an arriving mouse takes: the earliest lost one it is, else a new
// one; -1 when the table is full.
int32_t slot_for(const Candidate &candidate)
{
    const int32_t index = earliest_lost([&](int32_t i) { return same_identity(i, candidate); });
    if (index >= 0)
        return index;
    return device_table.count < max_devices ? device_table.count : -1;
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
    device_table.count = 0;
    loss_count = 0;
    if (!list_nodes())
        return;
    for (int i = 0; i < state.node_count && device_table.count < max_devices; ++i) {
        const int descriptor = open_node(state.nodes[i]);
        if (descriptor < 0)
            continue;
        Candidate candidate;
        if (inspect(descriptor, state.nodes[i], candidate))
            take_slot(device_table.count, candidate);
        else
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
    const int32_t index = inspect(descriptor, node, candidate) ? slot_for(candidate) : -1;
    if (index < 0) {
        entry_points.close(descriptor);
        return;
    }
    take_slot(index, candidate);
    push_event(DeviceAdded, index, 0, 0);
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
    mark_device_lost(index);
    push_event(DeviceLost, index, 0, 0);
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
