/*
 * Simulates in memory the part of Linux that a reader of event devices uses: a directory of nodes,
 * open files with record buffers, inotify instances and directory streams. Tests add devices and
 * emit records through the public functions, while the code under test reaches the sim_ functions
 * through the export table given to the fake loader at the end. Both sides meet in one `kernel`
 * record guarded by `lock`, and changes that can make a descriptor ready signal `woken`, so that a
 * blocked poll looks again. A record is copied, when it is emitted, into the buffer of each file
 * then open on its device; a file opened later does not get it. Call reset() before adding nodes,
 * because it clears everything and sets the directory path.
 */
#include "evsim.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "fake_loader.h"

namespace evsim {

namespace {

// Bounds the devices added since the last reset, removed ones included, because a device's place
// is not used again.
constexpr int max_devices = 64;
constexpr int max_entries = 128;
constexpr int max_files = 64;
constexpr int max_buffer = 1024;
constexpr int max_instances = 4;
constexpr int max_notices = 256;
constexpr int max_streams = 8;
constexpr int text_size = 640;
// A descriptor is its base plus the slot: 1000 to 1063 for files and 3000 to 3003 for instances.
// The ranges must not overlap, since the number alone tells which kind it is.
constexpr int first_file = 1000;
constexpr int first_instance = 3000;
// An instance holds a single watch, so one fixed number serves them all.
constexpr int watch_descriptor = 1;

// Outlives its directory entry: after removal `present` is false, but files still open refer to it
// by index. The texts are copies, because the pointers in the traits belong to the caller.
struct Device {
    Traits traits;
    char name[text_size];
    char phys[text_size];
    char uniq[text_size];
    // One bit per key code, rounded up to whole bytes: with KEY_MAX at 767 this is 96 bytes, for
    // codes 0 to 767.
    uint8_t key_state[(KEY_MAX + 8) / 8];
    bool present;
};

struct Entry {
    char name[64];
    int device; // -1: no device
    bool present;
};

struct File {
    bool open;
    int device;
    // A ring: `head` is the oldest record and the next one goes to (head + length) modulo the
    // device's buffer size.
    int head, length; // into its buffer
    clockid_t clock;  // the clock its records are stamped on
};

struct Notice {
    uint32_t mask;
    char name[64];
};

struct Instance {
    bool open;
    bool watching;
    uint32_t mask;
    Notice notices[max_notices];
    int head, length;
    // Reported as IN_Q_OVERFLOW once the queued notices have been read.
    bool overflowed;
};

// Its address serves as the DIR pointer. The entry lives here because sim_readdir returns a
// pointer to it, which stays good until the next read of the same stream.
struct Stream {
    bool open;
    int next;
    dirent entry;
};

struct Kernel {
    int errors[call_count]; // errno of each call's scripted failures

    char directory[256];
    Entry entries[max_entries];
    // Places used so far, including those whose entry was removed; loops over the entries must
    // also check `present`.
    int entry_count;
    Device devices[max_devices];
    int device_count;
    File files[max_files];
    Instance instances[max_instances];
    Stream streams[max_streams];

