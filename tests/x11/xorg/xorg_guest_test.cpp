// The library as a guest in its host's process, on a real X server with two
// real mice: the host goes on when the library's connection is lost (the
// server ended, or the library's client killed), each mouse is lost once,
// and a stop and a start work after it; the host's own X errors stay its
// own; a server grab by another client holds up no poll.
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

#include "real_mice.h"

// After GoogleTest's headers, whose names X's macros (None) would break.
#include <X11/Xlib.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

using namespace xreal;
using Clock = std::chrono::steady_clock;

namespace {

long elapsed_ms(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A connection of the test's own, beside the library's.
class Client {
public:
    Client() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Client() { xcb_disconnect(connection_); }
    bool ok() const { return !xcb_connection_has_error(connection_); }
    xcb_connection_t *get() const { return connection_; }

    // Waits until the server has done everything asked so far.
    void sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    // The resource base of the library's client: besides this one and the
    // server's own (base 0), the only client the server has during the test.
    uint32_t library_client()
    {
        const uint32_t own = xcb_get_setup(connection_)->resource_id_base;
        xcb_res_query_clients_reply_t *reply =
            xcb_res_query_clients_reply(connection_, xcb_res_query_clients(connection_), nullptr);
        uint32_t found = 0;
        int others = 0;
        if (!reply)
            return found;
        for (xcb_res_client_iterator_t i = xcb_res_query_clients_clients_iterator(reply); i.rem;
             xcb_res_client_next(&i)) {
            const uint32_t base = i.data->resource_base;
            if (base != own && base != 0) {
                found = base;
                ++others;
            }
        }
        free(reply);
        return others == 1 ? found : 0;
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        free(reply);
        return atom;
    }

    // The device's "Device Enabled" property, set through this connection.
    void set_enabled(int id, bool enabled)
    {
        // XCB sends the items padded to whole protocol units.
        const uint8_t value[4] = {enabled};
        xcb_input_xi_change_property(connection_, static_cast<xcb_input_device_id_t>(id), XCB_PROP_MODE_REPLACE, 8,
                                     atom("Device Enabled"), XCB_ATOM_INTEGER, 1, value);
        sync();
    }

private:
    xcb_connection_t *connection_;
};

// Every way the library's connection may be lost, while it polls or waits.
enum class Loss { server_terminated, server_killed, client_killed_by_xkill, client_killed_by_request };

struct LossCase {
    const char *name;
    Loss loss;
    bool waiting;
};

void lose_connection(Loss loss)
{
    const char *pid = getenv("KESTRAPOD_XSERVER_PID");
    switch (loss) {
    case Loss::server_terminated:
    case Loss::server_killed:
        ASSERT_NE(pid, nullptr);
        ASSERT_EQ(kill(static_cast<pid_t>(atoi(pid)), loss == Loss::server_killed ? SIGKILL : SIGTERM), 0);
        return;
    case Loss::client_killed_by_xkill:
    case Loss::client_killed_by_request: {
        Client killer;
        ASSERT_TRUE(killer.ok());
        const uint32_t library = killer.library_client();
        ASSERT_NE(library, 0u);
        if (loss == Loss::client_killed_by_request) {
            xcb_kill_client(killer.get(), library);
            killer.sync();
        } else {
            char command[64];
            snprintf(command, sizeof command, "xkill -id 0x%x >/dev/null", library);
            ASSERT_EQ(system(command), 0);
        }
        return;
    }
    }
}

// Named in the test's name; nothing else of it is worth printing.
void PrintTo(const LossCase &c, std::ostream *out) { *out << c.name; }

class ConnectionLost : public ::testing::TestWithParam<LossCase> {};

}

TEST_P(ConnectionLost, TheHostGoesOnWithEachMouseLostOnceThenStopAndStart)
{
    const LossCase &c = GetParam();
    ASSERT_EQ(KestrapodStart(), 2);
    Mouse m0(0);
    ASSERT_TRUE(m0.ok());
    m0.move(2, 0);
    EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 0, 0, 2}}));

    std::vector<Event> events;
    std::thread loser;
    const auto begin = Clock::now();
    if (c.waiting) {
        // The loss comes while the library sleeps in its wait.
        loser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            lose_connection(c.loss);
        });
        InputEvent e = {};
        while (events.size() < 2 && KestrapodWaitEvent(&e, 20000))
            events.push_back(recorded::of(e));
        loser.join();
    } else {
        lose_connection(c.loss);
        events = collect(2);
    }
    EXPECT_LT(elapsed_ms(begin), 5000);
    EXPECT_EQ(events, (std::vector<Event>{{lost, 0, 0, 0}, {lost, 1, 0, 0}}));
    InputEvent e = {};
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
    const auto again = Clock::now();
    EXPECT_EQ(KestrapodWaitEvent(&e, 3000), 0);
    EXPECT_LT(elapsed_ms(again), 1000); // nothing to sleep on
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Kestrapod test mouse 1");

    KestrapodStop();
    const bool server_gone = c.loss == Loss::server_terminated || c.loss == Loss::server_killed;
    if (server_gone) {
        // Until the server has gone entirely, it may still take a connection.
        for (auto until = Clock::now() + patience; KestrapodStart() != 0 && Clock::now() < until;)
            KestrapodStop();
        EXPECT_EQ(KestrapodStart(), 0);
    } else {
        ASSERT_EQ(KestrapodStart(), 2);
        m0.move(0, 3);
        EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 0, 1, 3}}));
    }
    KestrapodStop();
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ConnectionLost,
                         ::testing::Values(LossCase{"ServerTerminatedWhilePolling", Loss::server_terminated, false},
                                           LossCase{"ServerTerminatedWhileWaiting", Loss::server_terminated, true},
                                           LossCase{"ServerKilledWhilePolling", Loss::server_killed, false},
                                           LossCase{"ServerKilledWhileWaiting", Loss::server_killed, true},
                                           LossCase{"ClientKilledByXkillWhilePolling", Loss::client_killed_by_xkill, false},
                                           LossCase{"ClientKilledByXkillWhileWaiting", Loss::client_killed_by_xkill, true},
                                           LossCase{"ClientKilledByRequestWhilePolling", Loss::client_killed_by_request, false},
                                           LossCase{"ClientKilledByRequestWhileWaiting", Loss::client_killed_by_request, true}),
                         [](const ::testing::TestParamInfo<LossCase> &info) { return std::string(info.param.name); });

