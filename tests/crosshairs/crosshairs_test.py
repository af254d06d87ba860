#!/usr/bin/env python3
"""kestrapod-crosshairs on a real X server with real mice.

Run under scripts/with-xorg-mice (which sets DISPLAY and
KESTRAPOD_MOUSE_FIFOS), except the no-display case and evdev-two-mice, which
runs on Xvfb with two input-device mice served through FUSE:

  crosshairs_test.py CASE PROGRAM
  with-xvfb -- event_nodes.py --server SERVER -- crosshairs_test.py evdev-two-mice PROGRAM

CASE: two-mice, three-mice, one-mouse, arrival (three mice), no-display,
evdev-two-mice (the program on the library's input-device back end).

With KESTRAPOD_CROSSHAIRS_SCREENSHOT naming a file, the two-mice cases save
the window there once both mice have moved and pressed a button.

The count and the list are read from the window's _KESTRAPOD_CROSSHAIRS_STATE
property, which also says where the drawing area lies and where the program
believes each crosshair is; what the window shows is checked in its pixels,
at places this test works out from the motions it sent.
"""
import os
import signal
import subprocess
import sys
import time

from lib import xclient
from lib.crosshairs import FRAME, Failure, Program, check, mice_from_environment, walk

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "evdev", "fuse"))
import event_nodes  # noqa: E402  (the FUSE nodes' control socket)

WHITE, BLACK, BLUE = 0xFFFFFF, 0x000000, 0x0000FF
FACE = 0xD4D0C8    # the strips' colour
PRESS = 0x404040   # the press texts' colour
ARM = 20
# How far a crosshair's pixels reach from its centre: its arms, and half its
# widest line.
REACH = ARM + 4


class Area:
    """The drawing area's place in the window, from the program's state."""

    def __init__(self, state):
        self.left, self.top, self.width, self.height = state.area

    def centre(self):
        return self.width // 2, self.height // 2

    def to_window(self, x, y):
        return self.left + x, self.top + y

    def pixels(self, image, colour):
        return image.where(colour, self.left, self.top, self.width, self.height)


def cross_offsets(width):
    """Offsets across a line of this width that it surely covers."""
    return {1: (0,), 3: (-1, 0, 1), 6: (-2, -1, 0, 1, 2)}[width]


