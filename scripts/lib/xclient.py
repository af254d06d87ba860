"""A small X client for tests, through libX11 and libXtst with ctypes.

It finds top-level windows by title, reads their text properties and their
pixels, resizes, covers and closes them, types keys, and moves and clicks
the core pointer through XTest. One Client is one connection; it stays open
for the test's life, so the server never sees its last client go.
"""
import ctypes
import ctypes.util
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong
_Display = ctypes.c_void_p

ZPixmap = 2
AnyPropertyType = 0
PropModeReplace = 0
IsViewable = 2
ClientMessage = 33
NoEventMask = 0
CurrentTime = 0
RevertToPointerRoot = 1
CWOverrideRedirect = 1 << 9
CWBackPixel = 1 << 1


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as reading pixels needs.
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", Window), ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", _Display), ("window", Window), ("message_type", Atom),
        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
        ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("cursor", ctypes.c_ulong),
    ]


def _declare(library, name, result, *arguments):
    function = getattr(library, name)
    function.restype = result
    function.argtypes = list(arguments)
    return function


_XOpenDisplay = _declare(_x11, "XOpenDisplay", _Display, ctypes.c_char_p)
_XCloseDisplay = _declare(_x11, "XCloseDisplay", ctypes.c_int, _Display)
_XDefaultRootWindow = _declare(_x11, "XDefaultRootWindow", Window, _Display)
_XQueryTree = _declare(_x11, "XQueryTree", ctypes.c_int, _Display, Window, ctypes.POINTER(Window),
                       ctypes.POINTER(Window), ctypes.POINTER(ctypes.POINTER(Window)),
                       ctypes.POINTER(ctypes.c_uint))
_XFetchName = _declare(_x11, "XFetchName", ctypes.c_int, _Display, Window,
                       ctypes.POINTER(ctypes.c_void_p))
_XFree = _declare(_x11, "XFree", ctypes.c_int, ctypes.c_void_p)
_XInternAtom = _declare(_x11, "XInternAtom", Atom, _Display, ctypes.c_char_p, ctypes.c_int)
_XGetWindowProperty = _declare(
    _x11, "XGetWindowProperty", ctypes.c_int, _Display, Window, Atom, ctypes.c_long,
    ctypes.c_long, ctypes.c_int, Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p))
_XGetImage = _declare(_x11, "XGetImage", ctypes.POINTER(XImage), _Display, Window, ctypes.c_int,
                      ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int)
_XDestroyImage = _declare(_x11, "XDestroyImage", ctypes.c_int, ctypes.POINTER(XImage))
_XGetWindowAttributes = _declare(_x11, "XGetWindowAttributes", ctypes.c_int, _Display, Window,
                                 ctypes.POINTER(XWindowAttributes))
_XResizeWindow = _declare(_x11, "XResizeWindow", ctypes.c_int, _Display, Window, ctypes.c_uint,
                          ctypes.c_uint)
_XSync = _declare(_x11, "XSync", ctypes.c_int, _Display, ctypes.c_int)
_XFlush = _declare(_x11, "XFlush", ctypes.c_int, _Display)
_XSendEvent = _declare(_x11, "XSendEvent", ctypes.c_int, _Display, Window, ctypes.c_int,
                       ctypes.c_long, ctypes.POINTER(XEvent))
_XCreateWindow = _declare(_x11, "XCreateWindow", Window, _Display, Window, ctypes.c_int,
                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_void_p, ctypes.c_ulong,
                          ctypes.POINTER(XSetWindowAttributes))
_XMapRaised = _declare(_x11, "XMapRaised", ctypes.c_int, _Display, Window)
_XDestroyWindow = _declare(_x11, "XDestroyWindow", ctypes.c_int, _Display, Window)
_XSetInputFocus = _declare(_x11, "XSetInputFocus", ctypes.c_int, _Display, Window, ctypes.c_int,
                           ctypes.c_ulong)
_XKeysymToKeycode = _declare(_x11, "XKeysymToKeycode", ctypes.c_ubyte, _Display, ctypes.c_ulong)
_XStringToKeysym = _declare(_x11, "XStringToKeysym", ctypes.c_ulong, ctypes.c_char_p)
_XTestFakeKeyEvent = _declare(_xtst, "XTestFakeKeyEvent", ctypes.c_int, _Display, ctypes.c_uint,
                              ctypes.c_int, ctypes.c_ulong)
_XTestFakeButtonEvent = _declare(_xtst, "XTestFakeButtonEvent", ctypes.c_int, _Display, ctypes.c_uint,
                                 ctypes.c_int, ctypes.c_ulong)
_XTestFakeRelativeMotionEvent = _declare(_xtst, "XTestFakeRelativeMotionEvent", ctypes.c_int, _Display,
                                         ctypes.c_int, ctypes.c_int, ctypes.c_ulong)


class Image:
    """A window's pixels as 0xRRGGBB values, read once."""

    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self._rows = rows

    def pixel(self, x, y):
        return self._rows[y][x]

    def region(self, x, y, width, height):
        """(x, y, colour) of every pixel of a rectangle clipped to the image."""
        for row in range(max(0, y), min(self.height, y + height)):
            line = self._rows[row]
            for column in range(max(0, x), min(self.width, x + width)):
                yield column, row, line[column]

    def where(self, colour, x=0, y=0, width=None, height=None):
        """The set of (x, y) in the rectangle (the whole image by default) of that colour."""
        width = self.width if width is None else width
        height = self.height if height is None else height
        return {(px, py) for px, py, value in self.region(x, y, width, height) if value == colour}

    def __eq__(self, other):
        return isinstance(other, Image) and self._rows == other._rows


