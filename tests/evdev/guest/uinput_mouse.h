// A mouse made with the kernel's uinput, for the programs run in the guest:
// relative X, Y and wheel, left, right and middle buttons, its name and ids,
// and a port when one is given. Its event node is found through sysfs once
// the kernel has made it. Nothing here needs more than the C library.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

class UinputMouse {
public:
    // Makes the mouse; ok() tells whether it worked, node() where it reads.
    UinputMouse(const std::string &name, uint16_t vendor, uint16_t product, const std::string &phys = "")
    {
        fd_ = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) return;
        bool set = ioctl(fd_, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd_, UI_SET_EVBIT, EV_REL) == 0;
        for (int button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) set = set && ioctl(fd_, UI_SET_KEYBIT, button) == 0;
        for (int axis : {REL_X, REL_Y, REL_WHEEL}) set = set && ioctl(fd_, UI_SET_RELBIT, axis) == 0;
        uinput_setup setup{};
        setup.id = input_id{BUS_USB, vendor, product, 1};
        std::strncpy(setup.name, name.c_str(), sizeof setup.name - 1);
        set = set && (phys.empty() || ioctl(fd_, UI_SET_PHYS, phys.c_str()) == 0);
        if (!set || ioctl(fd_, UI_DEV_SETUP, &setup) != 0 || ioctl(fd_, UI_DEV_CREATE) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        node_ = find_node();
    }
    ~UinputMouse() { destroy(); }
    UinputMouse(const UinputMouse &) = delete;
    UinputMouse &operator=(const UinputMouse &) = delete;

    bool ok() const { return fd_ >= 0 && !node_.empty(); }
    const std::string &node() const { return node_; }

    // Writes records as they are, in one write.
    bool write_records(const std::vector<input_event> &records)
    {
        ssize_t size = ssize_t(records.size() * sizeof(input_event));
        return write(fd_, records.data(), size_t(size)) == size;
    }

    static input_event record(uint16_t type, uint16_t code, int32_t value)
    {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        return event;
    }

    // Each a packet, ended by SYN_REPORT, as a real mouse reports.
    bool move(int dx, int dy)
    {
        return write_records({record(EV_REL, REL_X, dx), record(EV_REL, REL_Y, dy), record(EV_SYN, SYN_REPORT, 0)});
    }
    bool button(int code, bool pressed)
    {
        return write_records({record(EV_KEY, uint16_t(code), pressed), record(EV_SYN, SYN_REPORT, 0)});
    }
    bool wheel(int steps) { return write_records({record(EV_REL, REL_WHEEL, steps), record(EV_SYN, SYN_REPORT, 0)}); }

    // The device goes, as an unplugged mouse does.
    void destroy()
    {
        if (fd_ < 0) return;
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
        fd_ = -1;
    }

private:
    // /dev/input/eventN of the device, from its sysfs folder; devtmpfs makes
    // the node a moment after the device is registered.
    std::string find_node()
    {
        char sysname[64] = {};
        if (ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) return "";
        std::string folder = std::string("/sys/devices/virtual/input/") + sysname;
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (DIR *dir = opendir(folder.c_str())) {
                std::string found;
                while (dirent *entry = readdir(dir))
                    if (std::strncmp(entry->d_name, "event", 5) == 0) found = entry->d_name;
                closedir(dir);
                struct stat node;
                if (!found.empty() && stat(("/dev/input/" + found).c_str(), &node) == 0)
                    return "/dev/input/" + found;
            }
            timespec pause{0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        return "";
    }

    int fd_ = -1;
    std::string node_;
};