    // Indexed by device, not by node number, so a node removed and added again starts from zero.
    int opens[max_devices];
    int open_attempts[max_devices];
    int last_open_flags;
    int grabs;
    int64_t monotonic_us;
};

// Cleared with memset, so zero has to mean closed, absent or empty in every field added here.
Kernel kernel;
// Each open file's buffer, apart from the kernel's record so that a reset
// does not clear it.
input_event buffers[max_files][max_buffer];
// Not recursive: a public function that holds it must not call another that takes it. The helpers
// that use `kernel` expect their caller to hold it already.
std::mutex lock;
std::condition_variable woken;

// Counts the call; true when it is scripted to fail, with errno set.
bool failing(Call call)
{
    // Called once at the start of each simulated call, before the arguments are looked at, so
    // calls that go on to fail for another reason are counted too.
    if (!fake_loader::enter(static_cast<int>(call)))
        return false;
    errno = kernel.errors[static_cast<int>(call)];
    return true;
}

int fail_with(int error)
{
    errno = error;
    return -1;
}

Entry *entry_named(const char *name)
{
    for (int i = 0; i < kernel.entry_count; ++i)
        if (kernel.entries[i].present && strcmp(kernel.entries[i].name, name) == 0)
            return &kernel.entries[i];
    return nullptr;
}

Entry *entry_of_node(int node)
{
    char name[64];
    snprintf(name, sizeof name, "event%d", node);
    return entry_named(name);
}

// Null both for a node that is not there and for an entry without a device. Otherwise the pointer
// is into `kernel.devices`, so its offset is the device's index.
Device *device_of_node(int node)
{
    const Entry *entry = entry_of_node(node);
    return entry && entry->device >= 0 ? &kernel.devices[entry->device] : nullptr;
}

// Queues the notice for each watching instance whose mask shares a bit with it. Waiters are woken
// even if nobody took it, since remove() relies on this to show pollers that a device is gone.
void notify(uint32_t mask, const char *name)
{
    for (Instance &instance : kernel.instances) {
        if (!instance.open || !instance.watching || !(instance.mask & mask))
            continue;
        // A full queue keeps its old notices and loses the new one; the flag lets the reader know
        // that something is missing.
        if (instance.length == max_notices) {
            instance.overflowed = true;
            continue;
        }
        // The place wraps: with head 250 and 10 queued, the notice goes to 260 % 256 = 4.
        Notice &notice = instance.notices[(instance.head + instance.length++) % max_notices];
        notice.mask = mask;
        snprintf(notice.name, sizeof notice.name, "%s", name);
    }
    woken.notify_all();
}

// Null for a number outside the range and for a slot that is closed, which callers turn into EBADF
// or POLLNVAL.
File *file_of(int descriptor)
{
    const int index = descriptor - first_file;
    if (index < 0 || index >= max_files || !kernel.files[index].open)
        return nullptr;
    return &kernel.files[index];
}

Instance *instance_of(int descriptor)
{
    const int index = descriptor - first_instance;
    if (index < 0 || index >= max_instances || !kernel.instances[index].open)
        return nullptr;
    return &kernel.instances[index];
}

int file_index(const File &file) { return static_cast<int>(&file - kernel.files); }

// As the kernel's evdev: a full buffer keeps only SYN_DROPPED and the newest.
void pass(File &file, const input_event &record)
{
    input_event *buffer = buffers[file_index(file)];
    const int capacity = kernel.devices[file.device].traits.buffer;
    buffer[(file.head + file.length) % capacity] = record;
    // With a buffer of 4, three records are kept as they are; the fourth fills it and leaves two,
    // SYN_DROPPED and that fourth record.
    if (++file.length < capacity)
        return;
    // Copying the record first gives SYN_DROPPED the same time stamp.
    input_event dropped = record;
    dropped.type = EV_SYN;
    dropped.code = SYN_DROPPED;
    dropped.value = 0;
    file.head = 0;
    file.length = 2;
    buffer[0] = dropped;
    buffer[1] = record;
}

// Returns the bytes copied, terminator included: "abc" gives 4. When there is too little room the
// text is cut and has no terminator. A null text fails with ENOENT.
int copy_text(const char *text, size_t room, void *to)
{
    if (!text)
        return fail_with(ENOENT);
    size_t length = strlen(text) + 1;
    if (length > room)
        length = room;
    memcpy(to, text, length);
    return static_cast<int>(length);
}

// Copies as much as fits and returns that length; bytes of the caller's buffer beyond it keep
// their old contents.
int copy_bits(const uint8_t *bits, size_t size, size_t room, void *to)
{
    const size_t length = size < room ? size : room;
    memcpy(to, bits, length);
    return static_cast<int>(length);
}

bool has_bit(const uint8_t *bits, int bit) { return bits[bit / 8] >> (bit % 8) & 1; }

bool refuses(const Traits &traits, unsigned nr)
{
    // Zeros in the list are unused places, so request number 0 cannot be refused this way.
    for (unsigned refused : traits.refused)
        if (refused && refused == nr)
            return true;
    return false;
}

// The kernel's time now on `clock`.
void stamp(input_event &record, clockid_t clock)
{
    // Each offset is added to the monotonic time. The sum is then split, so 2500000 becomes 2
    // seconds and 500000 microseconds.
    const int64_t us = kernel.monotonic_us + (clock == CLOCK_REALTIME   ? realtime_offset_us
                                              : clock == CLOCK_BOOTTIME ? boottime_offset_us
                                                                        : 0);
    record.input_event_sec = us / 1000000;
    record.input_event_usec = us % 1000000;
}

int device_ioctl(File &file, unsigned long request, void *argument)
{
    Device &device = kernel.devices[file.device];
    const Traits &t = device.traits;
    if (_IOC_TYPE(request) != 'E')
        return fail_with(EINVAL);
    const size_t size = _IOC_SIZE(request);
    const unsigned nr = _IOC_NR(request);
    // Comes before the requests are told apart, so a test can refuse even one that would otherwise
    // be answered.
    if (refuses(t, nr))
        return fail_with(EINVAL);
    if (request == EVIOCSCLOCKID) {
        int clock;
        memcpy(&clock, argument, sizeof clock);
        if (clock != CLOCK_REALTIME && clock != CLOCK_MONOTONIC && clock != CLOCK_BOOTTIME)
            return fail_with(EINVAL);
        // Affects records queued from now on; those already in the buffer keep the stamps they
        // have.
        file.clock = clock;
        return 0;
    }
    if (request == EVIOCGVERSION) {
        *static_cast<int *>(argument) = EV_VERSION;
        return 0;
    }
    if (request == EVIOCGID) {
        memcpy(argument, &t.id, sizeof t.id);
        return 0;
    }
    // Counts a release as well as a grab, and changes nothing about who receives records.
    if (request == EVIOCGRAB) {
        ++kernel.grabs;
        return 0;
    }
    // From here requests are matched by number alone, because the caller's buffer size is encoded
    // in the request and varies. The direction check keeps write requests with the same numbers,
    // such as EVIOCSABS, from being taken for reads.
    if (_IOC_DIR(request) != _IOC_READ)
        return fail_with(EINVAL);
    if (nr == _IOC_NR(EVIOCGNAME(0)))
        return copy_text(t.name ? device.name : nullptr, size, argument);
    if (nr == _IOC_NR(EVIOCGPHYS(0)))
        return copy_text(t.phys ? device.phys : nullptr, size, argument);
    if (nr == _IOC_NR(EVIOCGUNIQ(0)))
        return copy_text(t.uniq ? device.uniq : nullptr, size, argument);
    if (nr == _IOC_NR(EVIOCGPROP(0)))
        return copy_bits(t.properties, sizeof t.properties, size, argument);
    if (nr == _IOC_NR(EVIOCGKEY(0)))
        return copy_bits(device.key_state, sizeof device.key_state, size, argument);
    if (nr == _IOC_NR(EVIOCGBIT(0, 0)))
        return copy_bits(t.types, sizeof t.types, size, argument);
    if (nr == _IOC_NR(EVIOCGBIT(EV_KEY, 0)))
        return copy_bits(t.keys, sizeof t.keys, size, argument);
    if (nr == _IOC_NR(EVIOCGBIT(EV_REL, 0)))
        return copy_bits(t.relative, sizeof t.relative, size, argument);
    if (nr == _IOC_NR(EVIOCGBIT(EV_ABS, 0)))
        return copy_bits(t.absolute, sizeof t.absolute, size, argument);
    // One request number per axis, so the axis is the distance from that of axis 0. An axis the
    // device lacks fails with EINVAL.
    if (nr >= _IOC_NR(EVIOCGABS(0)) && nr < _IOC_NR(EVIOCGABS(0)) + ABS_MAX + 1 && size == sizeof(input_absinfo)) {
        const unsigned axis = nr - _IOC_NR(EVIOCGABS(0));
        if (!has_bit(t.absolute, static_cast<int>(axis)))
            return fail_with(EINVAL);
        input_absinfo info = {};
        // Positions are kept for ABS_X and ABS_Y, which are axes 0 and 1; the others read as 0.
        // The range is 0 to 32767 for each axis.
        info.value = axis < 2 ? t.position[axis] : 0;
        info.maximum = 32767;
        memcpy(argument, &info, sizeof info);
        return 0;
    }
    return fail_with(EINVAL);
}

// A removed device shows an error and hangup even if records are still queued, which matches
// read_file refusing to hand them out. A negative descriptor is skipped, as poll does.
short readiness(int descriptor)
{
    if (descriptor < 0)
        return 0;
    if (const File *file = file_of(descriptor)) {
        if (!kernel.devices[file->device].present)
            return POLLERR | POLLHUP;
        return file->length ? POLLIN | POLLRDNORM : 0;
    }
    if (const Instance *instance = instance_of(descriptor))
        return instance->length || instance->overflowed ? POLLIN | POLLRDNORM : 0;
    return POLLNVAL;
}

int count_ready(pollfd *descriptors, nfds_t count)
{
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        const short now = readiness(descriptors[i].fd);
        // Errors, hangups and bad descriptors are reported whether asked for or not. The count is
        // of descriptors with something to report, not of the bits.
        descriptors[i].revents = static_cast<short>(now & (descriptors[i].events | POLLERR | POLLHUP | POLLNVAL));
        ready += descriptors[i].revents != 0;
    }
    return ready;
}

// The order of the checks decides the error: a removed device gives ENODEV before the size or the
// buffer is considered. An empty buffer gives EAGAIN at once, whatever flags the file was opened
// with.
ssize_t read_file(File &file, void *to, size_t room)
{
    if (!kernel.devices[file.device].present)
        return fail_with(ENODEV);
    if (room < sizeof(input_event))
        return fail_with(EINVAL);
    if (!file.length)
        return fail_with(EAGAIN);
    const int capacity = kernel.devices[file.device].traits.buffer;
    const input_event *buffer = buffers[file_index(file)];
    auto *records = static_cast<input_event *>(to);
    int count = 0;
    // Moves whole records only: room for two and a half gives two, and the rest stay queued.
    while (file.length && (count + 1) * sizeof(input_event) <= room) {
        records[count++] = buffer[file.head];
        file.head = (file.head + 1) % capacity;
        --file.length;
    }
    return static_cast<ssize_t>(count * sizeof(input_event));
}

// Whole events, each with its name padded as the kernel pads it.
ssize_t read_instance(Instance &instance, void *to, size_t room)
{
    auto *bytes = static_cast<char *>(to);
    size_t used = 0;
    auto put = [&](uint32_t mask, const char *name) {
        // The name and its terminator are rounded up to a multiple of 16: "event3" takes 16 bytes,
        // a name of 16 characters takes 32, and an empty one takes none.
        const size_t length = name[0] ? (strlen(name) + 1 + 15) / 16 * 16 : 0;
        // Tested before anything is written, so a notice that does not fit stays queued for the
        // next read.
        if (used + sizeof(inotify_event) + length > room)
            return false;
        inotify_event header = {};
        header.wd = mask & IN_Q_OVERFLOW ? -1 : watch_descriptor;
        header.mask = mask;
        header.len = static_cast<uint32_t>(length);
        memcpy(bytes + used, &header, sizeof header);
        memset(bytes + used + sizeof header, 0, length);
        if (length)
            memcpy(bytes + used + sizeof header, name, strlen(name));
        used += sizeof header + length;
        return true;
    };
    if (!instance.length && !instance.overflowed)
        return fail_with(EAGAIN);
    while (instance.length) {
        const Notice &notice = instance.notices[instance.head];
        if (!put(notice.mask, notice.name))
            break;
        instance.head = (instance.head + 1) % max_notices;
        --instance.length;
    }
    // The overflow comes after the notices queued before it. If there is no room left for it, the
    // flag stays set and the next read reports it.
    if (!instance.length && instance.overflowed && put(IN_Q_OVERFLOW, ""))
        instance.overflowed = false;
    // Something was waiting but not even the first event fitted.
    if (!used)
        return fail_with(EINVAL);
    return static_cast<ssize_t>(used);
}

// ---- the simulated calls: noexcept, as the C library declares some of them

int sim_open(const char *path, int flags, ...) noexcept
{
    const std::lock_guard<std::mutex> hold(lock);
    if (failing(Call::open))
        return -1;
    const size_t length = strlen(kernel.directory);
    // The separator is checked as well as the prefix, so "/dev/inputs/event0" is not taken to lie
    // in "/dev/input".
    if (strncmp(path, kernel.directory, length) != 0 || path[length] != '/')
        return fail_with(ENOENT);
    const Entry *entry = entry_named(path + length + 1);
    if (!entry)
        return fail_with(ENOENT);
    if (entry->device < 0)
        return fail_with(EACCES);
    Device &device = kernel.devices[entry->device];
    // Counted before open_error is looked at, so refused opens are included; opens() counts those
    // that succeed.
    ++kernel.open_attempts[entry->device];
    if (device.traits.open_error)
        return fail_with(device.traits.open_error);
    for (File &file : kernel.files) {
        if (file.open)
            continue;
        // Takes the lowest free slot. The slot's old records may still be in its buffer, but a
        // length of 0 hides them.
        file = File{true, entry->device, 0, 0, CLOCK_REALTIME};
        kernel.last_open_flags = flags;
        ++kernel.opens[entry->device];
        return first_file + file_index(file);
    }
    return fail_with(EMFILE);
}

int sim_close(int descriptor) noexcept
{
    const std::lock_guard<std::mutex> hold(lock);
    // The descriptor is closed even when the call is scripted to fail, as on Linux, so a failed
    // close leaves nothing open and must not be repeated.
    const bool fails = failing(Call::close);
    if (File *file = file_of(descriptor))
        file->open = false;
    else if (Instance *instance = instance_of(descriptor))
        instance->open = false;
    else
        return fail_with(EBADF);
    return fails ? -1 : 0;
}

ssize_t sim_read(int descriptor, void *to, size_t room) noexcept
{
    const std::lock_guard<std::mutex> hold(lock);
    if (failing(Call::read))
        return -1;
    if (File *file = file_of(descriptor))
        return read_file(*file, to, room);
    if (Instance *instance = instance_of(descriptor))
        return read_instance(*instance, to, room);
    return fail_with(EBADF);
}

int sim_ioctl(int descriptor, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    const std::lock_guard<std::mutex> hold(lock);
    if (failing(Call::ioctl))
        return -1;
    File *file = file_of(descriptor);
    // An inotify descriptor is valid but has no such requests, hence ENOTTY instead of EBADF.
    if (!file)
        return fail_with(instance_of(descriptor) ? ENOTTY : EBADF);
    Device &device = kernel.devices[file->device];
    if (!device.present)
        return fail_with(ENODEV);
    // The node could be opened but is not an event device.
    if (!device.traits.answers)
        return fail_with(ENOTTY);
    return device_ioctl(*file, request, argument);
}

int sim_poll(pollfd *descriptors, nfds_t count, int timeout_ms) noexcept
{
    // A unique_lock, because waiting has to release the mutex for another thread to emit records
    // meanwhile.
    std::unique_lock<std::mutex> hold(lock);
    if (failing(Call::poll))
        return -1;
    // Fixed once before the loop, so being woken for other descriptors does not lengthen the wait.
    // It runs on the real steady clock; set_time has no effect on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const int ready = count_ready(descriptors, count);
        if (ready || timeout_ms == 0)
            return ready;
        // A wake only says that something changed, so the loop counts again. After a timeout one
        // last count catches what arrived just at the deadline.
        if (timeout_ms < 0)
            woken.wait(hold);
        else if (woken.wait_until(hold, deadline) == std::cv_status::timeout)
            return count_ready(descriptors, count);
    }
}

