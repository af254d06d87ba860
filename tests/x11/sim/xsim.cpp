/*
 * Simulates, inside the test process, an X server with XInput 2 and the part of XCB the back end
 * calls, so that a test decides which devices exist, what input arrives and which calls fail.
 * Requests queue up until a flush, the server answers them into a stream of packets, and the
 * client's reads move answers to a store while events stay in the stream until polled. Both sides
 * of the connection live in one server state, which test threads and the back end share under one
 * mutex. A test resets that state first; events sent while no client is connected are discarded.
 */
#include "xsim.h"

#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "common/loader.h"

namespace xsim {

namespace {

constexpr int max_devices = 64;
// A full stream drops its oldest packet and a full request table makes new requests fail, while
// running out of blocks or of room for stored answers aborts. The flood tests send 3000 events,
// which fits.
constexpr int max_stream = 4096;
constexpr int max_valuators = 32;
// The buffer an event is built in. A raw event of 32 valuators needs 36 + 4 + 2 * 32 * 8 = 552
// bytes, and a hierarchy event of 64 devices 36 + 64 * 12 = 804.
constexpr int packet_bytes = 1024;
constexpr int max_requests = 1024;
constexpr int max_stored = 512;
constexpr xcb_atom_t other_atom = 0x201;
// The properties' atoms, by Property.
constexpr xcb_atom_t property_atoms[property_count] = {0x200, 0x202, 0x203};
constexpr const char *property_names[property_count] = {"XTEST Device", "Device Node", "Device Product ID"};
constexpr xcb_atom_t integer_atom = 19; // XA_INTEGER
constexpr xcb_atom_t string_atom = 31;  // XA_STRING
constexpr uint8_t core_event_type = 34; // MappingNotify
constexpr uint8_t reply_type = 1;
constexpr uint8_t bad_request = 1, bad_value = 2, bad_device = 129;

// What the back end is handed comes from these pools.
constexpr int small_blocks = 2048, small_size = 1024;
constexpr int large_blocks = 64, large_size = 65536;
// A block's address alone tells give_back its pool and index. The block sizes are multiples of 16,
// so each block starts aligned for the reply structs cast onto it.
alignas(16) unsigned char small_pool[small_blocks][small_size];
alignas(16) unsigned char large_pool[large_blocks][large_size];
bool small_used[small_blocks];
bool large_used[large_blocks];
// Where the search for a free block starts: most are given back at once.
int small_cursor, large_cursor;

struct Device {
    // A shallow copy of what the test passed. The name is copied into the array below, but node
    // stays the caller's pointer and is read when a property is answered, so that string must live
    // as long as the device.
    DeviceTraits traits;
    char name[512];
    int id;
    // A removed device keeps its slot and id with alive false, and find still returns it, so code
    // that answers requests has to check this itself. replug and reuse_id bring the same slot back
    // to life.
    bool alive;
    bool property_error[property_count];
};

enum class PacketKind : uint8_t { none, event, reply, error };

// What the server sent: an event as XCB holds it, or an answer in a block.
struct Packet {
    // read_socket turns an answer into none once its block has moved to the stored answers, and
    // take_event then skips the slot.
    PacketKind kind;
    unsigned int sequence;
    uint16_t size;
    alignas(8) unsigned char bytes[packet_bytes];
    // Owned by the packet for a reply or an error until it is read; null for an event, whose bytes
    // are in the packet itself.
    void *block;
};

enum class RequestKind : uint8_t { prefetch, query_extension, intern_atom, create_window, version, select, query_device, get_property };

struct Request {
    RequestKind kind;
    unsigned int sequence;
    // Decided when the request is made but acted on when it is answered, so the refusal reaches
    // the client as an error from the server and the call itself still returns a valid cookie.
    bool refused;
    bool flushed;
    int deviceid;
    xcb_atom_t atom;
    bool only_if_exists;
    int property; // the property an atom is asked for; -1 for another name
    uint32_t units; // how much of a property is asked for
    bool xinput_name;
    xcb_window_t window;
    uint32_t mask;
};

struct Stored {
    unsigned int sequence;
    PacketKind kind;
    void *block;
};

// With skip 2 and times 1, the first two calls pass, the third fails and later ones pass again.
// With times 0 nothing fails.
struct Failure {
    int skip;
    int times; // negative: for ever
};

struct Connection {
    int unused;
};

// reset clears this with memset, so zero has to be a valid starting value for a field added here,
// or reset must set it afterwards as it does the XInput version.
struct Server {
    Failure refusals[call_count];

    bool unreachable;
    int xi_major, xi_minor;
    // Connections open now, lowered by a disconnect; opened counts the successful connects since
    // the last reset and does not fall.
    int open;
    int opened;
    Selection selection;
    int windows;
    xcb_window_t last_window;
    int blocking;
    // Blocks the client holds: an event or answer handed out raises it, and sim_free lowers it for
    // a block that was in use. A number above 0 after a shutdown points to a leak.
    int outstanding;
    bool atom_made[property_count];
    uint32_t time;
    uint64_t monotonic_ms; // the system's monotonic clock, as the back end reads it

    Device devices[max_devices];
    int device_count;

