// kestrapod-crosshairs: one crosshair for every mouse the Kestrapod library
// finds (on the X display, or among the input devices), each moved only by
// its own mouse and leaving a trail, with a text at the crosshair for each
// button press.
//
// It reads the mice through the library's public header only; the system
// pointer is left alone for the rest of the desktop. Each frame it waits on
// its own X connection for at most a frame's time, takes the window's events,
// drains the library's events, and repaints at most once.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestrapod.h"
#include "scene.h"
#include "view.h"

namespace {

constexpr int kFrameMs = 16;
constexpr int kWidth = 800;
constexpr int kHeight = 600;

const char kUsage[] =
    "Usage: kestrapod-crosshairs\n"
    "       kestrapod-crosshairs --help\n"
    "\n"
    "Shows a window on the X display named by DISPLAY with one crosshair for\n"
    "every mouse the Kestrapod library finds: those of that X server, or, with\n"
    "KESTRAPOD_BACKEND=evdev, those of the input devices (KESTRAPOD_INPUT_DIR,\n"
    "by default /dev/input). Each mouse moves only its own crosshair and\n"
    "leaves a trail; a button press writes the mouse and the button at its\n"
    "crosshair. The count and the list of mice (\"#INDEX: LABEL\") are shown\n"
    "above and below; a mouse that goes is marked lost.\n"
    "\n"
    "Escape, q or closing the window ends it with status 0. With no display, or\n"
    "no mouse found, it says so and exits with 1; a bad command line gives 2.\n";

volatile sig_atomic_t g_signal;

void on_signal(int number)
{
    g_signal = number;
}

void catch_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Draws every crosshair that moved, widest first, so thin ones stay on top.
void draw_moved(View &view, Scene &scene)
{
    for (int position = 0; position < kMaxMice; ++position) {
        Mouse &mouse = scene.mice[draw_order(position)];
        if (!mouse.moved)
            continue;
        view_draw_crosshair(view, draw_order(position), mouse.x, mouse.y);
        mouse.moved = false;
    }
}

void fit_area(View &view, Scene &scene)
{
    int width = 0, height = 0;
    view_area_size(view, scene_count(scene), &width, &height);
    if (width != scene.area_width || height != scene.area_height) {
        scene_resize(scene, width, height);
        view_fit_picture(view, width, height);
        view.repaint_all = true;
    }
}

// One frame: window events, then the mice, then one repaint. False to end.
bool frame(View &view, Scene &scene)
{
    Display *display = view.display;
    if (!XPending(display)) {
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, kFrameMs);
    }
    bool quit = false, resized = false;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        view_handle_event(view, event, &quit, &resized);
    }
    if (quit || g_signal)
        return false;

    if (resized)
        fit_area(view, scene);
    InputEvent event;
    while (KestrapodNextEvent(&event)) {
        PressText press;
        if (scene_apply(scene, event, &press))
            view_draw_press(view, press);
        if (scene.list_changed) {
            // The list's height follows the count: lay out before an
            // arriving mouse takes the centre or any later motion is held
            // to the area.
            fit_area(view, scene);
            scene_place_arrivals(scene);
            view.repaint_all = true;
            scene.list_changed = false;
        }
    }
    draw_moved(view, scene);
    view_present(view, scene);
    return true;
}

}

int main(int argc, char **argv)
{
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 1) {
        fprintf(stderr, "kestrapod-crosshairs: unknown argument: %s\nTry 'kestrapod-crosshairs --help'.\n", argv[1]);
        return 2;
    }

    const char *display_name = getenv("DISPLAY");
    if (!display_name || !*display_name) {
        fputs("kestrapod-crosshairs: no X display: DISPLAY is not set\n", stderr);
        return 1;
    }
    View view;
    if (!view_open(view, display_name, kWidth, kHeight)) {
        fprintf(stderr, "kestrapod-crosshairs: cannot open the X display \"%s\"\n", display_name);
        return 1;
    }

    const int32_t mice = KestrapodStart();
    if (mice <= 0) {
        if (mice == 0)
            fprintf(stderr,
                    "kestrapod-crosshairs: Kestrapod found no mouse on the X display \"%s\" "
                    "(it needs XInput 2 and at least one pointing device), nor among the input "
                    "devices it may read\n",
                    display_name);
        else
            fputs("kestrapod-crosshairs: the Kestrapod library was already started\n", stderr);
        KestrapodStop();
        view_close(view);
        return 1;
    }

    catch_signals();
    static Scene scene;
    int width = 0, height = 0;
    view_area_size(view, mice, &width, &height);
    scene_start(scene, mice, width, height);
    scene.list_changed = false;
    view_fit_picture(view, width, height);
    view_map(view);
    while (frame(view, scene)) {
    }

    KestrapodStop();
    view_close(view);
    return g_signal ? 128 + g_signal : 0;
}
