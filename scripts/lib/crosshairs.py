"""kestrapod-crosshairs as a test or a tour drives it: started, its window
found, its _KESTRAPOD_CROSSHAIRS_STATE property read, and its mice moved.

The property holds what the window shows as text (the count, the list), where
the drawing area lies and where the program has drawn each crosshair.
"""
import os
import subprocess
import time

from lib import ps2, session

TITLE = "Kestrapod crosshairs"
FRAME = 0.016


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class State:
    """The program's _KESTRAPOD_CROSSHAIRS_STATE, parsed."""

    def __init__(self, text):
        self.text = text
        self.count = None
        self.list = []
        self.mice = {}
        self.area = None
        self.presses = 0
        self.last_press = None
        self.redraws = 0
        for line in text.splitlines():
            key, _, value = line.partition(": ")
            if key == "count":
                self.count = value
            elif key == "list":
                self.list.append(value)
            elif key == "mouse":
                index, x, y, colour, status = value.split()
                self.mice[int(index)] = (int(x), int(y), int(colour, 16), status)
            elif key == "area":
                self.area = tuple(int(word) for word in value.split())
            elif key == "presses":
                self.presses = int(value)
            elif key == "last press":
                self.last_press = value
            elif key == "redraws":
                self.redraws = int(value)

    def position(self, index):
        return self.mice[index][:2]


class Program:
    """The program under test, its window, and a connection to look at it."""

    def __init__(self, path, client, environment=None):
        self.client = client
        self.process = session.spawn([path], env=environment, stderr=subprocess.PIPE, text=True)
        try:
            self.window = client.find_window(TITLE, still_waiting=lambda: self.process.poll() is None)
            if self.window is None:
                self.check_running("its window")
                raise Failure("no window titled %r" % TITLE)
            self.state = self.wait(lambda state: state.redraws >= 1, "the first frame")
        except Exception:
            self.kill()
            raise

    def check_running(self, what):
        if self.process.poll() is not None:
            raise Failure("the program ended (status %s) while waiting for %s: %s"
                          % (self.process.returncode, what, self.process.stderr.read().strip()))

    def read_state(self):
        text = self.client.text_property(self.window, "_KESTRAPOD_CROSSHAIRS_STATE")
        return State(text) if text is not None else None

    def wait(self, predicate, what, timeout=5.0):
        deadline = time.monotonic() + timeout
        state = None
        while time.monotonic() < deadline:
            self.check_running(what)
            state = self.read_state()
            if state is not None and predicate(state):
                self.state = state
                return state
            time.sleep(FRAME / 2)
        raise Failure("waited %.0f s in vain for %s; state:\n%s" % (timeout, what, state.text if state else None))

    def wait_at(self, positions, what):
        """Waits until the program puts each mouse where this test expects it."""
        return self.wait(lambda state: all(state.position(index) == tuple(position)
                                           for index, position in positions.items()), what)

    def image(self):
        return self.client.image(self.window)

    def screenshot(self, path):
        """Saves the window as an image file (ImageMagick's import)."""
        subprocess.run(["import", "-window", str(self.window), path], check=True)

    def ended(self, timeout=5.0):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("the program did not end")

    def kill(self):
        session.end(self.process)


def mice_from_environment():
    fifos = os.environ["KESTRAPOD_MOUSE_FIFOS"].split(":")
    return [ps2.Mouse(fifo) for fifo in fifos]


def walk(program, index, mouse, steps):
    """Moves a mouse step by step, each step drawn before the next is sent;
    returns every position drawn, the start first."""
    positions = [program.state.position(index)]
    for dx, dy in steps:
        mouse.move(dx, dy)
        positions.append((positions[-1][0] + dx, positions[-1][1] + dy))
        program.wait_at({index: positions[-1]}, "mouse %d at %r" % (index, positions[-1]))
    return positions
