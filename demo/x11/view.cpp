// The crosshairs window: set-up, layout, drawing into the picture, and the
// once-per-frame repaint.
#include "view.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

// Draws the count strip and the mouse list straight onto the window, and crosshairs and press
// texts into an off-screen pixmap that is copied between the two strips. Drawing and event
// handling only raise repaint_all or picture_changed; view_present acts on these flags once per
// frame and clears them. After view_open, view_fit_picture must run before anything is drawn or
// presented, because there is no pixmap until then. One GC serves all drawing, so colours and line
// attributes set by one function stay in force until another changes them.
const char kTitle[] = "Kestrapod crosshairs";
const char kHint[] = "Escape or q ends";
constexpr int kPad = 4;
constexpr uint32_t kFace = 0xD4D0C8;      // the dialog's face colour
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kPressText = 0x404040; // apart from every crosshair's colour

unsigned long pixel_of(Display *display, uint32_t rgb)
{
    XColor colour = {};
    // Multiplying by 0x101 repeats the byte in both halves of X's 16-bit channel, so 0xD4 becomes
    // 0xD4D4 and 0xFF becomes the full 0xFFFF; a shift by 8 would stop at 0xFF00.
    colour.red = static_cast<unsigned short>((rgb >> 16 & 0xFF) * 0x101);
    colour.green = static_cast<unsigned short>((rgb >> 8 & 0xFF) * 0x101);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    colour.flags = DoRed | DoGreen | DoBlue;
    const int screen = DefaultScreen(display);
    // When the colormap has no room, black stays black and every other colour becomes white.
    if (!XAllocColor(display, DefaultColormap(display, screen), &colour))
        return rgb ? WhitePixel(display, screen) : BlackPixel(display, screen);
    return colour.pixel;
}

void draw_text(View &view, Drawable where, int x, int baseline, const char *text)
{
    XDrawString(view.display, where, view.gc, x, baseline, text, static_cast<int>(strlen(text)));
}

// Used for both the strip and the published state, so the two cannot differ in wording; the same
// holds for list_line.
void count_text(const Scene &scene, char *text, size_t size)
{
    snprintf(text, size, "Mice found: %d", scene_count(scene));
}

// The longest line, "#31: " with a 255-character label and " (lost)", takes 267 characters and
// fits the callers' 300-byte buffers.
void list_line(const Scene &scene, int index, char *text, size_t size)
{
    const Mouse &mouse = scene.mice[index];
    snprintf(text, size, "#%d: %s%s", index, mouse.label, mouse.lost ? " (lost)" : "");
}

// Paints around the drawing area but not inside it; copy_picture fills that.
void paint_strips(View &view, const Scene &scene)
{
    Display *display = view.display;
    const int area_top = view_area_top(view);
    int area_width = 0, area_height = 0;
    // The list's top is worked out afresh from the window's size and the count, while copy_picture
    // uses the scene's stored area size. The caller must keep the scene's area in step with the
    // count, or the two would overlap or leave a gap.
    view_area_size(view, scene_count(scene), &area_width, &area_height);
    const int list_top = area_top + area_height;

    XSetForeground(display, view.gc, view.face_pixel);
    XFillRectangle(display, view.window, view.gc, 0, 0, static_cast<unsigned>(view.width),
                   static_cast<unsigned>(view.top_height));
    // In a very short window the list can start below the bottom edge. The height of 1 then keeps
    // a negative difference from turning into a huge unsigned one.
    XFillRectangle(display, view.window, view.gc, 0, list_top, static_cast<unsigned>(view.width),
                   static_cast<unsigned>(view.height > list_top ? view.height - list_top : 1));

    XSetForeground(display, view.gc, view.text_pixel);
    char text[300];
    count_text(scene, text, sizeof text);
    draw_text(view, view.window, kPad, kPad + view.ascent, text);
    const int hint_width = XTextWidth(view.font, kHint, static_cast<int>(sizeof kHint - 1));
    draw_text(view, view.window, view.width - kPad - hint_width, kPad + view.ascent, kHint);
    // Counted apart from i, so that a slot not in the list leaves no blank line.
    int line = 0;
    for (int i = 0; i < kMaxMice; ++i) {
        if (!scene.mice[i].known)
            continue;
        list_line(scene, i, text, sizeof text);
        draw_text(view, view.window, kPad, list_top + kPad + line * view.line_height + view.ascent, text);
        ++line;
    }
}