namespace {

std::atomic<long> host_errors;

int count_host_error(Display *, XErrorEvent *error)
{
    if (error->error_code == BadWindow)
        ++host_errors;
    return 0;
}

}

// A thread of the host makes X errors of its own through Xlib while the
// library starts and stops again and again: every start finds both mice,
// every one of the host's errors reaches the host's handler, and the handler
// stays the host's.
TEST(Guest, TheHostsOwnXErrorsStayItsOwnDuringManyStarts)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const XErrorHandler before = XSetErrorHandler(count_host_error);
    std::atomic<bool> done(false);
    long made = 0;
    std::thread host([&] {
        while (!done) {
            XWindowAttributes attributes;
            XGetWindowAttributes(display, 0x3FFFFF, &attributes); // no such window
            ++made;
        }
    });
    int found_both = 0;
    constexpr int starts = 300;
    for (int i = 0; i < starts; ++i) {
        found_both += KestrapodStart() == 2;
        KestrapodStop();
    }
    done = true;
    host.join();
    XSync(display, False);
    EXPECT_EQ(found_both, starts);
    EXPECT_GT(made, 0);
    EXPECT_EQ(host_errors.load(), made);
    EXPECT_EQ(XSetErrorHandler(before), count_host_error);
    XCloseDisplay(display);
}

// Another client grabs the server while a mouse arrives: polls return at
// once all the while, the other mouse's input still comes, and the arrival
// is reported once the grab ends.
TEST(Guest, AServerGrabDuringAnArrivalHoldsUpNoPoll)
{
    ASSERT_EQ(KestrapodStart(), 2);
    const int id = device_id("Kestrapod test mouse 1");
    ASSERT_GT(id, 0);
    Client grabber;
    ASSERT_TRUE(grabber.ok());
    grabber.set_enabled(id, false);
    EXPECT_EQ(collect(1), (std::vector<Event>{{lost, 1, 0, 0}}));

    xcb_grab_server(grabber.get());
    grabber.set_enabled(id, true); // only the grabbing client is served now
    Mouse m0(0);
    m0.move(3, 0);
    long slowest_ms = 0;
    std::vector<Event> during;
    for (const auto until = Clock::now() + std::chrono::milliseconds(600); Clock::now() < until;) {
        InputEvent e = {};
        const auto poll = Clock::now();
        if (KestrapodNextEvent(&e))
            during.push_back(recorded::of(e));
        slowest_ms = std::max(slowest_ms, elapsed_ms(poll));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LT(slowest_ms, 50);
    EXPECT_EQ(during, (std::vector<Event>{{rel, 0, 0, 3}}));

    xcb_ungrab_server(grabber.get());
    grabber.sync();
    EXPECT_EQ(collect(1), (std::vector<Event>{{DeviceAdded, 1, 0, 0}}));
    KestrapodStop();
}

// A server held by another client's grab answers no new client: a start
// ends within its limit, with nothing found and nothing left open.
TEST(Guest, AStartDuringAServerGrabEndsWithinItsLimit)
{
    Client grabber;
    ASSERT_TRUE(grabber.ok());
    xcb_grab_server(grabber.get());
    grabber.sync();
    const auto begin = Clock::now();
    EXPECT_EQ(KestrapodStart(), 0);
    const long took = elapsed_ms(begin);
    EXPECT_GE(took, 500);
    EXPECT_LT(took, 500 + 300);
    xcb_ungrab_server(grabber.get());
    grabber.sync();
    EXPECT_EQ(KestrapodStart(), 2);
    KestrapodStop();
}
