/*
 * Finds another process's windows by enumeration, reads their text through messages, and compares
 * their pixels with a picture drawn in memory. Both enumerations hand a small search record
 * through the LPARAM to a callback, which leaves its result there. Captures and expected pictures
 * pass through the same Canvas, so both come back as COLORREF rows that can be compared value by
 * value. The failure count is the only state kept between calls.
 */
#include "probe.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace probe {

namespace {
int g_failures = 0;
}

// Text past 511 characters is cut. The flush after each line keeps the output complete even if the
// process is ended later, and returning `ok` lets a caller stop on a failed check.
bool check(bool ok, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", text);
    std::fflush(stdout);
    if (!ok) ++g_failures;
    return ok;
}

int failures() { return g_failures; }

namespace {

struct TopSearch {
    const char* caption;
    bool main;
    HWND found;
};

// Returning TRUE continues the enumeration and FALSE ends it at the first match. The class is
// compared first because text_of sends a message that may wait up to five seconds on a hung
// window. Only a box has to be visible; the main dialog is found even when hidden.
BOOL CALLBACK match_top(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<TopSearch*>(param);
    char class_name[64];
    GetClassNameA(window, class_name, sizeof class_name);
    if (std::strcmp(class_name, "#32770") != 0) return TRUE;
    if (text_of(window) != search->caption) return TRUE;
    const bool is_main = GetDlgItem(window, 1000) != nullptr;
    if (is_main != search->main) return TRUE;
    if (!search->main && !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

struct ChildSearch {
    const char* class_name;
    std::vector<HWND>* found;
};

BOOL CALLBACK match_child(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    char class_name[64];
    GetClassNameA(window, class_name, sizeof class_name);
    if (_stricmp(class_name, search->class_name) == 0) search->found->push_back(window);
    return TRUE;
}

}  // namespace

HWND find_main_dialog() {
    TopSearch search = {"KestrapodDlg", true, nullptr};
    EnumWindows(match_top, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND find_box(const char* caption) {
    TopSearch search = {caption, false, nullptr};
    EnumWindows(match_top, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// WM_GETTEXT is sent because GetWindowText does not fetch the text of a control in another
// process. `copied` starts at 0, so a send that leaves it untouched yields an empty string.
std::string text_of(HWND window) {
    char text[4096] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        &copied);
    return std::string(text, copied < sizeof text ? copied : 0);
}

// EnumChildWindows also descends into children of children, so nested controls are included.
std::vector<HWND> children_of_class(HWND parent, const char* class_name) {
    std::vector<HWND> found;
    ChildSearch search = {class_name, &found};
    EnumChildWindows(parent, match_child, reinterpret_cast<LPARAM>(&search));
    return found;
}

bool has_static_text(HWND parent, const char* text) {
    for (HWND child : children_of_class(parent, "Static")) {
        if (text_of(child) == text) return true;
    }
    return false;
}

HWND child_button(HWND parent, const char* text) {
    for (HWND child : children_of_class(parent, "Button")) {
        if (text_of(child) == text) return child;
    }
    return nullptr;
}

Image capture(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    Image blank;
    // A client rectangle starts at (0, 0), so right and bottom are its width and height.
    blank.width = client.right;
    blank.height = client.bottom;
    blank.pixels.assign(static_cast<size_t>(blank.width) * blank.height, 0);
    Canvas canvas(blank);
    HDC source = GetDC(window);
    BitBlt(canvas.dc(), 0, 0, blank.width, blank.height, source, 0, 0, SRCCOPY);
    ReleaseDC(window, source);
    return canvas.image();
}

Canvas::Canvas(const Image& start) : width_(start.width), height_(start.height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_bitmap_ = SelectObject(dc_, bitmap_);
    auto* out = static_cast<DWORD*>(bits_);
    for (size_t i = 0; i < start.pixels.size(); ++i) {
        const COLORREF c = start.pixels[i];
        // COLORREF keeps red in the low byte while a 32-bit DIB pixel keeps blue there, so the
        // channels swap: RGB(255, 0, 0) is 0x0000FF and is stored as 0xFF0000. image() swaps them
        // back.
        out[i] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
}

Canvas::~Canvas() {
    // A bitmap must be out of its device context before it is deleted.
    SelectObject(dc_, old_bitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

Image Canvas::image() const {
    // GDI may still hold batched drawing calls; they must reach the bitmap before its memory is
    // read directly.
    GdiFlush();
    Image result;
    result.width = width_;
    result.height = height_;
    result.pixels.resize(static_cast<size_t>(width_) * height_);
    const auto* in = static_cast<const DWORD*>(bits_);
    for (size_t i = 0; i < result.pixels.size(); ++i) {
        const DWORD p = in[i];
        result.pixels[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    return result;
}

// `area` must lie within both images, as at() checks no bounds.
int differences(const Image& a, const Image& b, const RECT& area) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (a.at(x, y) != b.at(x, y)) ++count;
        }
    }
    return count;
}

}  // namespace probe