void copy_picture(View &view, const Scene &scene)
{
    // Takes only the area's size, not the picture's: the picture may be larger, and its surplus
    // would cover the list.
    XCopyArea(view.display, view.picture, view.window, view.gc, 0, 0, static_cast<unsigned>(scene.area_width),
              static_cast<unsigned>(scene.area_height), 0, view_area_top(view));
}

// Appends to the state text; drops what does not fit.
void append(char *buffer, size_t size, size_t *used, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Keeps *used at most size - 1, so the text stays terminated. vsnprintf returns the length it
// wanted, not what it wrote: with size 100, *used 90 and a text of 20, 9 characters are written
// and *used becomes 99, not 110.
void append(char *buffer, size_t size, size_t *used, const char *format, ...)
{
    if (*used >= size)
        return;
    va_list arguments;
    va_start(arguments, format);
    const int written = vsnprintf(buffer + *used, size - *used, format, arguments);
    va_end(arguments);
    if (written > 0)
        *used = *used + static_cast<size_t>(written) < size ? *used + static_cast<size_t>(written) : size - 1;
}

// What the window shows, as text, for tools and tests that cannot read glyphs.
void publish(View &view, const Scene &scene)
{
    static char state[kMaxMice * 400 + 512];
    size_t used = 0;
    char text[300];
    count_text(scene, text, sizeof text);
    append(state, sizeof state, &used, "count: %s\n", text);
    for (int i = 0; i < kMaxMice; ++i) {
        const Mouse &mouse = scene.mice[i];
        if (!mouse.known)
            continue;
        list_line(scene, i, text, sizeof text);
        append(state, sizeof state, &used, "list: %s\n", text);
        append(state, sizeof state, &used, "mouse: %d %d %d %06x %s\n", i, mouse.x, mouse.y,
               static_cast<unsigned>(mouse_colour(i)), mouse.lost ? "lost" : "active");
    }
    // Mouse positions are relative to the area, so a reader adds this top to a mouse's y to get
    // its place in the window.
    append(state, sizeof state, &used, "area: 0 %d %d %d\n", view_area_top(view), scene.area_width,
           scene.area_height);
    append(state, sizeof state, &used, "presses: %lu\n", view.presses);
    append(state, sizeof state, &used, "last press: %s\n", view.last_press);
    append(state, sizeof state, &used, "redraws: %lu\n", view.redraws);
    XChangeProperty(view.display, view.window, view.state_atom, view.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(state), static_cast<int>(used));
}

}

