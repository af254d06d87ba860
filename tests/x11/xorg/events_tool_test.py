#!/usr/bin/env python3
"""kestrapod-events on a real X server with two mice of its own (run it under
with-xorg-mice 2): its help and bad command lines, both mice's events live
with their labels, a mouse disabled and enabled, the timed lines and the
mice's records, Ctrl+C right after the
readiness line, its time limit under a flood of motion, and no display.

  events_tool_test.py help|bad|events|timed|interrupt|flood|no-display KESTRAPOD-EVENTS"""
import os
import select
import signal
import subprocess
import sys
import threading
import time

from lib import ps2, session

PATIENCE = 20.0


def fail(what):
    print("FAIL: " + what, file=sys.stderr)
    sys.exit(1)


class Tool:
    """The tool with its output read line by line, each with a time limit."""

    def __init__(self, exe, *args, env=None):
        self.proc = session.spawn([exe, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.lines = []
        self._buffer = b""

    def read_until(self, wanted, patience=PATIENCE):
        """Lines until one equals `wanted` (for a tuple: starts with its first
        text; for a set: ends with its one text)."""
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            while b"\n" in self._buffer:
                line, self._buffer = self._buffer.split(b"\n", 1)
                text = line.decode()
                self.lines.append(text)
                if (text == wanted or (isinstance(wanted, tuple) and text.startswith(wanted[0]))
                        or (isinstance(wanted, set) and text.endswith(next(iter(wanted))))):
                    return text
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                self._buffer += chunk
        fail(f"no line {wanted!r}; got {self.lines[-10:]!r}")

    def finish(self, patience=PATIENCE):
        try:
            out, err = self.proc.communicate(timeout=patience)
        except subprocess.TimeoutExpired:
            session.end(self.proc)
            fail("the tool did not end")
        self.lines += (self._buffer + out).decode().splitlines()
        return self.proc.returncode, err.decode()

    def kill(self):
        session.end(self.proc)


def fifos():
    return os.environ["KESTRAPOD_MOUSE_FIFOS"].split(":")


def check_help(exe):
    for arg in ("--help", "-h"):
        out = subprocess.run([exe, arg], capture_output=True, text=True, timeout=PATIENCE)
        if out.returncode != 0 or out.stdout.splitlines()[0] != "Usage: kestrapod-events [--duration SECONDS] [--timed] [--info]":
            fail(f"{arg}: status {out.returncode}, first line {out.stdout.splitlines()[:1]}")
        for word in ("--duration", "Ctrl+C", "RelativeMotion", "DeviceLost", "DeviceAdded"):
            if word not in out.stdout:
                fail(f"{arg}: the help does not name {word}")


def check_bad(exe):
    for args, said in ((["--bogus"], "unknown argument: --bogus"), (["--window"], "unknown argument: --window"),
                       (["--duration", "0"], "not a number of seconds"), (["-d"], "missing number of seconds")):
        out = subprocess.run([exe, *args], capture_output=True, text=True, timeout=PATIENCE)
        if out.returncode != 2 or not out.stderr.startswith("kestrapod-events: " + said):
            fail(f"{args}: status {out.returncode}, stderr {out.stderr!r}")


def check_events(exe):
    tool = Tool(exe)
    try:
        tool.read_until(("Reading events",))
        if "  #0 [Kestrapod test mouse 0]" not in tool.lines or "  #1 [Kestrapod test mouse 1]" not in tool.lines:
            fail(f"the list of mice: {tool.lines}")
        first, second = (ps2.Mouse(path) for path in fifos())
        second.move(3, -2)
        tool.read_until("#1 [Kestrapod test mouse 1] RelativeMotion y -2")
        first.click("right")
        tool.read_until("#0 [Kestrapod test mouse 0] ButtonChange right 0")
        first.wheel(-1)
        tool.read_until("#0 [Kestrapod test mouse 0] WheelStep wheel +1")
        subprocess.run(["xinput", "disable", "Kestrapod test mouse 1"], check=True)
        tool.read_until("#1 [Kestrapod test mouse 1] DeviceLost")
        subprocess.run(["xinput", "enable", "Kestrapod test mouse 1"], check=True)
        tool.read_until("#1 [Kestrapod test mouse 1] DeviceAdded")
        tool.proc.send_signal(signal.SIGINT)
        status, _ = tool.finish()
        events = [line for line in tool.lines if line.startswith("#")]
        expected = ["#1 [Kestrapod test mouse 1] RelativeMotion x 3", "#1 [Kestrapod test mouse 1] RelativeMotion y -2",
                    "#0 [Kestrapod test mouse 0] ButtonChange right 1", "#0 [Kestrapod test mouse 0] ButtonChange right 0",
                    "#0 [Kestrapod test mouse 0] WheelStep wheel +1", "#1 [Kestrapod test mouse 1] DeviceLost",
                    "#1 [Kestrapod test mouse 1] DeviceAdded"]
        if events != expected:
            fail(f"events: {events}")
        if status != 0 or tool.lines[-1] != "Stopped after 7 events.":
            fail(f"after Ctrl+C: status {status}, last line {tool.lines[-1:]}")
    finally:
        tool.kill()


def check_timed(exe):
    """--info lists what the server tells of each mouse; --timed gives each
    line the server's time and the report's number, and the wheel's turn."""
    tool = Tool(exe, "--timed", "--info")
    try:
        tool.read_until(("Reading events",))
        for index in (0, 1):
            at = tool.lines.index(f"  #{index} [Kestrapod test mouse {index}]")
            info = tool.lines[at + 1]
            if not info.startswith("      vendor ") or f"[Kestrapod test mouse {index}] serial []" not in info:
                fail(f"mouse {index}'s record: {info!r}")
        first, second = (ps2.Mouse(path) for path in fifos())
        second.move(3, -2)
        tool.read_until({" #1 [Kestrapod test mouse 1] RelativeMotion y -2"})
        time.sleep(0.3)
        first.wheel(-1)
        tool.read_until({" #0 [Kestrapod test mouse 0] WheelStep wheel +1 +120"})
        read_at = time.clock_gettime(time.CLOCK_MONOTONIC)
        lines = [line.split(" ", 2) for line in tool.lines if line[:1].isdigit()]
        (t_x, r_x, _), (t_y, r_y, _), (t_wheel, r_wheel, _) = lines[-3:]
        if t_x != t_y or r_x != r_y or not 0 < int(r_x) < int(r_wheel):
            fail(f"one report's events share its time and number, the next has a later one: {lines}")
        apart_ms = (int(t_wheel) - int(t_x)) / 1000
        if not 250 <= apart_ms < 5000 or abs(int(t_wheel) / 1e6 - read_at) > 5:
            fail(f"times {t_x} and {t_wheel}, read at {read_at:.3f} s of the monotonic clock")
    finally:
        tool.kill()


def check_interrupt(exe):
    tool = Tool(exe)
    try:
        tool.read_until(("Reading events",))
        tool.proc.send_signal(signal.SIGINT)
        status, _ = tool.finish()
        if status != 0 or tool.lines[-1] != "Stopped after 0 events.":
            fail(f"Ctrl+C at the readiness line: status {status}, last line {tool.lines[-1:]}")
    finally:
        tool.kill()


def check_flood(exe):
    tool = Tool(exe, "--duration", "2")
    flooding = threading.Event()
    flooding.set()

    # About 8000 motions a second, above the fastest mice. Writing without
    # a pause starves the X server itself: it then serves no client at all.
    def flood():
        with open(fifos()[0], "wb", buffering=0) as out:
            while flooding.is_set():
                out.write(ps2.packet(1, 0) * 16)
                time.sleep(0.002)

    writer = threading.Thread(target=flood, daemon=True)
    try:
        tool.read_until(("Reading events",))
        began = time.monotonic()
        writer.start()
        status, _ = tool.finish()
        took = time.monotonic() - began
        if status != 0 or not tool.lines[-1].startswith("Stopped after"):
            fail(f"flooded timed run: status {status}, last line {tool.lines[-1:]}")
        # The readiness line may be read late on a busy machine, and the
        # process end come late: room for both, still far short of the
        # flood's end, which waits for the tool.
        if not 1.5 <= took <= 6.0:
            fail(f"a 2-second run under a flood took {took:.2f} s")
        if sum(line.startswith("#0 ") for line in tool.lines) < 100:
            fail("the flood did not reach the tool")
    finally:
        flooding.clear()
        tool.kill()


def check_no_display(exe):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    # Nor input devices, which would answer without a display.
    env["KESTRAPOD_INPUT_DIR"] = "/nonexistent/kestrapod-input"
    out = subprocess.run([exe], capture_output=True, text=True, timeout=PATIENCE, env=env)
    if out.returncode != 1 or not out.stdout.startswith("No mice found"):
        fail(f"without a display: status {out.returncode}, {out.stdout!r}")


def main():
    mode, exe = sys.argv[1], sys.argv[2]
    {"help": check_help, "bad": check_bad, "events": check_events, "interrupt": check_interrupt, "timed": check_timed,
     "flood": check_flood, "no-display": check_no_display}[mode](exe)
    print("PASS")


if __name__ == "__main__":
    main()
