#!/usr/bin/env python3
"""Runs statically linked test programs on a real Linux kernel in a QEMU guest.

  guest.py --cache DIR [--kernel VMLINUZ] [--timeout SECONDS]
           -- PROGRAM [ARGS...] [, PROGRAM [ARGS...]]...

(--kernel boots that image instead, without modules: for the runner's own
tests.)

The kernel is Debian's (the package linux-image-amd64 depends on today),
fetched with `apt-get download` into DIR once and kept there with the modules
the guest needs (evdev, uinput, when the kernel builds them as modules).
The guest boots it in software emulation with a small initramfs of busybox,
those modules and the programs; its /init mounts devtmpfs, proc and sysfs,
loads the modules, runs each program in turn (its output goes to the
console), and powers off. This script prints the console's lines and then
one line per program, "PROGRAM: exit status N".

Exit status: 0 when every program exited with 0, 1 when one did not, 2 for a
bad command line, 3 when the guest could not be made, did not boot or did
not finish within SECONDS (default 240; the reason goes to stderr), 128 + the
signal's number when a signal ended this script. QEMU ends with this script
on every path.
"""
import fcntl
import gzip
import lzma
import os
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from rig import end_with_parent, session  # noqa: E402  (ends what it starts on every path)

# The kernel options the tests need, and the module each is built as.
NEEDED = (("CONFIG_INPUT_EVDEV", "evdev"), ("CONFIG_INPUT_UINPUT", "uinput"))
META_PACKAGE = "linux-image-amd64"
MARK = "kestrapod-guest:"
DEFAULT_TIMEOUT = 240.0
# The firmware's terminal resets land at the start of the console's lines.
TERMINAL_CODES = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|c)")
MEMORY = "512M"


class CannotRun(Exception):
    """The guest cannot be made or did not run; the text says why."""


def _run(command, **options):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **options)
    if result.returncode != 0:
        raise CannotRun("%s failed: %s" % (" ".join(command), result.stderr.strip()))
    return result.stdout


# --- the kernel --------------------------------------------------------------

def kernel_package():
    """The versioned image package the meta-package depends on today; its
    name changes between point releases."""
    found = re.findall(r"Depends: (linux-image-\S+-amd64)\b", _run(["apt-cache", "depends", META_PACKAGE]))
    if not found:
        raise CannotRun("apt-cache names no image that %s depends on (run apt-get update)" % META_PACKAGE)
    return found[0]


class Kernel:
    """An image and the modules the guest needs, from one package, in the cache."""

    def __init__(self, vmlinuz, modules):
        self.vmlinuz = vmlinuz
        self.modules = modules  # (name, path) in the order to load them


def _extract(deb, into, patterns):
    tar = subprocess.Popen(["tar", "-x", "-C", into, "--wildcards", *patterns], stdin=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    unpacked = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=tar.stdin, stderr=subprocess.PIPE)
    tar.stdin.close()
    errors = tar.stderr.read().decode(errors="replace")
    tar.wait()
    if unpacked.returncode != 0 or tar.returncode != 0:
        raise CannotRun("cannot unpack %s: %s%s" % (deb, unpacked.stderr.decode(errors="replace"), errors))