class Client:
    def __init__(self, display=None):
        self._display = _XOpenDisplay(display.encode() if display else None)
        if not self._display:
            raise RuntimeError("cannot open the X display %r" % display)
        self.root = _XDefaultRootWindow(self._display)

    def close(self):
        if self._display:
            _XCloseDisplay(self._display)
            self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def atom(self, name):
        return _XInternAtom(self._display, name.encode(), 0)

    def sync(self):
        _XSync(self._display, 0)

    def flush(self):
        """Sends what waits to the server, without waiting for its answer."""
        _XFlush(self._display)

    def top_level_windows(self):
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not _XQueryTree(self._display, self.root, ctypes.byref(root), ctypes.byref(parent),
                           ctypes.byref(children), ctypes.byref(count)):
            return []
        windows = [children[index] for index in range(count.value)]
        if children:
            _XFree(children)
        return windows

    def title(self, window):
        name = ctypes.c_void_p()
        if not _XFetchName(self._display, window, ctypes.byref(name)) or not name.value:
            return None
        text = ctypes.string_at(name.value).decode("latin-1")
        _XFree(name)
        return text

    def find_window(self, title, timeout=10.0, still_waiting=lambda: True):
        """The first top-level window whose title is exactly this, waiting for it
        to show while still_waiting() holds; None if it does not show."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and still_waiting():
            for window in self.top_level_windows():
                if self.title(window) == title and self.attributes(window).map_state == IsViewable:
                    return window
            time.sleep(0.02)
        return None

    def attributes(self, window):
        attributes = XWindowAttributes()
        _XGetWindowAttributes(self._display, window, ctypes.byref(attributes))
        return attributes

    def text_property(self, window, name):
        actual_type, actual_format = Atom(), ctypes.c_int()
        items, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = _XGetWindowProperty(self._display, window, self.atom(name), 0, 1 << 20, 0,
                                     AnyPropertyType, ctypes.byref(actual_type),
                                     ctypes.byref(actual_format), ctypes.byref(items),
                                     ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        text = ctypes.string_at(data.value, items.value).decode("utf-8", "replace")
        _XFree(data)
        return text

    def image(self, window):
        attributes = self.attributes(window)
        width, height = attributes.width, attributes.height
        pointer = _XGetImage(self._display, window, 0, 0, width, height, 0xFFFFFFFF, ZPixmap)
        if not pointer:
            raise AssertionError("cannot read the window's pixels")
        image = pointer.contents
        try:
            if image.bits_per_pixel != 32 or image.byte_order != 0:
                raise AssertionError("expected 32-bit little-endian pixels, got %d bits, order %d"
                                     % (image.bits_per_pixel, image.byte_order))
            data = ctypes.string_at(image.data, image.bytes_per_line * height)
            masks = (image.red_mask, image.green_mask, image.blue_mask)
            if masks != (0xFF0000, 0xFF00, 0xFF):
                raise AssertionError("unexpected colour masks %r" % (masks,))
            rows = []
            for row in range(height):
                start = row * image.bytes_per_line
                words = memoryview(data[start:start + 4 * width]).cast("I")
                rows.append([word & 0xFFFFFF for word in words])
        finally:
            _XDestroyImage(pointer)
        return Image(width, height, rows)

    def resize(self, window, width, height):
        _XResizeWindow(self._display, window, width, height)
        self.sync()

    def cover(self, window):
        """Maps a plain window of our own over this one; returns it for uncover()."""
        attributes = self.attributes(window)
        settings = XSetWindowAttributes()
        settings.override_redirect = 1
        settings.background_pixel = 0x808080
        cover = _XCreateWindow(self._display, self.root, attributes.x, attributes.y,
                               attributes.width, attributes.height, 0, 0, 1, None,
                               CWOverrideRedirect | CWBackPixel, ctypes.byref(settings))
        _XMapRaised(self._display, cover)
        self.sync()
        return cover

    def uncover(self, cover):
        _XDestroyWindow(self._display, cover)
        self.sync()

    def close_window(self, window):
        """Asks the window to close, as a window manager's close button does."""
        event = XEvent()
        event.xclient.type = ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW")
        event.xclient.data[1] = CurrentTime
        _XSendEvent(self._display, window, 0, NoEventMask, ctypes.byref(event))
        self.sync()

    def type_key(self, window, keysym_name):
        """Focuses the window and types one key through XTest."""
        keycode = _XKeysymToKeycode(self._display, _XStringToKeysym(keysym_name.encode()))
        if not keycode:
            raise AssertionError("no key for %r" % keysym_name)
        _XSetInputFocus(self._display, window, RevertToPointerRoot, CurrentTime)
        _XTestFakeKeyEvent(self._display, keycode, 1, 0)
        _XTestFakeKeyEvent(self._display, keycode, 0, 0)
        self.sync()

    # The core pointer's input, as XTest makes it; sent with the next flush()
    # or sync().
    def move_pointer(self, dx, dy):
        _XTestFakeRelativeMotionEvent(self._display, dx, dy, 0)

    def press_button(self, button, pressed):
        _XTestFakeButtonEvent(self._display, button, 1 if pressed else 0, 0)
