// The crosshairs window, in plain Xlib: a strip with the count at the top,
// the drawing area, and the list of mice along the bottom. Everything drawn in
// the area goes into a picture (a pixmap) first, so that an expose or a
// resize repaints every trail from it; the window is repainted at most once
// per frame.
#ifndef KESTRAPOD_CROSSHAIRS_VIEW_H
#define KESTRAPOD_CROSSHAIRS_VIEW_H

#include <X11/Xlib.h>

#include "scene.h"

struct View {
    Display *display;
    Window window;
    GC gc;
    XFontStruct *font;
    bool font_loaded; // ours to unload, not the server's default font
    Atom wm_protocols, wm_delete_window, utf8_string, state_atom;
    unsigned long face_pixel, white_pixel, text_pixel, press_pixel;
    unsigned long mouse_pixel[kMaxMice];

    int width, height;       // the window's
    int line_height, ascent;
    int top_height;          // the strip with the count

    Pixmap picture;          // the drawing area's contents, never smaller than the area
    int picture_width, picture_height;

    bool repaint_all;        // exposed, resized, or texts changed
    bool picture_changed;    // something drawn in the area since the last frame
    unsigned long redraws;   // frames that repainted the window
    unsigned long presses;
    char last_press[64];
};

// Opens the display (null: DISPLAY) and makes the window; false when the
// display cannot be opened.
bool view_open(View &view, const char *display_name, int width, int height);
void view_close(View &view);
void view_map(View &view);

// The drawing area for this many mice in the list: its top and size.
int view_area_top(const View &view);
void view_area_size(View &view, int mice, int *width, int *height);

// Makes the picture at least the area's size, keeping what it holds.
void view_fit_picture(View &view, int area_width, int area_height);

// Takes one X event. Sets *quit on Escape, q or the window's close button,
// and *resized when the window's size changed.
void view_handle_event(View &view, const XEvent &event, bool *quit, bool *resized);

void view_draw_crosshair(View &view, int index, int x, int y);
void view_draw_press(View &view, const PressText &press);

// Ends the frame: repaints what changed, at most once, and publishes what
// the window shows in its _KESTRAPOD_CROSSHAIRS_STATE property.
void view_present(View &view, const Scene &scene);

#endif
