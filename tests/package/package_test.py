#!/usr/bin/env python3
"""The library as a package, installed into a scratch prefix and used from
outside the tree.

    package_test.py --kind static|shared --source DIR --build DIR --work DIR
                    --version X.Y.Z --generator G --build-type T --cc CC
                    --objdump OBJDUMP (--nm NM --cxx CXX --xvfb WITH_XVFB
                                       | --toolchain FILE --wine WINE_RUN)

static installs the tree's own build (--build); shared configures and builds
the library with KESTRAPOD_SHARED=ON in WORK/library and installs that. Then:
the shared library's file names, soname and export table (exactly the
functions the header declares), on Windows the DLL's version resource; a C
program built with find_package and one built with pkg-config, what each one
links, and each one run: on Linux without a display (no mice) and on Xvfb
(its one mouse), on Windows under Wine (Wine's one mouse). Every program it
starts is ended, also when it is interrupted.
"""
import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys

failures = []


class Interrupted(Exception):
    pass


def on_signal(signum, _frame):
    raise Interrupted(signal.Signals(signum).name)


def execute(cmd, env=None, timeout=300):
    """Runs cmd in a process group of its own and returns its status and
    output; on a timeout or an interruption the whole group is ended."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                            start_new_session=True, text=True, errors='replace')
    try:
        out, _ = proc.communicate(timeout=timeout)
    except BaseException:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        proc.wait()
        raise
    return proc.returncode, out.replace('\r\n', '\n')


def run(cmd, env=None, timeout=300):
    """The output of a step that must succeed."""
    status, out = execute(cmd, env, timeout)
    if status != 0:
        sys.exit(f"FAILED ({status}): {' '.join(cmd)}\n{out}")
    return out


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what, flush=True)
    if not ok:
        failures.append(what)


def public_functions(header):
    """Every Kestrapod...( the header declares, its comments left out."""
    with open(header) as f:
        text = f.read()
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', ' ', text)
    return set(re.findall(r'\b(Kestrapod\w*)\s*\(', text))


def same_names(found, wanted):
    """Whether the two sets agree, and what differs."""
    extra, missing = sorted(found - wanted), sorted(wanted - found)
    return not extra and not missing, f"{' '.join(sorted(found))}" + \
        (f"; not public: {' '.join(extra)}" if extra else '') + (f"; missing: {' '.join(missing)}" if missing else '')


def elf_exports(nm, library):
    names = set()
    for line in run([nm, '-D', '--defined-only', library]).splitlines():
        fields = line.split()
        if fields:
            names.add(fields[-1])
    return names


def pe_exports(objdump_text):
    """The names of the export table in `objdump -p` output."""
    names = set()
    table = re.search(r'\[Ordinal/Name Pointer\] Table\n(.*?)(?:\n\s*\n|\Z)', objdump_text, re.S)
    if table:
        for line in table.group(1).splitlines():
            m = re.match(r'\s*\[\s*\d+\]\s+(\S+)', line)
            if m:
                names.add(m.group(1))
    return names


def needed(objdump_text):
    """What a program or library names to load: ELF NEEDED or PE DLL Name."""
    return set(re.findall(r'^\s*(?:NEEDED|DLL Name:)\s+(\S+)', objdump_text, re.M))


def fixed_file_info(path):
    """File version, product version and file type of a PE file's version
    resource, from its VS_FIXEDFILEINFO."""
    with open(path, 'rb') as f:
        data = f.read()
    at = data.find(struct.pack('<I', 0xFEEF04BD))
    if at < 0:
        return None
    fields = struct.unpack_from('<13I', data, at)
    def version(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return version(fields[2], fields[3]), version(fields[4], fields[5]), fields[9]


def main():
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, on_signal)

    p = argparse.ArgumentParser()
    p.add_argument('--kind', choices=['static', 'shared'], required=True)
    for name in ('source', 'build', 'work', 'version', 'generator', 'build-type', 'cc', 'objdump'):
        p.add_argument('--' + name, required=True)
    for name in ('nm', 'cxx', 'xvfb', 'toolchain', 'wine'):
        p.add_argument('--' + name)
    a = p.parse_args()
    windows = a.wine is not None
    shared = a.kind == 'shared'
    major, minor, patch = (int(x) for x in a.version.split('.'))
    exe = '.exe' if windows else ''
    if windows:
        target = ['-DCMAKE_TOOLCHAIN_FILE=' + a.toolchain]
    else:
        target = ['-DCMAKE_C_COMPILER=' + a.cc, '-DCMAKE_CXX_COMPILER=' + a.cxx]

    functions = public_functions(os.path.join(a.source, 'library', 'kestrapod.h'))
    check(len(functions) >= 4, 'the header declares the public functions: ' + ' '.join(sorted(functions)))

    # Install into a fresh prefix.
    prefix = os.path.join(a.work, 'prefix')
    shutil.rmtree(prefix, ignore_errors=True)
    if shared:
        library_build = os.path.join(a.work, 'library')
        run(['cmake', '-S', a.source, '-B', library_build, '-G', a.generator,
             '-DCMAKE_BUILD_TYPE=' + a.build_type, '-DKESTRAPOD_SHARED=ON', '-DKESTRAPOD_TESTS=OFF'] + target)
        run(['cmake', '--build', library_build, '--target', 'kestrapod', '--parallel', '4'], timeout=600)
        run(['cmake', '--install', library_build, '--prefix', prefix])
    else:
        run(['cmake', '--install', a.build, '--prefix', prefix])
    libdir = os.path.join(prefix, 'lib')
    print('installed into ' + prefix, flush=True)

    # The library's files and what it exports.
    if shared and windows:
        dll = os.path.join(prefix, 'bin', 'kestrapod.dll')
        check(os.path.isfile(os.path.join(libdir, 'libkestrapod.dll.a')), 'the import library lib/libkestrapod.dll.a')
        check(os.path.isfile(dll), 'bin/kestrapod.dll')
        dump = run([a.objdump, '-p', dll])
        same, names = same_names(pe_exports(dump), functions)
        check(same, 'kestrapod.dll exports exactly the public functions: ' + names)
        # The system's other modules are bound by name at run time, and the
        # GCC runtime is linked in.
        loads = needed(dump)
        check(loads <= {'KERNEL32.dll', 'msvcrt.dll'}, 'kestrapod.dll imports only ' + ' '.join(sorted(loads)))
        info = fixed_file_info(dll)
        expected = (major, minor, patch, 0)
        check(info is not None and info[0] == expected and info[1] == expected and info[2] == 2,
              f'kestrapod.dll has a version resource of a DLL, {a.version}: {info}')
    elif shared:
        library = os.path.join(libdir, 'libkestrapod.so')
        real = f'libkestrapod.so.{a.version}'
        check(os.path.basename(os.path.realpath(library)) == real, f'lib/libkestrapod.so leads to {real}')
        dump = run([a.objdump, '-p', library])
        soname = re.findall(r'^\s*SONAME\s+(\S+)', dump, re.M)
        check(soname == [f'libkestrapod.so.{major}'], f'soname libkestrapod.so.{major}: {soname}')
        # The X libraries are loaded at run time; no C++ runtime is needed.
        loads = needed(dump)
        check(loads <= {'libc.so.6', 'libdl.so.2'}, 'libkestrapod.so needs only ' + ' '.join(sorted(loads)))
        same, names = same_names(elf_exports(a.nm, library), functions)
        check(same, 'libkestrapod.so exports exactly the public functions: ' + names)
    else:
        check(os.path.isfile(os.path.join(libdir, 'libkestrapod.a')), 'lib/libkestrapod.a')

    # A program built with find_package, from a copy of its source outside the tree.
    source = os.path.join(a.work, 'consumer-source')
    shutil.rmtree(source, ignore_errors=True)
    shutil.copytree(os.path.join(a.source, 'tests', 'package', 'consumer'), source)
    with_cmake = os.path.join(a.work, 'consumer-cmake')
    shutil.rmtree(with_cmake, ignore_errors=True)
    run(['cmake', '-S', source, '-B', with_cmake, '-G', a.generator, '-DCMAKE_PREFIX_PATH=' + prefix,
         '-DKESTRAPOD_EXPECTED_VERSION=' + a.version] + target)
    run(['cmake', '--build', with_cmake])
    programs = [('find_package', os.path.join(with_cmake, 'consumer' + exe), None)]

    # A program built with pkg-config, which sees only this prefix.
    env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(libdir, 'pkgconfig'))
    env.pop('PKG_CONFIG_PATH', None)
    modversion = run(['pkg-config', '--modversion', 'kestrapod'], env=env).strip()
    check(modversion == a.version, f'pkg-config --modversion kestrapod: {modversion}')
    flags = run(['pkg-config', '--cflags', '--libs'] + ([] if shared else ['--static']) + ['kestrapod'], env=env).split()
    if not windows and not shared:
        check('-ldl' in flags, 'the static library brings the dynamic loader: ' + ' '.join(flags))
    with_pkg_config = os.path.join(a.work, 'consumer-pkg-config')
    shutil.rmtree(with_pkg_config, ignore_errors=True)
    os.makedirs(with_pkg_config)
    program = os.path.join(with_pkg_config, 'consumer' + exe)
    run([a.cc, '-std=c99', '-pedantic', '-Werror', '-Wall', '-Wextra', os.path.join(source, 'consumer.c'),
         '-o', program] + flags + (['-static-libgcc'] if windows else []))
    run_env = None
    if shared and windows:
        shutil.copy(os.path.join(prefix, 'bin', 'kestrapod.dll'), with_pkg_config)
    elif shared:
        run_env = dict(os.environ, LD_LIBRARY_PATH=libdir)
    programs.append(('pkg-config', program, run_env))

    # What each program links, and what it says when run.
    library_file = 'kestrapod.dll' if windows else f'libkestrapod.so.{major}'
    version_line = f'version {a.version}'
    for how, program, run_env in programs:
        loads = needed(run([a.objdump, '-p', program]))
        kestrapod = sorted(name for name in loads if 'kestrapod' in name.lower())
        check(kestrapod == ([library_file] if shared else []),
              f'{how}: the program loads {kestrapod or "no kestrapod library"}')
        if windows:
            cases = [('under Wine', [a.wine, program], run_env, ['mice: 1', '#0 Wine HID device'])]
        else:
            no_display = dict(run_env or os.environ)
            no_display.pop('DISPLAY', None)
            cases = [('without a display', [program], no_display, ['mice: 0']),
                     ('on Xvfb', ['bash', a.xvfb, '--', program], run_env, ['mice: 1', '#0 Xvfb mouse'])]
        for where, cmd, env, lines in cases:
            status, out = execute(cmd, env, timeout=120)
            said = out.strip().splitlines()
            ok = (status == 0 and len(said) == len(lines) + 2 and said[0] == version_line and said[1:-1] == lines
                  and re.fullmatch(r'events: \d+', said[-1]) is not None)
            check(ok, f'{how}, {where}: status {status}: ' + ' | '.join(said))

    if failures:
        sys.exit(f'{len(failures)} check(s) failed')
    print('all checks passed')


if __name__ == '__main__':
    try:
        main()
    except Interrupted as e:
        sys.exit('interrupted by ' + str(e))
