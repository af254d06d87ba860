"""The Python scripts' and test drivers' side of session.sh: every program
started with spawn() ends when the script ends, however it ends (its end, an
exception, Ctrl+C, SIGTERM, a closed terminal). Each program runs in a session
of its own, so that ending it ends what it started too: a Wine program under
its timeout wrapper, for one, which a signal to the wrapper alone would leave
running."""
import atexit
import os
import signal
import subprocess
import time

_started = []


def _group_alive(group):
    """Whether any live process (not a zombie) is left in process group `group`."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            return True
    return False


def spawn(command, **options):
    process = subprocess.Popen(command, start_new_session=True, **options)
    _started.append(process)
    return process


def end(process, grace=5.0):
    """Ends a spawned program and its group: SIGTERM, then SIGKILL for what
    is left after `grace` seconds."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        process.poll()
        if not _group_alive(process.pid):
            break
        time.sleep(0.05)
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    if process in _started:
        _started.remove(process)


def _end_all():
    for process in reversed(list(_started)):
        end(process)


def _exit_on_signal(number, _frame):
    # SystemExit unwinds through every finally and then runs the atexit hook;
    # the default action would end the script on the spot.
    raise SystemExit(128 + number)


atexit.register(_end_all)
for _signal in (signal.SIGTERM, signal.SIGHUP):
    signal.signal(_signal, _exit_on_signal)
# Ctrl+C as well, quietly, unless the script was started with it ignored.
if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, _exit_on_signal)
