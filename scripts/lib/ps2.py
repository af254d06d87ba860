#!/usr/bin/env python3
"""Writes ExplorerPS/2 mouse packets into a FIFO read by X's mouse driver.

Motion is given in X's sense (x right, y down); PS/2 counts y upwards, so the
packet carries -dy. A packet holds at most 127 per axis, so larger motions go
out as several packets. Buttons are a held state: every packet carries the
buttons held at that moment, which is how the driver sees presses and releases.
The held buttons are kept beside the FIFO (FIFO.held), so that separate runs of
the CLI agree: `press left`, then `move 40 0`, then `release left` is a drag.

CLI:  ps2.py FIFO move DX DY
      ps2.py FIFO press BUTTON | release BUTTON | click BUTTON
      ps2.py FIFO wheel STEPS          (negative: away from the user, X button 4)
      BUTTON: left right middle side extra
Several commands may follow one FIFO, separated by ',':
      ps2.py FIFO move 5 3 , click left , wheel -1
      ps2.py --feed FIFO
                 says "ready" once the FIFO is open, then reads one command a
                 line from its input and answers each, once its packets are
                 written, with "ok" or "error: WHY"; it ends at the end of its
                 input. For programs in other languages, which then encode no
                 packet of their own.
"""
import os
import sys

BUTTON_BITS = {
    "left": (0, 0x01),
    "right": (0, 0x02),
    "middle": (0, 0x04),
    "side": (3, 0x10),
    "extra": (3, 0x20),
}
MAX_STEP = 127


def _byte(value):
    return value & 0xFF


def packet(dx=0, dy_ps2=0, held=(), wheel=0):
    """One 4-byte packet; dy_ps2 is already in PS/2's upward sense."""
    if not (-MAX_STEP <= dx <= MAX_STEP and -MAX_STEP <= dy_ps2 <= MAX_STEP):
        raise ValueError("a packet carries at most 127 per axis")
    if not -8 <= wheel <= 7:
        raise ValueError("a packet carries a wheel count of -8 to 7")
    data = [0x08, _byte(dx), _byte(dy_ps2), wheel & 0x0F]
    if dx < 0:
        data[0] |= 0x10
    if dy_ps2 < 0:
        data[0] |= 0x20
    for name in held:
        index, bit = BUTTON_BITS[name]
        data[index] |= bit
    return bytes(data)


def _split(total):
    """Steps of at most MAX_STEP whose sum is total."""
    steps = []
    sign = -1 if total < 0 else 1
    left = abs(total)
    while left > 0:
        step = min(left, MAX_STEP)
        steps.append(sign * step)
        left -= step
    return steps


class Mouse:
    """One FIFO and the buttons held on it."""

    def __init__(self, path):
        self._state = path + ".held"
        try:
            with open(self._state) as state:
                self.held = set(state.read().split()) & set(BUTTON_BITS)
        except FileNotFoundError:
            self.held = set()
        # Opening for writing blocks until the FIFO has a reader; the
        # test harness keeps one for the server's life, so this returns.
        self._fd = os.open(path, os.O_WRONLY)

    def close(self):
        os.close(self._fd)
        with open(self._state, "w") as state:
            state.write(" ".join(sorted(self.held)))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _send(self, data):
        view = memoryview(data)
        while view:
            written = os.write(self._fd, view)
            view = view[written:]

    def move(self, dx, dy):
        xs, ys = _split(dx), _split(-dy)
        count = max(len(xs), len(ys))
        xs += [0] * (count - len(xs))
        ys += [0] * (count - len(ys))
        self._send(b"".join(packet(x, y, self.held) for x, y in zip(xs, ys)))

    def press(self, name):
        _check_button(name)
        self.held.add(name)
        self._send(packet(held=self.held))

    def release(self, name):
        _check_button(name)
        self.held.discard(name)
        self._send(packet(held=self.held))

    def click(self, name):
        self.press(name)
        self.release(name)

    def wheel(self, steps):
        # One packet per step, so each turn arrives as its own button event.
        unit = -1 if steps < 0 else 1
        self._send(b"".join(packet(held=self.held, wheel=unit) for _ in range(abs(steps))))


def _check_button(name):
    if name not in BUTTON_BITS:
        raise ValueError("unknown button %r (one of %s)" % (name, ", ".join(BUTTON_BITS)))


def _parse(words):
    """(method name, arguments) of one command, checked before anything is sent."""
    verb, args = (words[0], words[1:]) if words else ("", [])
    try:
        if verb == "move" and len(args) == 2:
            return verb, (int(args[0]), int(args[1]))
        if verb in ("press", "release", "click") and len(args) == 1:
            _check_button(args[0])
            return verb, (args[0],)
        if verb == "wheel" and len(args) == 1:
            return verb, (int(args[0]),)
    except ValueError as error:
        raise ValueError("%s: %s" % (" ".join(words), error)) from None
    raise ValueError("cannot read the command %r" % " ".join(words))


def feed(path, commands, answers):
    def answer(text):
        answers.write(text + "\n")
        answers.flush()

    with Mouse(path) as mouse:
        answer("ready")
        for line in commands:
            try:
                verb, args = _parse(line.split())
                getattr(mouse, verb)(*args)
            except (ValueError, OSError) as error:
                answer("error: %s" % error)
                continue
            answer("ok")
    return 0


def main(argv):
    if len(argv) < 3 or argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 2
    if argv[1] == "--feed":
        if len(argv) != 3:
            sys.stderr.write(__doc__)
            return 2
        try:
            return feed(argv[2], sys.stdin, sys.stdout)
        except OSError as error:
            sys.stderr.write("ps2.py: %s\n" % error)
            return 2
    commands, current = [], []
    for word in argv[2:]:
        if word == ",":
            commands.append(current)
            current = []
        else:
            current.append(word)
    commands.append(current)
    try:
        parsed = [_parse(words) for words in commands]
        with Mouse(argv[1]) as mouse:
            for verb, args in parsed:
                getattr(mouse, verb)(*args)
    except (ValueError, OSError) as error:
        sys.stderr.write("ps2.py: %s\n" % error)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
