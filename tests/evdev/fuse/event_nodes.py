#!/usr/bin/env python3
"""Evdev-like event nodes served through FUSE, for tests.

As a module:

    with EventNodes(SERVER) as nodes:
        mouse = nodes.add(name="Test mouse", bus=3, vendor=0x046d, product=0xc077,
                          rel=(REL_X, REL_Y, REL_WHEEL), key=(BTN_LEFT, BTN_RIGHT))
        # open os.path.join(nodes.input_dir, mouse) ...
        nodes.report(mouse, [(EV_REL, REL_X, 5), (EV_REL, REL_Y, -3)])
        nodes.remove(mouse)

starts the node server (SERVER, kestrapod-event-node-server), waits until its
mount and control socket are up, and on leaving the block (also through an
exception, Ctrl+C, SIGTERM or SIGHUP) ends it, unmounts (fusermount3 -u, in
case the server could not) and removes its folders. `input_dir` holds a link
eventN -> the served node for every present device: that is the folder to
watch with inotify and to hand to the library (KESTRAPOD_INPUT_DIR).

As a program:

    event_nodes.py --server SERVER -- COMMAND [ARGS...]

runs COMMAND with the nodes up and, in its environment,
    KESTRAPOD_INPUT_DIR     the folder of links
    KESTRAPOD_EVENT_NODES   the server's control socket (control_commands.h)
and ends it all on every path. Exit status: COMMAND's (128 + the signal's
number when a signal ended it or this script), 2 for a bad command line, 3
when the nodes cannot be served here (the reason goes to stderr). A Python
COMMAND sends its commands with `NodeCommands().connect()` (EventNodes' own
methods, on the socket that KESTRAPOD_EVENT_NODES names); `Mouse` adds a USB
mouse there and moves and clicks it.
"""
import errno
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from rig import end_with_parent, run_command, session  # noqa: E402  (ends what it starts on every path)

EV_SYN, EV_KEY, EV_REL, EV_ABS, EV_MSC = 0, 1, 2, 3, 4
SYN_REPORT, SYN_DROPPED = 0, 3
REL_X, REL_Y, REL_HWHEEL, REL_WHEEL, REL_WHEEL_HI_RES = 0, 1, 6, 8, 11
BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA = 0x110, 0x111, 0x112, 0x113, 0x114
MSC_SCAN = 4
BUS_USB = 3

START_TIMEOUT = 20.0
FS_TYPE = "kestrapod-event-nodes"  # the server's FUSE subtype
PREFIX = "kestrapod-event-nodes."
ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class CannotServe(Exception):
    """The nodes cannot be served here; the text says why."""


class CommandFailed(Exception):
    """The server refused a command; the text is its answer."""


