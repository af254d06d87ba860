/*
 * Turns FUSE low-level requests into operations on the device table. Lookup, getattr and readdir
 * present the folder; open ties a new OpenFile, whose Reader is registered with the device, to the
 * handle that later read, poll, ioctl and release requests carry. A read that finds no finished
 * packet is parked with its request until wake_readers() or answer_interrupted_reads() replies.
 * The lists of open files and interrupted requests are globals without a lock, so the callbacks
 * and those two functions must run on one thread.
 */
#include "fuse_nodes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace event_nodes {

namespace {

// The request stays valid until a reply consumes it, so an entry has to leave the queue when it is
// answered.
struct WaitingRead {
    fuse_req_t request;
    size_t size;
};

// One open file: its queue and clock, the reads that wait for records and
// the kernel's handle for the latest poll that waits.
struct OpenFile {
    // The device keeps a pointer to this member, so an OpenFile must stay at one address from open
    // to release.
    Reader reader;
    std::deque<WaitingRead> reads;
    // Owned by the file: destroyed when a newer handle replaces it, after a notification, or at
    // release.
    fuse_pollhandle *poll = nullptr;
};

std::vector<OpenFile *> open_files;
// An entry may belong to a read that was answered meanwhile, so it must be matched with a waiting
// read before any reply.
std::vector<fuse_req_t> interrupted;

constexpr fuse_ino_t kFolderInode = FUSE_ROOT_ID;
const char kNodePrefix[] = "event";

DeviceTable &table_of(fuse_req_t request)
{
    return *static_cast<DeviceTable *>(fuse_req_userdata(request));
}

// The handle is the pointer on_open() stored; it is valid until on_release() deletes the file.
OpenFile &file_of(const fuse_file_info *info)
{
    return *reinterpret_cast<OpenFile *>(uintptr_t(info->fh));
}

std::string node_name(const Device &device)
{
    return kNodePrefix + std::to_string(device.number);
}

// Null means the folder, so on_getattr() can pass on the null that by_inode() gives for the
// folder's inode.
struct stat attributes_of(const Device *device)
{
    struct stat attributes {};
    attributes.st_uid = getuid();
    attributes.st_gid = getgid();
    if (!device) {
        attributes.st_ino = kFolderInode;
        attributes.st_mode = S_IFDIR | 0755;
        attributes.st_nlink = 2;
        return attributes;
    }
    attributes.st_ino = device->inode;
    // A FUSE mount is nodev, so the nodes are regular files; their mode shows
    // what open will say.
    attributes.st_mode = S_IFREG | (device->readable ? 0640 : 0);
    attributes.st_nlink = 1;
    return attributes;
}

// Replies with whole records only: with records of 24 bytes, a size of 100 has room for 4 and
// gives at most 96 bytes. Callers first make sure that something is readable and that one record
// fits, because an empty reply would look like the end of the file.
void answer_read(fuse_req_t request, Reader &reader, size_t size)
{
    std::vector<input_event> records(size / sizeof(input_event));
    size_t count = take_records(reader, records.data(), records.size());
    fuse_reply_buf(request, reinterpret_cast<const char *>(records.data()), count * sizeof(input_event));
}

void on_interrupt(fuse_req_t request, void *)
{
    // Answering here would free the request while libfuse still holds it.
    interrupted.push_back(request);
}

void on_lookup(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    const size_t prefix = sizeof kNodePrefix - 1;
    char *end = nullptr;
    Device *device = nullptr;
    // The digit test is needed because strtoul also accepts blanks and signs: "event12" asks for
    // number 12, while "event-1" and "event1x" get ENOENT.
    if (parent == kFolderInode && std::strncmp(name, kNodePrefix, prefix) == 0 && name[prefix] >= '0' &&
        name[prefix] <= '9') {
        unsigned long number = std::strtoul(name + prefix, &end, 10);
        if (*end == '\0') device = table_of(request).present(unsigned(number));
    }
    if (!device) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    // No caching: every open looks again, so a gone node is gone at once.
    fuse_entry_param entry{};
    entry.ino = device->inode;
    entry.attr = attributes_of(device);
    fuse_reply_entry(request, &entry);
}

void on_getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info *)
{
    // This also finds devices that have gone, so a file still open on one keeps its attributes.
    Device *device = table_of(request).by_inode(inode);
    if (inode != kFolderInode && !device) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    struct stat attributes = attributes_of(device);
    fuse_reply_attr(request, &attributes, 0.0);
}

