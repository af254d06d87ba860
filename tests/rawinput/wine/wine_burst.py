#!/usr/bin/env python3
"""A burst of clicks and pointer motions through the X server while the
program under Wine does not poll, then one drain: every event comes out, in
order, also beyond the ring's 1023, since the library takes queued records
in only while the ring has room and the rest wait in the queue.

  wine_burst.py WINE_INPUT_EXE COUNT [wait]

With "wait" the program waits in the system's message wait during the burst
(taking no message), so Wine keeps reading its X connection and queues the
raw input records undispatched; the drain then pumps them as the ring
empties.

Needs DISPLAY (an X server with Wine's windows on it), WINEPREFIX, xdotool."""
import os
import random
import subprocess
import sys
import tempfile
import time

from lib import WINE_RUN, session

class Failure(Exception):
    pass


def wait_for(path, process, seconds):
    end = time.time() + seconds
    while not os.path.exists(path):
        if process.poll() is not None:
            raise Failure(f"the program ended (status {process.returncode}) before {os.path.basename(path)}")
        if time.time() > end:
            raise Failure(f"timed out waiting for {os.path.basename(path)}")
        time.sleep(0.02)


BUTTONS = {1: 0, 3: 1, 2: 2}  # X button: the library's button number


def burst(units):
    """Each unit a click of a button, then a motion of 1 to 3 pixels that
    keeps the pointer within the window. Wine merges motions that follow one
    another unread into one record, so a click stands between any two; the
    buttons and steps follow no pattern, so order and position can be told.
    Returns the xdotool commands and the events expected, in order."""
    rng = random.Random(units)
    x, command, events = 0, [], []
    for _ in range(units):
        button = rng.choice(list(BUTTONS))
        step = rng.randint(1, 3)
        if x + step > 120 or (x - step >= -120 and rng.random() < 0.5):
            step = -step
        x += step
        command += ["click", str(button), "mousemove_relative", "--", str(step), "0"]
        events += [(2, BUTTONS[button], 1), (2, BUTTONS[button], 0), (1, 0, step)]
    return command, events


def main():
    program, count, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    command, events = burst(count // 3)
    # Under Wine the drain of a queued burst grows with its square (measured
    # here: 0.8 s for 150 records, 10 to 13 s for 600, 56 s for 1200), so the
    # limits grow too.
    seconds = 120 + count * count // 15000
    environment = dict(os.environ, KESTRAPOD_WINE_TIMEOUT=str(seconds))
    with tempfile.TemporaryDirectory() as work:
        transcript = os.path.join(work, "out.txt")
        out = open(transcript, "w")
        windows_dir = "Z:" + work.replace("/", "\\")
        process = session.spawn([WINE_RUN, program, "burst", windows_dir] + mode, stdout=out,
                                stderr=subprocess.STDOUT, env=environment)
        try:
            wait_for(os.path.join(work, "ready"), process, 90)
            subprocess.run(["xdotool", "mousemove", "300", "250"], check=True)
            time.sleep(0.2)
            open(os.path.join(work, "placed"), "w").close()
            wait_for(os.path.join(work, "settled"), process, 30)

            # The program touches no message until "go" appears.
            started = time.time()
            subprocess.run(["xdotool"] + command, check=True, timeout=seconds)
            sent = time.time() - started
            time.sleep(0.5)
            open(os.path.join(work, "go"), "w").close()
            try:
                process.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                raise Failure("the drain did not end") from None
        except (Failure, subprocess.SubprocessError) as failure:
            # What the program said up to here tells where it stood.
            out.close()
            sys.exit(f"FAIL: {failure}; the program's output:\n" + open(transcript).read()[-4000:])
        out.close()
        text = open(transcript).read()

    lines = {line.split(" ", 1)[0]: line for line in text.splitlines() if line}
    if "amounts" not in lines:
        sys.exit(f"no drain in the program's output (exit {process.returncode}):\n" + text[-2000:])
    got = [tuple(int(v) for v in item.split(":")) for item in lines["amounts"].split()[1:]]
    expected = events
    print(f"burst of {len(events)} events sent in {sent:.1f} s; {lines.get('first-call', '?')}; "
          f"{len(got)} drained, {len(expected)} expected")
    if got != expected:
        first = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
        at = next((i for i in range(len(events) - len(got) + 1) if events[i:i + len(got)] == got), None)
        sys.exit(f"FAIL: first difference at event {first} (got {got[first:first + 3]}, expected "
                 f"{expected[first:first + 3]}); the drained events "
                 + (f"are events {at} to {at + len(got) - 1} of the burst" if at is not None else
                    "match no stretch of the burst"))
    print("PASS")


main()
