// kestrapod-events: lists the mice the library finds, then prints one line
// per event until a given time has passed or Ctrl+C is pressed.
//
// It uses only the library's public header; what it needs of the system
// beside that is in events_platform.h.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "events_platform.h"
#include "kestrapod.h"

namespace {

constexpr char usage_head[] =
    "       kestrapod-events --help\n"
    "\n"
    "Lists the mice that the Kestrapod library finds, each with its index and\n"
    "label, then prints one line per event of any mouse:\n"
    "\n"
    "  #INDEX [LABEL] KIND CONTROL AMOUNT\n"
    "\n"
    "KIND is RelativeMotion, AbsoluteMotion, ButtonChange, WheelStep,\n"
    "DeviceLost, DeviceAdded or EventsDropped. CONTROL is x or y for motion;\n"
    "left, right, middle, fourth or fifth for a button; wheel for the wheel.\n"
    "AMOUNT is the movement or the coordinate, 1 (pressed) or 0 (released), +1\n"
    "or -1 for a wheel step. DeviceLost, a mouse that has gone, and DeviceAdded,\n"
    "a mouse that came (or came back with its index), have neither control nor\n"
    "amount. EventsDropped, input of that mouse lost at that place, has only the\n"
    "number of events lost (0 when the system did not say).\n"
    "\n"
    "Options:\n"
    "  -d, --duration SECONDS  stop after this many whole seconds (1 to 1000000);\n"
    "                          without it the tool runs until Ctrl+C\n"
    "  -t, --timed             begin each line with the time the system had the\n"
    "                          report (microseconds of its monotonic clock) and\n"
    "                          the report's number, and end a wheel step's line\n"
    "                          with the turn in the system's units (120 a notch):\n"
    "                          TIME_US REPORT #INDEX [LABEL] KIND CONTROL AMOUNT\n"
    "  -i, --info              list each mouse's vendor and product ids, the\n"
    "                          product name, serial number and place it reports\n";
constexpr char usage_tail[] =
    "  -h, --help              show this text\n"
    "\n"
    "Ctrl+C stops the tool. It exits with 0 after it stopped the library, with\n"
    "1 when no mouse was found, and with 2 for a bad command line.\n";

constexpr uint32_t max_duration_seconds = 1000000; // well within the clock's wrap
// The longest the tool sleeps in the library before it looks at Ctrl+C again.
constexpr int32_t wait_slice_ms = 50;

int bad_command_line(const char *what, const char *argument)
{
    fprintf(stderr, "kestrapod-events: %s: %s\nTry 'kestrapod-events --help'.\n", what, argument);
    return 2;
}

bool parse_seconds(const char *text, uint32_t &ms)
{
    if (!*text)
        return false;
    uint32_t seconds = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        seconds = seconds * 10 + static_cast<uint32_t>(*c - '0');
        if (seconds > max_duration_seconds)
            return false;
    }
    if (seconds == 0)
        return false;
    ms = seconds * 1000;
    return true;
}

struct Options {
    uint32_t duration_ms; // 0: until Ctrl+C
    bool timed;
    bool info;
};

// 0 to go on, otherwise the exit status (after printing help or an error).
int parse(int argc, char **argv, Options &options)
{
    options = {};
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
            fputs(platform_synopsis, stdout);
            fputs(usage_head, stdout);
            fputs(platform_usage, stdout);
            fputs(usage_tail, stdout);
            fputs(platform_notes, stdout);
            return -1;
        }
        if (platform_option(arg))
            continue;
        if (!strcmp(arg, "-t") || !strcmp(arg, "--timed")) {
            options.timed = true;
            continue;
        }
        if (!strcmp(arg, "-i") || !strcmp(arg, "--info")) {
            options.info = true;
            continue;
        }
        const char *value = nullptr;
        if (!strcmp(arg, "-d") || !strcmp(arg, "--duration")) {
            if (i + 1 >= argc)
                return bad_command_line("missing number of seconds after", arg);
            value = argv[++i];
        } else if (!strncmp(arg, "--duration=", 11)) {
            value = arg + 11;
        } else {
            return bad_command_line("unknown argument", arg);
        }
        if (!parse_seconds(value, options.duration_ms))
            return bad_command_line("not a number of seconds from 1 to 1000000", value);
    }
    return 0;
}

const char *kind_name(int32_t kind)
{
    switch (kind) {
    case AbsoluteMotion: return "AbsoluteMotion";
    case RelativeMotion: return "RelativeMotion";
    case ButtonChange: return "ButtonChange";
    case WheelStep: return "WheelStep";
    case DeviceLost: return "DeviceLost";
    case DeviceAdded: return "DeviceAdded";
    case EventsDropped: return "EventsDropped";
    }
    return nullptr;
}