DIR *sim_opendir(const char *path) noexcept
{
    const std::lock_guard<std::mutex> hold(lock);
    if (failing(Call::opendir))
        return nullptr;
    // Compared as text, so the same directory with a trailing slash is not found.
    if (strcmp(path, kernel.directory) != 0) {
        errno = ENOENT;
        return nullptr;
    }
    for (Stream &stream : kernel.streams) {
        if (stream.open)
            continue;
        stream.open = true;
        stream.next = 0;
        return reinterpret_cast<DIR *>(&stream);
    }
    errno = EMFILE;
    return nullptr;
}

dirent *sim_readdir(DIR *directory) noexcept
{
    const std::lock_guard<std::mutex> hold(lock);
    if (failing(Call::readdir))
        return nullptr;
    Stream &stream = *reinterpret_cast<Stream *>(directory);
    while (stream.next < kernel.entry_count) {
        // The position counts places, not present entries, so removing an entry during a listing
        // does not make the listing skip another.
        const Entry &entry = kernel.entries[stream.next++];
        if (!entry.present)
            continue;
        memset(&stream.entry, 0, sizeof stream.entry);
        snprintf(stream.entry.d_name, sizeof stream.entry.d_name, "%s", entry.name);
        // A link to a node is listed as DT_LNK, a node as DT_CHR, and an entry without a device as
        // DT_DIR.
        const bool link = entry.device >= 0 && kernel.devices[entry.device].traits.symlink;
        stream.entry.d_type = link ? DT_LNK : entry.device >= 0 ? DT_CHR : DT_DIR;
        return &stream.entry;
    }
    // The end of the listing leaves errno as it was, which is how a caller tells it from a
    // failure.
    return nullptr;
}