    // The connection, as the client sees it.
    bool connected;
    // What the client knows, while hung_up is what the server did. A hang-up becomes broken when a
    // read finds nothing left, so packets sent before it can still be read; a break scripted for a
    // call sets broken directly.
    bool broken;
    bool hung_up;
    // Sequence numbers start at 1 on each connection, which leaves 0 for a request that was not
    // made. The counters keep completed <= processed <= next_request.
    unsigned int next_request;
    unsigned int processed; // the last request the server answered
    unsigned int completed; // the last request the client knows answered
    unsigned int prefetched;
    bool prefetch_in;
    bool holding;
    Request requests[max_requests]; // made and not yet answered, in order
    int request_count;
    // Sent by the server, in `stream`: [head, mark) read by the client,
    // [mark, tail) unread.
    long head, mark, tail;
    Stored stored[max_stored]; // answers read and not yet handed out
    int stored_count;
    int events_read;
};

Server server;
// Kept apart from the server's other state, which a reset clears: only the
// packets between head and tail mean anything.
Packet stream[max_stream];
// Nothing is stored in these two objects: their addresses serve as handles, and the calls
// recognise a failed connection by comparing with the second.
Connection the_connection;
Connection broken_connection;
// The connection's descriptor: readable exactly while something sent waits unread.
int connection_pipe[2] = {-1, -1};
// Events may be sent from another thread while the back end reads them.
std::mutex lock;
// What runs before the next call of a kind, as if it happened just then.
Call hooked_call;
void (*hook)();
// Looked at without the lock, so that calls with no hook cost nothing more.
std::atomic<bool> hooked;

// The simulated functions call this before they take the lock, because the action may send input
// or change devices through functions that lock the same non-recursive mutex. The hook is removed
// before it runs, so it runs once and may install another.
void run_hook(Call call)
{
    if (!hooked.load(std::memory_order_acquire))
        return;
    void (*action)() = nullptr;
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (hook && hooked_call == call) {
            action = hook;
            hook = nullptr;
            hooked = false;
        }
    }
    if (action)
        action();
}

// Set once the back end asked for the descriptor: until then nothing sleeps
// on it, and sending costs no system call (the benchmarks see the back end).
bool descriptor_used;

xcb_setup_t setup;
xcb_screen_t screen;
xcb_extension_t xinput_extension = {"XInputExtension", 0};

// An open pipe is kept. Non-blocking ends matter to mark_drained, which reads until the pipe is
// empty and would otherwise sleep there with the lock held.
void open_pipe()
{
    if (connection_pipe[0] < 0 && pipe2(connection_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        connection_pipe[0] = connection_pipe[1] = -1;
}

void close_pipe()
{
    for (int &fd : connection_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

// After a hang-up the write end is closed, and a client sleeping on the read end is woken by that
// instead, so no byte is needed. A failed write is ignored.
void mark_readable()
{
    const char byte = 1;
    if (!server.hung_up && write(connection_pipe[1], &byte, 1) != 1)
        return;
}

// Ends at the first read that brings no byte: the pipe is empty, or its write end is closed and
// the read reports end of file.
void mark_drained()
{
    char byte;
    while (connection_pipe[0] >= 0 && read(connection_pipe[0], &byte, 1) == 1) {
    }
}

xcb_connection_t *as_connection(Connection &c) { return reinterpret_cast<xcb_connection_t *>(&c); }
bool is_broken_object(xcb_connection_t *c) { return c == as_connection(broken_connection); }

// ---- blocks

// A capacity of the simulation ran out: its tests would mean nothing.
[[noreturn]] void exhausted(const char *what)
{
    fprintf(stderr, "xsim: out of %s\n", what);
    abort();
}

// A block of at least `size` bytes, its first `size` cleared.
void *take_block(size_t size)
{
    const bool small = size <= small_size;
    if (!small && size > large_size)
        exhausted("room in a block");
    bool *const used = small ? small_used : large_used;
    int &cursor = small ? small_cursor : large_cursor;
    const int count = small ? small_blocks : large_blocks;
    // The cursor stays on the block just taken. If that block has been given back by the next
    // call, it is found at the first look; otherwise the search moves on, once round the whole
    // pool before it gives up.
    for (int n = 0; n < count; ++n, cursor = (cursor + 1) % count)
        if (!used[cursor]) {
            used[cursor] = true;
            unsigned char *block = small ? small_pool[cursor] : large_pool[cursor];
            // Blocks are reused with their old content. The reply builders rely on zero here for
            // the padding, button labels and fields they do not set.
            memset(block, 0, size);
            return block;
        }
    exhausted("blocks");
}

// 1 when the block was one of the pools' and in use.
bool give_back(void *block)
{
    const auto *at = static_cast<unsigned char *>(block);
    const unsigned char *const small = &small_pool[0][0];
    const unsigned char *const large = &large_pool[0][0];
    if (at >= small && at < small + sizeof small_pool) {
        // The division maps an address within the pool to its block: offset 2048 gives block 2.
        // Returning the flag as it was makes a second release of the same block give false, so
        // sim_free does not count it twice.
        bool &used = small_used[(at - small) / small_size];
        const bool was = used;
        used = false;
        return was;
    }
    if (at >= large && at < large + sizeof large_pool) {
        bool &used = large_used[(at - large) / large_size];
        const bool was = used;
        used = false;
        return was;
    }
    return false;
}

// ---- calls and failures

bool scripted(Failure &f)
{
    if (f.times == 0)
        return false;
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    if (f.times > 0)
        --f.times;
    return true;
}

// Counts the call; when the connection is scripted to break there, it does,
// and true is returned.
bool enter(Call call)
{
    if (!fake_loader::enter(static_cast<int>(call)))
        return false;
    // With no client connected there is nothing to break; a connect scripted to fail goes by the
    // returned true instead.
    if (server.connected)
        server.broken = true;
    return true;
}

bool refusing(Call call) { return scripted(server.refusals[static_cast<int>(call)]); }

// Returns removed devices too. Ids are handed out in order and not shared, so the first match is
// the only one.
Device *find(int id)
{
    for (int i = 0; i < server.device_count; ++i)
        if (server.devices[i].id == id)
            return &server.devices[i];
    return nullptr;
}

// ---- what the server sends

Packet *new_packet(PacketKind kind)
{
    if (server.tail - server.head == max_stream) {
        // The oldest goes, as a flood beyond the simulation's room.
        Packet &oldest = stream[server.head % max_stream];
        // An answer still in the stream owns its block, which would stay marked as used for good
        // once the slot is overwritten.
        if (oldest.block)
            give_back(oldest.block);
        ++server.head;
        // The dropped packet may have been unread. The read position has to move along, or it
        // would fall behind head and point at a slot that is about to be reused.
        if (server.mark < server.head)
            server.mark = server.head;
    }
    // The slot is not part of the stream until send_packet moves tail past it. Positions only grow
    // within a connection and are taken modulo 4096, so position 4097 is slot 1.
    Packet &p = stream[server.tail % max_stream];
    p.kind = kind;
    p.sequence = 0;
    p.size = 0;
    p.block = nullptr;
    return &p;
}

// Sends the packet written last: only then does the descriptor turn readable,
// so that a back end woken on another thread reads it whole.
void send_packet()
{
    // Looked at before tail moves. A byte is written only when the stream goes from wholly read to
    // unread, so the pipe holds one byte however many packets follow before the next read.
    const bool was_read = server.mark == server.tail;
    ++server.tail;
    if (was_read && descriptor_used)
        mark_readable();
}

// The client's selection is recorded but not applied here: an event goes out whatever was
// selected. The size must lie between 36, as the full sequence number is written at byte 32, and
// packet_bytes.
void send_event(const void *bytes, size_t size)
{
    if (!server.connected || server.hung_up)
        return;
    Packet *p = new_packet(PacketKind::event);
    // An event carries the number of the last request answered; read_socket concludes from it that
    // the requests before that one are done.
    p->sequence = server.processed;
    p->size = static_cast<uint16_t>(size);
    memcpy(p->bytes, bytes, size);
    // XCB keeps the full sequence number after the first 32 bytes.
    reinterpret_cast<xcb_generic_event_t *>(p->bytes)->full_sequence = server.processed;
    reinterpret_cast<xcb_generic_event_t *>(p->bytes)->sequence = static_cast<uint16_t>(server.processed);
    send_packet();
}

// Takes over the block, which ends up in the packet or, after a hang-up, back in its pool. The
// caller must not touch it afterwards.
void send_answer(PacketKind kind, unsigned int sequence, void *block)
{
    // A server that closed the connection answers nothing more.
    if (server.hung_up) {
        give_back(block);
        return;
    }
    Packet *p = new_packet(kind);
    p->sequence = sequence;
    p->block = block;
    send_packet();
}

void send_error(const Request &r, uint8_t code)
{
    auto *error = static_cast<xcb_generic_error_t *>(take_block(sizeof(xcb_generic_error_t)));
    error->response_type = 0;
    error->error_code = code;
    error->sequence = static_cast<uint16_t>(r.sequence);
    error->full_sequence = r.sequence;
    send_answer(PacketKind::error, r.sequence, error);
}

template <typename Reply> Reply *new_reply(const Request &r, size_t size = sizeof(Reply))
{
    auto *reply = static_cast<Reply *>(take_block(size));
    reply->response_type = reply_type;
    reply->sequence = static_cast<uint16_t>(r.sequence);
    // The length counts 4-byte units beyond the first 32 bytes, so a reply of 40 bytes has 2. For
    // a reply struct shorter than 32 bytes the subtraction wraps, which is why answer sets the
    // length to 0 afterwards.
    reply->length = static_cast<uint32_t>((size - 32) / 4);
    return reply;
}

// ---- device descriptions in wire form

unsigned char *put_class(unsigned char *at, uint16_t type, size_t size, uint16_t sourceid)
{
    // The class length is in 4-byte units, so a class's size has to be a multiple of 4: the 48
    // bytes of the button class give 12.
    xcb_input_device_class_t head = {type, static_cast<uint16_t>(size / 4), sourceid};
    memcpy(at, &head, sizeof head);
    return at;
}

xcb_input_fp3232_t fixed(double value)
{
    // The protocol's 32.32 fixed point holds what a 32-bit integer part can.
    if (!(value == value))
        value = 0;
    // Has to come before the cast, since converting a double beyond the range of int32_t is
    // undefined. Such a value becomes the largest integer part with the largest fraction.
    if (value >= 2147483648.0)
        return {INT32_MAX, UINT32_MAX};
    value = value < -2147483648.0 ? -2147483648.0 : value;
    // Rounds down rather than toward zero because the fraction is unsigned and is added to the
    // integer part: -0.25 becomes -1 plus 0.75, stored as -1 and 3221225472.
    const double whole = floor(value);
    return {static_cast<int32_t>(whole), static_cast<uint32_t>((value - whole) * 4294967296.0)};
}

// Rounds up to the protocol's 4-byte units: 5 gives 8, and 8 stays 8.
size_t padded(size_t bytes) { return (bytes + 3) / 4 * 4; }

// Writes one device and returns its size, so that the caller can put the next right behind it. The
// head is copied to `start` last, once the classes are counted. The memory must already be zero,
// as padding and button labels are left unwritten.
size_t put_device(unsigned char *at, const Device &d)
{
    unsigned char *const start = at;
    const size_t name_length = strlen(d.name);
    xcb_input_xi_device_info_t info = {};
    info.deviceid = static_cast<uint16_t>(d.id);
    info.type = static_cast<uint16_t>(d.traits.use);
    info.attachment = static_cast<uint16_t>(d.traits.attachment);
    info.name_len = static_cast<uint16_t>(name_length);
    info.enabled = d.traits.enabled;
    at += sizeof info;
    memcpy(at, d.name, name_length);
    at += padded(name_length);
    int classes = 0;
    if (d.traits.buttons) {
        constexpr uint16_t buttons = 9;
        // The class head, one word of button state and a 4-byte label for each button: 8 + 4 + 36
        // = 48 bytes. One state word is enough for up to 32 buttons.
        const size_t size = sizeof(xcb_input_button_class_t) + 4 + 4 * buttons;
        put_class(at, XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON, size, static_cast<uint16_t>(d.id));
        reinterpret_cast<xcb_input_button_class_t *>(at)->num_buttons = buttons;
        at += size;
        ++classes;
    }
    if (d.traits.valuators)
        for (int axis = 0; axis < 2; ++axis) {
            xcb_input_valuator_class_t v = {};
            put_class(reinterpret_cast<unsigned char *>(&v), XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR, sizeof v,
                      static_cast<uint16_t>(d.id));
            v.number = static_cast<uint16_t>(axis);
            v.mode = d.traits.absolute ? XCB_INPUT_VALUATOR_MODE_ABSOLUTE : XCB_INPUT_VALUATOR_MODE_RELATIVE;
            v.value = fixed(d.traits.position[axis]);
            // An absolute axis runs from 0, left by the initialiser, to 65535. A relative one gets
            // a maximum below its minimum and so describes no range.
            v.max = fixed(d.traits.absolute ? 65535 : -1);
            memcpy(at, &v, sizeof v);
            at += sizeof v;
            ++classes;
        }
    // Index 0 is horizontal and 1 vertical in the loop below, and a negative number means the
    // device has no such class. The classes are written even if traits.valuators is false, and
    // only valuators 0 and 1 get a valuator class.
    const int scroll_numbers[2] = {d.traits.horizontal_scroll_valuator, d.traits.scroll_valuator};
    for (int k = 0; k < 2; ++k) {
        if (scroll_numbers[k] < 0)
            continue;
        xcb_input_scroll_class_t s = {};
        put_class(reinterpret_cast<unsigned char *>(&s), XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL, sizeof s,
                  static_cast<uint16_t>(d.id));
        s.number = static_cast<uint16_t>(scroll_numbers[k]);
        s.scroll_type = k == 0 ? XCB_INPUT_SCROLL_TYPE_HORIZONTAL : XCB_INPUT_SCROLL_TYPE_VERTICAL;
        s.increment = fixed(k == 0 ? 1.0 : d.traits.scroll_increment);
        memcpy(at, &s, sizeof s);
        at += sizeof s;
        ++classes;
    }
    info.num_classes = static_cast<uint16_t>(classes);
    memcpy(start, &info, sizeof info);
    return at - start;
}

// ---- answering requests

bool has_property(const Device &d, Property property)
{
    switch (property) {
    case Property::xtest: return d.traits.xtest;
    case Property::node: return d.traits.node != nullptr;
    case Property::product_id: return d.traits.product_id_property;
    }
    return false;
}

int property_of(xcb_atom_t atom)
{
    for (int i = 0; i < property_count; ++i)
        if (property_atoms[i] == atom)
            return i;
    return -1;
}

// A property's value as the server gives it: from its start, as many
// whole items as the request's length holds.
void answer_property(const Request &r)
{
    const Device *d = find(r.deviceid);
    const int property = property_of(r.atom);
    // A removed device gives the same error as an unknown id. The test of property guards the
    // array, as an atom that is none of the simulated ones has index -1.
    if (r.refused || !d || !d->alive || (property >= 0 && d->property_error[property])) {
        send_error(r, bad_device);
        return;
    }
    uint8_t value[512] = {};
    uint32_t bytes = 0;
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    // A property the device lacks is no error: type, format and sizes stay 0, and the client gets
    // an empty reply.
    if (property >= 0 && has_property(*d, static_cast<Property>(property))) {
        switch (static_cast<Property>(property)) {
        case Property::xtest:
            type = integer_atom;
            format = 8;
            value[0] = 1;
            bytes = 1;
            break;
        case Property::node:
            type = string_atom;
            format = 8;
            bytes = static_cast<uint32_t>(strlen(d->traits.node));
            memcpy(value, d->traits.node, bytes < sizeof value ? bytes : sizeof value);
            break;
        case Property::product_id:
            type = integer_atom;
            format = 32;
            memcpy(value, d->traits.ids, sizeof d->traits.ids);
            bytes = sizeof d->traits.ids;
            break;
        }
    }
    // The requested length is in 4-byte units whatever the format. A node of 17 bytes asked for
    // with 2 units gives 8 bytes as 8 items, and bytes_after says 9.
    const uint32_t given = bytes < r.units * 4 ? bytes : r.units * 4;
    auto *reply = new_reply<xcb_input_xi_get_property_reply_t>(r, sizeof(xcb_input_xi_get_property_reply_t) +
                                                                      padded(given));
    reply->type = type;
    reply->format = format;
    reply->num_items = format ? given / (format / 8) : 0;
    reply->bytes_after = bytes - given;
    memcpy(reply + 1, value, given);
    send_answer(PacketKind::reply, r.sequence, reply);
}

void answer_device_query(const Request &r)
{
    // A null `one` together with the all-devices id selects every live device in the loop below.
    // Another id has to name a live device, or the answer is an error.
    const Device *one = r.deviceid == XCB_INPUT_DEVICE_ALL ? nullptr : find(r.deviceid);
    if (r.refused || (r.deviceid != XCB_INPUT_DEVICE_ALL && (!one || !one->alive))) {
        send_error(r, bad_device);
        return;
    }
    // The size is not known yet, so a block of the largest size is taken and the length set at the
    // end. A device needs at most 12 + 512 + 48 + 2 * 44 + 2 * 24 = 708 bytes, so 64 of them,
    // 45312 bytes, fit.
    auto *reply = new_reply<xcb_input_xi_query_device_reply_t>(r, large_size);
    unsigned char *const start = reinterpret_cast<unsigned char *>(reply);
    unsigned char *at = start + sizeof *reply;
    int listed = 0;
    for (int i = 0; i < server.device_count; ++i) {
        const Device &d = server.devices[i];
        if (d.alive && (!one || one == &d)) {
            at += put_device(at, d);
            ++listed;
        }
    }
    reply->num_infos = static_cast<uint16_t>(listed);
    reply->length = static_cast<uint32_t>((at - start - 32) / 4);
    send_answer(PacketKind::reply, r.sequence, reply);
}

void answer(const Request &r)
{
    // Set before anything is sent, so that the error event of a refused window, and input that
    // follows, carry this request's number.
    server.processed = r.sequence;
    switch (r.kind) {
    case RequestKind::prefetch:
    case RequestKind::query_extension: {
        auto *reply = new_reply<xcb_query_extension_reply_t>(r);
        reply->length = 0;
        // A major version of 0 simulates a server without XInput. A prefetch is answered as a
        // question about XInput, while query_extension goes by the name it was given.
        reply->present = server.xi_major != 0 && (r.kind == RequestKind::prefetch || r.xinput_name);
        reply->major_opcode = reply->present ? xi_opcode : 0;
        send_answer(PacketKind::reply, r.sequence, reply);
        return;
    }
    case RequestKind::intern_atom: {
        if (r.refused) {
            send_error(r, bad_value);
            return;
        }
        auto *reply = new_reply<xcb_intern_atom_reply_t>(r);
        reply->length = 0;
        if (r.property < 0) {
            reply->atom = other_atom;
        } else {
            // An atom exists if a device has the property or an earlier request was allowed to
            // create it, which atom_made remembers. With only_if_exists and neither of these, the
            // client gets no atom.
            bool exists = server.atom_made[r.property];
            for (int i = 0; i < server.device_count; ++i)
                exists = exists || has_property(server.devices[i], static_cast<Property>(r.property));
            if (!exists && !r.only_if_exists)
                server.atom_made[r.property] = exists = true;
            reply->atom = exists ? property_atoms[r.property] : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        }
        send_answer(PacketKind::reply, r.sequence, reply);
        return;
    }
    case RequestKind::create_window:
        if (r.refused) {
            // An unchecked request's error comes as an event.
            xcb_generic_error_t error = {};
            error.error_code = bad_value;
            send_event(&error, sizeof error);
            return;
        }
        ++server.windows;
        server.last_window = r.window;
        return;
    case RequestKind::version: {
        if (r.refused || server.xi_major < 2) {
            send_error(r, bad_request);
            return;
        }
        auto *reply = new_reply<xcb_input_xi_query_version_reply_t>(r);
        reply->length = 0;
        // The answer is the lower of the server's version and 2.2: a server of 2.1 says 2.1, one
        // of 2.4 says 2.2. The version the client asks for is not looked at.
        const bool older = server.xi_major < 2 || (server.xi_major == 2 && server.xi_minor < 2);
        reply->major_version = static_cast<uint16_t>(older ? server.xi_major : 2);
        reply->minor_version = static_cast<uint16_t>(older ? server.xi_minor : 2);
        send_answer(PacketKind::reply, r.sequence, reply);
        return;
    }
    case RequestKind::select: {
        if (r.refused) {
            send_error(r, bad_value);
            return;
        }
        // A selection that succeeds sends nothing back. The client finds out from the sequence
        // number of a later packet, which raises completed to this request or beyond.
        Selection &s = server.selection;
        ++s.calls;
        s.window = r.window;
        s.deviceid = r.deviceid;
        s.raw_motion = r.mask & XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
        s.raw_press = r.mask & XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
        s.raw_release = r.mask & XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
        s.hierarchy = r.mask & XCB_INPUT_XI_EVENT_MASK_HIERARCHY;
        // Counts the bits outside the four recorded above, so a client that selects more than
        // those shows a number above 0.
        s.other_bits = __builtin_popcount(r.mask & ~(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                                                     XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                                     XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                                                     XCB_INPUT_XI_EVENT_MASK_HIERARCHY));
        return;
    }
    case RequestKind::query_device: answer_device_query(r); return;
    case RequestKind::get_property: answer_property(r); return;
    }
}

// Answers every flushed request, unless the server is held.
void answer_flushed()
{
    if (server.holding)
        return;
    // Answers in sequence order and closes the gaps. A flush marks all requests at once, so
    // unflushed ones are newer than flushed ones and no answer overtakes an earlier request's.
    int kept = 0;
    for (int i = 0; i < server.request_count; ++i) {
        const Request &r = server.requests[i];
        if (r.flushed)
            answer(r);
        else
            server.requests[kept++] = r;
    }
    server.request_count = kept;
}

// A new request's sequence number, or 0 on a broken connection.
Request *new_request(Call call, RequestKind kind)
{
    // Runs before the checks, so that a break scripted for this call already makes it fail. Null
    // also means a full table; callers that return a cookie turn it into 0. A refusal is used up
    // only by a request that is really made.
    enter(call);
    if (!server.connected || server.broken || server.request_count == max_requests)
        return nullptr;
    Request &r = server.requests[server.request_count++];
    memset(&r, 0, sizeof r);
    r.kind = kind;
    r.sequence = ++server.next_request;
    r.refused = refusing(call);
    return &r;
}

// XCB would wait for the server to tell it XInput's opcode.
void note_xinput_request()
{
    // The prefetch reply counts as known once a flush or a poll has read it. Until then each
    // XInput request adds to the number that blocking_calls reports.
    if (!server.prefetch_in)
        ++server.blocking;
}

// ---- what the client reads

void store(const Packet &p)
{
    if (p.sequence == server.prefetched && p.kind == PacketKind::reply) {
        // XCB's own: it keeps the opcode, and the back end never sees it.
        server.prefetch_in = true;
        give_back(p.block);
        return;
    }
    if (server.stored_count == max_stored)
        exhausted("room for answers");
    // The block now belongs to this entry; read_socket clears the packet's pointer right after, so
    // the block is not given back twice.
    server.stored[server.stored_count++] = {p.sequence, p.kind, p.block};
}

// Reads what was sent: answers go aside, events stay in order. Reading when
// nothing waits on a hung-up connection finds it broken.
void read_socket()
{
    if (server.mark == server.tail) {
        if (server.hung_up)
            server.broken = true;
        return;
    }
    for (; server.mark < server.tail; ++server.mark) {
        Packet &p = stream[server.mark % max_stream];
        if (p.kind == PacketKind::event) {
            // An event numbered n shows that the requests before n are done, while n itself may
            // still owe an answer. The comparison adds 1 to completed instead of subtracting from
            // n, which would wrap for 0.
            if (p.sequence > server.completed + 1)
                server.completed = p.sequence - 1;
            continue;
        }
        if (p.kind == PacketKind::reply || p.kind == PacketKind::error) {
            // An error ends its request, so n itself is complete. A reply completes only those
            // before n; asking again for a reply already handed out therefore gives 0 until a
            // later packet shows that n is done.
            const unsigned int done = p.kind == PacketKind::error ? p.sequence : p.sequence - 1;
            if (done > server.completed)
                server.completed = done;
            store(p);
            p.kind = PacketKind::none;
            p.block = nullptr;
        }
    }
    if (descriptor_used)
        mark_drained();
}

xcb_generic_event_t *take_event()
{
    for (; server.head < server.mark; ++server.head) {
        Packet &p = stream[server.head % max_stream];
        if (p.kind != PacketKind::event)
            continue;
        // The client gets a copy in its own block, which it has to release with free, and the
        // packet's slot is available again at once.
        void *block = take_block(p.size);
        memcpy(block, p.bytes, p.size);
        // The return skips the loop's own step, so head moves past the event here; otherwise the
        // same event would be handed out again.
        ++server.head;
        ++server.events_read;
        ++server.outstanding;
        return static_cast<xcb_generic_event_t *>(block);
    }
    return nullptr;
}

// Forgets everything of the connection; what was handed out stays the back end's.
void drop_connection()
{
    // Only answers still unread hold a block in the stream. Those already read have null there and
    // are given back from the stored answers below.
    for (long i = server.head; i < server.tail; ++i)
        if (stream[i % max_stream].block)
            give_back(stream[i % max_stream].block);
    for (int i = 0; i < server.stored_count; ++i)
        give_back(server.stored[i].block);
    server.head = server.mark = server.tail = 0;
    server.stored_count = 0;
    server.request_count = 0;
    server.connected = false;
    server.broken = false;
    // The pipe is kept for the next connection unless the server hung up. A byte left in it would
    // make that connection readable with nothing waiting.
    mark_drained();
    // A hung-up descriptor stays so; the next connection gets a new one.
    if (server.hung_up)
        close_pipe();
    server.hung_up = false;
}

// ---- the simulated functions

xcb_connection_t *sim_xcb_connect(const char *, int *screenp)
{
    run_hook(Call::xcb_connect);
    const std::lock_guard<std::mutex> hold(lock);
    const bool failing = enter(Call::xcb_connect);
    // As with XCB, a failed connect gives an object in an error state and not null. The refusal
    // script comes last, so it counts only connects that would otherwise succeed.
    if (failing || server.unreachable || refusing(Call::xcb_connect))
        return as_connection(broken_connection);
    // There is one connection at a time: packets, stored answers and requests of a former one go
    // before the counters start again at 0.
    drop_connection();
    open_pipe();
    server.connected = true;
    server.next_request = server.processed = server.completed = 0;
    server.prefetched = 0;
    server.prefetch_in = false;
    ++server.open;
    ++server.opened;
    if (screenp)
        *screenp = 0;
    return as_connection(the_connection);
}

void sim_xcb_disconnect(xcb_connection_t *c)
{
    run_hook(Call::xcb_disconnect);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_disconnect);
    // A failed connect was not counted in open, so disconnecting its object must not lower the
    // count.
    if (!c || is_broken_object(c))
        return;
    drop_connection();
    --server.open;
}

int sim_xcb_connection_has_error(xcb_connection_t *c)
{
    run_hook(Call::xcb_connection_has_error);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_connection_has_error);
    // A hang-up does not show here until a flush or a poll has found it and set broken.
    return is_broken_object(c) || server.broken ? XCB_CONN_ERROR : 0;
}

int sim_xcb_get_file_descriptor(xcb_connection_t *c)
{
    run_hook(Call::xcb_get_file_descriptor);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_get_file_descriptor);
    if (is_broken_object(c) || server.broken)
        return -1;
    // Packets sent before the first request for the descriptor wrote no byte. If some are unread
    // now, the byte is made up for here, or a client sleeping on the descriptor would miss them.
    if (!descriptor_used && server.mark != server.tail)
        mark_readable();
    descriptor_used = true;
    return connection_pipe[0];
}

const xcb_setup_t *sim_xcb_get_setup(xcb_connection_t *c)
{
    run_hook(Call::xcb_get_setup);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_get_setup);
    if (is_broken_object(c) || server.broken)
        return nullptr;
    setup.resource_id_base = resource_base;
    setup.resource_id_mask = 0x1FFFFF;
    setup.roots_len = 1;
    screen.root = root_window;
    return &setup;
}

xcb_screen_iterator_t sim_xcb_setup_roots_iterator(const xcb_setup_t *)
{
    run_hook(Call::xcb_setup_roots_iterator);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_setup_roots_iterator);
    // There is one screen. After sim_xcb_screen_next rem is 0 and data points one past it, so a
    // caller has to check rem before it reads data.
    return {&screen, 1, 0};
}

