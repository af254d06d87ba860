// Drives the dialog program from outside: `probe real-ok`, `probe real-cancel`
// (the real program with Wine's one mouse), `probe two-mice`, `probe five-mice`
// and `probe no-mice` (the dialog built on the stand-in library). The driver
// script starts the dialog first. Exit code 0 when every check held.
// `print-list` prints what the main dialog lists (for scripts/run), and
// `picture` draws trails and a button text on the stand-in (for the README).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "kestrapod.h"
#include "dialog_hook.h"
#include "probe.h"
#include "standin_queue.h"

using namespace probe;

namespace {

constexpr const char* kNoMice = "Kestrapod found NO additional mice...";
// Generous, so that a loaded machine meets them: every wait ends as soon as
// what it waits for has happened.
constexpr int kStartTimeoutMs = 60000;  // the program starting under Wine
constexpr int kStepTimeoutMs = 30000;   // one step of the dialog in answer to the probe
// A paint's pixels reach the screen only once Wine flushes the window; a
// picture is read no sooner than this after the paint.
constexpr int kFlushMs = 250;

// Waits for the main dialog's window, hidden or shown.
HWND wait_main_dialog() {
    HWND main = nullptr;
    wait_for([&] { return (main = find_main_dialog()) != nullptr; }, kStartTimeoutMs);
    return main;
}

bool cursor_showing() {
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    GetCursorInfo(&info);
    return (info.flags & CURSOR_SHOWING) != 0;
}

// Clicks a button as the keyboard or mouse would, without waiting for what
// the click starts (it may be a modal box).
void click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// Of the system's four message-box icons, the box's picture is closest to the
// warning icon drawn on the box's background.
bool shows_warning_icon(HWND box) {
    const char* const kIcons[] = {IDI_WARNING, IDI_ERROR, IDI_INFORMATION, IDI_QUESTION};
    for (HWND child : children_of_class(box, "Static")) {
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
        const Image shown = capture(child);
        if (shown.width < 32 || shown.height < 32) continue;
        int best = -1;
        int best_differ = 0;
        for (int i = 0; i < 4; ++i) {
            Canvas expected(shown);
            RECT all = {0, 0, shown.width, shown.height};
            HBRUSH background = CreateSolidBrush(shown.at(0, 0));
            FillRect(expected.dc(), &all, background);
            DeleteObject(background);
            DrawIconEx(expected.dc(), 0, 0, LoadIconA(nullptr, kIcons[i]), 32, 32, 0, nullptr, DI_NORMAL);
            RECT icon = {0, 0, 32, 32};
            const int differ = differences(shown, expected.image(), icon);
            if (best < 0 || differ < best_differ) {
                best = i;
                best_differ = differ;
            }
        }
        return best == 0;
    }
    return false;
}

// The program ends: its process exits within a few seconds.
bool ends(DWORD process_id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (process == nullptr) return true;
    const bool ended = WaitForSingleObject(process, kStepTimeoutMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The probe's message hook on the dialog's thread, for what has to happen
// inside the dialog's process (see dialog_hook.h).
class InProcess {
public:
    explicit InProcess(HWND main) : main_(main) {
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(dialog_hook::Shared),
                                      dialog_hook::kMappingName);
        if (mapping_ != nullptr)
            shared_ = static_cast<dialog_hook::Shared*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        module_ = LoadLibraryA("dialog_hook.dll");
        // Through the generic function type, which GetProcAddress's result is
        // meant to be cast from, to the hook's own.
        auto hook_proc = reinterpret_cast<HOOKPROC>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, "DialogProbeHook")));
        if (shared_ != nullptr && hook_proc != nullptr)
            hook_ = SetWindowsHookExA(WH_GETMESSAGE, hook_proc, module_, GetWindowThreadProcessId(main, nullptr));
    }
    ~InProcess() {
        if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
        if (module_ != nullptr) FreeLibrary(module_);
        if (shared_ != nullptr) UnmapViewOfFile(shared_);
        if (mapping_ != nullptr) CloseHandle(mapping_);
    }
    InProcess(const InProcess&) = delete;
    InProcess& operator=(const InProcess&) = delete;

    // The dialog's system menu as its own thread reads it.
    bool read_system_menu(dialog_hook::Shared* copy) {
        if (!request(dialog_hook::kReadSystemMenu, [&] { return shared_->menu_ready != 0; })) return false;
        *copy = *shared_;
        return true;
    }

    // `clicks` left-button notifications, all queued before the dialog's
    // thread takes the first, so that no paint can come between them.
    bool post_clicks(LONG clicks) {
        if (shared_ == nullptr) return false;
        const LONG before = shared_->clicks_posted;
        InterlockedExchange(&shared_->clicks_wanted, clicks);
        return request(dialog_hook::kPostClicks, [&] { return shared_->clicks_posted == before + clicks; });
    }