int sim_closedir(DIR *directory) noexcept
{
    const std::lock_guard<std::mutex> hold(lock);
    const bool fails = failing(Call::closedir);
    reinterpret_cast<Stream *>(directory)->open = false;
    return fails ? -1 : 0;
}

int sim_inotify_init1(int) noexcept
{
    const std::lock_guard<std::mutex> hold(lock);
    if (failing(Call::inotify_init1))
        return -1;
    for (int i = 0; i < max_instances; ++i) {
        Instance &instance = kernel.instances[i];
        if (instance.open)
            continue;
        // Notices left by the slot's previous user are dropped here; the mask is set later, by the
        // watch.
        instance.open = true;
        instance.watching = false;
        instance.head = instance.length = 0;
        instance.overflowed = false;
        return first_instance + i;
    }
    return fail_with(EMFILE);
}

int sim_inotify_add_watch(int descriptor, const char *path, uint32_t mask) noexcept
{
    const std::lock_guard<std::mutex> hold(lock);
    if (failing(Call::inotify_add_watch))
        return -1;
    Instance *instance = instance_of(descriptor);
    if (!instance)
        return fail_with(EBADF);
    if (strcmp(path, kernel.directory) != 0)
        return fail_with(ENOENT);
    // A second watch on the same instance replaces the mask of the first and gets the same number.
    instance->watching = true;
    instance->mask = mask;
    return watch_descriptor;
}

