// The mice: those found at start, those that arrive or come back while the
// back end runs, and those that go.
#ifndef KESTRAPOD_EVDEV_DISCOVERY_H
#define KESTRAPOD_EVDEV_DISCOVERY_H

#include <stdint.h>

namespace kestrapod::evdev {

// Watches the directory for nodes that appear or whose permissions change;
// without a watch (the system refused one) the mice found at start still
// work, and none arrives.
void watch_directory();

// Takes in the mice among the directory's event nodes, by number, at most
// 32. A node that cannot be opened is not a mouse.
void enumerate_devices();

// Node `node` appeared or its permissions changed. When it is a mouse that
// is not present, it takes the index of the lost mouse it is (the same
// port, ids and name; the earliest lost first) or the next free one, and a
// DeviceAdded is queued for that index. A present mouse whose node was
// replaced is lost first.
void node_arrived(uint32_t node);

// The directory's events overflowed: every node is looked at again.
void rescan_nodes();

// Mouse `index` has gone: its descriptor is closed and DeviceLost queued,
// once. Its index and label stay.
void lose_mouse(int32_t index);

// Closes every descriptor the back end holds.
void close_devices();

}

#endif