private:
    // The hook may not be in place for the first request the dialog takes,
    // so the request is repeated until it is answered.
    template <typename Done>
    bool request(WPARAM action, Done done) {
        if (hook_ == nullptr) return false;
        const UINT message = RegisterWindowMessageA(dialog_hook::kRequest);
        return wait_for(
            [&] {
                PostMessageA(main_, message, action, 0);
                return done();
            },
            kStepTimeoutMs);
    }

    HWND main_;
    HANDLE mapping_ = nullptr;
    dialog_hook::Shared* shared_ = nullptr;
    HMODULE module_ = nullptr;
    HHOOK hook_ = nullptr;
};

void check_main_window(HWND main) {
    const LONG style = GetWindowLongA(main, GWL_STYLE);
    const LONG ex_style = GetWindowLongA(main, GWL_EXSTYLE);
    const LONG wanted = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | DS_MODALFRAME;
    check((style & wanted) == wanted && (style & (WS_MINIMIZEBOX | WS_THICKFRAME | WS_CLIPCHILDREN)) == 0,
          "main dialog style %08lx: caption, system menu, maximise box, no minimise box or sizing border", style);
    check((ex_style & WS_EX_APPWINDOW) != 0, "main dialog extended style %08lx has WS_EX_APPWINDOW", ex_style);
    const LONG list_style = GetWindowLongA(GetDlgItem(main, 1000), GWL_STYLE);
    check((list_style & (ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL)) ==
                  (ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL) &&
              (list_style & ES_READONLY) == 0,
          "device list %08lx is a writable multi-line field with both scroll bars", list_style);
    check((GetWindowLongA(GetDlgItem(main, 1001), GWL_STYLE) & (ES_MULTILINE | ES_READONLY)) == 0,
          "count field is a writable single-line field");
    RECT window;
    GetWindowRect(main, &window);
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int dx = (window.left + window.right) - (work.left + work.right);
    const int dy = (window.top + window.bottom) - (work.top + work.bottom);
    check(dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2, "main dialog is centred on the screen (offset %d, %d half-pixels)",
          dx, dy);
}

void check_system_menu(HWND main) {
    dialog_hook::Shared items = {};
    if (!check(InProcess(main).read_system_menu(&items), "system menu read from the dialog's process")) return;
    const int n = items.menu_count;
    if (!check(n >= 2, "system menu has %d items", n)) return;
    const dialog_hook::Item& separator = items.item[n - 2];
    const dialog_hook::Item& about = items.item[n - 1];
    check((separator.type & MFT_SEPARATOR) != 0, "next to last system-menu item is a separator");
    check((about.type & MFT_SEPARATOR) == 0 && std::strcmp(about.text, "&About KestrapodDlg...") == 0 && about.id == 16,
          "last system-menu item is \"%s\" with command %u", about.text, about.id);
}

