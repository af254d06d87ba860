// The commands a test sends the node server, one line each, answered with one
// line: "ok" (with a value for some) or "error WHY". Words are separated by
// spaces; text values are percent-encoded (%20 for a space).
//
//   add [name=TEXT] [phys=TEXT] [uniq=TEXT] [bus=N] [vendor=N] [product=N]
//       [version=N] [key=CODES] [rel=CODES] [msc=CODES] [led=CODES]
//       [snd=CODES] [sw=CODES] [ff=CODES] [prop=CODES] [ev=TYPES]
//       [abs=CODE:MIN:MAX[:FUZZ[:FLAT[:RESOLUTION]]],...] [buffer=N]
//       [number=N] [access=denied]
//                          -> ok eventN. CODES: numbers joined by ','. A text
//                          left out is absent (its ioctl fails with ENOENT);
//                          the event types follow from the codes given, and
//                          ev= adds more. buffer: records an open file's queue
//                          holds (default: the kernel's size for the device).
//   queue eventN [at=SEC.USEC] TYPE CODE VALUE [TYPE CODE VALUE ...]
//                          queues records for every open file of the node,
//                          stamped now (or at the given time). They become
//                          readable with the SYN_REPORT that ends a packet.
//   overflow eventN        every open file loses what it has not read and gets
//                          SYN_DROPPED, readable with the next packet
//   remove eventN          the device goes: its link and node go, open files
//                          read ENODEV and poll POLLERR|POLLHUP
//   deny eventN / allow eventN
//                          opening fails with EACCES / works again (allow
//                          touches the link, as a changed mode would)
//   keys eventN [CODE ...] the keys held down, for EVIOCGKEY
//   clients eventN         -> ok COUNT, the files open on the node
#pragma once

#include <string>

#include "node_model.h"

namespace event_nodes {

struct Folders {
    std::string mount;  // where the nodes are served
    std::string links;  // where a link eventN -> mount/eventN stands for each present node
};

std::string run_command(DeviceTable &table, const Folders &folders, const std::string &line);

// Removes the links of the present nodes, when the server ends.
void remove_links(DeviceTable &table, const Folders &folders);

}  // namespace event_nodes