def assert_cross(image, area, position, colour, across, what):
    """The crosshair's arms at this area position have this colour along their length."""
    cx, cy = area.to_window(*position)
    for along in (-ARM + 2, -ARM // 2, -3, 3, ARM // 2, ARM - 2):
        for offset in across:
            for x, y in ((cx + along, cy + offset), (cx + offset, cy + along)):
                if 0 <= x - area.left < area.width and 0 <= y - area.top < area.height:
                    check(image.pixel(x, y) == colour,
                          "%s: pixel (%d, %d) is %06x, not %06x" % (what, x, y, image.pixel(x, y), colour))


def assert_only_near(pixels, area, positions, what):
    """Every pixel of a colour lies within a crosshair's reach of one of these positions."""
    centres = [area.to_window(*position) for position in positions]
    stray = [(x, y) for x, y in pixels
             if not any(abs(x - cx) <= REACH and abs(y - cy) <= REACH for cx, cy in centres)]
    check(not stray, "%s: %d pixels away from every expected crosshair, e.g. %s"
          % (what, len(stray), stray[:5]))


def ink_bands(image, top, bottom, width, background):
    """The runs of rows in [top, bottom) holding text, each with its rightmost ink column."""
    bands, current = [], None
    for y in range(top, bottom):
        ink = [x for x, _, value in image.region(0, y, width, 1) if value != background]
        if ink:
            if current is None:
                current = [y, max(ink)]
            else:
                current[1] = max(current[1], max(ink))
        elif current is not None:
            bands.append(tuple(current))
            current = None
    if current is not None:
        bands.append(tuple(current))
    return bands


def list_bands(image, area):
    bottom = area.top + area.height
    return ink_bands(image, bottom, image.height, image.width, FACE)


def xorg_labels(count):
    """The names scripts/with-xorg-mice gives its mice."""
    return ["Kestrapod test mouse %d" % index for index in range(count)]


def assert_texts(program, labels):
    state = program.state
    count = len(labels)
    check(state.count == "Mice found: %d" % count, "count text %r" % state.count)
    expected = ["#%d: %s" % (index, label) for index, label in enumerate(labels)]
    check(state.list == expected, "list %r, expected %r" % (state.list, expected))
    image = program.image()
    area = Area(state)
    check(image.width == area.width and area.top > 0 and area.height > 100,
          "area %r in a window of %dx%d" % (state.area, image.width, image.height))
    check(len(ink_bands(image, 0, area.top, image.width, FACE)) == 1,
          "the count strip does not hold one line of text")
    check(len(list_bands(image, area)) == count,
          "the list strip shows %d lines of text, not %d" % (len(list_bands(image, area)), count))


def assert_start(program, count):
    """Every crosshair at the area's centre, drawn widest first, and nothing else."""
    area = Area(program.state)
    centre = area.centre()
    for index in range(count):
        check(program.state.position(index) == centre,
              "mouse %d starts at %r, not the centre %r" % (index, program.state.position(index), centre))
    image = program.image()
    assert_cross(image, area, centre, BLACK, (0,), "mouse 0 at the start")
    if count >= 2:
        # Mouse 1's thick blue lines show on both sides of the thinner ones.
        assert_cross(image, area, centre, BLUE, (-2, 2), "mouse 1 at the start")
    if count >= 3:
        assert_cross(image, area, centre, program.state.mice[2][2], (-1, 1), "mouse 2 at the start")
    drawn = {(x, y) for x, y, value in image.region(area.left, area.top, area.width, area.height)
             if value != WHITE}
    assert_only_near(drawn, area, [centre], "the area at the start")
    check(drawn, "nothing drawn at the start")


def case_two_mice(path):
    mouse0, mouse1 = mice_from_environment()
    with xclient.Client() as client:
        program = Program(path, client)
        try:
            two_mice(program, client, mouse0, mouse1, xorg_labels(2))
        finally:
            program.kill()


def case_evdev_two_mice(path):
    """Two input-device mice read by the library (KESTRAPOD_BACKEND=evdev)
    while the program draws on Xvfb, whose own mouse it must not list."""
    labels = ["Kestrapod FUSE mouse left", "Kestrapod FUSE mouse right"]
    with event_nodes.NodeCommands().connect() as commands, xclient.Client() as client:
        mouse0, mouse1 = [event_nodes.Mouse(commands, label, "usb-%d/input0" % port)
                          for port, label in enumerate(labels, 1)]
        program = Program(path, client, dict(os.environ, KESTRAPOD_BACKEND="evdev"))
        try:
            two_mice(program, client, mouse0, mouse1, labels)
        finally:
            program.kill()


def two_mice(program, client, mouse0, mouse1, labels):
    assert_texts(program, labels)
    assert_start(program, 2)
    area = Area(program.state)
    centre = area.centre()

    # Mouse 0 goes up and right, one packet a step; mouse 1 stays put.
    path0 = walk(program, 0, mouse0, [(60, -40), (60, -40), (60, 0)])
    check(program.state.position(1) == centre, "mouse 1 moved with mouse 0")
    image = program.image()
    for position in path0:
        assert_cross(image, area, position, BLACK, (0,), "mouse 0's trail at %r" % (position,))
    blue_before = area.pixels(image, BLUE)
    assert_only_near(blue_before, area, [centre], "mouse 1 while only mouse 0 moved")
    assert_only_near(area.pixels(image, BLACK), area, path0, "mouse 0's trail")

    # Mouse 1 goes down and left; mouse 0's pixels stay exactly as they were.
    black_before = area.pixels(image, BLACK)
    path1 = walk(program, 1, mouse1, [(-70, 50), (-70, 50), (0, 60)])
    check(program.state.position(0) == path0[-1], "mouse 0 moved with mouse 1")
    image = program.image()
    # Its start lies under mouse 0's thin one, checked above.
    for position in path1[1:]:
        assert_cross(image, area, position, BLUE, cross_offsets(6), "mouse 1's trail at %r" % (position,))
    assert_only_near(area.pixels(image, BLUE), area, path1, "mouse 1's trail")
    black_after = area.pixels(image, BLACK)
    # Only where mouse 1's first cross lies over mouse 0's start may black go.
    check(black_after <= black_before and
          all(abs(x - area.to_window(*centre)[0]) <= REACH and abs(y - area.to_window(*centre)[1]) <= REACH
              for x, y in black_before - black_after),
          "mouse 1's moves changed mouse 0's pixels")

    # A press writes at the pressing mouse's crosshair, and nowhere else.
    check(not area.pixels(image, PRESS), "press text before any press")
    mouse0.click("left")
    program.wait(lambda state: state.presses == 1, "the first press")
    check(program.state.last_press == "#0 left at %d %d" % path0[-1], "press text %r" % program.state.last_press)
    mouse1.click("right")
    program.wait(lambda state: state.presses == 2, "the second press")
    check(program.state.last_press == "#1 right at %d %d" % path1[-1], "press text %r" % program.state.last_press)
    image = program.image()
    text_pixels = area.pixels(image, PRESS)
    for owner, position in (("mouse 0", path0[-1]), ("mouse 1", path1[-1])):
        x, y = area.to_window(*position)
        near = {(px, py) for px, py in text_pixels if x + 4 <= px <= x + 90 and y + 4 <= py <= y + 24}
        check(len(near) > 20, "no press text beside %s's crosshair at %r" % (owner, position))
    for px, py in text_pixels:
        check(any(area.to_window(*p)[0] + 4 <= px <= area.to_window(*p)[0] + 90 and
                  area.to_window(*p)[1] + 4 <= py <= area.to_window(*p)[1] + 24
                  for p in (path0[-1], path1[-1])),
              "press text pixel (%d, %d) away from both crosshairs" % (px, py))
    picture = image
    if os.environ.get("KESTRAPOD_CROSSHAIRS_SCREENSHOT"):
        program.screenshot(os.environ["KESTRAPOD_CROSSHAIRS_SCREENSHOT"])

    # Covered and uncovered: the server clears the window (no copy of its
    # own), and the program repaints every trail from its picture.
    os.kill(program.process.pid, signal.SIGSTOP)
    try:
        cover = client.cover(program.window)
        client.uncover(cover)
        cleared = program.image()
        check(not area.pixels(cleared, BLACK) and not area.pixels(cleared, BLUE),
              "the server kept the window's contents itself: the expose check would prove nothing")
    finally:
        os.kill(program.process.pid, signal.SIGCONT)
    redraws = program.state.redraws
    program.wait(lambda state: state.redraws > redraws, "the repaint after the expose")
    check(program.image() == picture, "the repaint after the expose differs from the picture before it")

    # Larger, smaller, larger again: the trails stay where they were, the
    # crosshairs stay inside the area, and nothing drawn is lost.
    before = picture
    client.resize(program.window, 1000, 720)
    program.wait(lambda state: state.area[2] == 1000, "the larger area")
    large = Area(program.state)
    image = program.image()
    for x, y, value in image.region(area.left, area.top, large.width, large.height):
        inside_old = x < area.left + area.width and y < area.top + area.height
        expected = before.pixel(x, y) if inside_old else WHITE
        if value != expected:
            raise Failure("after the resize, pixel (%d, %d) is %06x, not %06x" % (x, y, value, expected))
    client.resize(program.window, 400, 300)
    program.wait(lambda state: state.area[2] == 400, "the smaller area")
    small = Area(program.state)
    for index in (0, 1):
        x, y = program.state.position(index)
        check(0 <= x < small.width and 0 <= y < small.height,
              "mouse %d at (%d, %d) outside the %dx%d area" % (index, x, y, small.width, small.height))
    client.resize(program.window, 1000, 720)
    program.wait(lambda state: state.area[2] == 1000, "the larger area again")
    image = program.image()
    for position in path0[:-1]:
        assert_cross(image, large, position, BLACK, (0,), "mouse 0's trail after the resizes")
    for position in path1[1:]:
        assert_cross(image, large, position, BLUE, cross_offsets(6), "mouse 1's trail after the resizes")

    # Pushed far past the edge, a crosshair stops at it.
    area = Area(program.state)
    mouse0.move(5000, 5000)
    corner = (area.width - 1, area.height - 1)
    program.wait(lambda state: state.position(0) == corner, "mouse 0 at the area's corner")
    image = program.image()
    left, top = area.to_window(*corner)
    for along in (3, 10, 18):
        check(image.pixel(left - along, top) == BLACK and image.pixel(left, top - along) == BLACK,
              "mouse 0's crosshair not drawn at the corner")

    # A burst of 300 packets is drawn at most once a frame, not once an event.
    start = program.state.position(1)
    redraws = program.state.redraws
    began = time.monotonic()
    for _ in range(300):
        mouse1.move(1, 0)
    program.wait(lambda state: state.position(1) == (start[0] + 300, start[1]), "the burst")
    frames = (time.monotonic() - began) / FRAME
    drawn = program.state.redraws - redraws
    check(1 <= drawn <= frames + 3, "%d repaints in about %.0f frames for 300 events" % (drawn, frames))

    client.type_key(program.window, "Escape")
    check(program.ended() == 0, "Escape gave status %s" % program.process.returncode)


def case_three_mice(path):
    mice = mice_from_environment()
    with xclient.Client() as client:
        program = Program(path, client)
        try:
            three_mice(program, client, mice)
        finally:
            program.kill()


def three_mice(program, client, mice):
    assert_texts(program, xorg_labels(3))
    assert_start(program, 3)
    colour2 = program.state.mice[2][2]
    check(colour2 not in (WHITE, BLACK, BLUE, FACE, PRESS), "mouse 2's colour %06x is not its own" % colour2)
    area = Area(program.state)
    centre = area.centre()
    steps = {0: [(-80, -60)] * 2, 1: [(90, 0)] * 2, 2: [(0, 90)] * 2}
    colours = {0: (BLACK, (0,)), 1: (BLUE, cross_offsets(6)), 2: (colour2, (0,))}
    paths = {index: walk(program, index, mice[index], steps[index]) for index in range(3)}
    check(all(program.state.position(index) == paths[index][-1] for index in range(3)),
          "a mouse moved another's crosshair")
    image = program.image()
    for index, (colour, across) in colours.items():
        for position in paths[index][1:]:
            assert_cross(image, area, position, colour, across, "mouse %d at %r" % (index, position))
        assert_only_near(area.pixels(image, colour), area, paths[index], "mouse %d's trail" % index)
    line_ends = [end for _, end in list_bands(image, area)]

    # Mouse 1 goes: the list says so, its line grows, the others still move.
    subprocess.run(["xinput", "disable", "Kestrapod test mouse 1"], check=True)
    program.wait(lambda state: state.mice[1][3] == "lost", "mouse 1 lost")
    check(program.state.list[1] == "#1: Kestrapod test mouse 1 (lost)", "list line %r" % program.state.list[1])
    check(program.state.count == "Mice found: 3", "count after the loss: %r" % program.state.count)
    blue = area.pixels(image, BLUE)
    mice[1].move(0, -100)
    more = {0: walk(program, 0, mice[0], [(-60, 0)]), 2: walk(program, 2, mice[2], [(70, 0)])}
    time.sleep(10 * FRAME)
    check(program.read_state().position(1) == paths[1][-1], "the lost mouse moved")
    image = program.image()
    assert_cross(image, area, more[0][-1], BLACK, (0,), "mouse 0 after the loss")
    assert_cross(image, area, more[2][-1], colour2, (0,), "mouse 2 after the loss")
    check(area.pixels(image, BLUE) == blue, "the lost mouse's crosshair changed")
    ends = [end for _, end in list_bands(image, area)]
    check(len(ends) == 3 and ends[1] > line_ends[1] and ends[0] == line_ends[0] and ends[2] == line_ends[2],
          "the list's lines end at %r, before the loss at %r" % (ends, line_ends))

    # It comes back: its old index, its old crosshair moving on from where it stopped.
    subprocess.run(["xinput", "enable", "Kestrapod test mouse 1"], check=True)
    program.wait(lambda state: state.mice[1][3] == "active", "mouse 1 back")
    check(program.state.list[1] == "#1: Kestrapod test mouse 1", "list line %r" % program.state.list[1])
    check(program.state.count == "Mice found: 3" and len(program.state.list) == 3,
          "after the return: %r, %r" % (program.state.count, program.state.list))
    back = walk(program, 1, mice[1], [(0, -70)])
    check(back[0] == paths[1][-1], "mouse 1 came back at %r, not where it stopped, %r" % (back[0], paths[1][-1]))
    assert_cross(program.image(), area, back[-1], BLUE, cross_offsets(6), "mouse 1 after its return")

    client.close_window(program.window)
    check(program.ended() == 0, "closing the window gave status %s" % program.process.returncode)


def case_arrival(path):
    """A mouse that comes while the program runs gets a crosshair and a line of its own."""
    mice = mice_from_environment()
    subprocess.run(["xinput", "disable", "Kestrapod test mouse 2"], check=True)
    with xclient.Client() as client:
        program = Program(path, client)
        try:
            assert_texts(program, xorg_labels(2))
            moved = walk(program, 0, mice[0], [(-90, -50)])
            subprocess.run(["xinput", "enable", "Kestrapod test mouse 2"], check=True)
            program.wait(lambda state: len(state.list) == 3, "the third mouse")
            assert_texts(program, xorg_labels(3))
            area = Area(program.state)
            check(program.state.position(2) == area.centre(),
                  "the new mouse starts at %r, not the centre %r" % (program.state.position(2), area.centre()))
            check(program.state.position(0) == moved[-1], "mouse 0 moved when mouse 2 came")
            colour2 = program.state.mice[2][2]
            image = program.image()
            assert_cross(image, area, area.centre(), colour2, (0,), "the new mouse at the centre")
            path2 = walk(program, 2, mice[2], [(80, 60)])
            image = program.image()
            assert_cross(image, area, path2[-1], colour2, (0,), "the new mouse moved")
            assert_only_near(area.pixels(image, colour2), area, path2, "the new mouse's trail")
            assert_cross(image, area, moved[-1], BLACK, (0,), "mouse 0 after the arrival")
            client.type_key(program.window, "q")
            check(program.ended() == 0, "q gave status %s" % program.process.returncode)
        finally:
            program.kill()


def case_one_mouse(path):
    (mouse,) = mice_from_environment()
    with xclient.Client() as client:
        program = Program(path, client)
        try:
            assert_texts(program, xorg_labels(1))
            assert_start(program, 1)
            area = Area(program.state)
            positions = walk(program, 0, mouse, [(100, 100)])
            assert_cross(program.image(), area, positions[-1], BLACK, (0,), "the one mouse")
            client.type_key(program.window, "q")
            check(program.ended() == 0, "q gave status %s" % program.process.returncode)
        finally:
            program.kill()


def case_no_display(path):
    environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    for display, message in ((None, "DISPLAY is not set"),
                             (":97531", 'cannot open the X display ":97531"')):
        if display is not None:
            environment["DISPLAY"] = display
        result = subprocess.run([path], env=environment, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=20)
        check(result.returncode == 1, "status %d with DISPLAY=%s" % (result.returncode, display))
        check(message in result.stderr, "message %r with DISPLAY=%s" % (result.stderr, display))
    result = subprocess.run([path, "--bogus"], capture_output=True, text=True, timeout=20)
    check(result.returncode == 2 and "--bogus" in result.stderr, "a bad argument: %r" % (result,))


CASES = {
    "two-mice": case_two_mice,
    "three-mice": case_three_mice,
    "one-mouse": case_one_mouse,
    "arrival": case_arrival,
    "no-display": case_no_display,
    "evdev-two-mice": case_evdev_two_mice,
}


def main(argv):
    if len(argv) != 3 or argv[1] not in CASES:
        sys.stderr.write(__doc__)
        return 2
    try:
        CASES[argv[1]](argv[2])
    except Failure as failure:
        sys.stderr.write("FAILED %s: %s\n" % (argv[1], failure))
        return 1
    print("passed %s" % argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
