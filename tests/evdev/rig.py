"""What the rigs' drivers share: the scripts' session helper (whatever they
spawn ends when they end), and a start-up hook for what they spawn."""
import ctypes
import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from lib import session  # noqa: E402,F401  (re-exported: ends what the drivers start on every path)

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def end_with_parent():
    """For preexec_fn: the child gets SIGTERM when the driver goes, even when
    the driver is killed outright and its own clean-up never runs."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def run_command(command, env, name):
    """Runs a driver's COMMAND in a process group of its own and returns its
    exit status (128 + the signal's number when a signal ended it, 127 when it
    cannot be started). A signal to the driver (SystemExit, through session)
    ends the command before it goes on."""
    try:
        child = session.spawn(command, env=env, preexec_fn=end_with_parent)
    except OSError as error:
        sys.stderr.write("%s: cannot run %s: %s\n" % (name, command[0], error.strerror))
        return 127
    try:
        status = child.wait()
        return 128 - status if status < 0 else status
    finally:
        session.end(child)
