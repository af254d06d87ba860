// A bare XInput 2 reader, for the Xwayland rig's proof: lists the server's
// devices, then prints every raw motion and raw button event on the root
// window, with the device that sent it, until its standard input closes.
//
//   device ID USE NAME        one per device, in the server's order
//   ready                     once the raw events are selected
//   motion SOURCEID DEVICEID DX DY
//   press SOURCEID DEVICEID BUTTON / release SOURCEID DEVICEID BUTTON
//
// USE is master-pointer, master-keyboard, slave-pointer, slave-keyboard or
// floating. DX and DY are the raw (unaccelerated) values, 0 for an axis that
// did not move.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace {

const char *use_of(int use)
{
    switch (use) {
    case XIMasterPointer: return "master-pointer";
    case XIMasterKeyboard: return "master-keyboard";
    case XISlavePointer: return "slave-pointer";
    case XISlaveKeyboard: return "slave-keyboard";
    default: return "floating";
    }
}

// The raw value of valuator `axis`, or 0 when the event does not carry it.
double raw_value(const XIRawEvent &event, int axis)
{
    const double *value = event.raw_values;
    for (int bit = 0; bit < event.valuators.mask_len * 8; ++bit) {
        if (!XIMaskIsSet(event.valuators.mask, bit)) continue;
        if (bit == axis) return *value;
        ++value;
    }
    return 0.0;
}

void print_event(const XIRawEvent &event)
{
    if (event.evtype == XI_RawMotion)
        std::printf("motion %d %d %g %g\n", event.sourceid, event.deviceid, raw_value(event, 0), raw_value(event, 1));
    else
        std::printf("%s %d %d %d\n", event.evtype == XI_RawButtonPress ? "press" : "release", event.sourceid,
                    event.deviceid, event.detail);
}

}  // namespace

int main()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xi2_raw_reader: cannot open the display\n");
        return 1;
    }
    int opcode, first_event, first_error, major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        std::fprintf(stderr, "xi2_raw_reader: the server has no XInput 2.2\n");
        return 1;
    }
    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int index = 0; index < count; ++index)
        std::printf("device %d %s %s\n", devices[index].deviceid, use_of(devices[index].use), devices[index].name);
    XIFreeDeviceInfo(devices);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd watched[] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie *cookie = &event.xcookie;
            if (cookie->type == GenericEvent && cookie->extension == opcode && XGetEventData(display, cookie)) {
                print_event(*static_cast<XIRawEvent *>(cookie->data));
                XFreeEventData(display, cookie);
            }
        }
        std::fflush(stdout);
        if (poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0) break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