void on_readdir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info *)
{
    if (inode != kFolderInode) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    std::vector<std::string> names{".", ".."};
    std::vector<const Device *> devices{nullptr, nullptr};
    for (const Device &device : table_of(request).devices)
        if (device.present) {
            names.push_back(node_name(device));
            devices.push_back(&device);
        }
    std::vector<char> buffer(size);
    size_t used = 0;
    // An offset is an index into the list built above: entry 2 is stored with offset 3, where the
    // next call resumes. Past the last name the reply is empty, which ends the listing.
    for (size_t index = size_t(offset); index < names.size(); ++index) {
        struct stat attributes = attributes_of(devices[index]);
        size_t entry = fuse_add_direntry(request, buffer.data() + used, size - used, names[index].c_str(),
                                         &attributes, off_t(index + 1));
        // An entry that does not fit is not written; its needed size is returned, and the next
        // call starts with it.
        if (entry > size - used) break;
        used += entry;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void on_open(fuse_req_t request, fuse_ino_t inode, fuse_file_info *info)
{
    Device *device = table_of(request).by_inode(inode);
    if (!device || !device->present) {
        fuse_reply_err(request, device ? ENODEV : ENOENT);
        return;
    }
    if (!device->readable) {
        fuse_reply_err(request, EACCES);
        return;
    }
    OpenFile *file = new OpenFile;
    file->reader.device = device;
    // Only records queued from here on reach this reader.
    device->readers.push_back(&file->reader);
    open_files.push_back(file);
    info->fh = uintptr_t(file);
    // Every read comes to us, whatever its size and offset.
    info->direct_io = 1;
    info->nonseekable = 1;
    info->keep_cache = 0;
    if (fuse_reply_open(request, info) != 0) {
        // The caller was interrupted: no file was opened.
        device->readers.erase(std::find(device->readers.begin(), device->readers.end(), &file->reader));
        open_files.erase(std::find(open_files.begin(), open_files.end(), file));
        delete file;
    }
}

void on_release(fuse_req_t request, fuse_ino_t, fuse_file_info *info)
{
    OpenFile *file = &file_of(info);
    Device *device = file->reader.device;
    // Both lists must drop their pointers before the delete, or queue_record() and wake_readers()
    // would follow dangling ones.
    device->readers.erase(std::find(device->readers.begin(), device->readers.end(), &file->reader));
    open_files.erase(std::find(open_files.begin(), open_files.end(), file));
    if (file->poll) fuse_pollhandle_destroy(file->poll);
    delete file;
    fuse_reply_err(request, 0);
}

void on_read(fuse_req_t request, fuse_ino_t, size_t size, off_t, fuse_file_info *info)
{
    OpenFile &file = file_of(info);
    // The order of the checks decides the answer: a gone device gives ENODEV even if records are
    // unread, and a size below one record gives EINVAL instead of waiting.
    if (!file.reader.device->present) {
        fuse_reply_err(request, ENODEV);
    } else if (size < sizeof(input_event)) {
        fuse_reply_err(request, EINVAL);
    } else if (file.reader.readable > 0) {
        answer_read(request, file.reader, size);
    } else if (info->flags & O_NONBLOCK) {
        fuse_reply_err(request, EAGAIN);
    } else {
        file.reads.push_back(WaitingRead{request, size});
        // If the interrupt came first, libfuse calls on_interrupt() from within this call; the
        // read is already queued for answer_interrupted_reads() to find.
        fuse_req_interrupt_func(request, on_interrupt, nullptr);
    }
}

void on_poll(fuse_req_t request, fuse_ino_t, fuse_file_info *info, fuse_pollhandle *handle)
{
    OpenFile &file = file_of(info);
    if (handle) {
        // One notification wakes every poll of the file, so the newest handle is enough.
        if (file.poll) fuse_pollhandle_destroy(file.poll);
        file.poll = handle;
    }
    unsigned events = file.reader.device->present ? POLLOUT | POLLWRNORM : POLLHUP | POLLERR;
    // Records of a packet without its SYN_REPORT do not count as readable, so they do not end a
    // poll.
    if (file.reader.readable > 0) events |= POLLIN | POLLRDNORM;
    fuse_reply_poll(request, events);
}

void on_ioctl(fuse_req_t request, fuse_ino_t, unsigned command, void *, fuse_file_info *info, unsigned,
              const void *in, size_t in_size, size_t out_size)
{
    std::vector<uint8_t> out;
    int result = answer_ioctl(file_of(info).reader, command, in, in_size, out_size, out);
    if (result < 0)
        fuse_reply_err(request, -result);
    else
        fuse_reply_ioctl(request, result, out.data(), out.size());
}

fuse_lowlevel_ops make_operations()
{
    fuse_lowlevel_ops operations{};
    operations.lookup = on_lookup;
    operations.getattr = on_getattr;
    operations.readdir = on_readdir;
    operations.open = on_open;
    operations.release = on_release;
    operations.read = on_read;
    operations.poll = on_poll;
    operations.ioctl = on_ioctl;
    return operations;
}

}  // namespace

const fuse_lowlevel_ops &node_operations()
{
    static const fuse_lowlevel_ops operations = make_operations();
    return operations;
}

void wake_readers(Device &device)
{
    for (OpenFile *file : open_files) {
        if (file->reader.device != &device) continue;
        // Oldest read first, testing again after each answer because answer_read() lowers the
        // count: with 3 records readable and three reads of 2 records, the first gets 2, the
        // second 1 and the third goes on waiting.
        while (!file->reads.empty() && (!device.present || file->reader.readable > 0)) {
            WaitingRead read = file->reads.front();
            file->reads.pop_front();
            if (device.present)
                answer_read(read.request, file->reader, read.size);
            else
                fuse_reply_err(read.request, ENODEV);
        }
        // The reads were served first, so a poll is woken only if they left something or the
        // device went. The handle is used up here; on_poll() stores the next.
        if (file->poll && (!device.present || file->reader.readable > 0)) {
            fuse_lowlevel_notify_poll(file->poll);
            fuse_pollhandle_destroy(file->poll);
            file->poll = nullptr;
        }
    }
}

void answer_interrupted_reads()
{
    for (fuse_req_t request : interrupted)
        for (OpenFile *file : open_files) {
            // A request that wake_readers() has answered matches nothing and is passed over; a
            // second reply would use a freed request.
            auto waiting = std::find_if(file->reads.begin(), file->reads.end(),
                                        [request](const WaitingRead &read) { return read.request == request; });
            if (waiting == file->reads.end()) continue;
            file->reads.erase(waiting);
            fuse_reply_err(request, EINTR);
            break;
        }
    interrupted.clear();
}

}  // namespace event_nodes