void sim_xcb_screen_next(xcb_screen_iterator_t *i)
{
    run_hook(Call::xcb_screen_next);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_screen_next);
    --i->rem;
    ++i->data;
    ++i->index;
}

// The simulated server is on no socket: there is no display name to probe.
int sim_xcb_parse_display(const char *, char **, int *, int *)
{
    run_hook(Call::xcb_parse_display);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_parse_display);
    return 0;
}

void sim_xcb_prefetch_extension_data(xcb_connection_t *, xcb_extension_t *extension)
{
    run_hook(Call::xcb_prefetch_extension_data);
    const std::lock_guard<std::mutex> hold(lock);
    if (Request *r = new_request(Call::xcb_prefetch_extension_data, RequestKind::prefetch)) {
        // store recognises the reply by this number and keeps it from the client.
        if (extension == &xinput_extension)
            server.prefetched = r->sequence;
    }
}

xcb_query_extension_cookie_t sim_xcb_query_extension(xcb_connection_t *, uint16_t length, const char *name)
{
    run_hook(Call::xcb_query_extension);
    const std::lock_guard<std::mutex> hold(lock);
    Request *r = new_request(Call::xcb_query_extension, RequestKind::query_extension);
    if (!r)
        return {0};
    r->xinput_name = length == strlen(xinput_extension.name) && memcmp(name, xinput_extension.name, length) == 0;
    return {r->sequence};
}

