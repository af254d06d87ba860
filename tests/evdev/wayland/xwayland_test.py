#!/usr/bin/env python3
"""Xwayland with a real seat (with-xwayland), proven by a bare XI2 reader.

  xwayland_test.py seat XI2_RAW_READER      (run under with-xwayland)
      Xwayland's devices are its own (names beginning "xwayland-"), its RandR
      output is XWAYLAND0, and the outer FIFO mice's motion arrives as raw
      motion from xwayland-relative-pointer, both mice merged, with the
      values the FIFOs were given; xwayland-pointer sends no raw event.
  xwayland_test.py ends WITH_XWAYLAND
      weston, Xwayland and the runtime folder go when the command ends, and
      when the driver gets SIGINT or SIGTERM.
"""
import os
import select
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
sys.path.insert(0, os.path.join(HERE, ".."))
from checks import check, fail, processes, wait_gone  # noqa: E402
from lib import ps2  # noqa: E402

PATIENCE = 20.0


class Reader:
    """The XI2 reader's output, line by line, each wait with a time limit."""

    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.pending = b""
        self.devices = {}  # id -> (use, name)
        while True:
            words = self.line().split(" ", 3)
            if words == ["ready"]:
                break
            check(words[0] == "device" and len(words) == 4, "the reader said %r" % words)
            self.devices[int(words[1])] = (words[2], words[3])

    def line(self, patience=PATIENCE):
        # Read unbuffered: a line already in a buffer would not wake select.
        deadline = time.monotonic() + patience
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            chunk = os.read(self.process.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                fail("the reader said nothing more for %d s" % patience)
            self.pending += chunk
        text, self.pending = self.pending.split(b"\n", 1)
        return text.decode()

    def device(self, prefix):
        found = [id for id, (_, name) in self.devices.items() if name.startswith(prefix)]
        check(len(found) == 1, "not one device named %s...: %r" % (prefix, self.devices))
        return found[0]

    def raw_events(self, count):
        """The next `count` raw events as the slave sent them (the master's
        copies left out): (kind, source, values...)."""
        events = []
        while len(events) < count:
            words = self.line().split()
            source, device = int(words[1]), int(words[2])
            if source == device:
                events.append((words[0], source, *(float(word) for word in words[3:])))
        return events

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=PATIENCE)


def tool(command, display):
    return subprocess.run(command, env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                          check=True).stdout


def case_seat(reader_program):
    outer = os.environ["KESTRAPOD_OUTER_DISPLAY"]
    fifos = os.environ["KESTRAPOD_MOUSE_FIFOS"].split(":")
    outer_names = tool(["xinput", "list", "--name-only"], outer).splitlines()
    check("Kestrapod test mouse 0" in outer_names and "Kestrapod test mouse 1" in outer_names,
          "the outer server's mice are missing: %r" % outer_names)

    reader = Reader(reader_program)
    try:
        names = [name for _, name in reader.devices.values()]
        own = [name for use, name in reader.devices.values()
               if use.startswith("slave") and not name.startswith("Virtual core XTEST")]
        check(own and all(name.startswith("xwayland-") for name in own), "devices not Xwayland's own: %r" % own)
        for prefix in ("xwayland-pointer:", "xwayland-relative-pointer:", "xwayland-keyboard:"):
            check(any(name.startswith(prefix) for name in names), "no %s device: %r" % (prefix, names))
        check(not any(name.startswith("Kestrapod test mouse") for name in names),
              "the outer mice show in Xwayland: %r" % names)
        outputs = [line.split()[0] for line in tool(["xrandr"], os.environ["DISPLAY"]).splitlines()
                   if " connected" in line]
        check(outputs == ["XWAYLAND0"], "the RandR outputs are %r" % outputs)

        relative = reader.device("xwayland-relative-pointer:")
        for index, (dx, dy) in ((0, (10, 0)), (1, (0, 7)), (0, (-4, -6))):
            with ps2.Mouse(fifos[index]) as mouse:
                mouse.move(dx, dy)
            event = reader.raw_events(1)[0]
            check(event == ("motion", relative, dx, dy),
                  "mouse %d's move %d, %d came as %r, not from device %d" % (index, dx, dy, event, relative))
        pointer = reader.device("xwayland-pointer:")
        with ps2.Mouse(fifos[1]) as mouse:
            mouse.click("left")
            mouse.move(3, 0)
        events = reader.raw_events(3)
        check(all(source != pointer for _, source, *_ in events), "xwayland-pointer sent %r" % events)
        check(events == [("press", relative, 1), ("release", relative, 1), ("motion", relative, 3, 0)],
              "mouse 1's click and move came as %r" % events)
    finally:
        reader.close()


def case_ends(with_xwayland):
    shown = ("import os, sys; print(os.environ['WAYLAND_DISPLAY'], os.environ['XDG_RUNTIME_DIR'], flush=True);"
             " sys.stdin.readline()")
    for ending, status in (("end", 0), (signal.SIGINT, 130), (signal.SIGTERM, 143)):
        driver = subprocess.Popen([sys.executable, with_xwayland, "--", sys.executable, "-c", shown],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([driver.stdout], [], [], 60)
        check(ready, "the command did not start under with-xwayland")
        socket, runtime = driver.stdout.readline().split()
        weston = [pid for pid, _, name, words in processes() if name == "weston" and "--socket=" + socket in words]
        check(len(weston) == 1, "no one weston for %s" % socket)
        xwayland = [pid for pid, parent, name, _ in processes() if parent == weston[0] and name == "Xwayland"]
        check(len(xwayland) == 1, "no Xwayland of weston %d" % weston[0])
        if ending == "end":
            driver.stdin.write("\n")
            driver.stdin.flush()
        else:
            driver.send_signal(ending)
        try:
            driver.wait(timeout=60)
        except subprocess.TimeoutExpired:
            driver.kill()
            fail("%s: the driver did not end" % ending)
        check(driver.returncode == status, "%s: status %d, not %d" % (ending, driver.returncode, status))
        wait_gone(weston + xwayland, "%s: weston or Xwayland" % ending)
        check(not os.path.exists(runtime), "%s: the runtime folder %s is still there" % (ending, runtime))


if __name__ == "__main__":
    cases = {"seat": case_seat, "ends": case_ends}
    if len(sys.argv) != 3 or sys.argv[1] not in cases:
        sys.stderr.write(__doc__)
        sys.exit(2)
    cases[sys.argv[1]](os.path.abspath(sys.argv[2]))
    print("passed: " + sys.argv[1])