// Every call is the C library's, the only module; each simulated call has
// the type the C library declares for it.
const fake_loader::Export exports[] = {
#define EVSIM_EXPORT(name) {0, #name, fake_loader::as_export(static_cast<decltype(&::name)>(sim_##name))},
    EVDEV_ENTRY_POINTS(EVSIM_EXPORT)
#undef EVSIM_EXPORT
};
// call_count also sizes the scripted errors and is the table length given to the loader, so the
// three have to agree.
static_assert(sizeof exports / sizeof exports[0] == call_count, "one export per entry point");

const char *const module_files[] = {"libc.so.6"};

// Fills gaps first: with nodes 0, 1 and 3 present it returns 2.
int lowest_free_node()
{
    for (int node = 0;; ++node)
        if (!entry_of_node(node))
            return node;
}

// A free place in the listing, or null when the directory is full.
Entry *new_entry(const char *name, int device)
{
    // A removed entry's place is used before the list grows, so after a removal a new entry can be
    // listed ahead of older ones.
    Entry *free = nullptr;
    for (int i = 0; i < kernel.entry_count && !free; ++i)
        if (!kernel.entries[i].present)
            free = &kernel.entries[i];
    if (!free && kernel.entry_count < max_entries)
        free = &kernel.entries[kernel.entry_count++];
    if (!free)
        return nullptr;
    Entry &entry = *free;
    snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.device = device;
    entry.present = true;
    return &entry;
}