// The view must not be open already, as clearing it would forget the old display. The cleared
// fields also tell view_close that nothing was opened and view_fit_picture that there is no
// picture yet.
bool view_open(View &view, const char *display_name, int width, int height)
{
    memset(&view, 0, sizeof view);
    Display *display = XOpenDisplay(display_name);
    if (!display)
        return false;
    view.display = display;
    const int screen = DefaultScreen(display);

    view.face_pixel = pixel_of(display, kFace);
    view.white_pixel = WhitePixel(display, screen);
    view.text_pixel = pixel_of(display, kText);
    view.press_pixel = pixel_of(display, kPressText);
    for (int i = 0; i < kMaxMice; ++i)
        view.mouse_pixel[i] = pixel_of(display, mouse_colour(i));

    view.width = width;
    view.height = height;
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = view.face_pixel;
    // Client messages and keyboard mapping changes arrive without being selected here.
    attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask;
    view.window = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel | CWEventMask, &attributes);

    view.utf8_string = XInternAtom(display, "UTF8_STRING", False);
    view.state_atom = XInternAtom(display, "_KESTRAPOD_CROSSHAIRS_STATE", False);
    view.wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    view.wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XStoreName(display, view.window, kTitle);
    XChangeProperty(display, view.window, XInternAtom(display, "_NET_WM_NAME", False), view.utf8_string, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(kTitle),
                    static_cast<int>(sizeof kTitle - 1));
    // Writable arrays, because XClassHint holds pointers to non-const char.
    char res_name[] = "kestrapod-crosshairs";
    char res_class[] = "Kestrapod-crosshairs";
    XClassHint class_hint = {res_name, res_class};
    XSetClassHint(display, view.window, &class_hint);
    // Asks the window manager to send a message on close, which view_handle_event turns into
    // *quit, instead of cutting the connection.
    XSetWMProtocols(display, view.window, &view.wm_delete_window, 1);

    // Every copy is from the whole picture: without the NoExpose event a copy
    // otherwise brings, the next frame's wait would end at once, and mice
    // whose events trickle in would be repainted once an event.
    XGCValues gc_values = {};
    gc_values.graphics_exposures = False;
    view.gc = XCreateGC(display, view.window, GCGraphicsExposures, &gc_values);
    view.font = XLoadQueryFont(display, "fixed");
    // Noted before the fallback below can fill view.font, since view_close must release the two
    // kinds of font differently.
    view.font_loaded = view.font != nullptr;
    if (view.font)
        XSetFont(display, view.gc, view.font->fid);
    else
        view.font = XQueryFont(display, XGContextFromGC(view.gc));
    view.ascent = view.font ? view.font->ascent : 10;
    view.line_height = view.font ? view.font->ascent + view.font->descent + 2 : 14;
    // With an ascent of 11 and a descent of 2, a line is 15 pixels high and this strip 23.
    view.top_height = view.line_height + 2 * kPad;
    view.repaint_all = true;
    snprintf(view.last_press, sizeof view.last_press, "none");
    return true;
}

// Does nothing after a failed view_open or a second time, as display is null in both cases. The
// connection closes last because the other releases go through it.
void view_close(View &view)
{
    if (!view.display)
        return;
    if (view.font_loaded)
        XFreeFont(view.display, view.font);
    else if (view.font)
        XFreeFontInfo(nullptr, view.font, 1);
    if (view.picture)
        XFreePixmap(view.display, view.picture);
    XFreeGC(view.display, view.gc);
    XDestroyWindow(view.display, view.window);
    XCloseDisplay(view.display);
    view.display = nullptr;
}

void view_map(View &view)
{
    XMapWindow(view.display, view.window);
}

int view_area_top(const View &view)
{
    return view.top_height;
}

// In a window 400 high with 15-pixel lines and a 23-pixel top strip, three mice need a list of 3 *
// 15 + 8 = 53, leaving 324 for the area. Neither side falls below 1, since X refuses a pixmap of
// size zero.
void view_area_size(View &view, int mice, int *width, int *height)
{
    const int list_height = mice * view.line_height + 2 * kPad;
    const int area_height = view.height - view.top_height - list_height;
    *width = view.width > 1 ? view.width : 1;
    *height = area_height > 1 ? area_height : 1;
}

