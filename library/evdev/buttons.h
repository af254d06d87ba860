// The buttons of a mouse: the codes the kernel reports, kept as the bits of
// a set, and the control of ButtonChange each gives. BTN_SIDE and BTN_BACK
// are both the fourth button, BTN_EXTRA and BTN_FORWARD both the fifth; a
// control is pressed while any of its codes is.
#ifndef KESTRAPOD_EVDEV_BUTTONS_H
#define KESTRAPOD_EVDEV_BUTTONS_H

#include <stdint.h>

#include "state.h"

namespace kestrapod::evdev {

// BTN_LEFT to BTN_BACK are bits 0 to 6, in the kernel's order.
constexpr int touch_bit = 7;
constexpr int button_bits = 8;
constexpr uint8_t control_codes[button_controls] = {
    1 << 0 | 1 << touch_bit, // left, or a touch on a device without a left button
    1 << 1,                  // right
    1 << 2,                  // middle
    1 << 3 | 1 << 6,         // BTN_SIDE, BTN_BACK
    1 << 4 | 1 << 5,         // BTN_EXTRA, BTN_FORWARD
};

constexpr int control_of_bit[button_bits] = {0, 1, 2, 3, 4, 4, 3, 0};

// The code's bit in the mouse's set, or -1 for a code that is not one of
// its buttons.
inline int button_bit(const Mouse &mouse, uint16_t code)
{
    if (code >= BTN_LEFT && code <= BTN_BACK)
        return code - BTN_LEFT;
    if (code == BTN_TOUCH && mouse.touch_is_left)
        return touch_bit;
    return -1;
}

// The key code of a bit of the set.
inline uint16_t button_code(int bit) { return bit == touch_bit ? BTN_TOUCH : static_cast<uint16_t>(BTN_LEFT + bit); }

inline uint8_t control_pressed(uint8_t codes, int control) { return (codes & control_codes[control]) != 0; }

}

#endif
