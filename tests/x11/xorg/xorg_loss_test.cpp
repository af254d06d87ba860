// Bursts of real mice that the caller does not drain at once, through the
// public header, beside a bare XInput 2 reader of the same server as the
// reference for what the server delivered: a logger busy while two mice
// send, three mice at about 1 kHz drained every 250 ms, and reports 20 ms
// apart drained late. Nothing the server sent is lost, and each report
// keeps its own server time.
#include <poll.h>

#include <atomic>
#include <mutex>

#include "real_mice.h"

// After GoogleTest's headers, whose names X's macros would break.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

using namespace xreal;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr int server_mice = 3; // as the server of this program has

// What one mouse's raw motion gave: each report's server time and the sum
// of each axis.
struct Seen {
    std::vector<uint32_t> times;
    int64_t sum[2] = {0, 0};
};

// Raw motion of the test's mice read on a connection of its own, from the
// slave devices themselves, on a thread of its own from construction on.
class BareReader {
public:
    BareReader() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_) || !find_mice() || !select_raw_motion())
            return;
        ok_ = true;
        reader_ = std::thread([this] { read(); });
    }
    ~BareReader()
    {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        xcb_disconnect(connection_);
    }
    BareReader(const BareReader &) = delete;
    BareReader &operator=(const BareReader &) = delete;
    bool ok() const { return ok_; }

    Seen seen(int mouse)
    {
        std::lock_guard<std::mutex> hold(lock_);
        return seen_[mouse];
    }

    // Waits until each of the first `mice` mice had `reports`; false when
    // patience ran out first.
    bool wait_for(int mice, size_t reports)
    {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                int done = 0;
                for (int m = 0; m < mice; ++m)
                    done += seen_[m].times.size() >= reports;
                if (done == mice)
                    return true;
            }
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(milliseconds(2));
        }
    }

private:
    bool find_mice()
    {
        xcb_input_xi_query_device_reply_t *devices = xcb_input_xi_query_device_reply(
            connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr);
        if (!devices)
            return false;
        for (auto i = xcb_input_xi_query_device_infos_iterator(devices); i.rem; xcb_input_xi_device_info_next(&i)) {
            const std::string name(xcb_input_xi_device_info_name(i.data), xcb_input_xi_device_info_name_length(i.data));
            for (int m = 0; m < server_mice; ++m)
                if (name == "Kestrapod test mouse " + std::to_string(m))
                    ids_[m] = i.data->deviceid;
        }
        free(devices);
        for (int id : ids_)
            if (!id)
                return false;
        return true;
    }

    bool select_raw_motion()
    {
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection_, &xcb_input_id);
        xcb_input_xi_query_version_reply_t *version = xcb_input_xi_query_version_reply(
            connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr);
        const bool present = extension && extension->present && version;
        free(version);
        if (!present)
            return false;
        opcode_ = extension->major_opcode;
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask = {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_generic_error_t *error =
            xcb_request_check(connection_, xcb_input_xi_select_events_checked(connection_, root, 1, &mask.head));
        free(error);
        return !error;
    }

    void read()
    {
        while (!stop_) {
            xcb_generic_event_t *event = xcb_poll_for_event(connection_);
            if (!event) {
                if (xcb_connection_has_error(connection_))
                    return;
                pollfd fd = {xcb_get_file_descriptor(connection_), POLLIN, 0};
                poll(&fd, 1, 20);
                continue;
            }
            take(event);
            free(event);
        }
    }

    void take(const xcb_generic_event_t *event)
    {
        const auto *raw = reinterpret_cast<const xcb_input_raw_motion_event_t *>(event);
        if ((event->response_type & 0x7F) != XCB_GE_GENERIC || raw->extension != opcode_ ||
            raw->event_type != XCB_INPUT_RAW_MOTION)
            return;
        int mouse = -1;
        for (int m = 0; m < server_mice; ++m)
            if (ids_[m] == raw->deviceid)
                mouse = m;
        if (mouse < 0 || xcb_input_raw_button_press_valuator_mask_length(raw) < 1)
            return;
        const uint32_t bits = xcb_input_raw_button_press_valuator_mask(raw)[0];
        const xcb_input_fp3232_t *values = xcb_input_raw_button_press_axisvalues_raw(raw);
        std::lock_guard<std::mutex> hold(lock_);
        Seen &seen = seen_[mouse];
        seen.times.push_back(raw->time);
        int packed = 0;
        for (int axis = 0; axis < 2; ++axis)
            if (bits >> axis & 1)
                seen.sum[axis] += values[packed++].integral;
    }

    xcb_connection_t *connection_;
    uint8_t opcode_ = 0;
    int ids_[server_mice] = {};
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    Seen seen_[server_mice];
    std::thread reader_;
};

