// The crosshairs' state, moved by the library's events.
#include "scene.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

const char *const kButtonNames[] = {"left", "right", "middle", "fourth", "fifth"};

void copy_label(Mouse &mouse, int index)
{
    const char *label = KestrapodDeviceLabel(static_cast<uint32_t>(index));
    snprintf(mouse.label, sizeof mouse.label, "%s", label ? label : "(no label)");
}

// 64 bits: a huge report must not wrap before it is held to the area.
int clamp(int64_t value, int high)
{
    return static_cast<int>(value < 0 ? 0 : value > high ? high : value);
}

// An axis other than 0 counts as y. The moved flag is set even when the edge holds the crosshair:
// in an area 800 wide, x 799 plus 5 stays 799 and is still redrawn.
void move_by(Scene &scene, Mouse &mouse, int axis, int64_t amount)
{
    if (amount == 0)
        return;
    if (axis == 0)
        mouse.x = clamp(mouse.x + amount, scene.area_width - 1);
    else
        mouse.y = clamp(mouse.y + amount, scene.area_height - 1);
    mouse.moved = true;
}

void place_at_centre(const Scene &scene, Mouse &mouse)
{
    mouse.x = scene.area_width / 2;
    mouse.y = scene.area_height / 2;
    mouse.moved = true;
}

}

void scene_start(Scene &scene, int mice, int area_width, int area_height)
{
    // Clearing the bytes leaves slots beyond the mice found unknown until a DeviceAdded event, and
    // requires Scene to stay a plain struct.
    memset(&scene, 0, sizeof scene);
    scene.area_width = area_width;
    scene.area_height = area_height;
    for (int i = 0; i < mice && i < kMaxMice; ++i) {
        Mouse &mouse = scene.mice[i];
        mouse.known = true;
        place_at_centre(scene, mouse);
        copy_label(mouse, i);
    }
    scene.list_changed = true;
}

// Lost mice are pulled inside the new area too, since they may return at their old position. No
// moved flag is set here; the caller asks for a full repaint.
void scene_resize(Scene &scene, int area_width, int area_height)
{
    scene.area_width = area_width;
    scene.area_height = area_height;
    for (Mouse &mouse : scene.mice) {
        if (!mouse.known)
            continue;
        mouse.x = clamp(mouse.x, area_width - 1);
        mouse.y = clamp(mouse.y, area_height - 1);
    }
}

// Returns true just for a button press, with press filled in; otherwise press is untouched.
// Changes to the list are signalled through list_changed, which the caller clears after fitting
// the area.
bool scene_apply(Scene &scene, const InputEvent &event, PressText *press)
{
    if (event.device < 0 || event.device >= kMaxMice)
        return false;
    Mouse &mouse = scene.mice[event.device];

    if (event.kind == DeviceAdded) {
        // A new mouse is merely flagged here, as the centre depends on a layout that its own list
        // entry may change; scene_place_arrivals positions it afterwards.
        if (!mouse.known) {
            mouse.known = true;
            mouse.arriving = true;
        }
        // A returning mouse keeps its crosshair where it was left.
        mouse.lost = false;
        copy_label(mouse, event.device);
        scene.list_changed = true;
        return false;
    }
    if (!mouse.known || mouse.lost)
        return false;

    switch (event.kind) {
    case RelativeMotion:
        if (event.control == 0 || event.control == 1)
            move_by(scene, mouse, event.control, event.amount);
        return false;
    case AbsoluteMotion:
        // The public face gives no range for coordinates, so a device that
        // reports positions moves its crosshair by their change.
        if (event.control == 0 || event.control == 1) {
            const int axis = event.control;
            // The first reading on an axis is just a baseline: 500 then 520 moves by nothing, then
            // by 20. Widening before the subtraction keeps far-apart readings from overflowing.
            if (mouse.absolute_seen[axis])
                move_by(scene, mouse, axis, static_cast<int64_t>(event.amount) - mouse.absolute_last[axis]);
            mouse.absolute_seen[axis] = true;
            mouse.absolute_last[axis] = event.amount;
        }
        return false;
    case ButtonChange:
        // Only an amount of 1 is a press. The limit of 5 must match the length of kButtonNames,
        // which control indexes.
        if (event.amount != 1 || event.control < 0 || event.control >= 5)
            return false;
        press->x = mouse.x;
        press->y = mouse.y;
        press->mouse = event.device;
        snprintf(press->text, sizeof press->text, "#%d %s", event.device, kButtonNames[event.control]);
        return true;
    case DeviceLost:
        mouse.lost = true;
        scene.list_changed = true;
        return false;
    default:
        return false;
    }
}

void scene_place_arrivals(Scene &scene)
{
    for (Mouse &mouse : scene.mice) {
        if (mouse.arriving) {
            place_at_centre(scene, mouse);
            mouse.arriving = false;
        }
    }
}

// A loss leaves known set, so lost mice still count and keep their place in the list.
int scene_count(const Scene &scene)
{
    int count = 0;
    for (const Mouse &mouse : scene.mice)
        count += mouse.known ? 1 : 0;
    return count;
}

uint32_t mouse_colour(int index)
{
    if (index == 0)
        return 0x000000;
    if (index == 1)
        return 0x0000FF;
    // Further mice: saturated hues a golden angle apart, never black or pure blue.
    const double hue = fmod((index - 2) * 137.50776, 360.0) / 60.0;
    const double value = 200.0;
    // The whole part of hue picks one of six sectors, and fall is the second-strongest channel.
    // Index 3 has hue 2.29, so fall is 200 * 0.29, about 58, and case 2 gives 0x00C83A.
    const double fall = value * (1.0 - fabs(fmod(hue, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
    case 0: r = value; g = fall; break;
    case 1: r = fall; g = value; break;
    case 2: g = value; b = fall; break;
    case 3: g = fall; b = value; break;
    case 4: r = fall; b = value; break;
    default: r = value; b = fall; break;
    }
    return static_cast<uint32_t>(lround(r)) << 16 | static_cast<uint32_t>(lround(g)) << 8 |
           static_cast<uint32_t>(lround(b));
}

int mouse_line_width(int index)
{
    return index == 0 ? 1 : index == 1 ? 6 : 3;
}

// Puts index 1, the widest, first and index 0, the thinnest, last: with four slots the order would
// be 1, 2, 3, 0. It must stay in step with mouse_line_width.
int draw_order(int position)
{
    if (position == kMaxMice - 1)
        return 0;
    return position + 1;
}