xcb_intern_atom_cookie_t sim_xcb_intern_atom(xcb_connection_t *, uint8_t only_if_exists, uint16_t length,
                                             const char *name)
{
    run_hook(Call::xcb_intern_atom);
    const std::lock_guard<std::mutex> hold(lock);
    Request *r = new_request(Call::xcb_intern_atom, RequestKind::intern_atom);
    if (!r)
        return {0};
    r->only_if_exists = only_if_exists;
    // Has to be set explicitly: the 0 left by new_request is the index of the first property.
    r->property = -1;
    for (int i = 0; i < property_count; ++i)
        if (length == strlen(property_names[i]) && memcmp(name, property_names[i], length) == 0)
            r->property = i;
    return {r->sequence};
}

xcb_void_cookie_t sim_xcb_create_window(xcb_connection_t *, uint8_t, xcb_window_t wid, xcb_window_t, int16_t,
                                        int16_t, uint16_t, uint16_t, uint16_t, uint16_t, xcb_visualid_t, uint32_t,
                                        const void *)
{
    run_hook(Call::xcb_create_window);
    const std::lock_guard<std::mutex> hold(lock);
    Request *r = new_request(Call::xcb_create_window, RequestKind::create_window);
    if (!r)
        return {0};
    r->window = wid;
    return {r->sequence};
}

