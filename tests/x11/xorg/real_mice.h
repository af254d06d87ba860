// What the tests on a real X server share: the mice of with-xorg-mice, fed
// with ExplorerPS/2 packets through their FIFOs, and events collected from
// the library with a handshake in place of sleeps.
#ifndef KESTRAPOD_TESTS_X11_XORG_REAL_MICE_H
#define KESTRAPOD_TESTS_X11_XORG_REAL_MICE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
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

enum Button { left, right, middle, side, extra };

// One mouse of the server, by its place in KESTRAPOD_MOUSE_FIFOS. Its packets
// are written by the harness's encoder (ps2.py --feed), one process per
// mouse, which answers each command once its packets are in the FIFO.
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
        if (!path_.empty())
            start_encoder();
    }
    ~Mouse()
    {
        // At the end of its input the encoder ends.
        if (commands_)
            fclose(commands_);
        if (answers_)
            fclose(answers_);
        if (encoder_ > 0)
            waitpid(encoder_, nullptr, 0);
    }
    Mouse(const Mouse &) = delete;
    Mouse &operator=(const Mouse &) = delete;
    bool ok() const { return ready_; }

    // dx, dy in X's sense: y grows downwards.
    void move(int dx, int dy) { send("move " + std::to_string(dx) + " " + std::to_string(dy)); }
    void press(Button button) { send(std::string("press ") + names[button]); }
    void release(Button button) { send(std::string("release ") + names[button]); }
    void click(Button button) { send(std::string("click ") + names[button]); }
    // Negative: away from the user, which X reports as button 4.
    void wheel(int steps) { send("wheel " + std::to_string(steps)); }

private:
    static constexpr const char *names[] = {"left", "right", "middle", "side", "extra"};

    void start_encoder()
    {
        int to_encoder[2], from_encoder[2];
        if (pipe2(to_encoder, O_CLOEXEC) != 0)
            return;
        if (pipe2(from_encoder, O_CLOEXEC) != 0) {
            close(to_encoder[0]);
            close(to_encoder[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_encoder[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_encoder[1], 1);
        char *argv[] = {const_cast<char *>(KESTRAPOD_PYTHON), const_cast<char *>(KESTRAPOD_PS2_ENCODER),
                        const_cast<char *>("--feed"), const_cast<char *>(path_.c_str()), nullptr};
        if (posix_spawn(&encoder_, KESTRAPOD_PYTHON, &actions, nullptr, argv, environ) != 0)
            encoder_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(to_encoder[0]);
        close(from_encoder[1]);
        commands_ = fdopen(to_encoder[1], "w");
        answers_ = fdopen(from_encoder[0], "r");
        ready_ = encoder_ > 0 && commands_ && answers_ && answer() == "ready";
    }

    std::string answer()
    {
        char line[512];
        if (!fgets(line, sizeof line, answers_))
            return "(the encoder ended)";
        std::string text = line;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    void send(const std::string &command)
    {
        ASSERT_TRUE(ready_) << "no encoder for the mouse at " << path_;
        ASSERT_GE(fprintf(commands_, "%s\n", command.c_str()), 0);
        ASSERT_EQ(fflush(commands_), 0);
        ASSERT_EQ(answer(), "ok") << command << " on " << path_;
    }

    std::string path_;
    pid_t encoder_ = -1;
    FILE *commands_ = nullptr;
    FILE *answers_ = nullptr;
    bool ready_ = false;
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
