#!/usr/bin/env python3
"""kestrapod-events without a display, on a directory of input devices it may
not read: it says how many could not be opened and what to do about it.

  permissions_test.py <kestrapod-events>

Nodes that cannot be opened are made with permissions 0600; run as root, the
tool is run as the user nobody, for whom they are closed."""
import os
import shutil
import subprocess
import sys
import tempfile

PATIENCE = 30


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def as_unprivileged(command):
    if os.geteuid() != 0:
        return command
    setpriv = shutil.which("setpriv")
    if not setpriv:
        fail("running as root without setpriv to run the tool as another user")
    return [setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", *command]


def run_tool(tool, directory):
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "KESTRAPOD_BACKEND", "WAYLAND_DISPLAY")}
    env["KESTRAPOD_INPUT_DIR"] = directory
    out = subprocess.run(as_unprivileged([tool]), capture_output=True, text=True, timeout=PATIENCE, env=env,
                         cwd="/")
    return out.returncode, out.stdout.splitlines()


def main():
    tool = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="kestrapod-permissions-")
    try:
        os.chmod(work, 0o755)
        cases = [
            ("no node at all", [], [], None),
            ("one closed node", ["event0"], ["event1"], "1 input device could not be opened"),
            ("three closed nodes", ["event0", "event2", "event7"], [], "3 input devices could not be opened"),
        ]
        for what, closed, open_ones, said in cases:
            directory = os.path.join(work, what.replace(" ", "-"))
            os.mkdir(directory, 0o755)
            for name in closed:
                path = os.path.join(directory, name)
                open(path, "w").close()
                os.chmod(path, 0o600)
            # Readable, but no input device: not a mouse, and no permission matter.
            for name in open_ones + ["mice"]:
                path = os.path.join(directory, name)
                open(path, "w").close()
                os.chmod(path, 0o644)
            status, lines = run_tool(tool, directory)
            if status != 1 or not lines or not lines[0].startswith("No mice found"):
                fail(f"{what}: status {status}, {lines}")
            advice = [line for line in lines if "could not be opened" in line]
            if said is None:
                if advice:
                    fail(f"{what}: said {advice}")
                continue
            if len(advice) != 1 or not advice[0].startswith(said + ": add yourself to the input group"):
                fail(f"{what}: said {lines}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