// A system command identifier that opens the About box; OK closes it.
void check_about_box(HWND main, UINT command) {
    PostMessageA(main, WM_SYSCOMMAND, command, 0);
    HWND about = nullptr;
    if (!check(wait_for([&] { return (about = find_box("About KestrapodDlg")) != nullptr; }, kStepTimeoutMs),
               "system command %u opens \"About KestrapodDlg\"", command))
        return;
    check(has_static_text(about, "KestrapodDlg Version 1.0"), "About box shows \"KestrapodDlg Version 1.0\"");
    check(has_static_text(about, "Copyright (C) 2026 Kestrapod"), "About box shows the copyright line");
    check(!IsWindowEnabled(main), "main dialog is disabled while the About box is open");
    click(child_button(about, "OK"));
    check(wait_for([&] { return !IsWindow(about); }, kStepTimeoutMs), "OK ends the About box");
    check(IsWindowEnabled(main) && IsWindowVisible(main), "main dialog carries on after the About box");
}

// Non-About system commands get the platform's processing: maximise, restore.
void check_other_system_commands(HWND main) {
    // A modal About box would keep the handler, and so this send, from returning.
    DWORD_PTR result = 0;
    const bool returned =
        SendMessageTimeoutA(main, WM_SYSCOMMAND, 32, 0, SMTO_NORMAL, kStepTimeoutMs, &result) != 0;
    check(returned && find_box("About KestrapodDlg") == nullptr, "system command 32 opens no About box");
    SendMessageA(main, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    check(wait_for([&] { return IsZoomed(main) != FALSE; }, kStepTimeoutMs), "SC_MAXIMIZE maximises the main dialog");
    SendMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    check(wait_for([&] { return IsZoomed(main) == FALSE; }, kStepTimeoutMs), "SC_RESTORE restores it");
}

void check_count_validation(HWND main) {
    static const char* const kNotIntegers[] = {"abc", "1.5", "", "2x", "99999999999"};
    for (const char* text : kNotIntegers) {
        SetDlgItemTextA(main, 1001, text);
        click(GetDlgItem(main, IDOK));
        HWND box = nullptr;
        const bool shown = wait_for(
            [&] {
                box = find_box("KestrapodDlg");
                return box != nullptr && has_static_text(box, "Please enter an integer.");
            },
            kStepTimeoutMs);
        check(shown, "OK with count \"%s\" shows \"Please enter an integer.\"", text);
        if (!shown) continue;
        click(child_button(box, "OK"));
        // Else the next round could find this box again.
        check(wait_for([&] { return !IsWindow(box); }, kStepTimeoutMs), "OK ends the box for count \"%s\"", text);
        check(IsWindow(main) && IsWindowVisible(main), "the main dialog stays open after count \"%s\"", text);
    }
}

void end_program(HWND main, bool with_ok) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(main, &process_id);
    if (with_ok) {
        SetDlgItemTextA(main, 1001, "7");
        click(GetDlgItem(main, IDOK));
    } else {
        click(GetDlgItem(main, IDCANCEL));
    }
    check(ends(process_id), "%s ends the program", with_ok ? "OK" : "Cancel");
}

// The set-up's message box "Kestrapod found NO additional mice...", once it
// is there, or null when it does not come.
HWND wait_for_no_mice_box() {
    HWND box = nullptr;
    const bool boxed = wait_for(
        [&] {
            box = find_box("KestrapodDlg");
            return box != nullptr && has_static_text(box, kNoMice);
        },
        kStartTimeoutMs);
    return boxed ? box : nullptr;
}