void queue_record(Device &device, int index, uint16_t type, uint16_t code, int32_t value)
{
    // The state is kept even if no file is open, so a later state request shows a button that is
    // already down. A repeat, value 2, leaves it unchanged.
    if (type == EV_KEY && code <= KEY_MAX && (value == 0 || value == 1))
        set_bit(device.key_state, code, value == 1);
    if (type == EV_ABS && code < 2)
        device.traits.position[code] = value;
    input_event record = {};
    record.type = type;
    record.code = code;
    record.value = value;
    for (File &file : kernel.files)
        if (file.open && file.device == index) {
            // Stamped afresh for each file, since two files on one device may have chosen
            // different clocks.
            stamp(record, file.clock);
            pass(file, record);
        }
}

}

const char *call_name(Call call) { return fake_loader::call_name(call); }

void reset()
{
    const std::lock_guard<std::mutex> hold(lock);
    // Forgets descriptors still open; using one afterwards fails with EBADF. Close what was
    // started before resetting.
    memset(static_cast<void *>(&kernel), 0, sizeof kernel);
    snprintf(kernel.directory, sizeof kernel.directory, "%s", "/dev/input");
    fake_loader::reset();
}

// The C library is module 0.
void fail_load()
{
    const std::lock_guard<std::mutex> hold(lock);
    fake_loader::fail_load(0);
}

void remove_export(const char *name)
{
    const std::lock_guard<std::mutex> hold(lock);
    fake_loader::remove_export(name);
}

int loads() { return fake_loader::loads(0); }
int releases() { return fake_loader::releases(0); }
int lookups() { return fake_loader::lookups(); }
int calls(Call call) { return fake_loader::calls(call); }

void fail(Call call, int error, int skip, int times)
{
    const std::lock_guard<std::mutex> hold(lock);
    // One error per kind of call: scripting the same call again replaces the error of the earlier
    // script.
    kernel.errors[static_cast<int>(call)] = error;
    fake_loader::fail(call, skip, times);
}

void set_directory(const char *path)
{
    const std::lock_guard<std::mutex> hold(lock);
    // Entries already added are kept and are found under the new path. A path over 255 bytes is
    // cut.
    snprintf(kernel.directory, sizeof kernel.directory, "%s", path);
}

// The entry is listed but has no device, so opening it fails with EACCES. When the directory is
// full nothing is added and nobody is notified.
void add_entry(const char *name)
{
    const std::lock_guard<std::mutex> hold(lock);
    if (new_entry(name, -1))
        notify(IN_CREATE, name);
}

void set_bit(uint8_t *bits, int bit, bool on)
{
    // Bit 10 is bit 2 of byte 1. The remainder is taken before the shift, so the mask fits in a
    // byte.
    if (on)
        bits[bit / 8] = static_cast<uint8_t>(bits[bit / 8] | 1 << bit % 8);
    else
        bits[bit / 8] = static_cast<uint8_t>(bits[bit / 8] & ~(1 << bit % 8));
}

// The type bit is set even when the code is turned off. For types with no code bits here, such as
// EV_LED, it is the whole effect.
void capability(Traits &traits, int type, int code, bool on)
{
    set_bit(traits.types, type);
    switch (type) {
    case EV_KEY: set_bit(traits.keys, code, on); return;
    case EV_REL: set_bit(traits.relative, code, on); return;
    case EV_ABS: set_bit(traits.absolute, code, on); return;
    default: return;
    }
}

Traits mouse(const char *name)
{
    Traits t;
    t.name = name;
    set_bit(t.types, EV_SYN);
    set_bit(t.types, EV_MSC);
    for (int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA})
        capability(t, EV_KEY, code);
    for (int code : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES})
        capability(t, EV_REL, code);
    return t;
}

Traits absolute_mouse(const char *name)
{
    Traits t;
    t.name = name;
    t.id = {BUS_USB, 0x0627, 0x0001, 0x0001};
    for (int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})
        capability(t, EV_KEY, code);
    capability(t, EV_ABS, ABS_X);
    capability(t, EV_ABS, ABS_Y);
    return t;
}