void view_fit_picture(View &view, int area_width, int area_height)
{
    if (view.picture && area_width <= view.picture_width && area_height <= view.picture_height)
        return;
    // The picture only grows, so that a window made smaller and then larger
    // again still shows the trails it had.
    const int width = area_width > view.picture_width ? area_width : view.picture_width;
    // Each side grows by itself: an 800 by 600 picture asked to hold 900 by 500 becomes 900 by
    // 600.
    const int height = area_height > view.picture_height ? area_height : view.picture_height;
    Display *display = view.display;
    const Pixmap picture = XCreatePixmap(display, view.window, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height),
                                         static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    XSetForeground(display, view.gc, view.white_pixel);
    // A new pixmap's contents are undefined, so it is whitened before the old picture is copied to
    // the same origin, where the trails keep their coordinates.
    XFillRectangle(display, picture, view.gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (view.picture) {
        XCopyArea(display, view.picture, picture, view.gc, 0, 0, static_cast<unsigned>(view.picture_width),
                  static_cast<unsigned>(view.picture_height), 0, 0);
        XFreePixmap(display, view.picture);
    }
    view.picture = picture;
    view.picture_width = width;
    view.picture_height = height;
    view.repaint_all = true;
}

// Sets the two flags but never clears them, so the caller initialises them and can pass a whole
// batch of events. Nothing is drawn here.
void view_handle_event(View &view, const XEvent &event, bool *quit, bool *resized)
{
    switch (event.type) {
    case Expose:
        // The count says how many Expose events of the same series still follow; only the last one
        // asks for a repaint.
        if (event.xexpose.count == 0)
            view.repaint_all = true;
        break;
    case ConfigureNotify:
        // Moving the window also brings this event, so only a changed size counts.
        if (event.xconfigure.width != view.width || event.xconfigure.height != view.height) {
            view.width = event.xconfigure.width;
            view.height = event.xconfigure.height;
            *resized = true;
            view.repaint_all = true;
        }
        break;
    case KeyPress: {
        XKeyEvent key = event.xkey;
        // Index 0 gives the unshifted symbol, so q ends the program with Shift held too.
        const KeySym symbol = XLookupKeysym(&key, 0);
        if (symbol == XK_Escape || symbol == XK_q)
            *quit = true;
        break;
    }
    case ClientMessage:
        if (event.xclient.message_type == view.wm_protocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == view.wm_delete_window)
            *quit = true;
        break;
    case MappingNotify: {
        XMappingEvent mapping = event.xmapping;
        XRefreshKeyboardMapping(&mapping);
        break;
    }
    default:
        break;
    }
}

// Nothing erases the previous crosshair, which is how trails build up. The coordinates are the
// area's, which are also the picture's.
void view_draw_crosshair(View &view, int index, int x, int y)
{
    Display *display = view.display;
    XSetForeground(display, view.gc, view.mouse_pixel[index]);
    XSetLineAttributes(display, view.gc, static_cast<unsigned>(mouse_line_width(index)), LineSolid, CapButt,
                       JoinMiter);
    // At 100, 50 the arms run from 80 to 120 across and from 30 to 70 down.
    XSegment arms[2] = {
        {static_cast<short>(x - kArm), static_cast<short>(y), static_cast<short>(x + kArm), static_cast<short>(y)},
        {static_cast<short>(x), static_cast<short>(y - kArm), static_cast<short>(x), static_cast<short>(y + kArm)},
    };
    XDrawSegments(display, view.picture, view.gc, arms, 2);
    view.picture_changed = true;
}

void view_draw_press(View &view, const PressText &press)
{
    // Below and right of the crosshair's centre, clear of its arms, on its
    // own white box as the dialog writes it.
    XSetForeground(view.display, view.gc, view.press_pixel);
    // XDrawImageString fills the box behind the text with the GC's background colour.
    XSetBackground(view.display, view.gc, view.white_pixel);
    // The y given is the baseline, so the ascent is added to put the top of the text 6 pixels
    // below the centre.
    XDrawImageString(view.display, view.picture, view.gc, press.x + 6, press.y + 6 + view.ascent, press.text,
                     static_cast<int>(strlen(press.text)));
    ++view.presses;
    // At most 31 + 4 + 11 + 1 + 11 = 58 characters, which fits the 64 bytes.
    snprintf(view.last_press, sizeof view.last_press, "%s at %d %d", press.text, press.x, press.y);
    view.picture_changed = true;
}

void view_present(View &view, const Scene &scene)
{
    // An idle frame sends nothing and does not count as a redraw. The scene's list_changed is not
    // looked at here, so a changed list shows only if repaint_all is set.
    if (!view.repaint_all && !view.picture_changed)
        return;
    if (view.repaint_all)
        paint_strips(view, scene);
    copy_picture(view, scene);
    view.repaint_all = false;
    view.picture_changed = false;
    // Counted before publishing, so the published number includes this frame.
    ++view.redraws;
    publish(view, scene);
    // Xlib buffers requests; without the flush the frame could sit unsent while the caller waits.
    XFlush(view.display);
}