// The real program with Wine's one mouse.
void real_program(bool end_with_ok) {
    HWND box = wait_for_no_mice_box();
    const bool boxed = box != nullptr;
    if (!check(boxed, "message box \"%s\" captioned \"KestrapodDlg\" appears", kNoMice)) return;
    HWND main = find_main_dialog();
    check(main != nullptr && !IsWindowVisible(main), "the main dialog is not shown yet");
    check(shows_warning_icon(box), "the message box shows the warning icon");
    HWND ok = child_button(box, "OK");
    check(ok != nullptr && children_of_class(box, "Button").size() == 1, "the message box offers OK only");
    click(ok);
    check(wait_for([&] { return main != nullptr && IsWindowVisible(main); }, kStepTimeoutMs),
          "the main dialog is shown after the box is dismissed");
    if (main == nullptr) return;

    check(text_of(main) == "KestrapodDlg", "main dialog caption \"%s\"", text_of(main).c_str());
    const std::string list = text_of(GetDlgItem(main, 1000));
    check(list == "#0: Wine HID device\n", "device list \"%s\" is one line with a single line feed", list.c_str());
    check(text_of(GetDlgItem(main, 1001)) == "1", "count field \"%s\"", text_of(GetDlgItem(main, 1001)).c_str());
    check(cursor_showing(), "the pointer stays visible");
    check_main_window(main);
    check_system_menu(main);
    for (UINT command : {16u, 23u, 31u}) check_about_box(main, command);
    check_other_system_commands(main);
    check_count_validation(main);
    end_program(main, end_with_ok);
}

// The dialog on the stand-in library with two or more mice.
class Tracking {
public:
    Tracking(HWND main, standin::Queue* queue) : main_(main), queue_(queue) {
        RECT client;
        GetClientRect(main, &client);
        cx_ = client.right / 2;
        cy_ = client.bottom / 2;
        // The free client area between the buttons above and the list below.
        RECT cancel = control_rect(IDCANCEL);
        RECT list = control_rect(1000);
        free_ = {0, cancel.bottom + 1, client.right, list.top - 1};
    }

    int cx() const { return cx_; }
    int cy() const { return cy_; }

    void push(int kind, int device, int control, int amount) {
        const LONG slot = queue_->write_count;
        queue_->events[slot % standin::kCapacity] = InputEvent{kind, device, control, amount, 0, 0};
        InterlockedIncrement(&queue_->write_count);
    }
    LONG waiting() const { return queue_->write_count - queue_->read_count; }

    // Sends a mouse notification and waits for the paint it asks for.
    void notify(UINT message) {
        SendMessageA(main_, message, 0, MAKELPARAM(10, 10));
        settle();
    }
    // Waits until the dialog has painted what was invalid and is back in its
    // message loop (a sent message is taken only there).
    void settle() {
        wait_for([&] { return !GetUpdateRect(main_, nullptr, FALSE); }, kStepTimeoutMs);
        SendMessageA(main_, WM_NULL, 0, 0);
        settled_ = GetTickCount();
    }

    Image shot() const { return capture(main_); }
    const RECT& free_area() const { return free_; }

    // The window's picture once `good` holds for it, read again until a
    // step's time has passed; the last one read when it never does. The
    // first read waits out the flush, so that a mark painted where none
    // belongs is on the screen by then.
    template <typename Good>
    Image shot_when(Good good) const {
        const DWORD since = GetTickCount() - settled_;
        if (since < static_cast<DWORD>(kFlushMs)) Sleep(kFlushMs - since);
        Image picture = shot();
        wait_for([&] { return good(picture = shot()); }, kStepTimeoutMs);
        return picture;
    }

    // Checks the window against the expected picture in the free area.
    bool matches(const Canvas& expected, const char* what) {
        const Image wanted = expected.image();
        const Image picture = shot_when([&](const Image& p) { return differences(p, wanted, free_) == 0; });
        const int differ = differences(picture, wanted, free_);
        return check(differ == 0, "%s (%d pixels differ from the expected picture)", what, differ);
    }

