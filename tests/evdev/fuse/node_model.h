// The event devices the node server serves, as the kernel's evdev layer keeps
// them: each device's identity, capabilities and state, and for every open
// file its own queue of records with its own clock. Nothing here knows FUSE;
// fuse_nodes.cpp serves this model, control_channel.cpp changes it.
#pragma once

#include <linux/input.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace event_nodes {

// A bit set wide enough for the widest capability set (keys).
struct Bitmap {
    uint8_t bytes[(KEY_MAX + 1) / 8] = {};
    void set(unsigned bit, bool on);
    bool test(unsigned bit) const;
    unsigned count() const;
};

// When a record was queued, under each clock a reader may choose; a record
// given an explicit time carries that time under every clock.
struct Stamp {
    timeval realtime{}, monotonic{}, boottime{};
};
Stamp stamp_now();
Stamp stamp_at(timeval given);

struct Reader;

struct Device {
    unsigned number = 0;  // N of eventN
    uint64_t inode = 0;
    bool present = true;
    bool readable = true;  // false: open fails with EACCES
    std::string name, phys, uniq;
    bool has_name = false, has_phys = false, has_uniq = false;  // absent: the ioctl fails with ENOENT
    input_id id{};
    Bitmap types, keys, rels, abss, mscs, leds, snds, sws, ffs, props;
    Bitmap key_state, led_state, snd_state, sw_state;
    bool has_abs = false;
    input_absinfo abs[ABS_CNT] = {};
    size_t buffer_size = 0;  // records a reader's queue holds, as the kernel sizes it
    std::vector<Reader *> readers;
};

// One open file of a device. Records become readable a packet at a time, when
// the SYN_REPORT that ends it arrives, as the kernel hands them out; they are
// stamped on the realtime clock, the kernel's for a new reader, until the
// reader chooses another with EVIOCSCLOCKID.
struct Reader {
    Device *device = nullptr;
    clockid_t clock = CLOCK_REALTIME;
    std::deque<input_event> queue;
    size_t readable = 0;  // records at the front that a read may take
};

// Every device served, present or gone, in the order added; a gone one stays
// for the files still open on it. Inodes and the node numbers of present
// devices are never shared.
struct DeviceTable {
    std::deque<Device> devices;
    Device *present(unsigned number);
    Device *by_inode(uint64_t inode);
    // The lowest node number no present device has, as the kernel reuses minors.
    unsigned free_number();
    Device &add(unsigned number);
};

// The queue size the kernel picks for a device: room for eight packets of
// the events it can send at once, at least 64, rounded up to a power of two.
size_t kernel_buffer_size(const Device &device);

// Keeps the device's key, LED, sound, switch and absolute state as the
// record says, and appends it to every open file's queue. A queue that is
// full drops everything unread and keeps SYN_DROPPED and the new record, as
// the kernel does.
void queue_record(Device &device, const Stamp &when, uint16_t type, uint16_t code, int32_t value);

// The kernel's buffer overflow on demand: every open file loses what it has
// not read and gets SYN_DROPPED, readable with the next packet.
void overflow(Device &device);

// Takes at most `room` records that may be read now.
size_t take_records(Reader &reader, input_event *into, size_t room);

// The reader's answer to an evdev ioctl: its result (0 or a byte count, or
// -errno) and the bytes to copy back, at most `out_size`.
int answer_ioctl(Reader &reader, unsigned command, const void *in, size_t in_size, size_t out_size,
                 std::vector<uint8_t> &out);

}  // namespace event_nodes
