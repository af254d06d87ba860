// The dialog test's probe: finds the dialog program's windows from outside,
// reads what they show and acts on them as a user would.
#ifndef KESTRAPOD_TESTS_DIALOG_PROBE_H
#define KESTRAPOD_TESTS_DIALOG_PROBE_H

#include <windows.h>

#include <string>
#include <vector>

namespace probe {

// Records one check and prints it; the probe's exit code tells whether any failed.
bool check(bool ok, const char* format, ...);
int failures();

// Polls `done` every 50 ms until it holds or `timeout_ms` has passed.
template <typename Done>
bool wait_for(Done done, int timeout_ms) {
    for (int waited = 0;; waited += 50) {
        if (done()) return true;
        if (waited >= timeout_ms) return false;
        Sleep(50);
    }
}

// A visible or hidden top-level dialog with this caption: the main dialog is
// the one holding the device list (control 1000), a box is one without it.
HWND find_main_dialog();
HWND find_box(const char* caption);

std::string text_of(HWND window);
// Child windows of `parent` of the given class (e.g. "Static", "Button").
std::vector<HWND> children_of_class(HWND parent, const char* class_name);
bool has_static_text(HWND parent, const char* text);
HWND child_button(HWND parent, const char* text);

// Client-area pixels, as COLORREF values, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Image capture(HWND window);

// A drawing surface holding a copy of an image, for the expected picture.
class Canvas {
public:
    explicit Canvas(const Image& start);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return dc_; }
    Image image() const;

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_bitmap_;
    void* bits_;
    int width_;
    int height_;
};

// Pixels that differ between two images inside [left, right) x [top, bottom).
int differences(const Image& a, const Image& b, const RECT& area);

}  // namespace probe

#endif