def clear_leftovers():
    """Unmounts what a server killed outright (SIGKILL, as a test's time-out
    gives) left mounted: such a mount answers ENOTCONN. Says so on stderr."""
    with open("/proc/self/mountinfo") as mounts:
        lines = mounts.read().splitlines()
    for line in lines:
        fields = line.split()
        mount = fields[4]
        kind = fields[fields.index("-") + 1]
        if kind != "fuse." + FS_TYPE:
            continue
        try:
            os.stat(mount)
            continue
        except OSError as error:
            if error.errno != errno.ENOTCONN:
                continue
        subprocess.run(["fusermount3", "-u", "-z", mount], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run_directory = os.path.dirname(mount)
        if os.path.basename(run_directory).startswith(PREFIX):
            shutil.rmtree(run_directory, ignore_errors=True)
        sys.stderr.write("event_nodes.py: unmounted %s, left by a node server that was killed\n" % mount)


def is_mounted(path):
    real = os.path.realpath(path)
    with open("/proc/self/mountinfo") as mounts:
        return any(line.split()[4] == real for line in mounts)


def _codes(values):
    return ",".join(str(int(value)) for value in values)


class NodeCommands:
    """A connection to a node server's control socket (control_commands.h),
    one method a command. A program run under event_nodes.py connects to the
    socket that KESTRAPOD_EVENT_NODES names."""

    def __init__(self):
        self._socket = None
        self._replies = None

    def connect(self, path=None):
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.connect(path if path is not None else os.environ["KESTRAPOD_EVENT_NODES"])
        self._replies = self._socket.makefile("r")
        return self

    def disconnect(self):
        if self._replies is not None:
            self._replies.close()
            self._socket.close()
            self._replies = self._socket = None

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        self.disconnect()

    def command(self, line):
        """Sends one command line; returns what follows "ok" in the answer."""
        self._socket.sendall(line.encode() + b"\n")
        answer = self._replies.readline().rstrip("\n")
        if answer == "ok" or answer.startswith("ok "):
            return answer[3:]
        raise CommandFailed("%s -> %s" % (line, answer or "(no answer: the server has gone)"))

    def add(self, name=None, phys=None, uniq=None, bus=0, vendor=0, product=0, version=0,
            key=(), rel=(), abs=(), msc=(), prop=(), ev=(), buffer=None, number=None, denied=False):
        """Adds a device; returns its node name (eventN). `abs` holds
        (code, minimum, maximum[, fuzz, flat, resolution]) tuples."""
        fields = ["add", "bus=%d" % bus, "vendor=%d" % vendor, "product=%d" % product,
                  "version=%d" % version]
        for field, text in (("name", name), ("phys", phys), ("uniq", uniq)):
            if text is not None:
                fields.append("%s=%s" % (field, urllib.parse.quote(text, safe="")))
        for field, codes in (("key", key), ("rel", rel), ("msc", msc), ("prop", prop), ("ev", ev)):
            if codes:
                fields.append("%s=%s" % (field, _codes(codes)))
        if abs:
            fields.append("abs=" + ",".join(":".join(str(int(v)) for v in axis) for axis in abs))
        if buffer is not None:
            fields.append("buffer=%d" % buffer)
        if number is not None:
            fields.append("number=%d" % number)
        if denied:
            fields.append("access=denied")
        return self.command(" ".join(fields))

    def queue(self, node, records, at=None):
        """Queues (type, code, value) records, stamped now or at `at` (seconds)."""
        words = ["queue", node]
        if at is not None:
            seconds = int(at)
            words.append("at=%d.%06d" % (seconds, round((at - seconds) * 1e6)))
        for record in records:
            words.extend(str(int(value)) for value in record)
        self.command(" ".join(words))

    def report(self, node, records, at=None):
        """Queues the records as one packet, ended by SYN_REPORT."""
        self.queue(node, list(records) + [(EV_SYN, SYN_REPORT, 0)], at)

    def overflow(self, node):
        self.command("overflow " + node)

    def remove(self, node):
        self.command("remove " + node)

    def deny(self, node):
        self.command("deny " + node)

    def allow(self, node):
        self.command("allow " + node)

    def hold_keys(self, node, codes):
        self.command(" ".join(["keys", node] + [str(int(code)) for code in codes]))

    def clients(self, node):
        return int(self.command("clients " + node))


class EventNodes(NodeCommands):
    def __init__(self, server):
        super().__init__()
        self.server = server
        self.directory = None
        self.mount_dir = None
        self.input_dir = None
        self.control = None
        self._process = None

    # --- starting and ending --------------------------------------------------

    def start(self):
        if not os.path.exists("/dev/fuse"):
            raise CannotServe("there is no /dev/fuse here")
        if shutil.which("fusermount3") is None:
            raise CannotServe("fusermount3 is missing (scripts/setup installs fuse3)")
        clear_leftovers()
        self.directory = tempfile.mkdtemp(prefix=PREFIX)
        self.mount_dir = os.path.join(self.directory, "served")
        self.input_dir = os.path.join(self.directory, "input")
        self.control = os.path.join(self.directory, "control")
        os.mkdir(self.mount_dir)
        os.mkdir(self.input_dir)
        self._process = session.spawn(
            [self.server, self.mount_dir, self.input_dir, self.control],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=end_with_parent)
        self._wait_ready()
        return self.connect(self.control)

    def _wait_ready(self):
        deadline = time.monotonic() + START_TIMEOUT
        line = b""
        while not line.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise CannotServe("the node server did not come up within %d s" % START_TIMEOUT)
            ready, _, _ = select.select([self._process.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self._process.stdout.fileno(), 64)
                if not chunk:
                    self._process.wait()
                    raise CannotServe("the node server ended at start (status %d): %s"
                                      % (self._process.returncode,
                                         self._process.stderr.read().decode(errors="replace").strip()))
                line += chunk
        if line.strip() != b"ready":
            raise CannotServe("the node server said %r" % line)

    def close(self):
        """Ends the server and removes what it served, whatever state it is in.
        The ending signals wait until this is done."""
        held = {number: signal.signal(number, signal.SIG_IGN) for number in ENDING_SIGNALS}
        try:
            self.disconnect()
            if self._process is not None:
                session.end(self._process)
                self._process.stdout.close()
                self._process.stderr.close()
                self._process = None
            if self.mount_dir is not None and is_mounted(self.mount_dir):
                # The server was killed before it could unmount.
                subprocess.run(["fusermount3", "-u", "-z", self.mount_dir],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self.directory is not None:
                shutil.rmtree(self.directory, ignore_errors=True)
                self.directory = None
        finally:
            for number, handler in held.items():
                signal.signal(number, handler)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.close()
            raise

    def __exit__(self, *_exc):
        self.close()

    @property
    def server_pid(self):
        return self._process.pid if self._process is not None else None


class Mouse:
    """A USB mouse added to the server, moved and clicked as scripts/lib/ps2.py's
    Mouse is: motion in X's sense (x right, y down, as REL_X and REL_Y count),
    buttons by name, each change a report of its own. Reports come at most one
    a millisecond, as from a mouse the host polls at 1000 Hz: faster than any
    mouse, a burst would overflow a reader's queue (the kernel's size) that a
    real one never fills."""

    BUTTONS = {"left": BTN_LEFT, "right": BTN_RIGHT, "middle": BTN_MIDDLE, "side": BTN_SIDE, "extra": BTN_EXTRA}
    INTERVAL = 0.001

    def __init__(self, commands, name, phys):
        self.commands = commands
        self.node = commands.add(name=name, phys=phys, bus=BUS_USB, vendor=0x046d, product=0xc077,
                                 rel=(REL_X, REL_Y, REL_WHEEL), key=self.BUTTONS.values())
        self._next = time.monotonic()

    def _report(self, records):
        time.sleep(max(0.0, self._next - time.monotonic()))
        self.commands.report(self.node, records)
        self._next = time.monotonic() + self.INTERVAL

    def move(self, dx, dy):
        # The kernel reports no axis that did not move.
        self._report([(EV_REL, code, value) for code, value in ((REL_X, dx), (REL_Y, dy)) if value])

    def click(self, name):
        for value in (1, 0):
            self._report([(EV_KEY, self.BUTTONS[name], value)])


# --- the program -------------------------------------------------------------

def _usage():
    sys.stderr.write(__doc__[__doc__.index("As a program"):])
    return 2


def main(argv):
    if len(argv) < 5 or argv[1] != "--server" or argv[3] != "--":
        return _usage()
    server, command = argv[2], argv[4:]
    nodes = EventNodes(server)
    try:
        nodes.start()
        env = dict(os.environ, KESTRAPOD_INPUT_DIR=nodes.input_dir, KESTRAPOD_EVENT_NODES=nodes.control)
        return run_command(command, env, "event_nodes.py")
    except CannotServe as error:
        sys.stderr.write("event_nodes.py: %s\n" % error)
        return 3
    except SystemExit as ending:
        # A signal, turned into SystemExit by session.py.
        return ending.code
    finally:
        nodes.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