    // Takes the shared pointer off the dialog, so that only the probe's
    // notifications arrive, and lets the dialog handle any notification the
    // move queued for it: a paint comes only once no input is waiting.
    void park_pointer() {
        const int x = GetSystemMetrics(SM_CXSCREEN) - 1, y = GetSystemMetrics(SM_CYSCREEN) - 1;
        SetCursorPos(x, y);
        check(wait_for(
                  [&] {
                      POINT p;
                      return GetCursorPos(&p) && p.x == x && p.y == y;
                  },
                  kStepTimeoutMs),
              "the pointer is parked in the screen's corner");
        InvalidateRect(main_, nullptr, FALSE);
        settle();
        // What that paint drew is the starting picture.
        Image last = shot();
        shot_when([&](const Image& p) {
            const bool same = differences(p, last, free_) == 0;
            last = p;
            return same;
        });
    }

private:
    RECT control_rect(int id) const {
        RECT rect;
        GetWindowRect(GetDlgItem(main_, id), &rect);
        MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    HWND main_;
    standin::Queue* queue_;
    int cx_ = 0;
    int cy_ = 0;
    RECT free_ = {};
    DWORD settled_ = 0;
};

// What the dialog's paint draws, drawn here for the expected picture.
void draw_cross(HDC dc, int x, int y, bool blue) {
    HPEN pen = blue ? CreatePen(PS_SOLID, 6, RGB(0, 0, 255)) : nullptr;
    HGDIOBJ old = pen != nullptr ? SelectObject(dc, pen) : nullptr;
    MoveToEx(dc, x - 20, y, nullptr);
    LineTo(dc, x + 20, y);
    MoveToEx(dc, x, y - 20, nullptr);
    LineTo(dc, x, y + 20);
    if (pen != nullptr) {
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

void draw_text(HDC dc, int x, int y, const char* text) { TextOutA(dc, x, y, text, static_cast<int>(strlen(text))); }

bool is_black(COLORREF c) { return c == RGB(0, 0, 0); }

void check_crosshairs(HWND main, standin::Queue* queue) {
    Tracking t(main, queue);
    t.park_pointer();
    const int cx = t.cx();
    const int cy = t.cy();

    // Mouse 0 moves right: crosshair 0 is drawn from the centre, black and thin.
    {
        Canvas expected(t.shot());
        t.push(RelativeMotion, 0, 0, 100);
        t.notify(WM_MOUSEMOVE);
        draw_cross(expected.dc(), cx + 100, cy, false);
        t.matches(expected, "mouse 0 +100 x draws crosshair 0 at the centre moved right");
        const Image s = t.shot();
        const int x = cx + 100;
        check(is_black(s.at(x - 20, cy)) && is_black(s.at(x + 19, cy)) && is_black(s.at(x, cy - 20)) &&
                  is_black(s.at(x, cy + 19)),
              "crosshair 0 is black and reaches 20 pixels each way");
        check(!is_black(s.at(x + 20, cy)) && !is_black(s.at(x, cy + 20)), "its end points stay unpainted");
        check(!is_black(s.at(x + 5, cy + 1)) && !is_black(s.at(x + 1, cy + 5)), "its lines are one pixel wide");
    }
    // Mouse 1 moves up: crosshair 1 is drawn from the centre with the 6-pixel blue pen.
    {
        Canvas expected(t.shot());
        t.push(RelativeMotion, 1, 1, -150);
        t.notify(WM_MOUSEMOVE);
        draw_cross(expected.dc(), cx, cy - 150, true);
        t.matches(expected, "mouse 1 -150 y draws crosshair 1 blue; crosshair 0 stays");
        const Image s = t.shot();
        int thickness = 0;
        for (int y = cy - 160; y < cy - 140; ++y) thickness += s.at(cx + 10, y) == RGB(0, 0, 255);
        check(s.at(cx, cy - 150) == RGB(0, 0, 255) && thickness == 6,
              "crosshair 1 is blue with a %d-pixel horizontal arm", thickness);
    }
    // Mouse 1 by (3, 2): only crosshair 1 moves, the earlier cross stays as a trail.
    {
        Canvas expected(t.shot());
        t.push(RelativeMotion, 1, 0, 3);
        t.push(RelativeMotion, 1, 1, 2);
        t.notify(WM_MOUSEMOVE);
        draw_cross(expected.dc(), cx + 3, cy - 148, true);
        t.matches(expected, "mouse 1 by (3, 2) adds a blue cross at (+3, +2), the earlier cross stays");
    }
    // Any control other than 0 moves y.
    {
        Canvas expected(t.shot());
        t.push(RelativeMotion, 0, 5, 60);
        t.notify(WM_MOUSEMOVE);
        draw_cross(expected.dc(), cx + 100, cy + 60, false);
        t.matches(expected, "a motion with control 5 moves crosshair 0 down");
    }
    // Mice 2 and above, and every kind but relative motion, move nothing and are consumed.
    {
        Canvas expected(t.shot());
        t.push(RelativeMotion, 2, 0, 40);
        t.push(RelativeMotion, 2, 1, 40);
        t.push(AbsoluteMotion, 0, 0, 500);
        t.push(WheelStep, 1, 0, 1);
        t.push(DeviceLost, 0, 0, 0);
        t.notify(WM_MOUSEMOVE);
        t.matches(expected, "events of mouse 2 and non-motion events draw nothing");
        check(t.waiting() == 0, "the mouse-move handler drained them all (%ld left)", t.waiting());
    }
    const int x0 = cx + 100, y0 = cy + 60;  // crosshair 0
    const int x1 = cx + 3, y1 = cy - 148;   // crosshair 1
    // A button change of mouse 0 writes "Button 1 FIRED!" at crosshair 0.
    {
        const Image before = t.shot();
        Canvas expected(before);
        t.push(ButtonChange, 0, 0, 1);
        t.notify(WM_LBUTTONDOWN);
        draw_text(expected.dc(), x0, y0, "Button 1 FIRED!");
        t.matches(expected, "mouse 0's button writes \"Button 1 FIRED!\" at crosshair 0");
        const Image after = t.shot();
        int changed = 0;
        for (int y = y0; y < y0 + 12; ++y)
            for (int x = x0; x < x0 + 80; ++x) changed += after.at(x, y) != before.at(x, y);
        check(changed > 50, "text pixels appear right of and below crosshair 0's centre (%d changed)", changed);
    }
    // Motion ahead of a button change is consumed unused; events behind it stay queued.
    {
        Canvas expected(t.shot());
        t.push(RelativeMotion, 1, 0, 10);
        t.push(ButtonChange, 1, 1, 0);
        t.push(RelativeMotion, 0, 1, 30);
        t.notify(WM_LBUTTONDOWN);
        draw_text(expected.dc(), x1, y1, "Button 0 FIRED!");
        t.matches(expected, "mouse 1's right-button release writes \"Button 0 FIRED!\" at crosshair 1, unmoved");
        check(t.waiting() == 1, "the event behind the button change stays queued (%ld)", t.waiting());
    }
    // The queued motion reaches crosshair 0 at the next mouse move.
    {
        Canvas expected(t.shot());
        t.notify(WM_MOUSEMOVE);
        draw_cross(expected.dc(), x0, y0 + 30, false);
        t.matches(expected, "the motion left queued moves crosshair 0 at the next mouse move");
    }
    // A button change the mouse-move handler finds is consumed and writes nothing.
    {
        Canvas expected(t.shot());
        t.push(ButtonChange, 0, 0, 1);
        t.notify(WM_MOUSEMOVE);
        t.notify(WM_LBUTTONDOWN);
        t.matches(expected, "a button change consumed by the mouse-move handler writes nothing");
    }
    // Both mice's buttons before one paint: both texts at the later centre.
    // The two notifications come from inside the dialog's process, both
    // queued before its thread takes the first.
    {
        Canvas expected(t.shot());
        t.push(ButtonChange, 0, 0, 1);
        t.push(ButtonChange, 1, 0, 1);
        check(InProcess(main).post_clicks(2), "two left-button notifications queued at once");
        check(wait_for([&] { return t.waiting() == 0; }, kStepTimeoutMs), "both button changes taken");
        t.settle();
        draw_text(expected.dc(), x1, y1, "Button 1 FIRED!");
        draw_text(expected.dc(), x1, y1, "Button 0 FIRED!");
        t.matches(expected, "two button changes before one paint write both texts at crosshair 1");
    }
    // While minimised only the icon is drawn; what is pending is drawn after restoring.
    {
        SendMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        check(wait_for([&] { return IsIconic(main) != FALSE; }, kStepTimeoutMs), "SC_MINIMIZE minimises the dialog");
        t.push(RelativeMotion, 0, 0, -300);
        t.notify(WM_MOUSEMOVE);
        t.push(ButtonChange, 0, 0, 1);
        t.notify(WM_LBUTTONDOWN);
        // Wine gives a minimised window no client area and so no paint of its
        // own; a paint now must draw the icon only and keep what is pending.
        SendMessageA(main, WM_PAINT, 0, 0);
        SendMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0);
        check(wait_for([&] { return IsIconic(main) == FALSE; }, kStepTimeoutMs), "SC_RESTORE restores it");
        t.settle();
        const int x = x0 - 300, y = y0 + 30;
        const auto cross = [&](const Image& s) {
            return is_black(s.at(x - 20, y)) && is_black(s.at(x + 19, y)) && is_black(s.at(x, y + 19));
        };
        const auto text_pixels = [&](const Image& s) {
            int text = 0;
            for (int ty = y + 1; ty < y + 12; ++ty)
                for (int tx = x + 21; tx < x + 80; ++tx) text += is_black(s.at(tx, ty));
            return text;
        };
        const Image s = t.shot_when([&](const Image& p) { return cross(p) && text_pixels(p) > 20; });
        check(cross(s), "the motion made while minimised is drawn after restoring");
        const int text = text_pixels(s);
        check(text > 20, "the button text pending while minimised is written after restoring (%d pixels)", text);
        check(s.at(cx, cy - 150) != RGB(0, 0, 255), "restoring erased the earlier marks");
    }
}

standin::Queue* wait_queue() {
    standin::Queue* queue = standin::open_queue();
    check(queue != nullptr, "stand-in queue opened");
    return queue;
}

void standin_tracking(const char* list, const char* count, bool draw) {
    standin::Queue* queue = wait_queue();
    HWND main = wait_main_dialog();
    if (!check(main != nullptr, "main dialog found") || queue == nullptr) return;
    check(wait_for([&] { return IsWindowVisible(main) != FALSE; }, kStepTimeoutMs), "the main dialog is shown");
    check(find_box("KestrapodDlg") == nullptr, "no message box is shown");
    const std::string shown = text_of(GetDlgItem(main, 1000));
    check(shown == list, "device list \"%s\"", shown.c_str());
    check(text_of(GetDlgItem(main, 1001)) == count, "count field \"%s\"", text_of(GetDlgItem(main, 1001)).c_str());
    check(queue->start_calls == 1, "KestrapodStart called once (%ld)", queue->start_calls);
    const long lines = static_cast<long>(std::count(shown.begin(), shown.end(), '\n'));
    check(queue->label_calls == lines, "one label asked for per mouse (%ld)", queue->label_calls);
    check(!cursor_showing(), "the pointer is hidden");
    RECT client;
    GetClientRect(main, &client);
    POINT pointer;
    GetCursorPos(&pointer);
    check(pointer.x == client.right / 2 && pointer.y == client.bottom / 2,
          "the pointer is at the client centre taken as a screen point: (%ld, %ld)", pointer.x, pointer.y);
    if (draw) check_crosshairs(main, queue);

    // Closing an About box leaves the library running; it stops once the dialog ends.
    PostMessageA(main, WM_SYSCOMMAND, 16, 0);
    HWND about = nullptr;
    if (check(wait_for([&] { return (about = find_box("About KestrapodDlg")) != nullptr; }, kStepTimeoutMs),
              "the About box opens")) {
        PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0);
        check(wait_for([&] { return !IsWindow(about); }, kStepTimeoutMs), "its close command ends it");
    }
    check(queue->stop_calls == 0, "KestrapodStop not called while the main dialog runs");
    end_program(main, false);
    check(queue->stop_calls == 1, "KestrapodStop called once after the main dialog ended (%ld)", queue->stop_calls);
}

void standin_no_mice() {
    standin::Queue* queue = wait_queue();
    HWND box = wait_for_no_mice_box();
    const bool boxed = box != nullptr;
    if (!check(boxed, "message box \"%s\" appears", kNoMice) || queue == nullptr) return;
    HWND main = find_main_dialog();
    check(main != nullptr && !IsWindowVisible(main), "the main dialog is not shown yet");
    click(child_button(box, "OK"));
    check(wait_for([&] { return main != nullptr && IsWindowVisible(main); }, kStepTimeoutMs), "then the main dialog is shown");
    if (main == nullptr) return;
    check(text_of(GetDlgItem(main, 1000)).empty(), "device list empty");
    check(text_of(GetDlgItem(main, 1001)) == "0", "count field \"%s\"", text_of(GetDlgItem(main, 1001)).c_str());
    check(queue->label_calls == 0, "no label asked for");
    check(cursor_showing(), "the pointer stays visible");
    // Tracking is off: the handlers leave queued events alone and draw nothing.
    Tracking t(main, queue);
    Canvas expected(t.shot());
    t.push(RelativeMotion, 0, 0, 30);
    t.push(ButtonChange, 1, 0, 1);
    t.notify(WM_MOUSEMOVE);
    t.notify(WM_LBUTTONDOWN);
    t.matches(expected, "without tracking the handlers draw nothing");
    check(t.waiting() == 2, "and read no event (%ld waiting)", t.waiting());
    end_program(main, true);
}

// For scripts/run: the device list and count the main dialog shows.
void print_list() {
    HWND main = nullptr;
    wait_for([&] { return (main = find_main_dialog()) != nullptr && IsWindowVisible(main); }, kStartTimeoutMs);
    if (!check(main != nullptr, "main dialog shown")) return;
    std::printf("mice: %s\n%s", text_of(GetDlgItem(main, 1001)).c_str(), text_of(GetDlgItem(main, 1000)).c_str());
}

// For the README's picture: both crosshairs leave trails and mouse 1 fires.
void draw_picture() {
    standin::Queue* queue = wait_queue();
    HWND main = nullptr;
    wait_for([&] { return (main = find_main_dialog()) != nullptr && IsWindowVisible(main); }, kStartTimeoutMs);
    if (!check(main != nullptr && queue != nullptr, "main dialog shown")) return;
    Tracking t(main, queue);
    t.park_pointer();
    for (int step = 0; step < 12; ++step) {
        t.push(RelativeMotion, 0, 0, -18);
        t.push(RelativeMotion, 0, 1, step < 6 ? 12 : -4);
        t.push(RelativeMotion, 1, 0, 22);
        t.push(RelativeMotion, 1, 1, -10 + step * 2);
        t.notify(WM_MOUSEMOVE);
    }
    t.push(ButtonChange, 1, 0, 1);
    t.notify(WM_LBUTTONDOWN);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "real-ok" || scenario == "real-cancel") {
        real_program(scenario == "real-ok");
    } else if (scenario == "two-mice") {
        standin_tracking("#0: Left mouse\n#1: Right mouse\n", "2", true);
    } else if (scenario == "five-mice") {
        standin_tracking("#0: A\n#1: B\n#2: C\n#3: D\n#4: E\n", "5", false);
    } else if (scenario == "no-mice") {
        standin_no_mice();
    } else if (scenario == "print-list") {
        print_list();
        return failures() == 0 ? 0 : 1;
    } else if (scenario == "picture") {
        draw_picture();
    } else {
        std::fprintf(stderr, "usage: dialog_probe real-ok|real-cancel|two-mice|five-mice|no-mice|print-list|picture\n");
        return 2;
    }
    std::printf("%d failed checks\n", failures());
    return failures() == 0 ? 0 : 1;
}
