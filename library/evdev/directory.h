// The device directory: where it is, its event nodes in the order of their
// numbers, and the path of a node.
#ifndef KESTRAPOD_EVDEV_DIRECTORY_H
#define KESTRAPOD_EVDEV_DIRECTORY_H

#include <stdint.h>

#include "state.h"

namespace kestrapod::evdev {

constexpr char default_directory[] = "/dev/input";
// Sets another directory: for containers, and for tests.
constexpr char directory_variable[] = "KESTRAPOD_INPUT_DIR";

// Sets state.directory from the variable, or to the default when it is
// unset or empty. 0 when the path is too long to hold.
int choose_directory();

// 1 when `name` is "event" and a node number (decimal, no leading zero,
// below 2^31), which goes into `node`.
int parse_node_name(const char *name, uint32_t &node);

// The node's path in the directory.
void node_path(uint32_t node, char (&path)[path_size]);

// Lists the directory's event nodes into state.nodes, by number, at most
// max_nodes of them. 0 when the directory cannot be read.
int list_nodes();

}

#endif
