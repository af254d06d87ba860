"""The Python scripts' and test drivers' side of session.sh: every program
started with spawn() ends when the script ends, however it ends (its end, an
exception, Ctrl+C, SIGTERM, a closed terminal). Each program runs in a session
of its own, so that ending it ends what it started too: a Wine program under
its timeout wrapper, for one, which a signal to the wrapper alone would leave
running.

end_group() ends a process group that is not this script's child (what a
watchdog was told of), with the same care."""
import atexit
import os
import signal
import subprocess
import sys
import time

GRACE = 5.0

_started = []


def _stat(pid):
    """The fields of /proc/PID/stat from the state on (the name, which may
    hold anything, left out), or None when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def identity(pid):
    """When process `pid` started (in clock ticks since boot), or None when
    it is gone: a number the system gives to a later process tells apart."""
    fields = _stat(pid)
    return fields[19] if fields else None


def group_alive(group):
    """Whether any live process (not a zombie) is left in process group `group`."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fields = _stat(entry)
        if fields and fields[0] != "Z" and int(fields[2]) == group:
            return True
    return False


def spawn(command, **options):
    process = subprocess.Popen(command, start_new_session=True, **options)
    process.identity = identity(process.pid)
    _started.append(process)
    return process


def signal_group(group, number):
    """Sends signal `number` to process group `group`, if it is there."""
    try:
        os.killpg(group, number)
    except (ProcessLookupError, PermissionError):
        pass


def end_group(group, started=None, grace=GRACE, reap=None):
    """Ends process group `group` (its leader's pid): SIGTERM, then SIGKILL
    for what is left after `grace` seconds; `reap`, when given, is called
    while waiting, so that a leader that is this script's child does not
    linger as a zombie. `started` is the leader's identity() when it was
    started: once the leader has gone and the system has given its number to
    a process started since, the group is gone too and that number is left
    alone."""
    now = identity(group)
    if started is not None and now is not None and now != started:
        return
    signal_group(group, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if reap:
            reap()
        if not group_alive(group):
            break
        time.sleep(0.05)
    signal_group(group, signal.SIGKILL)


def end(process, grace=GRACE):
    """Ends a spawned program and its group."""
    end_group(process.pid, getattr(process, "identity", None), grace, process.poll)
    process.wait()
    if process in _started:
        _started.remove(process)


def _end_all():
    for process in reversed(list(_started)):
        end(process)


def say_ended_by(number):
    """Says on stderr which signal ends this script: an end from outside
    leaves no other trace in its output."""
    try:
        sys.stderr.write("%s: ended by %s\n" % (os.path.basename(sys.argv[0]), signal.Signals(number).name))
        sys.stderr.flush()
    except (OSError, ValueError):
        pass


def _exit_on_signal(number, _frame):
    say_ended_by(number)
    # SystemExit unwinds through every finally and then runs the atexit hook;
    # the default action would end the script on the spot.
    raise SystemExit(128 + number)


atexit.register(_end_all)
for _signal in (signal.SIGTERM, signal.SIGHUP):
    signal.signal(_signal, _exit_on_signal)
# Ctrl+C as well, unless the script was started with it ignored.
if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, _exit_on_signal)
