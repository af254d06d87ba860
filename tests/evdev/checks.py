"""What the rigs' Python tests share: failing with a reason, and the
processes they look for and wait on."""
import os
import sys
import time

PATIENCE = 20.0


def fail(what):
    print("FAIL: " + what, file=sys.stderr)
    sys.exit(1)


def check(condition, what):
    if not condition:
        fail(what)


def processes():
    """(pid, parent, name, command line words) of every live process (no zombies)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                words = cmdline.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if fields[0] != "Z":
            found.append((int(entry), int(fields[1]), os.path.basename(words[0]), words))
    return found


def alive(pid):
    return any(found == pid for found, *_ in processes())


def wait_gone(pids, what, patience=PATIENCE):
    """Fails unless every one of `pids` has ended within `patience` seconds."""
    deadline = time.monotonic() + patience
    while any(alive(pid) for pid in pids):
        if time.monotonic() > deadline:
            fail("%s outlived what should have ended it (pids %r)" % (what, pids))
        time.sleep(0.05)