int sim_xcb_flush(xcb_connection_t *c)
{
    run_hook(Call::xcb_flush);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_flush);
    if (is_broken_object(c) || server.broken)
        return 0;
    // Requests stay marked while the server is held, so process_requests can answer them without
    // another flush.
    for (int i = 0; i < server.request_count; ++i)
        server.requests[i].flushed = true;
    answer_flushed();
    // XCB reads while it waits to write, whenever the socket is readable:
    // then what came, or the connection's end, is found here.
    if (server.mark != server.tail || server.hung_up)
        read_socket();
    return !server.broken;
}

xcb_generic_event_t *sim_xcb_poll_for_event(xcb_connection_t *c)
{
    run_hook(Call::xcb_poll_for_event);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_poll_for_event);
    if (is_broken_object(c) || server.broken)
        return nullptr;
    // Events read earlier come first, which keeps the order, and the socket is read only when none
    // of them is left.
    xcb_generic_event_t *event = take_event();
    if (event)
        return event;
    read_socket();
    return server.broken ? nullptr : take_event();
}

xcb_generic_event_t *sim_xcb_poll_for_queued_event(xcb_connection_t *c)
{
    run_hook(Call::xcb_poll_for_queued_event);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_poll_for_queued_event);
    if (is_broken_object(c) || server.broken)
        return nullptr;
    // Does not read the socket: unread packets stay there and the descriptor stays readable.
    return take_event();
}

