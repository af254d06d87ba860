/*
 * Turns the device directory into a sorted list of node numbers, and a number back into its path.
 * choose_directory must have filled state.directory before list_nodes or node_path reads it. Only
 * names that node_path would spell the same way are listed, so each number stands for one name.
 */
#include "directory.h"

#include <stdlib.h>
#include <string.h>

#include "entry_points.h"

namespace kestrapod::evdev {

namespace {

constexpr char node_prefix[] = "event";
constexpr uint32_t node_prefix_length = sizeof node_prefix - 1;
constexpr uint32_t max_node_digits = 10;
constexpr uint32_t max_node = 0x7fffffff;

// Shifts larger numbers up from the end: with 2, 5, 9 held, 7 moves 9 up and lands after 5. The
// caller makes sure a place is free.
void insert_in_order(uint32_t node)
{
    int at = state.node_count;
    while (at > 0 && state.nodes[at - 1] > node) {
        state.nodes[at] = state.nodes[at - 1];
        --at;
    }
    state.nodes[at] = node;
    ++state.node_count;
}

}

int choose_directory()
{
    const char *chosen = getenv(directory_variable);
    if (!chosen || !*chosen)
        chosen = default_directory;
    const size_t length = strlen(chosen);
    // An equal length is refused too, since the terminator needs a byte.
    if (length >= sizeof state.directory)
        return 0;
    memcpy(state.directory, chosen, length + 1);
    return 1;
}

int parse_node_name(const char *name, uint32_t &node)
{
    if (strncmp(name, node_prefix, node_prefix_length) != 0)
        return 0;
    const char *digits = name + node_prefix_length;
    const size_t count = strlen(digits);
    if (count == 0 || count > max_node_digits || (digits[0] == '0' && count > 1))
        return 0;
    // Ten digits cannot overflow 64 bits, so the range is checked once, after the loop.
    uint64_t value = 0;
    for (const char *c = digits; *c; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
    }
    if (value > max_node)
        return 0;
    node = static_cast<uint32_t>(value);
    return 1;
}

void node_path(uint32_t node, char (&path)[path_size])
{
    const size_t length = strlen(state.directory);
    memcpy(path, state.directory, length);
    char *at = path + length;
    *at++ = '/';
    memcpy(at, node_prefix, node_prefix_length);
    at += node_prefix_length;
    char digits[max_node_digits];
    int count = 0;
    // Digits come out lowest first and are copied backwards; testing at the end gives node 0 its
    // digit.
    do {
        digits[count++] = static_cast<char>('0' + node % 10);
        node /= 10;
    } while (node);
    while (count)
        *at++ = digits[--count];
    *at = 0;
}

int list_nodes()
{
    state.node_count = 0;
    DIR *directory = entry_points.opendir(state.directory);
    if (!directory)
        return 0;
    while (const dirent *entry = entry_points.readdir(directory)) {
        uint32_t node = 0;
        if (state.node_count < max_nodes && parse_node_name(entry->d_name, node))
            insert_in_order(node);
    }
    entry_points.closedir(directory);
    return 1;
}

}