Traits pen_tablet(const char *name)
{
    Traits t;
    t.name = name;
    for (int code : {BTN_TOUCH, BTN_TOOL_PEN, BTN_STYLUS})
        capability(t, EV_KEY, code);
    for (int code : {ABS_X, ABS_Y, ABS_PRESSURE})
        capability(t, EV_ABS, code);
    return t;
}

// Shares its touch button and four axes with the touchpad; the direct property, and the lack of
// finger tools and a left button, set it apart.
Traits touchscreen(const char *name)
{
    Traits t;
    t.name = name;
    capability(t, EV_KEY, BTN_TOUCH);
    for (int code : {ABS_X, ABS_Y, ABS_MT_POSITION_X, ABS_MT_POSITION_Y})
        capability(t, EV_ABS, code);
    set_bit(t.properties, INPUT_PROP_DIRECT);
    return t;
}

Traits touchpad(const char *name)
{
    Traits t;
    t.name = name;
    for (int code : {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP})
        capability(t, EV_KEY, code);
    for (int code : {ABS_X, ABS_Y, ABS_MT_POSITION_X, ABS_MT_POSITION_Y})
        capability(t, EV_ABS, code);
    set_bit(t.properties, INPUT_PROP_POINTER);
    return t;
}

Traits keyboard(const char *name)
{
    Traits t;
    t.name = name;
    t.phys = "isa0060/serio0/input0";
    t.id = {BUS_I8042, 0x0001, 0x0001, 0xab41};
    set_bit(t.types, EV_LED);
    // The codes from KEY_ESC to KEY_KPDOT are contiguous, 1 to 83.
    for (int code = KEY_ESC; code <= KEY_KPDOT; ++code)
        capability(t, EV_KEY, code);
    return t;
}

Traits joystick(const char *name)
{
    Traits t;
    t.name = name;
    for (int code : {BTN_A, BTN_B, BTN_X, BTN_Y, BTN_START})
        capability(t, EV_KEY, code);
    for (int code : {ABS_X, ABS_Y, ABS_RX, ABS_RY})
        capability(t, EV_ABS, code);
    return t;
}

int add(const Traits &traits, int node, Appear how)
{
    const std::lock_guard<std::mutex> hold(lock);
    if (node == no_node)
        node = lowest_free_node();
    // Checked before anything changes, so a failed add leaves the directory and the devices as
    // they were.
    if (kernel.device_count == max_devices || entry_of_node(node))
        return no_node;
    char name[64];
    snprintf(name, sizeof name, "event%d", node);
    const int index = kernel.device_count;
    // The entry comes first: device_count rises only once it has a place, so a full directory
    // costs no device.
    if (!new_entry(name, index))
        return no_node;
    ++kernel.device_count;
    Device &device = kernel.devices[index];
    memset(static_cast<void *>(&device), 0, sizeof device);
    device.traits = traits;
    // Kept between 2 and 1024: the buffers are that large at most, and an overflow in pass()
    // writes two records.
    if (device.traits.buffer > max_buffer)
        device.traits.buffer = max_buffer;
    if (device.traits.buffer < 2)
        device.traits.buffer = 2;
    // The pointers in the stored traits are afterwards tested for null but not read through, so
    // the caller's strings may go away once this returns.
    if (traits.name)
        snprintf(device.name, sizeof device.name, "%s", traits.name);
    if (traits.phys)
        snprintf(device.phys, sizeof device.phys, "%s", traits.phys);
    if (traits.uniq)
        snprintf(device.uniq, sizeof device.uniq, "%s", traits.uniq);
    device.present = true;
    // A quiet node can be found by listing the directory, but no watch hears of it.
    if (how != Appear::quietly)
        notify(how == Appear::created ? IN_CREATE : IN_MOVED_TO, name);
    return node;
}

void remove(int node)
{
    const std::lock_guard<std::mutex> hold(lock);
    Entry *entry = entry_of_node(node);
    if (!entry)
        return;
    // Files open on the device now poll as hung up and fail reads with ENODEV; records still
    // queued in them are lost to the reader.
    if (entry->device >= 0)
        kernel.devices[entry->device].present = false;
    entry->present = false;
    entry->device = -1;
    // The entry is already marked absent, but its name stays until the place is used again.
    notify(IN_DELETE, entry->name);
}

// An error of 0 makes the node openable. Files already open are not affected, and watches asking
// for IN_ATTRIB are told.
void set_open_error(int node, int error)
{
    const std::lock_guard<std::mutex> hold(lock);
    Device *device = device_of_node(node);
    if (!device)
        return;
    device->traits.open_error = error;
    notify(IN_ATTRIB, entry_of_node(node)->name);
}

void overflow_watch()
{
    const std::lock_guard<std::mutex> hold(lock);
    // Sets the flag without filling the queue, so notices already waiting are still read first.
    for (Instance &instance : kernel.instances)
        if (instance.open)
            instance.overflowed = true;
    woken.notify_all();
}