// The stored answer to `request`, handed out; false when there is none.
bool hand_out(unsigned int request, void **reply, xcb_generic_error_t **error)
{
    for (int i = 0; i < server.stored_count; ++i) {
        const Stored s = server.stored[i];
        if (s.sequence != request)
            continue;
        // Keeps the other answers in order. The entry was copied to `s` first, as this overwrites
        // its slot.
        memmove(&server.stored[i], &server.stored[i + 1], (server.stored_count - i - 1) * sizeof s);
        --server.stored_count;
        // A caller with no place for the error gets no block, so nothing becomes outstanding. The
        // request still counts as answered, with a null reply.
        if (s.kind == PacketKind::error && !error) {
            give_back(s.block);
            return true;
        }
        ++server.outstanding;
        if (s.kind == PacketKind::error)
            *error = static_cast<xcb_generic_error_t *>(s.block);
        else
            *reply = s.block;
        return true;
    }
    return false;
}

int sim_xcb_poll_for_reply(xcb_connection_t *c, unsigned int request, void **reply, xcb_generic_error_t **error)
{
    run_hook(Call::xcb_poll_for_reply);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::xcb_poll_for_reply);
    *reply = nullptr;
    if (error)
        *error = nullptr;
    // Tries what is already read, then reads the socket and tries once more. The result is 1 when
    // the matter is settled, which includes a broken connection, and 0 when the client has to ask
    // again. The read may bring in events too, after which the socket shows nothing of them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (is_broken_object(c) || server.broken)
            return 1;
        if (hand_out(request, reply, error))
            return 1;
        // A request without a reply is answered once a later one's answer came.
        if (static_cast<int>(server.completed - request) >= 0 && request != 0)
            return 1;
        if (attempt == 0)
            read_socket();
    }
    return 0;
}

void sim_free(void *block)
{
    run_hook(Call::free);
    const std::lock_guard<std::mutex> hold(lock);
    enter(Call::free);
    // Null, a pointer from elsewhere and a block already given back leave the count as it is.
    if (block && give_back(block))
        --server.outstanding;
}

int sim_clock_gettime(clockid_t clock, timespec *now)
{
    run_hook(Call::clock_gettime);
    const std::lock_guard<std::mutex> hold(lock);
    // A clock refused is no break of the connection.
    if (fake_loader::enter(static_cast<int>(Call::clock_gettime)) || clock != CLOCK_MONOTONIC)
        return -1;
    // A clock of 1234 ms gives 1 s and 234000000 ns. It stands still until set_monotonic_clock
    // moves it.
    now->tv_sec = static_cast<time_t>(server.monotonic_ms / 1000);
    now->tv_nsec = static_cast<long>(server.monotonic_ms % 1000 * 1000000);
    return 0;
}

xcb_input_xi_query_version_cookie_t sim_xcb_input_xi_query_version(xcb_connection_t *, uint16_t, uint16_t)
{
    run_hook(Call::xcb_input_xi_query_version);
    const std::lock_guard<std::mutex> hold(lock);
    Request *r = new_request(Call::xcb_input_xi_query_version, RequestKind::version);
    if (!r)
        return {0};
    note_xinput_request();
    return {r->sequence};
}

xcb_void_cookie_t sim_xcb_input_xi_select_events_checked(xcb_connection_t *, xcb_window_t window, uint16_t count,
                                                          const xcb_input_event_mask_t *masks)
{
    run_hook(Call::xcb_input_xi_select_events_checked);
    const std::lock_guard<std::mutex> hold(lock);
    Request *r = new_request(Call::xcb_input_xi_select_events_checked, RequestKind::select);
    if (!r)
        return {0};
    note_xinput_request();
    r->window = window;
    // Without a mask the device becomes -1, and the mask bits stay 0 from new_request.
    r->deviceid = count > 0 ? masks[0].deviceid : -1;
    // The mask's first word follows its head.
    if (count > 0 && masks[0].mask_len > 0)
        memcpy(&r->mask, masks + 1, sizeof r->mask);
    return {r->sequence};
}

xcb_input_xi_query_device_cookie_t sim_xcb_input_xi_query_device(xcb_connection_t *, xcb_input_device_id_t deviceid)
{
    run_hook(Call::xcb_input_xi_query_device);
    const std::lock_guard<std::mutex> hold(lock);
    Request *r = new_request(Call::xcb_input_xi_query_device, RequestKind::query_device);
    if (!r)
        return {0};
    note_xinput_request();
    r->deviceid = deviceid;
    return {r->sequence};
}

xcb_input_xi_get_property_cookie_t sim_xcb_input_xi_get_property(xcb_connection_t *, xcb_input_device_id_t deviceid,
                                                                 uint8_t, xcb_atom_t property, xcb_atom_t, uint32_t,
                                                                 uint32_t units)
{
    run_hook(Call::xcb_input_xi_get_property);
    const std::lock_guard<std::mutex> hold(lock);
    Request *r = new_request(Call::xcb_input_xi_get_property, RequestKind::get_property);
    if (!r)
        return {0};
    note_xinput_request();
    r->deviceid = deviceid;
    r->atom = property;
    r->units = units;
    return {r->sequence};
}

using fake_loader::as_export;

// In the order of the calls, and then the extension's data object.
const fake_loader::Export exports[] = {
#define XSIM_XCB_EXPORT(name) {static_cast<int>(Library::libxcb), #name, as_export(sim_##name)},
#define XSIM_XINPUT_EXPORT(name) {static_cast<int>(Library::libxcb_xinput), #name, as_export(sim_##name)},
#define XSIM_PROCESS_EXPORT(name) {static_cast<int>(Library::process), #name, as_export(sim_##name)},
    X11_LIBXCB_ENTRY_POINTS(XSIM_XCB_EXPORT)
    X11_LIBXCB_XINPUT_ENTRY_POINTS(XSIM_XINPUT_EXPORT)
    X11_PROCESS_ENTRY_POINTS(XSIM_PROCESS_EXPORT)
#undef XSIM_XCB_EXPORT
#undef XSIM_XINPUT_EXPORT
#undef XSIM_PROCESS_EXPORT
    {static_cast<int>(Library::libxcb_xinput), kestrapod::x11::xinput_extension_name,
     reinterpret_cast<kestrapod::Export>(&xinput_extension)},
};
static_assert(sizeof exports / sizeof exports[0] == export_count, "one export per entry point, and the data");

// The program itself has no file name: the loader gets null for it.
const char *const library_files[library_count] = {"libxcb.so.1", "libxcb-xinput.so.0", nullptr};


// ---- events in the form XCB hands them out