// Report i of a mouse moves by this much; never 0, so that each report
// gives one event per axis.
int dx(int mouse, int i) { return 1 + (i + mouse) % 3; }
int dy(int mouse, int i) { return -(1 + (i + mouse) % 2); }

int64_t sent_sum(int mouse, int axis, int reports)
{
    int64_t sum = 0;
    for (int i = 0; i < reports; ++i)
        sum += axis == 0 ? dx(mouse, i) : dy(mouse, i);
    return sum;
}

// Each of the first `mice` mice sends `reports` reports `period` apart, on
// a thread of its own; returns once all were written.
void send_from(std::vector<Mouse *> mice, int reports, std::chrono::microseconds period)
{
    std::vector<std::thread> senders;
    const auto begin = Clock::now();
    for (size_t m = 0; m < mice.size(); ++m)
        senders.emplace_back([&, m] {
            for (int i = 0; i < reports; ++i) {
                std::this_thread::sleep_until(begin + i * period);
                mice[m]->move(dx(static_cast<int>(m), i), dy(static_cast<int>(m), i));
            }
        });
    for (std::thread &sender : senders)
        sender.join();
}

// Takes what waits, every `every` (at once when zero), until `count` events
// came or patience ran out, then for the settle time more.
std::vector<KestrapodTimedEvent> drain(size_t count, milliseconds every)
{
    std::vector<KestrapodTimedEvent> events;
    auto deadline = Clock::now() + patience;
    bool settling = false;
    while (Clock::now() < deadline) {
        KestrapodTimedEvent e = {};
        if (KestrapodNextTimedEvent(&e)) {
            events.push_back(e);
            continue;
        }
        if (!settling && events.size() >= count) {
            settling = true;
            deadline = Clock::now() + settle;
        }
        std::this_thread::sleep_for(every.count() ? every : milliseconds(1));
    }
    return events;
}

// What the library gave of one mouse.
struct Given {
    size_t reports = 0;
    int64_t sum[2] = {0, 0};
    std::vector<int64_t> times_us; // one per report
};

// Checks that the events are motion of the first `mice` mice only, both
// axes of each report with one number and time, the numbers one apart;
// fills in each mouse's tally.
void tally(const std::vector<KestrapodTimedEvent> &events, std::vector<Given> &given)
{
    const int mice = static_cast<int>(given.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const KestrapodTimedEvent &e = events[i];
        const InputEvent &x = e.event;
        ASSERT_EQ(x.kind, RelativeMotion) << "event " << i << " of device " << x.device;
        ASSERT_TRUE(x.device >= 0 && x.device < mice) << "event " << i;
        if (x.control == 0) {
            ASSERT_LT(i + 1, events.size());
            const KestrapodTimedEvent &y = events[i + 1];
            ASSERT_EQ(y.event.kind, RelativeMotion);
            ASSERT_EQ(y.event.control, 1);
            ASSERT_EQ(y.event.device, x.device);
            ASSERT_EQ(y.report, e.report);
            ASSERT_EQ(y.time_us, e.time_us);
            if (i > 0) {
                ASSERT_EQ(e.report, events[i - 1].report + 1) << "event " << i;
            }
            Given &g = given[x.device];
            ++g.reports;
            g.sum[0] += x.amount;
            g.sum[1] += y.event.amount;
            g.times_us.push_back(e.time_us);
            ++i;
        } else {
            ADD_FAILURE() << "event " << i << ": y without x";
        }
    }
}

