// Start and stop of the raw-input back end.
#include "backend.h"

#include "capture_window.h"
#include "device_table.h"
#include "discovery.h"
#include "entry_points.h"
#include "event_ring.h"
#include "polling.h"
#include "registration.h"

namespace rawinput {

namespace {

void stop()
{
    end_registration();
    cleanup_capture_window();
    device_table.count = 0;
    entry_points.DeleteCriticalSection(&ring_lock);
}

int32_t start()
{
    device_table.count = 0;
    if (!bind_entry_points())
        return 0;
    if (!enumerate_devices())
        return 0;
    if (!setup_capture_window()) {
        cleanup_capture_window();
        device_table.count = 0;
        return 0;
    }
    // No mouse qualified: the front end will not stop this back end, so undo
    // the set-up now, and a later start finds the class free again.
    if (device_table.count == 0)
        stop();
    return device_table.count;
}


}

}

const Backend RawInputBackend = {
    rawinput::start,
    rawinput::stop,
    rawinput::device_label,
    rawinput::next_event,
    rawinput::wait_event,
    rawinput::handle_raw_input,
};