void put_raw(int evtype, int deviceid, int detail, int flags, int count, const int *numbers, const double *values,
             int sourceid, bool cut_short)
{
    // The caller holds the lock, for this function and put_hierarchy do not take it themselves.
    alignas(8) unsigned char bytes[packet_bytes] = {};
    auto *raw = reinterpret_cast<xcb_input_raw_button_press_event_t *>(bytes);
    raw->response_type = XCB_GE_GENERIC;
    raw->extension = xi_opcode;
    raw->event_type = static_cast<uint16_t>(evtype);
    raw->deviceid = static_cast<uint16_t>(deviceid);
    // Without a source given, the event names its own device. A master's copy names the mouse the
    // input came from.
    raw->sourceid = static_cast<uint16_t>(sourceid ? sourceid : deviceid);
    raw->detail = static_cast<uint32_t>(detail);
    raw->flags = static_cast<uint32_t>(flags);
    raw->time = server.time;
    int highest = -1;
    uint32_t mask[max_valuators / 32] = {};
    // The mask says which valuators are present but not in what order, and the values follow in
    // the order given. The numbers must therefore ascend without repeats: 0, 1 and 3 give the mask
    // 1 + 2 + 8 = 11.
    for (int i = 0; i < count && i < max_valuators; ++i) {
        if (numbers[i] < 0 || numbers[i] >= max_valuators)
            continue;
        mask[numbers[i] / 32] |= 1u << (numbers[i] % 32);
        if (numbers[i] > highest)
            highest = numbers[i];
    }
    // Words up to the highest number present. A button event has none, so neither mask nor values
    // follow its head.
    const int words = highest < 0 ? 0 : highest / 32 + 1;
    raw->valuators_len = static_cast<uint16_t>(words);
    unsigned char *at = bytes + sizeof *raw;
    memcpy(at, mask, words * 4);
    at += words * 4;
    // Each value twice: as the server made it, and raw; the same here.
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < count && i < max_valuators; ++i) {
            if (numbers[i] < 0 || numbers[i] >= max_valuators)
                continue;
            const xcb_input_fp3232_t value = fixed(values[i]);
            memcpy(at, &value, sizeof value);
            at += sizeof value;
        }
    // Cut short, the event ends after the mask and announces values that are not there. A whole
    // motion on two axes has 36 + 4 + 2 * 2 * 8 = 72 bytes and the length (72 - 36) / 4 = 9.
    const size_t size = cut_short ? sizeof *raw + words * 4 : at - bytes;
    raw->length = static_cast<uint32_t>((size - sizeof(xcb_ge_generic_event_t)) / 4);
    send_event(bytes, size);
}

void put_hierarchy(std::initializer_list<std::pair<int, int>> changes)
{
    // The devices change before the event is built, so a client that queries them on receiving it
    // sees the new state.
    for (const auto &change : changes)
        if (Device *d = find(change.first)) {
            if (change.second & XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED)
                d->alive = false;
            if (change.second & XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED)
                d->traits.enabled = false;
            if (change.second & XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED)
                d->traits.enabled = true;
        }
    alignas(8) unsigned char bytes[packet_bytes] = {};
    auto *event = reinterpret_cast<xcb_input_hierarchy_event_t *>(bytes);
    event->response_type = XCB_GE_GENERIC;
    event->extension = xi_opcode;
    event->event_type = XCB_INPUT_HIERARCHY;
    unsigned char *at = bytes + sizeof *event;
    int listed = 0;
    // Every device the server has, and those just removed, by id.
    for (int i = 0; i < server.device_count && listed < max_devices; ++i) {
        const Device &d = server.devices[i];
        uint32_t flags = 0;
        // Several changes of one device are joined into a single entry.
        for (const auto &change : changes)
            if (change.first == d.id)
                flags |= static_cast<uint32_t>(change.second);
        // A device removed by this change is still listed, with its flag; later events leave it
        // out unless they change it again.
        if (!d.alive && !flags)
            continue;
        xcb_input_hierarchy_info_t info = {};
        info.deviceid = static_cast<uint16_t>(d.id);
        info.attachment = static_cast<uint16_t>(d.traits.attachment);
        info.type = static_cast<uint8_t>(d.traits.use);
        info.enabled = d.alive && d.traits.enabled;
        info.flags = flags;
        memcpy(at, &info, sizeof info);
        at += sizeof info;
        event->flags |= flags;
        ++listed;
    }
    // A change of an id the server does not know is listed alone.
    for (const auto &change : changes)
        if (!find(change.first)) {
            xcb_input_hierarchy_info_t info = {};
            info.deviceid = static_cast<uint16_t>(change.first);
            info.type = XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER;
            info.flags = static_cast<uint32_t>(change.second);
            memcpy(at, &info, sizeof info);
            at += sizeof info;
            ++listed;
        }
    event->num_infos = static_cast<uint16_t>(listed);
    event->length = static_cast<uint32_t>((at - bytes - sizeof(xcb_ge_generic_event_t)) / 4);
    send_event(bytes, at - bytes);
}

}


void reset()
{
    const std::lock_guard<std::mutex> hold(lock);
    // Comes before the memset, which would erase the stream positions and the hung_up flag it goes
    // by.
    drop_connection();
    close_pipe();
    open_pipe();
    descriptor_used = false;
    memset(static_cast<void *>(&server), 0, sizeof server);
    hook = nullptr;
    hooked = false;
    small_cursor = large_cursor = 0;
    // Blocks a test never freed return to the pools here, so a pointer from before a reset must be
    // neither used nor freed after it.
    memset(small_used, 0, sizeof small_used);
    memset(large_used, 0, sizeof large_used);
    server.xi_major = 2;
    server.xi_minor = 2;
    fake_loader::reset();
    for (Failure &f : server.refusals)
        f.times = 0;
}

void refuse(Call call, int skip, int times) { server.refusals[static_cast<int>(call)] = {skip, times}; }

void set_unreachable() { server.unreachable = true; }

void set_xinput(int major, int minor)
{
    server.xi_major = major;
    server.xi_minor = minor;
}

int open_connections() { return server.open; }
int connections_opened() { return server.opened; }
Selection selection() { return server.selection; }
int windows_created() { return server.windows; }
xcb_window_t last_window() { return server.last_window; }
int blocking_calls() { return server.blocking; }

int outstanding()
{
    const std::lock_guard<std::mutex> hold(lock);
    return server.outstanding;
}

int add_device(const DeviceTraits &traits)
{
    const std::lock_guard<std::mutex> hold(lock);
    if (server.device_count == max_devices)
        return -1;
    Device &d = server.devices[server.device_count];
    memset(static_cast<void *>(&d), 0, sizeof d);
    d.traits = traits;
    // One byte less than the array, which the memset left zero, so a name that is too long is cut
    // and still terminated.
    strncpy(d.name, traits.name ? traits.name : "", sizeof d.name - 1);
    // Ids start at 2 because XInput 2 reserves 0 for all devices and 1 for all masters. Removal
    // does not lower the count, so a new device gets a fresh id; reuse_id is the way to test an
    // old one.
    d.id = server.device_count + 2;
    d.alive = true;
    ++server.device_count;
    return d.id;
}

int add_mouse(const char *name)
{
    DeviceTraits traits;
    traits.name = name;
    return add_device(traits);
}