// Both the bare reader and the library got every report of each mouse,
// and the library each at the server's time.
void expect_all_reports(BareReader &bare, const std::vector<Given> &given, int reports)
{
    for (int m = 0; m < static_cast<int>(given.size()); ++m) {
        const Seen seen = bare.seen(m);
        EXPECT_EQ(seen.times.size(), static_cast<size_t>(reports)) << "bare, mouse " << m;
        EXPECT_EQ(given[m].reports, static_cast<size_t>(reports)) << "library, mouse " << m;
        for (int axis = 0; axis < 2; ++axis) {
            EXPECT_EQ(seen.sum[axis], sent_sum(m, axis, reports)) << "bare, mouse " << m << " axis " << axis;
            EXPECT_EQ(given[m].sum[axis], sent_sum(m, axis, reports)) << "library, mouse " << m << " axis " << axis;
        }
        if (given[m].times_us.size() != seen.times.size())
            continue;
        for (size_t i = 0; i < seen.times.size(); ++i)
            ASSERT_EQ(given[m].times_us[i], int64_t{seen.times[i]} * 1000) << "mouse " << m << " report " << i;
    }
}

}

// Busy while two mice send 1,500 reports each at 500 a second, the logger
// finds them all waiting with the server.
TEST(Loss, ALoggerBusyWhileTwoMiceSendGetsEveryReportOfBoth)
{
    constexpr int reports = 1500;
    ASSERT_EQ(KestrapodStart(), server_mice);
    BareReader bare;
    ASSERT_TRUE(bare.ok());
    Mouse m0(0), m1(1);
    ASSERT_TRUE(m0.ok() && m1.ok());
    send_from({&m0, &m1}, reports, std::chrono::microseconds(2000));
    // Busy until the server has delivered the last of them.
    ASSERT_TRUE(bare.wait_for(2, reports));
    std::vector<Given> given(2);
    tally(drain(2 * 2 * reports, milliseconds(0)), given);
    expect_all_reports(bare, given, reports);
    KestrapodStop();
}

// Three mice at about 1 kHz for a second, drained every 250 ms: each drain
// finds more than the ring holds.
TEST(Loss, ThreeMiceAtAKilohertzDrainedEveryQuarterSecondLoseNothing)
{
    constexpr int reports = 1000;
    ASSERT_EQ(KestrapodStart(), server_mice);
    BareReader bare;
    ASSERT_TRUE(bare.ok());
    Mouse m0(0), m1(1), m2(2);
    ASSERT_TRUE(m0.ok() && m1.ok() && m2.ok());
    std::thread senders([&] { send_from({&m0, &m1, &m2}, reports, std::chrono::microseconds(1000)); });
    const std::vector<KestrapodTimedEvent> events = drain(3 * 2 * reports, milliseconds(250));
    senders.join();
    ASSERT_TRUE(bare.wait_for(3, reports));
    std::vector<Given> given(3);
    tally(events, given);
    expect_all_reports(bare, given, reports);
    KestrapodStop();
}

// Ten reports 20 ms apart, taken half a second after the last: each comes
// with the server's time of its own, as far apart as they were sent.
TEST(Loss, ReportsTwentyMillisecondsApartDrainedLateKeepTheirTimes)
{
    constexpr int reports = 10;
    ASSERT_EQ(KestrapodStart(), server_mice);
    BareReader bare;
    ASSERT_TRUE(bare.ok());
    Mouse m0(0);
    ASSERT_TRUE(m0.ok());
    std::vector<Clock::time_point> sent;
    for (int i = 0; i < reports; ++i) {
        if (i)
            std::this_thread::sleep_for(milliseconds(20));
        m0.move(dx(0, i), dy(0, i));
        sent.push_back(Clock::now());
    }
    std::this_thread::sleep_for(milliseconds(500));
    std::vector<Given> given(1);
    tally(drain(2 * reports, milliseconds(0)), given);
    ASSERT_TRUE(bare.wait_for(1, reports));
    expect_all_reports(bare, given, reports);
    ASSERT_EQ(given[0].times_us.size(), static_cast<size_t>(reports));
    // The server's clock counts whole milliseconds, a coarse clock's ticks
    // apart; the encoder's answer comes a scheduling slice after its write.
    constexpr double slack_ms = 10;
    for (int i = 1; i < reports; ++i) {
        const double apart_ms = (given[0].times_us[i] - given[0].times_us[i - 1]) / 1000.0;
        const double sent_ms = std::chrono::duration<double, std::milli>(sent[i] - sent[i - 1]).count();
        EXPECT_GE(apart_ms, 20 - slack_ms) << "report " << i;
        EXPECT_NEAR(apart_ms, sent_ms, slack_ms) << "report " << i;
    }
    KestrapodStop();
}
