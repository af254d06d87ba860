/*
 * Models evdev devices and their open readers without calling FUSE. queue_record() updates the
 * device's state and appends the record to each reader's queue, stamped on that reader's clock;
 * take_records() hands out the front of the queue, up to the last SYN_REPORT. That limit is the
 * reader's `readable` count, which must change together with the queue and never exceed its
 * length. answer_ioctl() answers from the device's fields, and some requests also drop queued
 * records. Nothing here wakes a waiting read; that is left to the caller.
 */
#include "node_model.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

namespace event_nodes {

// Bits past the end are ignored here and false in test(), so callers need no range check. Bit 272
// is bit 0 of byte 34.
void Bitmap::set(unsigned bit, bool on)
{
    if (bit >= sizeof bytes * 8) return;
    if (on)
        bytes[bit / 8] |= uint8_t(1u << (bit % 8));
    else
        bytes[bit / 8] &= uint8_t(~(1u << (bit % 8)));
}

bool Bitmap::test(unsigned bit) const
{
    return bit < sizeof bytes * 8 && (bytes[bit / 8] >> (bit % 8)) & 1;
}

unsigned Bitmap::count() const
{
    unsigned total = 0;
    for (uint8_t byte : bytes) total += unsigned(__builtin_popcount(byte));
    return total;
}

// Inode 1 is the folder; devices follow in the order added.
constexpr uint64_t kFirstDeviceInode = 2;

// A gone device does not match, so its number can be given to a new entry, which gets an inode of
// its own.
Device *DeviceTable::present(unsigned number)
{
    for (Device &device : devices)
        if (device.present && device.number == number) return &device;
    return nullptr;
}

// Inode 2 is the first entry, inode 3 the second. This holds only while entries are neither erased
// nor reordered; gone devices are found too.
Device *DeviceTable::by_inode(uint64_t inode)
{
    if (inode < kFirstDeviceInode || inode - kFirstDeviceInode >= devices.size()) return nullptr;
    return &devices[inode - kFirstDeviceInode];
}

// The lowest number not in use: with 0, 1 and 3 present it is 2.
unsigned DeviceTable::free_number()
{
    unsigned number = 0;
    while (present(number)) ++number;
    return number;
}

Device &DeviceTable::add(unsigned number)
{
    // Readers keep pointers to devices, so growing the container must not move its elements.
    devices.emplace_back();
    Device &device = devices.back();
    device.number = number;
    // The size already counts the new entry, so the first device gets 2 + 1 - 1 = 2.
    device.inode = kFirstDeviceInode + devices.size() - 1;
    return device;
}

static timeval clock_now(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return timeval{now.tv_sec, now.tv_nsec / 1000};
}

// All three clocks are read because the readers of one device may each have chosen a different
// one.
Stamp stamp_now()
{
    return Stamp{clock_now(CLOCK_REALTIME), clock_now(CLOCK_MONOTONIC), clock_now(CLOCK_BOOTTIME)};
}

// The same time on each clock, so a reader sees the given value whatever clock it chose.
Stamp stamp_at(timeval given)
{
    return Stamp{given, given, given};
}

static timeval stamp_for(const Stamp &when, clockid_t clock)
{
    if (clock == CLOCK_REALTIME) return when.realtime;
    if (clock == CLOCK_BOOTTIME) return when.boottime;
    return when.monotonic;
}

static input_event make_record(timeval time, uint16_t type, uint16_t code, int32_t value)
{
    input_event record{};
    record.time = time;
    record.type = type;
    record.code = code;
    record.value = value;
    return record;
}

size_t kernel_buffer_size(const Device &device)
{
    // One SYN_REPORT, one event per axis, and room for keys and MSC_SCAN.
    size_t events = 1 + 7;
    if (device.types.test(EV_ABS)) events += device.abss.count();
    if (device.types.test(EV_REL)) events += device.rels.count();
    // Room for eight such packets, rounded up to a power of two: four relative axes give 12
    // events, 96 wanted and 128 slots; no axes give 64.
    size_t wanted = std::max<size_t>(events * 8, 64);
    size_t size = 1;
    while (size < wanted) size *= 2;
    return size;
}

static void push_record(Reader &reader, const input_event &record)
{
    const size_t capacity = reader.device->buffer_size;
    reader.queue.push_back(record);
    // A queue of N slots holds N - 1 records, as the kernel's ring does.
    if (reader.queue.size() >= capacity) {
        // With 64 slots, the 64th unread record throws out the 63 before it and leaves SYN_DROPPED
        // and itself. Both stay hidden until a SYN_REPORT; if the record is one, the next step
        // makes them readable at once.
        reader.queue.clear();
        reader.queue.push_back(make_record(record.time, EV_SYN, SYN_DROPPED, 0));
        reader.queue.push_back(record);
        reader.readable = 0;
    }
    if (record.type == EV_SYN && record.code == SYN_REPORT) reader.readable = reader.queue.size();
}

// Types without a kept state, such as EV_REL, give null. queue_record() allows for that, but
// copy_state() does not and must be called only with the four types listed.
static Bitmap *state_of(Device &device, uint16_t type)
{
    switch (type) {
    case EV_KEY: return &device.key_state;
    case EV_LED: return &device.led_state;
    case EV_SND: return &device.snd_state;
    case EV_SW: return &device.sw_state;
    default: return nullptr;
    }
}

void queue_record(Device &device, const Stamp &when, uint16_t type, uint16_t code, int32_t value)
{
    // The state follows even when nobody has the node open, and it survives an overflow. A key's
    // repeat value 2 counts as held.
    if (Bitmap *state = state_of(device, type)) state->set(code, value != 0);
    if (type == EV_ABS && code < ABS_CNT) device.abs[code].value = value;
    for (Reader *reader : device.readers)
        push_record(*reader, make_record(stamp_for(when, reader->clock), type, code, value));
}

// What is unread goes; SYN_DROPPED waits for the next packet.
static void drop_unread(Reader &reader, timeval time)
{
    reader.queue.clear();
    reader.queue.push_back(make_record(time, EV_SYN, SYN_DROPPED, 0));
    reader.readable = 0;
}

void overflow(Device &device)
{
    // The device's state is left alone, so a state ioctl still tells what the lost records
    // changed.
    const Stamp now = stamp_now();
    for (Reader *reader : device.readers) drop_unread(*reader, stamp_for(now, reader->clock));
}

size_t take_records(Reader &reader, input_event *into, size_t room)
{
    // A packet may be split over several reads: 5 queued records with 3 readable and room for 2
    // leave 3 queued and 1 readable.
    size_t count = std::min(room, reader.readable);
    std::copy(reader.queue.begin(), reader.queue.begin() + long(count), into);
    reader.queue.erase(reader.queue.begin(), reader.queue.begin() + long(count));
    reader.readable -= count;
    return count;
}

// After a state ioctl the queued records of that type would repeat what the
// caller just read, so the kernel takes them out, and with them the reports
// that would then end an empty packet (a report at the very front stays).
static void flush_type(Reader &reader, uint16_t type)
{
    std::deque<input_event> kept;
    // Starting at 1 is what keeps a report at the very front.
    size_t since_report = 1;
    size_t readable = 0;
    for (const input_event &record : reader.queue) {
        bool report = record.type == EV_SYN && record.code == SYN_REPORT;
        // Flushing EV_KEY from REL, SYN, KEY, SYN leaves REL, SYN: the second report has nothing
        // kept since the first. A SYN_DROPPED is kept and counts as content, so the report after
        // it stays.
        if (record.type == type || (report && since_report == 0)) continue;
        kept.push_back(record);
        ++since_report;
        if (report) {
            since_report = 0;
            readable = kept.size();
        }
    }
    reader.queue.swap(kept);
    reader.readable = readable;
}

// A bit set as the kernel copies it out: whole longs up to the set's last
// bit, cut at the caller's size; the result is the byte count.
static int copy_bits(const Bitmap &bits, unsigned last_bit, size_t room, std::vector<uint8_t> &out)
{
    // KEY_MAX is 767, which gives 12 longs or 96 bytes; EV_MAX is 31, which gives one long. The
    // bitmap's array must be at least as long as the largest set.
    size_t longs = (last_bit + 1 + 63) / 64;
    size_t size = std::min(longs * 8, room);
    out.assign(bits.bytes, bits.bytes + size);
    return int(size);
}

// A string with its terminating zero, cut at the caller's size (then without
// the zero); the result is the byte count.
static int copy_string(bool present, const std::string &text, size_t room, std::vector<uint8_t> &out)
{
    // A missing string is an error, while an empty one gives its zero byte and the result 1.
    if (!present) return -ENOENT;
    size_t size = std::min(text.size() + 1, room);
    out.assign(text.c_str(), text.c_str() + size);
    return int(size);
}

// Unlike the two copies above, success is 0 and not the byte count.
static int copy_value(const void *value, size_t size, size_t room, std::vector<uint8_t> &out)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(value);
    out.assign(bytes, bytes + std::min(size, room));
    return 0;
}