def module_depends(data):
    """The modules a module needs, from the "depends=" of its .modinfo section."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    size, count, names = struct.unpack_from("<HHH", data, 0x3A)

    def section(index):
        header = shoff + index * size
        name, = struct.unpack_from("<I", data, header)
        offset, length = struct.unpack_from("<QQ", data, header + 0x18)
        return name, data[offset:offset + length]

    _, strings = section(names)
    for index in range(count):
        name, content = section(index)
        if strings[name:strings.index(b"\0", name)] == b".modinfo":
            for entry in content.split(b"\0"):
                if entry.startswith(b"depends="):
                    return [word for word in entry[len(b"depends="):].decode().split(",") if word]
    return []


def _module_name(path):
    return re.sub(r"\.ko(\.\w+)?$", "", os.path.basename(path)).replace("-", "_")


def _unpack_modules(deb, staged, wanted):
    """Unpacks the wanted modules and all they need; returns their paths under
    `staged`, each after what it needs."""
    members = subprocess.run(["dpkg-deb", "-c", deb], stdout=subprocess.PIPE, text=True, check=True).stdout
    paths = {}
    for line in members.splitlines():
        member = line.split()[-1]
        if re.search(r"\.ko(\.\w+)?$", member):
            paths[_module_name(member)] = member
    depends, missing = {}, list(wanted)
    while missing:
        for name in missing:
            if name not in paths:
                raise CannotRun("the kernel package has no %s module" % name)
        _extract(deb, staged, [paths[name] for name in missing])
        for name in missing:
            depends[name] = module_depends(_module_bytes(os.path.join(staged, paths[name])))
        missing = sorted({need for needs in depends.values() for need in needs} - set(depends))
    order = []

    def visit(name):
        for need in depends[name]:
            visit(need)
        if name not in order:
            order.append(name)

    for name in wanted:
        visit(name)
    return [os.path.normpath(paths[name]) for name in order]


def fetch_kernel(cache):
    """The cached kernel of today's package, fetched and unpacked on first use.
    One run at a time fetches; the others wait for it."""
    os.makedirs(cache, exist_ok=True)
    package = kernel_package()
    root = os.path.join(cache, package)
    with open(os.path.join(cache, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(root, "modules.order")):
            shutil.rmtree(root, ignore_errors=True)
            download = tempfile.mkdtemp(dir=cache, prefix=".download.")
            try:
                _run(["apt-get", "download", "-q", package], cwd=download)
                deb = [name for name in os.listdir(download) if name.endswith(".deb")][0]
                deb = os.path.join(download, deb)
                staged = os.path.join(download, "root")
                os.mkdir(staged)
                _extract(deb, staged, ["./boot/vmlinuz-*", "./boot/config-*"])
                config_name = [name for name in os.listdir(os.path.join(staged, "boot")) if name.startswith("config-")][0]
                with open(os.path.join(staged, "boot", config_name)) as stream:
                    config = dict(line.strip().split("=", 1) for line in stream if "=" in line and line[0] != "#")
                wanted = []
                for option, module in NEEDED:
                    if config.get(option) not in ("y", "m"):
                        raise CannotRun("%s lacks %s" % (package, option))
                    if config[option] == "m":
                        wanted.append(module)
                order = _unpack_modules(deb, staged, wanted) if wanted else []
                with open(os.path.join(staged, "modules.order"), "w") as stream:
                    stream.write("".join(path + "\n" for path in order))
                os.rename(staged, root)
            finally:
                shutil.rmtree(download, ignore_errors=True)
    vmlinuz = [name for name in os.listdir(os.path.join(root, "boot")) if name.startswith("vmlinuz-")][0]
    with open(os.path.join(root, "modules.order")) as stream:
        modules = [os.path.join(root, line.strip()) for line in stream if line.strip()]
    return Kernel(os.path.join(root, "boot", vmlinuz), modules)


# --- the initramfs -------------------------------------------------------------

def _module_bytes(path):
    """A module as insmod takes it: busybox's insmod reads plain ELF only."""
    with open(path, "rb") as stream:
        data = stream.read()
    if path.endswith(".xz"):
        return lzma.decompress(data)
    if path.endswith(".gz"):
        return gzip.decompress(data)
    if path.endswith(".zst"):
        return subprocess.run(["zstd", "-d", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout
    return data


def is_static(path):
    """Whether an x86-64 ELF program has no interpreter (no PT_INTERP header)."""
    with open(path, "rb") as stream:
        header = stream.read(64)
        if header[:4] != b"\x7fELF" or header[4] != 2:
            return False
        offset, = struct.unpack_from("<Q", header, 0x20)
        size, count = struct.unpack_from("<HH", header, 0x36)
        stream.seek(offset)
        table = stream.read(size * count)
    return all(struct.unpack_from("<I", table, index * size)[0] != 3 for index in range(count))


class Archive:
    """A cpio archive in the kernel's "newc" format."""

    def __init__(self):
        self.data = bytearray()
        self.inode = 1

    def _entry(self, name, mode, content=b"", major=0, minor=0):
        name_bytes = name.encode() + b"\0"
        fields = (self.inode, mode, 0, 0, 1, 0, len(content), 0, 0, major, minor, len(name_bytes), 0)
        self.inode += 1
        self.data += b"070701" + b"".join(b"%08X" % field for field in fields) + name_bytes
        self.data += b"\0" * (-len(self.data) % 4)
        self.data += content
        self.data += b"\0" * (-len(self.data) % 4)

    def folder(self, name):
        self._entry(name, 0o040755)

    def file(self, name, content, mode=0o755):
        self._entry(name, 0o100000 | mode, content)

    def character_device(self, name, major, minor):
        self._entry(name, 0o020600, major=major, minor=minor)

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return bytes(self.data)


def init_script(programs, modules):
    lines = [
        "#!/bin/busybox sh",
        "/bin/busybox --install -s /bin",
        "mount -t devtmpfs devtmpfs /dev",
        "mount -t proc proc /proc",
        "mount -t sysfs sysfs /sys",
    ]
    for module in modules:
        lines.append("insmod /lib/modules/%s || echo '%s module %s did not load'" % (module, MARK, module))
    for index, (name, args) in enumerate(programs):
        label = "%d %s" % (index, name)
        lines += [
            "echo '%s begin %s'" % (MARK, label),
            " ".join(shlex.quote(word) for word in ["/bin/" + name, *args]),
            "echo \"%s status %s $?\"" % (MARK, label),
        ]
    lines += ["echo '%s done'" % MARK, "poweroff -f"]
    return "\n".join(lines) + "\n"


def build_initramfs(path, programs, kernel):
    """programs: (host path, args) pairs, each statically linked."""
    archive = Archive()
    for folder in ("bin", "dev", "proc", "sys", "tmp", "lib", "lib/modules"):
        archive.folder(folder)
    # The kernel opens the console for /init before anything is mounted.
    archive.character_device("dev/console", 5, 1)
    if not is_static("/bin/busybox"):
        raise CannotRun("/bin/busybox is not statically linked (scripts/setup installs busybox-static)")
    with open("/bin/busybox", "rb") as stream:
        archive.file("bin/busybox", stream.read())
    modules = []
    for module in kernel.modules:
        name = re.sub(r"\.(xz|gz|zst)$", "", os.path.basename(module))
        archive.file("lib/modules/" + name, _module_bytes(module), 0o644)
        modules.append(name)
    listed = []
    for program, args in programs:
        if not is_static(program):
            raise CannotRun("%s is not a statically linked x86-64 program" % program)
        name = os.path.basename(program)
        with open(program, "rb") as stream:
            archive.file("bin/" + name, stream.read())
        listed.append((name, args))
    archive.file("init", init_script(listed, modules).encode())
    with open(path, "wb") as stream:
        stream.write(archive.finish())


# --- the run -------------------------------------------------------------------

def boot(kernel_image, initramfs, timeout, on_line):
    """Boots the guest; calls on_line(text) for each console line; returns
    the programs' (label, status) once the guest says it is done."""
    qemu = shutil.which("qemu-system-x86_64")
    if qemu is None:
        raise CannotRun("qemu-system-x86_64 is missing (scripts/setup installs qemu-system-x86)")
    command = [qemu, "-accel", "tcg", "-nodefaults", "-nographic", "-no-reboot", "-m", MEMORY,
               "-serial", "stdio", "-monitor", "none",
               "-kernel", kernel_image, "-initrd", initramfs,
               "-append", "console=ttyS0 quiet panic=-1 rdinit=/init"]
    process = session.spawn(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, preexec_fn=end_with_parent)
    statuses, begun, done, pending = [], False, False, b""
    deadline = time.monotonic() + timeout
    try:
        while not done:
            left = deadline - time.monotonic()
            if left <= 0:
                raise CannotRun("the guest did not finish within %d s" % timeout)
            ready, _, _ = select.select([process.stdout], [], [], min(left, 1.0))
            if not ready:
                continue
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk:
                break
            pending += chunk
            while b"\n" in pending:
                raw, pending = pending.split(b"\n", 1)
                line = TERMINAL_CODES.sub("", raw.decode(errors="replace")).rstrip("\r")
                on_line(line)
                # A program's last line may lack its newline: the mark then follows it.
                words = line[line.find(MARK):].split() if MARK in line else []
                if words[:2] == [MARK, "begin"]:
                    begun = True
                elif words[:2] == [MARK, "status"] and len(words) == 5:
                    statuses.append((words[3], int(words[4])))
                elif words[:2] == [MARK, "done"]:
                    done = True
        if not done:
            process.wait()
            raise CannotRun("the guest %s (QEMU's status %d)"
                            % ("ended before its programs were done" if begun else "did not boot",
                               process.returncode))
        return statuses
    finally:
        session.end(process)
        process.stdout.close()


def _parse(argv):
    options = {"--cache": None, "--kernel": None, "--timeout": str(DEFAULT_TIMEOUT)}
    index = 1
    while index < len(argv) and argv[index] != "--":
        if argv[index] not in options or index + 1 >= len(argv):
            return None
        options[argv[index]] = argv[index + 1]
        index += 2
    programs, current = [], []
    for word in argv[index + 1:]:
        if word == ",":
            programs.append(current)
            current = []
        else:
            current.append(word)
    programs.append(current)
    if index >= len(argv) or not all(programs) or (options["--cache"] is None and options["--kernel"] is None):
        return None
    try:
        timeout = float(options["--timeout"])
    except ValueError:
        return None
    return options["--cache"], options["--kernel"], timeout, [(words[0], words[1:]) for words in programs]


def main(argv):
    parsed = _parse(argv)
    if parsed is None:
        sys.stderr.write(__doc__)
        return 2
    cache, kernel_image, timeout, programs = parsed
    work = tempfile.mkdtemp(prefix="kestrapod-guest.")
    try:
        for program, _ in programs:
            if not os.path.isfile(program):
                raise CannotRun("no program %s" % program)
        kernel = fetch_kernel(cache) if kernel_image is None else Kernel(kernel_image, [])
        initramfs = os.path.join(work, "initramfs.cpio")
        build_initramfs(initramfs, programs, kernel)
        started = time.monotonic()
        statuses = boot(kernel.vmlinuz, initramfs, timeout, lambda line: print(line, flush=True))
        print("%s the guest ran for %.1f s" % (MARK, time.monotonic() - started))
        names = [os.path.basename(program) for program, _ in programs]
        if len(statuses) != len(programs):
            raise CannotRun("the guest reported %d of %d programs" % (len(statuses), len(programs)))
        for name, (_, status) in zip(names, statuses):
            print("%s: exit status %d" % (name, status))
        return 0 if all(status == 0 for _, status in statuses) else 1
    except CannotRun as error:
        sys.stderr.write("guest.py: %s\n" % error)
        return 3
    except SystemExit as ending:
        # A signal, turned into SystemExit by session.py.
        return ending.code
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