const char *control_name(int32_t kind, int32_t control)
{
    static const char *const axes[] = {"x", "y"};
    static const char *const buttons[] = {"left", "right", "middle", "fourth", "fifth"};
    if ((kind == AbsoluteMotion || kind == RelativeMotion) && control >= 0 && control < 2)
        return axes[control];
    if (kind == ButtonChange && control >= 0 && control < 5)
        return buttons[control];
    if (kind == WheelStep && control == 0)
        return "wheel";
    return nullptr;
}

void print_event(const KestrapodTimedEvent &timed, bool with_time)
{
    const InputEvent &event = timed.event;
    if (with_time)
        printf("%lld %lu ", static_cast<long long>(timed.time_us), static_cast<unsigned long>(timed.report));
    // A mouse that arrived has an index beyond the count at start; the label
    // is null only for an index the library does not know.
    const char *label = event.device >= 0 ? KestrapodDeviceLabel(static_cast<uint32_t>(event.device)) : nullptr;
    printf("#%d [%s] ", event.device, label ? label : "?");
    const char *kind = kind_name(event.kind);
    if (kind)
        fputs(kind, stdout);
    else
        printf("kind%d", event.kind);
    if (event.kind == EventsDropped) {
        printf(" %d", event.amount);
    } else if (event.kind != DeviceLost && event.kind != DeviceAdded) {
        const char *control = control_name(event.kind, event.control);
        if (control)
            printf(" %s", control);
        else
            printf(" control%d", event.control);
        printf(event.kind == WheelStep ? " %+d" : " %d", event.amount);
        if (with_time && event.kind == WheelStep)
            printf(" %+d", timed.wheel_delta);
    }
    putchar('\n');
    fflush(stdout);
}

struct Run {
    uint32_t begin;
    uint32_t duration_ms; // 0: until Ctrl+C
};

Run run;

// Looked at between any two events or messages, so that neither a flood of
// input nor a wait outlasts the time limit or Ctrl+C.
bool should_stop()
{
    return platform_interrupted() || (run.duration_ms && platform_ms() - run.begin >= run.duration_ms);
}

// How long the next wait may sleep: until the time limit, and never so long
// that Ctrl+C goes unseen.
int32_t next_wait_ms()
{
    if (!run.duration_ms)
        return wait_slice_ms;
    const uint32_t passed = platform_ms() - run.begin;
    if (passed >= run.duration_ms)
        return 0;
    const uint32_t left = run.duration_ms - passed;
    return left < static_cast<uint32_t>(wait_slice_ms) ? static_cast<int32_t>(left) : wait_slice_ms;
}

}

int main(int argc, char **argv)
{
    Options options;
    const int parsed = parse(argc, argv, options);
    if (parsed)
        return parsed < 0 ? 0 : parsed;

    // From here on Ctrl+C stops the tool the orderly way, also before the
    // first event is read.
    platform_catch_interrupts();
    run = {platform_ms(), options.duration_ms};
    if (!platform_show_window()) {
        fputs("kestrapod-events: could not show the window\n", stderr);
        return 1;
    }
    platform_pump(should_stop);

    const int32_t mice = KestrapodStart();
    if (mice <= 0) {
        platform_explain_no_mice();
        return 1;
    }
    printf("Mice found: %d\n", mice);
    for (int32_t i = 0; i < mice; ++i) {
        const char *label = KestrapodDeviceLabel(static_cast<uint32_t>(i));
        printf("  #%d [%s]\n", i, label ? label : "?");
        KestrapodDeviceInfo info;
        info.size = sizeof info;
        if (options.info && KestrapodGetDeviceInfo(static_cast<uint32_t>(i), &info))
            printf("      vendor %04x product %04x [%s] serial [%s] at [%s]\n", info.vendor_id, info.product_id,
                   info.product, info.serial, info.location);
    }
    if (options.duration_ms)
        printf("Reading events for %lu seconds; Ctrl+C stops earlier.\n",
               static_cast<unsigned long>(options.duration_ms / 1000));
    else
        puts("Reading events until Ctrl+C.");
    fflush(stdout);

    run = {platform_ms(), options.duration_ms};
    unsigned long events = 0;
    // Sleeps in the system until an event comes. The tool's own window is
    // looked after between events too: under Wine, its messages left
    // waiting hold up the input behind them.
    while (!should_stop()) {
        platform_pump(should_stop);
        KestrapodTimedEvent event;
        if (KestrapodWaitTimedEvent(&event, next_wait_ms())) {
            print_event(event, options.timed);
            ++events;
        }
    }

    KestrapodStop();
    printf("Stopped after %lu events.\n", events);
    fflush(stdout);
    platform_stopped();
    return 0;
}