static int set_clock(Reader &reader, const void *in, size_t in_size)
{
    int clock = 0;
    if (in_size < sizeof clock) return -EINVAL;
    std::memcpy(&clock, in, sizeof clock);
    if (clock != CLOCK_REALTIME && clock != CLOCK_MONOTONIC && clock != CLOCK_BOOTTIME) return -EINVAL;
    // Choosing the current clock again keeps the unread records.
    if (clock != reader.clock) {
        reader.clock = clock;
        // Records stamped under the old clock would go backwards or forwards.
        if (!reader.queue.empty()) drop_unread(reader, clock_now(clock));
    }
    return 0;
}

static int copy_capabilities(const Device &device, unsigned type, size_t room, std::vector<uint8_t> &out)
{
    // Type 0 asks which types the device has. A listed type the device lacks gives zero bits, not
    // an error.
    switch (type) {
    case 0: return copy_bits(device.types, EV_MAX, room, out);
    case EV_KEY: return copy_bits(device.keys, KEY_MAX, room, out);
    case EV_REL: return copy_bits(device.rels, REL_MAX, room, out);
    case EV_ABS: return copy_bits(device.abss, ABS_MAX, room, out);
    case EV_MSC: return copy_bits(device.mscs, MSC_MAX, room, out);
    case EV_LED: return copy_bits(device.leds, LED_MAX, room, out);
    case EV_SND: return copy_bits(device.snds, SND_MAX, room, out);
    case EV_FF: return copy_bits(device.ffs, FF_MAX, room, out);
    case EV_SW: return copy_bits(device.sws, SW_MAX, room, out);
    default: return -EINVAL;
    }
}

