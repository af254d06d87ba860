#!/usr/bin/env python3
"""The guest runner (guest.py) and what it runs.

  runner_test.py programs CACHE READER EXIT_WITH
      one boot: the bare reader's tests on the guest's kernel pass, and a
      program's own exit status and words (no newline after them) come back
      beside them
  runner_test.py interrupt|timeout CACHE EXIT_WITH
      SIGINT while the guest boots, and a time limit shorter than the boot:
      the runner ends QEMU and says why
  runner_test.py no-boot CACHE EXIT_WITH
      a kernel image that does not boot: the runner fails and says so

CACHE is the runner's kernel cache; EXIT_WITH the static exit_with program.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from checks import check, fail, processes, wait_gone  # noqa: E402

GUEST = os.path.join(HERE, "guest.py")
PATIENCE = 30.0
FETCH_PATIENCE = 300.0


def qemu_children(pid):
    """QEMU processes whose parent is `pid`."""
    return [found for found, parent, name, _ in processes() if parent == pid and name.startswith("qemu-system")]


def run_guest(*arguments, timeout):
    return subprocess.run([sys.executable, GUEST, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=timeout)


class Runner:
    """guest.py run in the background, with the QEMU it starts."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen([sys.executable, GUEST, *arguments], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.qemu = []

    def wait_for_qemu(self):
        # On a first run the kernel is fetched before QEMU starts.
        deadline = time.monotonic() + FETCH_PATIENCE
        while not self.qemu and time.monotonic() < deadline and self.process.poll() is None:
            self.qemu = qemu_children(self.process.pid)
            time.sleep(0.05)
        check(self.qemu, "QEMU did not start")

    def finish(self, patience):
        try:
            self.out, self.err = self.process.communicate(timeout=patience)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            fail("the runner did not end")
        wait_gone(self.qemu, "QEMU", patience=2.0)
        return self.process.returncode


def case_programs(cache, reader, exit_with):
    result = run_guest("--cache", cache, "--", reader, "--gtest_color=no", ",", exit_with, "5", "words", "from", "the guest",
                       timeout=FETCH_PATIENCE)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    lines = result.stdout.splitlines()
    reader_name, exit_name = os.path.basename(reader), os.path.basename(exit_with)
    check("%s: exit status 0" % reader_name in lines, "the bare reader's tests did not pass in the guest")
    check(any(line.startswith("[  PASSED  ]") for line in lines), "no test of the bare reader ran")
    check(any(line.startswith("words from the guest") for line in lines),
          "the second program's words did not come back")
    check("%s: exit status 5" % exit_name in lines, "the second program's status did not come back")
    check(result.returncode == 1, "a program that failed gave the runner's status %d, not 1" % result.returncode)


def case_interrupt(cache, exit_with):
    runner = Runner("--cache", cache, "--", exit_with, "0")
    runner.wait_for_qemu()
    runner.process.send_signal(signal.SIGINT)
    status = runner.finish(PATIENCE)
    check(status == 130, "SIGINT gave status %d, not 130" % status)


def case_timeout(cache, exit_with):
    runner = Runner("--cache", cache, "--timeout", "3", "--", exit_with, "0")
    runner.wait_for_qemu()
    status = runner.finish(PATIENCE)
    check(status == 3, "a guest over its time gave status %d, not 3" % status)
    check("did not finish within 3 s" in runner.err, "the runner did not say why: %r" % runner.err)


def case_no_boot(cache, exit_with):
    with tempfile.NamedTemporaryFile(prefix="kestrapod-not-a-kernel.") as image:
        image.write(b"not a kernel\n" * 100)
        image.flush()
        result = run_guest("--cache", cache, "--kernel", image.name, "--timeout", "60", "--", exit_with, "0",
                           timeout=120)
    check(result.returncode == 3, "a kernel that does not boot gave status %d, not 3" % result.returncode)
    check("the guest did not boot" in result.stderr,
          "the runner did not say the guest did not boot: %r" % result.stderr)


if __name__ == "__main__":
    cases = {"programs": (case_programs, 3), "interrupt": (case_interrupt, 2), "timeout": (case_timeout, 2),
             "no-boot": (case_no_boot, 2)}
    if len(sys.argv) < 2 or sys.argv[1] not in cases or len(sys.argv) != 2 + cases[sys.argv[1]][1]:
        sys.stderr.write(__doc__)
        sys.exit(2)
    cases[sys.argv[1]][0](*sys.argv[2:])
    print("passed: " + sys.argv[1])
