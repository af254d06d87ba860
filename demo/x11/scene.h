// What the crosshairs window shows, apart from X: every mouse's crosshair,
// whether it has moved since the last frame, its colour and state, and the
// texts its presses asked for. main.cpp feeds it the library's events; the
// view draws it.
#ifndef KESTRAPOD_CROSSHAIRS_SCENE_H
#define KESTRAPOD_CROSSHAIRS_SCENE_H

#include <stdint.h>

#include "kestrapod.h"

// The library reports at most this many mice.
constexpr int kMaxMice = 32;

// Arm length of a crosshair, in pixels from its centre, as in the dialog.
constexpr int kArm = 20;

struct Mouse {
    bool known;       // listed: found at start or added since
    bool lost;        // gone; its crosshair stays where it was
    bool moved;       // to be drawn at its new place this frame
    bool arriving;    // new since the area was last laid out: not placed yet
    int x, y;         // in the drawing area
    bool absolute_seen[2];
    int32_t absolute_last[2];
    char label[256];
};

// A press of a mouse's button, to be written at its crosshair.
struct PressText {
    int x, y;
    int mouse;
    char text[32];
};

struct Scene {
    Mouse mice[kMaxMice];
    int area_width, area_height;
    bool list_changed; // the list or the count is to be written anew
};

// The mice KestrapodStart found, each at the centre of an area of this size.
void scene_start(Scene &scene, int mice, int area_width, int area_height);

// The area's new size; crosshairs outside it move to its edge.
void scene_resize(Scene &scene, int area_width, int area_height);

// Applies one event. Returns true and fills *press when it was a button press.
// After an event that changed the list, lay the area out for the new count
// and then call scene_place_arrivals.
bool scene_apply(Scene &scene, const InputEvent &event, PressText *press);

// Puts every newly arrived mouse at the centre of the area as it is now.
void scene_place_arrivals(Scene &scene);

int scene_count(const Scene &scene);

// The mouse's colour as 0xRRGGBB, and the width of its crosshair's lines.
uint32_t mouse_colour(int index);
int mouse_line_width(int index);

// The order crosshairs are drawn in, widest first, so that at the shared
// start every one stays visible: mouse 1, then mice 2 onwards, then mouse 0.
int draw_order(int position);

#endif