static int copy_state(Reader &reader, uint16_t type, unsigned last_bit, size_t room, std::vector<uint8_t> &out)
{
    // The bits are copied before the flush, which happens even if the caller's room cut them
    // short.
    int result = copy_bits(*state_of(*reader.device, type), last_bit, room, out);
    flush_type(reader, type);
    return result;
}

int answer_ioctl(Reader &reader, unsigned command, const void *in, size_t in_size, size_t out_size,
                 std::vector<uint8_t> &out)
{
    Device &device = *reader.device;
    out.clear();
    if (!device.present) return -ENODEV;
    if (command == EVIOCGVERSION) {
        int version = EV_VERSION;
        return copy_value(&version, sizeof version, out_size, out);
    }
    if (command == EVIOCGID) return copy_value(&device.id, sizeof device.id, out_size, out);
    if (command == EVIOCSCLOCKID) return set_clock(reader, in, in_size);
    // EVIOCSCLOCKID has to be handled before this test, which would refuse it as a write.
    if (_IOC_TYPE(command) != 'E' || _IOC_DIR(command) != _IOC_READ) return -EINVAL;

    // The rest carry the caller's buffer size in the request.
    const size_t room = std::min<size_t>(_IOC_SIZE(command), out_size);
    const unsigned number = _IOC_NR(command);
    // The request numbers are compared without their sizes, so a buffer of any length matches.
    switch (number) {
    case _IOC_NR(EVIOCGNAME(0)): return copy_string(device.has_name, device.name, room, out);
    case _IOC_NR(EVIOCGPHYS(0)): return copy_string(device.has_phys, device.phys, room, out);
    case _IOC_NR(EVIOCGUNIQ(0)): return copy_string(device.has_uniq, device.uniq, room, out);
    case _IOC_NR(EVIOCGPROP(0)): return copy_bits(device.props, INPUT_PROP_MAX, room, out);
    case _IOC_NR(EVIOCGKEY(0)): return copy_state(reader, EV_KEY, KEY_MAX, room, out);
    case _IOC_NR(EVIOCGLED(0)): return copy_state(reader, EV_LED, LED_MAX, room, out);
    case _IOC_NR(EVIOCGSND(0)): return copy_state(reader, EV_SND, SND_MAX, room, out);
    case _IOC_NR(EVIOCGSW(0)): return copy_state(reader, EV_SW, SW_MAX, room, out);
    default: break;
    }
    // The high bits name the group and the low bits the type or axis: 0x21 asks for the key bits,
    // 0x41 for the values of axis 1.
    if ((number & ~unsigned(EV_MAX)) == _IOC_NR(EVIOCGBIT(0, 0)))
        return copy_capabilities(device, number & EV_MAX, room, out);
    if ((number & ~unsigned(ABS_MAX)) == _IOC_NR(EVIOCGABS(0))) {
        // With absolute axes present, an axis the device does not list is answered too, from its
        // entry in the array.
        if (!device.has_abs) return -EINVAL;
        return copy_value(&device.abs[number & ABS_MAX], sizeof(input_absinfo), room, out);
    }
    return -EINVAL;
}

}  // namespace event_nodes
