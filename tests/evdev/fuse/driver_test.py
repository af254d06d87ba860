#!/usr/bin/env python3
"""The FUSE nodes' driver (event_nodes.py): its API against a served node,
and that it ends the server, unmounts and removes its folders on every path.

  driver_test.py CASE SERVER

CASE: api (the commands, read back from the node), ends (the end of the
block, an exception in it, a server killed outright), signals (SIGINT,
SIGTERM, SIGHUP to the program, its command's status passed on, a bad
command line), leftover (a mount left by a server and driver both killed
outright is cleared by the next start).
"""
import errno
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
from checks import check, fail, processes, wait_gone  # noqa: E402
import event_nodes  # noqa: E402
from event_nodes import EV_KEY, EV_REL, EV_SYN, REL_X, REL_Y, SYN_REPORT, BTN_LEFT, EventNodes  # noqa: E402

DRIVER = os.path.join(HERE, "event_nodes.py")
RECORD = struct.Struct("llHHi")
EVIOCGNAME_256 = (2 << 30) | (256 << 16) | (ord("E") << 8) | 0x06
PATIENCE = 10.0


def check_cleared(directory, mount, what):
    check(not event_nodes.is_mounted(mount), "%s: %s is still mounted" % (what, mount))
    check(not os.path.exists(directory), "%s: %s is still there" % (what, directory))


def case_api(server):
    with EventNodes(server) as nodes:
        name = "50% mouse, left hand"
        node = nodes.add(name=name, phys="usb-1/input0", bus=3, vendor=0x046d, product=0xc077,
                         rel=(REL_X, REL_Y), key=(BTN_LEFT,))
        link = os.path.join(nodes.input_dir, node)
        check(os.readlink(link) == os.path.join(nodes.mount_dir, node), "the link %s points elsewhere" % link)
        fd = os.open(link, os.O_RDONLY | os.O_NONBLOCK)
        try:
            buffer = bytearray(256)
            length = fcntl.ioctl(fd, EVIOCGNAME_256, buffer, True)
            check(bytes(buffer[:length]) == name.encode() + b"\0", "the name came back as %r" % buffer[:length])
            check(nodes.clients(node) == 1, "the server counts %d open files" % nodes.clients(node))
            nodes.queue(node, [(EV_REL, REL_X, 4)])
            nodes.report(node, [(EV_KEY, BTN_LEFT, 1)], at=7.25)
            data = os.read(fd, 24 * 16)
            records = [RECORD.unpack_from(data, at) for at in range(0, len(data), 24)]
            check([r[2:] for r in records] == [(EV_REL, REL_X, 4), (EV_KEY, BTN_LEFT, 1), (EV_SYN, SYN_REPORT, 0)],
                  "read %r" % records)
            check(records[1][:2] == (7, 250000), "the explicit time came back as %r" % (records[1][:2],))
            try:
                nodes.queue("event99", [(EV_REL, REL_X, 1)])
                fail("a command for a missing node was taken")
            except event_nodes.CommandFailed as refusal:
                check("no node event99" in str(refusal), "the refusal says %s" % refusal)
            nodes.remove(node)
            check(not os.path.lexists(link), "the link outlived its node")
            try:
                os.read(fd, 24)
                fail("a removed node was read")
            except OSError as error:
                check(error.errno == errno.ENODEV, "a removed node's read gave %s" % error)
        finally:
            os.close(fd)


def case_ends(server):
    # The block's end, an exception, and a server killed outright (then the
    # driver unmounts itself).
    for ending in ("end", "exception", "killed server"):
        nodes = EventNodes(server)
        try:
            with nodes:
                directory, mount, pid = nodes.directory, nodes.mount_dir, nodes.server_pid
                nodes.add(name="mouse", rel=(REL_X,))
                check(event_nodes.is_mounted(mount), "%s: not mounted while running" % ending)
                if ending == "exception":
                    raise KeyError("on purpose")
                if ending == "killed server":
                    os.kill(pid, signal.SIGKILL)
                    wait_gone([pid], "the killed server")
        except KeyError:
            pass
        wait_gone([pid], "%s: the server" % ending)
        check_cleared(directory, mount, ending)


def start_program(server, *command):
    """The driver as a program, with a command that prints its environment's
    folders and then waits; returns (process, input dir, control)."""
    shown = ("import os, sys, time; print(os.environ['KESTRAPOD_INPUT_DIR'], os.environ['KESTRAPOD_EVENT_NODES'],"
             " os.getpid(), flush=True); time.sleep(60)")
    process = subprocess.Popen([sys.executable, DRIVER, "--server", server, "--", *(command or
                                (sys.executable, "-c", shown))],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    ready, _, _ = select.select([process.stdout], [], [], PATIENCE)
    if not ready:
        process.kill()
        fail("the driver's command did not start: %s" % process.communicate()[1])
    return process, process.stdout.readline().split()


def case_signals(server):
    for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
        process, (input_dir, _control, command_pid) = start_program(server)
        directory = os.path.dirname(input_dir)
        mount = os.path.join(directory, "served")
        check(event_nodes.is_mounted(mount), "not mounted while the command runs")
        os.kill(process.pid, number)
        try:
            process.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            process.kill()
            fail("the driver did not end on signal %d" % number)
        check(process.returncode == status, "signal %d: status %d, not %d" % (number, process.returncode, status))
        wait_gone([int(command_pid)], "the command")
        check_cleared(directory, mount, "signal %d" % number)

    passed = subprocess.run([sys.executable, DRIVER, "--server", server, "--", "sh", "-c", "exit 7"])
    check(passed.returncode == 7, "the command's status 7 came out as %d" % passed.returncode)
    bad = subprocess.run([sys.executable, DRIVER, "sh"], stderr=subprocess.DEVNULL)
    check(bad.returncode == 2, "a bad command line gave %d" % bad.returncode)


def case_leftover(server):
    # As a test's time-out does: everything killed at once, nothing unmounts.
    process, (input_dir, _control, command_pid) = start_program(server)
    directory = os.path.dirname(input_dir)
    mount = os.path.join(directory, "served")
    servers = [pid for pid, _, _, words in processes() if words[0] == server and mount in words]
    check(len(servers) == 1, "no one server found for %s" % mount)
    server_pid = servers[0]
    for pid in (server_pid, process.pid, int(command_pid)):
        os.kill(pid, signal.SIGKILL)
    process.wait()
    wait_gone([server_pid], "the killed server")
    check(event_nodes.is_mounted(mount), "the killed server's mount went by itself")

    later = subprocess.run([sys.executable, DRIVER, "--server", server, "--", "true"],
                           capture_output=True, text=True, timeout=PATIENCE * 3)
    check(later.returncode == 0, "the next run failed: %s" % later.stderr)
    check("unmounted %s" % mount in later.stderr, "the next run did not say it cleared %s: %r" % (mount, later.stderr))
    check_cleared(directory, mount, "the leftover")


CASES = {"api": case_api, "ends": case_ends, "signals": case_signals, "leftover": case_leftover}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        sys.stderr.write(__doc__)
        sys.exit(2)
    CASES[sys.argv[1]](os.path.abspath(sys.argv[2]))
    print("passed: " + sys.argv[1])