// Belongs directly after a reset: these four devices then take the ids 2 to 5, and the attachments
// of 3 below name the keyboard master. The next device added is 6.
void add_masters()
{
    DeviceTraits pointer;
    pointer.name = "Virtual core pointer";
    pointer.use = XCB_INPUT_DEVICE_TYPE_MASTER_POINTER;
    pointer.attachment = 3;
    add_device(pointer);
    DeviceTraits keyboard;
    keyboard.name = "Virtual core keyboard";
    keyboard.use = XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD;
    keyboard.buttons = false;
    keyboard.valuators = false;
    add_device(keyboard);
    DeviceTraits xtest_pointer;
    xtest_pointer.name = "Virtual core XTEST pointer";
    xtest_pointer.xtest = true;
    add_device(xtest_pointer);
    DeviceTraits xtest_keyboard;
    xtest_keyboard.name = "Virtual core XTEST keyboard";
    xtest_keyboard.use = XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
    xtest_keyboard.attachment = 3;
    xtest_keyboard.buttons = false;
    xtest_keyboard.valuators = false;
    xtest_keyboard.xtest = true;
    add_device(xtest_keyboard);
}

void add_xwayland_devices()
{
    DeviceTraits pointer;
    pointer.name = "xwayland-pointer:11";
    pointer.absolute = true;
    pointer.horizontal_scroll_valuator = 2;
    pointer.scroll_valuator = 3;
    pointer.scroll_increment = 1;
    add_device(pointer);
    // A copy, so it keeps the pointer's scroll valuators and increment and differs in its name and
    // in being relative.
    DeviceTraits relative = pointer;
    relative.name = "xwayland-relative-pointer:11";
    relative.absolute = false;
    add_device(relative);
    DeviceTraits gestures;
    gestures.name = "xwayland-pointer-gestures:11";
    gestures.buttons = false;
    add_device(gestures);
    DeviceTraits keyboard;
    keyboard.name = "xwayland-keyboard:11";
    keyboard.use = XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
    keyboard.attachment = 3;
    keyboard.buttons = false;
    keyboard.valuators = false;
    add_device(keyboard);
}

void property_error(int id)
{
    // No lock is held here, as the other overload takes it for each property.
    for (int i = 0; i < property_count; ++i)
        property_error(id, static_cast<Property>(i));
}

void property_error(int id, Property property)
{
    const std::lock_guard<std::mutex> hold(lock);
    if (Device *d = find(id))
        d->property_error[static_cast<int>(property)] = true;
}

void set_time(uint32_t ms)
{
    const std::lock_guard<std::mutex> hold(lock);
    server.time = ms;
}

void set_monotonic_clock(uint64_t ms)
{
    const std::lock_guard<std::mutex> hold(lock);
    server.monotonic_ms = ms;
}

// There is room for one hook: another call before it has run replaces it. The action is a plain
// function pointer, so a lambda given here cannot capture.
void before_next(Call call, void (*action)())
{
    const std::lock_guard<std::mutex> hold(lock);
    hooked_call = call;
    hook = action;
    hooked = true;
}

void hold_requests()
{
    const std::lock_guard<std::mutex> hold(lock);
    // Input still goes out while requests are held, with the number of the last request answered.
    server.holding = true;
}

void process_requests()
{
    const std::lock_guard<std::mutex> hold(lock);
    server.holding = false;
    answer_flushed();
}

int requests_held()
{
    const std::lock_guard<std::mutex> hold(lock);
    int held = 0;
    // Requests not flushed yet are left out, since the server has not received them.
    for (int i = 0; i < server.request_count; ++i)
        held += server.requests[i].flushed;
    return held;
}

void raw_event(int evtype, int deviceid, int detail, int flags, int count, const int *numbers, const double *values,
               int sourceid)
{
    const std::lock_guard<std::mutex> hold(lock);
    put_raw(evtype, deviceid, detail, flags, count, numbers, values, sourceid, false);
}

void raw_motion(int deviceid, double x, double y)
{
    const int numbers[] = {0, 1};
    const double values[] = {x, y};
    raw_event(XCB_INPUT_RAW_MOTION, deviceid, 0, 0, 2, numbers, values);
}

void raw_x(int deviceid, double x)
{
    const int number = 0;
    raw_event(XCB_INPUT_RAW_MOTION, deviceid, 0, 0, 1, &number, &x);
}

void raw_y(int deviceid, double y)
{
    const int number = 1;
    raw_event(XCB_INPUT_RAW_MOTION, deviceid, 0, 0, 1, &number, &y);
}

void raw_button(int deviceid, int button, bool pressed, int flags)
{
    // A button event has no valuators; with a count of 0 the null arrays are not read.
    raw_event(pressed ? XCB_INPUT_RAW_BUTTON_PRESS : XCB_INPUT_RAW_BUTTON_RELEASE, deviceid, button, flags, 0, nullptr,
              nullptr);
}

void raw_motion_from_master(int masterid, int sourceid, double x, double y)
{
    const int numbers[] = {0, 1};
    const double values[] = {x, y};
    raw_event(XCB_INPUT_RAW_MOTION, masterid, 0, 0, 2, numbers, values, sourceid);
}

void raw_motion_cut_short(int deviceid)
{
    const std::lock_guard<std::mutex> hold(lock);
    const int numbers[] = {0, 1};
    const double values[] = {7, 7};
    put_raw(XCB_INPUT_RAW_MOTION, deviceid, 0, 0, 2, numbers, values, 0, true);
}

void hierarchy(int deviceid, int flags) { hierarchy({{deviceid, flags}}); }

void hierarchy(std::initializer_list<std::pair<int, int>> changes)
{
    const std::lock_guard<std::mutex> hold(lock);
    put_hierarchy(changes);
}

void replug(int deviceid)
{
    {
        // Released before the call of hierarchy below, which locks the same mutex again.
        const std::lock_guard<std::mutex> hold(lock);
        if (Device *d = find(deviceid)) {
            d->alive = true;
            d->traits.enabled = true;
        }
    }
    hierarchy(deviceid, XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED | XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED);
}

void reuse_id(int deviceid, const DeviceTraits &traits)
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (Device *d = find(deviceid)) {
            // The slot keeps its id and the property errors scripted for it; only the traits and
            // the name are replaced.
            d->traits = traits;
            strncpy(d->name, traits.name ? traits.name : "", sizeof d->name - 1);
            d->alive = true;
            d->traits.enabled = true;
        }
    }
    hierarchy(deviceid, XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED | XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED);
}

int plug(const DeviceTraits &traits)
{
    const int id = add_device(traits);
    hierarchy(id, XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED | XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED);
    return id;
}

void other_event()
{
    const std::lock_guard<std::mutex> hold(lock);
    xcb_generic_event_t event = {};
    event.response_type = core_event_type;
    send_event(&event, sizeof event);
}

void break_connection()
{
    const std::lock_guard<std::mutex> hold(lock);
    if (!server.connected || server.hung_up)
        return;
    // Closing the write end wakes a client that sleeps on the read end, since a pipe without
    // writers reports a hang-up. Packets sent before stay readable, and nothing is sent after.
    server.hung_up = true;
    if (connection_pipe[1] >= 0)
        close(connection_pipe[1]);
    // Keeps close_pipe from closing this number again, which could belong to another descriptor by
    // then.
    connection_pipe[1] = -1;
}

int queued()
{
    const std::lock_guard<std::mutex> hold(lock);
    // Counts answers as well as events. Packets the client has read but not yet taken are not
    // included.
    return static_cast<int>(server.tail - server.mark);
}

int events_read()
{
    const std::lock_guard<std::mutex> hold(lock);
    // Counts events handed out by a poll, not those merely read from the socket, so the flood
    // tests can tell what still waits in the client library.
    return server.events_read;
}

}

const fake_loader::System fake_loader::simulated_system = {xsim::library_files, xsim::library_count, xsim::exports,
                                                           xsim::export_count, false};
