/*
 * Turns one line of text into a change to the device table and a one-line answer. run_command
 * splits the line into words, finds the handler for the first word in a table and calls it. The
 * handlers share the parsing helpers, which throw Failure on bad input, and run_command alone
 * turns that into an "error" answer. Handlers parse their arguments before they change a device,
 * so a malformed command leaves the table as it was. Device state lives in the table and the links
 * on disk, and nothing is kept here between calls.
 */
#include "control_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "fuse_nodes.h"

namespace event_nodes {

namespace {

using Words = std::vector<std::string>;

// Thrown by the helpers and handlers to abandon a command. The text becomes the part of the answer
// after "error ".
struct Failure {
    std::string why;
};

// Runs of whitespace count as one separator, so no word is ever empty. A text value holding a
// space must therefore arrive encoded.
Words split(const std::string &line)
{
    Words words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// Turns each %XX into one byte: "a%20b" becomes "a b". A '%' with fewer than two characters after
// it is kept as it stands.
std::string decode(const std::string &text)
{
    std::string plain;
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size()) {
            plain += char(std::strtol(text.substr(index + 1, 2).c_str(), nullptr, 16));
            index += 2;
        } else {
            plain += text[index];
        }
    }
    return plain;
}

// A number in C's notation (0x for hexadecimal), or in decimal alone for
// base 10: the microseconds of a time have leading zeros.
long long number_of(const std::string &text, long long low, long long high, int base = 0)
{
    // strtoll reports overflow through errno alone, so errno is cleared first. Empty text needs
    // its own check because end then already points at the terminator. Base 0 reads a leading zero
    // as octal: "000250" would be 168, while base 10 gives 250.
    char *end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, base);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        throw Failure{"not a number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + text};
    return value;
}

// Empty parts are dropped, so "1,,2," yields 1 and 2, and an empty text yields nothing.
std::vector<std::string> parts_of(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

void set_codes(Bitmap &bits, const std::string &list, unsigned last)
{
    for (const std::string &code : parts_of(list, ',')) bits.set(unsigned(number_of(code, 0, last)), true);
}

std::string link_of(const Folders &folders, const Device &device)
{
    return folders.links + "/event" + std::to_string(device.number);
}

// Finds the device that the second word names. The words must not be empty, which run_command has
// checked. The number has the same upper limit as number= in add.
Device &node_of(DeviceTable &table, const Words &words)
{
    const std::string prefix = "event";
    if (words.size() < 2 || words[1].compare(0, prefix.size(), prefix) != 0)
        throw Failure{"name a node: " + words[0] + " eventN ..."};
    Device *device = table.present(unsigned(number_of(words[1].substr(prefix.size()), 0, 1 << 20)));
    if (!device) throw Failure{"no node " + words[1]};
    return *device;
}

void set_absolute_axes(Device &device, const std::string &list)
{
    for (const std::string &axis : parts_of(list, ',')) {
        std::vector<std::string> fields = parts_of(axis, ':');
        if (fields.size() < 3 || fields.size() > 6) throw Failure{"an axis is CODE:MIN:MAX[:FUZZ[:FLAT[:RES]]]: " + axis};
        unsigned code = unsigned(number_of(fields[0], 0, ABS_MAX));
        // The pointers stand in the order of the fields after the code, hence index - 1.
        // "0:0:255:4" sets minimum 0, maximum 255 and fuzz 4 for axis 0, and leaves flat and
        // resolution alone.
        int32_t *limits[] = {&device.abs[code].minimum, &device.abs[code].maximum, &device.abs[code].fuzz,
                             &device.abs[code].flat, &device.abs[code].resolution};
        for (size_t index = 1; index < fields.size(); ++index)
            *limits[index - 1] = int32_t(number_of(fields[index], INT32_MIN, INT32_MAX));
        device.abss.set(code, true);
        device.has_abs = true;
    }
}

void set_field(Device &device, const std::string &key, const std::string &value)
{
    // Ties a key to the bitmap it fills, the highest code allowed and the event type to switch on.
    struct CodeList {
        const char *key;
        Bitmap Device::*bits;
        unsigned last;
        int type;  // the event type the codes imply, or -1
    };
    static const CodeList lists[] = {
        {"key", &Device::keys, KEY_MAX, EV_KEY}, {"rel", &Device::rels, REL_MAX, EV_REL},
        {"msc", &Device::mscs, MSC_MAX, EV_MSC}, {"led", &Device::leds, LED_MAX, EV_LED},
        {"snd", &Device::snds, SND_MAX, EV_SND}, {"sw", &Device::sws, SW_MAX, EV_SW},
        {"ff", &Device::ffs, FF_MAX, EV_FF},     {"prop", &Device::props, INPUT_PROP_MAX, -1},
        {"ev", &Device::types, EV_MAX, -1},
    };
    for (const CodeList &list : lists)
        if (key == list.key) {
            set_codes(device.*list.bits, value, list.last);
            // An empty list such as "key=" sets no code and so does not announce the type.
            if (list.type >= 0 && (device.*list.bits).count() > 0) device.types.set(unsigned(list.type), true);
            return;
        }
    // The flag is kept apart from the text, so "name=" gives a name that is present but empty,
    // unlike leaving it out.
    if (key == "name") {
        device.name = decode(value);
        device.has_name = true;
    } else if (key == "phys") {
        device.phys = decode(value);
        device.has_phys = true;
    } else if (key == "uniq") {
        device.uniq = decode(value);
        device.has_uniq = true;
    } else if (key == "bus") {
        device.id.bustype = uint16_t(number_of(value, 0, 0xFFFF));
    } else if (key == "vendor") {
        device.id.vendor = uint16_t(number_of(value, 0, 0xFFFF));
    } else if (key == "product") {
        device.id.product = uint16_t(number_of(value, 0, 0xFFFF));
    } else if (key == "version") {
        device.id.version = uint16_t(number_of(value, 0, 0xFFFF));
    } else if (key == "abs") {
        set_absolute_axes(device, value);
        device.types.set(EV_ABS, true);
    } else if (key == "buffer") {
        // Zero cannot be asked for: add takes a size of 0 to mean that none was given.
        device.buffer_size = size_t(number_of(value, 2, 1 << 24));
    } else if (key == "access") {
        if (value != "denied") throw Failure{"access is only ever denied: " + value};
        device.readable = false;
    } else {
        throw Failure{"unknown field " + key};
    }
}

std::string add(DeviceTable &table, const Folders &folders, const Words &words)
{
    // Fields are gathered in a device outside the table, so a bad one ends the command before a
    // node exists.
    Device staged;
    long long number = -1;
    for (size_t index = 1; index < words.size(); ++index) {
        // Only the first '=' splits, so a value may hold more of them.
        size_t equals = words[index].find('=');
        if (equals == std::string::npos) throw Failure{"a field is KEY=VALUE: " + words[index]};
        std::string key = words[index].substr(0, equals), value = words[index].substr(equals + 1);
        if (key == "number")
            number = number_of(value, 0, 1 << 20);
        else
            set_field(staged, key, value);
    }
    if (number >= 0 && table.present(unsigned(number))) throw Failure{"event" + std::to_string(number) + " is taken"};
    staged.types.set(EV_SYN, true);
    // Done after all fields are read, because the default size is worked out from the finished
    // device.
    if (staged.buffer_size == 0) staged.buffer_size = kernel_buffer_size(staged);

    Device &device = table.add(number >= 0 ? unsigned(number) : table.free_number());
    // The assignment below overwrites the whole device, including the number and inode it got from
    // the table, so both are saved and put back.
    const unsigned assigned = device.number;
    const uint64_t inode = device.inode;
    device = staged;
    device.number = assigned;
    device.inode = inode;
    // The node is served before its link shows, so a reader woken by the
    // link's creation finds the node.
    std::string link = link_of(folders, device);
    // symlink fails if the name exists, so a link left over from an earlier run is cleared first.
    unlink(link.c_str());
    std::string target = folders.mount + "/event" + std::to_string(device.number);
    if (symlink(target.c_str(), link.c_str()) != 0) {
        // The device is already in the table, so a failed link must take it back.
        device.present = false;
        throw Failure{"cannot make " + link + ": " + std::strerror(errno)};
    }
    return "ok event" + std::to_string(device.number);
}

std::string queue(DeviceTable &table, const Folders &, const Words &words)
{
    Device &device = node_of(table, words);
    size_t first = 2;
    Stamp when = stamp_now();
    if (words.size() > first && words[first].compare(0, 3, "at=") == 0) {
        // The second part counts microseconds and is no decimal fraction: "at=12.000250" is 250
        // microseconds past 12 seconds, and "at=12.5" is only 5.
        std::vector<std::string> parts = parts_of(words[first].substr(3), '.');
        if (parts.size() != 2) throw Failure{"a time is at=SECONDS.MICROSECONDS: " + words[first]};
        when = stamp_at(
            timeval{time_t(number_of(parts[0], 0, INT64_MAX, 10)), suseconds_t(number_of(parts[1], 0, 999999, 10))});
        ++first;
    }
    // "queue event3 1 30 1 0 0 0" has six words after the node, which makes two records.
    if ((words.size() - first) % 3 != 0 || words.size() == first) throw Failure{"records are TYPE CODE VALUE"};
    struct Parsed {
        uint16_t type, code;
        int32_t value;
    };
    // All records are parsed before the first is queued, so an error in the last one queues none.
    // They share one stamp.
    std::vector<Parsed> records;
    for (size_t index = first; index < words.size(); index += 3)
        records.push_back(Parsed{uint16_t(number_of(words[index], 0, 0xFFFF)),
                                 uint16_t(number_of(words[index + 1], 0, 0xFFFF)),
                                 int32_t(number_of(words[index + 2], INT32_MIN, INT32_MAX))});
    for (const Parsed &record : records) queue_record(device, when, record.type, record.code, record.value);
    wake_readers(device);
    return "ok";
}

std::string overflow(DeviceTable &table, const Folders &, const Words &words)
{
    // Calls the overload that takes a Device alone, not this function again.
    overflow(node_of(table, words));
    return "ok";
}

std::string remove(DeviceTable &table, const Folders &folders, const Words &words)
{
    Device &device = node_of(table, words);
    // Cleared before the readers are woken, so they find the device gone.
    device.present = false;
    unlink(link_of(folders, device).c_str());
    wake_readers(device);
    return "ok";
}

std::string deny(DeviceTable &table, const Folders &, const Words &words)
{
    node_of(table, words).readable = false;
    return "ok";
}

// The flag is set before the link is touched, so a watcher that reacts by opening the node gets
// in. The touch must not follow the link: that would send a request to the mount this same thread
// serves, and it would wait for itself.
std::string allow(DeviceTable &table, const Folders &folders, const Words &words)
{
    Device &device = node_of(table, words);
    device.readable = true;
    // As when the node's mode changes: watchers of the folder get IN_ATTRIB.
    utimensat(AT_FDCWD, link_of(folders, device).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return "ok";
}

std::string keys(DeviceTable &table, const Folders &, const Words &words)
{
    Device &device = node_of(table, words);
    // The codes given replace the whole held set, and none at all releases every key. No records
    // are queued.
    Bitmap held;
    for (size_t index = 2; index < words.size(); ++index) held.set(unsigned(number_of(words[index], 0, KEY_MAX)), true);
    device.key_state = held;
    return "ok";
}

std::string clients(DeviceTable &table, const Folders &, const Words &words)
{
    return "ok " + std::to_string(node_of(table, words).readers.size());
}

}  // namespace

std::string run_command(DeviceTable &table, const Folders &folders, const std::string &line)
{
    struct Command {
        const char *verb;
        // One signature for all handlers lets them share the table, and it picks the right
        // function where a name such as overflow is overloaded.
        std::string (*run)(DeviceTable &, const Folders &, const Words &);
    };
    static const Command commands[] = {
        {"add", add},   {"queue", queue}, {"overflow", overflow}, {"remove", remove},
        {"deny", deny}, {"allow", allow}, {"keys", keys},         {"clients", clients},
    };
    Words words = split(line);
    if (words.empty()) return "error an empty command";
    try {
        for (const Command &command : commands)
            if (words[0] == command.verb) return command.run(table, folders, words);
    } catch (const Failure &failure) {
        return "error " + failure.why;
    }
    return "error unknown command " + words[0];
}

void remove_links(DeviceTable &table, const Folders &folders)
{
    // Devices already removed, or whose link could not be made, are not present and have no link
    // to take away.
    for (const Device &device : table.devices)
        if (device.present) unlink(link_of(folders, device).c_str());
}

}  // namespace event_nodes
