// The device table served as a FUSE folder of `eventN` files that answer as
// evdev nodes: reads of whole records (waiting, or EAGAIN without waiting),
// poll with notification, the evdev ioctls, ENODEV and POLLHUP once a device
// has gone. Requests are answered on the one thread that runs the session;
// a read that has to wait is answered later, from wake_readers().
#pragma once

#include <fuse_lowlevel.h>

#include "node_model.h"

namespace event_nodes {

// The operations, for a session whose user data is the DeviceTable.
const fuse_lowlevel_ops &node_operations();

// After records were queued for the device, or it went: answers the reads
// that wait on it and wakes the polls.
void wake_readers(Device &device);

// Answers with EINTR the waiting reads whose callers were interrupted; run
// after each request processed (never from inside libfuse's callback).
void answer_interrupted_reads();

}  // namespace event_nodes
