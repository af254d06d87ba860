// What the tests on a real X server share: the mice of with-xorg-mice, fed
// with ExplorerPS/2 packets through their FIFOs, and events collected from
// the library with a handshake in place of sleeps.
#ifndef KESTRAPOD_TESTS_XSERVER_REAL_MICE_H
#define KESTRAPOD_TESTS_XSERVER_REAL_MICE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kestrapod.h"
#include "recorded_event.h"

namespace xreal {

using recorded::Event;

// Long enough for a loaded two-core machine; a passing run never waits it out.
constexpr auto patience = std::chrono::seconds(20);
// After the expected events, this long without more shows nothing extra came.
constexpr auto settle = std::chrono::milliseconds(200);

// Polls until `count` events came or patience ran out, then for the settle
// time more, so that an extra event shows up in the result.
inline std::vector<Event> collect(size_t count)
{
    std::vector<Event> events;
    auto deadline = std::chrono::steady_clock::now() + patience;
    bool settling = false;
    while (std::chrono::steady_clock::now() < deadline) {
        InputEvent e = {};
        if (KestrapodNextEvent(&e)) {
            events.push_back(recorded::of(e));
            continue;
        }
        if (!settling && events.size() >= count) {
            settling = true;
            deadline = std::chrono::steady_clock::now() + settle;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return events;
}

enum Button { left = 0x01, right = 0x02, middle = 0x04, side = 0x10 << 8, extra = 0x20 << 8 };

// One mouse of the server, by its place in KESTRAPOD_MOUSE_FIFOS.
class Mouse {
public:
    explicit Mouse(int index)
    {
        const char *all = getenv("KESTRAPOD_MOUSE_FIFOS");
        std::string list = all ? all : "";
        for (int i = 0; i < index && !list.empty(); ++i) {
            const size_t colon = list.find(':');
            list = colon == std::string::npos ? "" : list.substr(colon + 1);
        }
        path_ = list.substr(0, list.find(':'));
        fd_ = path_.empty() ? -1 : open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    }
    ~Mouse()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // dx, dy in X's sense: y grows downwards, where PS/2 counts upwards.
    void move(int dx, int dy) { send(dx, -dy, 0); }
    void press(int button)
    {
        held_ |= button;
        send(0, 0, 0);
    }
    void release(int button)
    {
        held_ &= ~button;
        send(0, 0, 0);
    }
    void click(int button)
    {
        press(button);
        release(button);
    }
    // Negative: away from the user, which X reports as button 4.
    void wheel(int steps) { send(0, 0, steps); }

private:
    void send(int dx, int dy_ps2, int wheel)
    {
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(0x08 | (held_ & 0x07) | (dx < 0 ? 0x10 : 0) | (dy_ps2 < 0 ? 0x20 : 0)),
            static_cast<unsigned char>(dx), static_cast<unsigned char>(dy_ps2),
            static_cast<unsigned char>((wheel & 0x0F) | ((held_ >> 8) & 0x30))};
        ASSERT_EQ(write(fd_, bytes, sizeof bytes), 4) << path_;
    }

    std::string path_;
    int fd_ = -1;
    int held_ = 0;
};

// The X device id of the device of that name, from xinput.
inline int device_id(const std::string &name)
{
    const std::string command = "xinput list --id-only '" + name + "'";
    FILE *out = popen(command.c_str(), "r");
    int id = -1;
    if (out) {
        if (fscanf(out, "%d", &id) != 1)
            id = -1;
        pclose(out);
    }
    return id;
}

constexpr int32_t rel = RelativeMotion, button = ButtonChange, wheel = WheelStep, lost = DeviceLost;

}

#endif