// Wakes readers after each record, not after each report, so a poll on another thread may return
// before the closing SYN_REPORT is queued.
void emit(int node, uint16_t type, uint16_t code, int32_t value)
{
    const std::lock_guard<std::mutex> hold(lock);
    Device *device = device_of_node(node);
    if (!device)
        return;
    queue_record(*device, static_cast<int>(device - kernel.devices), type, code, value);
    woken.notify_all();
}

void set_time(int64_t monotonic_us)
{
    // Time stands still between these calls. Records already queued keep their stamps.
    const std::lock_guard<std::mutex> hold(lock);
    kernel.monotonic_us = monotonic_us;
}

void syn(int node) { emit(node, EV_SYN, SYN_REPORT, 0); }

// A zero distance gives no record, as evdev leaves out unchanged axes; with both zero only the
// SYN_REPORT is sent.
void motion(int node, int32_t dx, int32_t dy)
{
    if (dx)
        emit(node, EV_REL, REL_X, dx);
    if (dy)
        emit(node, EV_REL, REL_Y, dy);
    syn(node);
}

void button(int node, uint16_t code, bool pressed)
{
    // The scan value counts from 1: BTN_LEFT gives 0x90001 and BTN_RIGHT 0x90002.
    emit(node, EV_MSC, MSC_SCAN, 0x90000 + (code - BTN_MOUSE) + 1);
    emit(node, EV_KEY, code, pressed);
    syn(node);
}

void wheel(int node, int32_t notches)
{
    emit(node, EV_REL, REL_WHEEL, notches);
    // The fine wheel counts 120 to a notch, so -2 notches also send -240.
    emit(node, EV_REL, REL_WHEEL_HI_RES, notches * 120);
    syn(node);
}

void move_to(int node, int32_t x, int32_t y)
{
    emit(node, EV_ABS, ABS_X, x);
    emit(node, EV_ABS, ABS_Y, y);
    syn(node);
}

// Unlike a buffer that fills up by itself, this leaves SYN_DROPPED alone, without a newest record
// after it. Key states and positions do not change, so a reader can ask for them to recover.
void overflow(int node)
{
    const std::lock_guard<std::mutex> hold(lock);
    Device *device = device_of_node(node);
    if (!device)
        return;
    const int index = static_cast<int>(device - kernel.devices);
    for (File &file : kernel.files) {
        if (!file.open || file.device != index)
            continue;
        input_event dropped = {};
        stamp(dropped, file.clock);
        dropped.type = EV_SYN;
        dropped.code = SYN_DROPPED;
        file.head = 0;
        file.length = 1;
        buffers[file_index(file)][0] = dropped;
    }
    woken.notify_all();
}

// Counts inotify instances along with device files: three mice and a watch make 4. Directory
// streams are counted apart.
int open_files()
{
    const std::lock_guard<std::mutex> hold(lock);
    int count = 0;
    for (const File &file : kernel.files)
        count += file.open;
    for (const Instance &instance : kernel.instances)
        count += instance.open;
    return count;
}

int open_directories()
{
    const std::lock_guard<std::mutex> hold(lock);
    int count = 0;
    for (const Stream &stream : kernel.streams)
        count += stream.open;
    return count;
}

// Zero once the node is removed, because the count is reached through its entry.
int opens(int node)
{
    const std::lock_guard<std::mutex> hold(lock);
    const Entry *entry = entry_of_node(node);
    return entry && entry->device >= 0 ? kernel.opens[entry->device] : 0;
}

int open_attempts(int node)
{
    const std::lock_guard<std::mutex> hold(lock);
    const Entry *entry = entry_of_node(node);
    return entry && entry->device >= 0 ? kernel.open_attempts[entry->device] : 0;
}

int last_open_flags() { return kernel.last_open_flags; }
int grabs() { return kernel.grabs; }

// Adds up the records in every file open on the node's device, so a record delivered to two files
// counts twice.
int queued(int node)
{
    const std::lock_guard<std::mutex> hold(lock);
    const Entry *entry = entry_of_node(node);
    int count = 0;
    for (const File &file : kernel.files)
        if (entry && file.open && file.device == entry->device)
            count += file.length;
    return count;
}

int watches()
{
    const std::lock_guard<std::mutex> hold(lock);
    int count = 0;
    for (const Instance &instance : kernel.instances)
        count += instance.open && instance.watching;
    return count;
}

// The mask of the first watching instance, or 0 when nothing is watched.
uint32_t watch_mask()
{
    const std::lock_guard<std::mutex> hold(lock);
    for (const Instance &instance : kernel.instances)
        if (instance.open && instance.watching)
            return instance.mask;
    return 0;
}


}

// The dynamic loader, which compares file names exactly.
const fake_loader::System fake_loader::simulated_system = {evsim::module_files, 1, evsim::exports, evsim::call_count,
                                                           false};
