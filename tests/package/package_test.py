#!/usr/bin/env python3
"""The library as a package, installed into a scratch prefix and used from
outside the tree.

    package_test.py --kind static|shared|subdirectory|without-x-headers --source DIR --build DIR
                    --work DIR --version X.Y.Z --generator G --build-type T
                    --cc CC --objdump OBJDUMP [--tools]
                    (--nm NM --cxx CXX [--xvfb WITH_XVFB] | --toolchain FILE --wine WINE_RUN)

static installs the tree's own build (--build); shared configures and builds
the library and its tool with KESTRAPOD_SHARED=ON in WORK/library and
installs that. Then: the shared library's file names, soname, what it needs
and its export table (exactly the functions the header declares), on Windows
the DLL's version resource; with --tools, kestrapod-events installed beside
it and run from there; a C program built with find_package and one built
with pkg-config, what each one links, and each one run: on Linux without a
display (no mice) and, given --xvfb (the library has its X11 back end, as
the builds here then make it), on Xvfb (its one mouse), on Windows
under Wine (Wine's one mouse). subdirectory builds the same program with the
library's source added to its own build, in each of the ways a project can
carry it (see SUBDIRECTORY_CASES), and runs it alike. without-x-headers
configures the tree where no X header can be found (see X_HEADER_CASES).
Every program it starts is ended, also when it is interrupted.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys

from lib import session

failures = []

# How a project can carry the library's source inside its own: the folder it
# adds, and the languages it enables itself. A C-only project gets the
# library's C++ enabled for it, and adding the whole tree builds the library
# alone.
SUBDIRECTORY_CASES = [
    ('the library folder, a C and C++ project', 'library', 'C;CXX'),
    ('the library folder, a C project', 'library', 'C'),
    ('the whole tree, a C project', '.', 'C'),
]

# Configuring the tree on Linux without the X headers (XCB's): the options given,
# and what the configure step must say (None: it must succeed). The X11 back
# end is on by default there, and its error names what to install or set.
X_HEADER_CASES = [
    ('by default', [], ['apt-get install libxcb1-dev libxcb-xinput-dev', '-DKESTRAPOD_X11=OFF']),
    ('with -DKESTRAPOD_X11=OFF', ['-DKESTRAPOD_X11=OFF'], None),
]


def execute(cmd, env=None, timeout=300):
    """Runs cmd and returns its status and output; whatever it started is
    ended with it, also on a timeout or an interruption."""
    proc = session.spawn(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True, errors='replace')
    try:
        out, _ = proc.communicate(timeout=timeout)
    finally:
        session.end(proc)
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


def install(a, target, prefix):
    """The static library of the tree's own build, or a shared one built
    here, installed into a fresh prefix."""
    shutil.rmtree(prefix, ignore_errors=True)
    if a.kind == 'shared':
        library_build = os.path.join(a.work, 'library')
        run(['cmake', '-S', a.source, '-B', library_build, '-G', a.generator,
             '-DCMAKE_BUILD_TYPE=' + a.build_type, '-DKESTRAPOD_SHARED=ON', '-DKESTRAPOD_TESTS=OFF',
             '-DKESTRAPOD_DEMOS=OFF', '-DKESTRAPOD_TOOLS=' + ('ON' if a.tools else 'OFF')] + target)
        run(['cmake', '--build', library_build, '--parallel', '4'], timeout=600)
        run(['cmake', '--install', library_build, '--prefix', prefix])
    else:
        run(['cmake', '--install', a.build, '--prefix', prefix])
    print('installed into ' + prefix, flush=True)


def check_shared_library(a, prefix, functions, windows):
    """The shared library's files, what it needs and what it exports."""
    major, minor, patch = (int(x) for x in a.version.split('.'))
    libdir = os.path.join(prefix, 'lib')
    if windows:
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
    else:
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


def check_installed_tool(a, prefix, windows):
    """kestrapod-events in bin/, run from there: against the shared library
    it finds the one installed beside it (the DLL in bin/, the .so through
    the tool's rpath into lib/)."""
    tool = os.path.join(prefix, 'bin', 'kestrapod-events' + ('.exe' if windows else ''))
    check(os.path.isfile(tool), 'bin/' + os.path.basename(tool))
    if not os.path.isfile(tool):
        return
    if not windows:
        loads = needed(run([a.objdump, '-p', tool]))
        kestrapod = sorted(name for name in loads if 'kestrapod' in name.lower())
        expected = [f"libkestrapod.so.{a.version.split('.')[0]}"] if a.kind == 'shared' else []
        check(kestrapod == expected, f'the installed tool loads {kestrapod or "no kestrapod library"}')
    env = dict(os.environ)
    env.pop('LD_LIBRARY_PATH', None)
    status, out = execute(([a.wine] if windows else []) + [tool, '--help'], env, timeout=120)
    first = out.strip().splitlines()[:1]
    check(status == 0 and first and first[0].startswith('Usage: kestrapod-events '),
          f'the installed tool runs: status {status}: ' + ' | '.join(first))


def check_without_x_headers(a, target):
    """Configures the library alone with every header search rooted in an
    empty place, as on a machine without the X headers."""
    hidden = ['-DCMAKE_FIND_ROOT_PATH=' + os.path.join(a.work, 'no-headers'), '-DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY',
              '-DKESTRAPOD_TESTS=OFF', '-DKESTRAPOD_TOOLS=OFF', '-DKESTRAPOD_DEMOS=OFF']
    for number, (how, options, expected) in enumerate(X_HEADER_CASES):
        build = os.path.join(a.work, f'configure-{number}')
        shutil.rmtree(build, ignore_errors=True)
        status, out = execute(['cmake', '-S', a.source, '-B', build, '-G', a.generator] + hidden + options + target)
        said = ' '.join(out.split())
        if expected is None:
            check(status == 0, f'without the X headers, {how}: configured (status {status})' +
                  ('' if status == 0 else ': ' + said[-400:]))
        else:
            missing = [text for text in expected if text not in said]
            check(status != 0 and not missing,
                  f'without the X headers, {how}: the configure fails (status {status}) and says '
                  + ', '.join(repr(text) for text in expected) + (f'; not said: {missing}' if missing else ''))


def build_with_cmake(a, target, project, options, name=None):
    """Configures and builds one of the consumer's CMake projects (in a
    build folder of the given name, by default the project's); returns the
    program, the lines of its build that link it and the build folder."""
    build = os.path.join(a.work, 'consumer-' + (name or os.path.basename(project)))
    shutil.rmtree(build, ignore_errors=True)
    run(['cmake', '-S', project, '-B', build, '-G', a.generator] + options + target)
    out = run(['cmake', '--build', build, '--verbose'], timeout=600)
    links = [line for line in out.splitlines() if re.search(r'libkestrapod\.(a|so|dll\.a)\b', line)]
    return os.path.join(build, 'consumer' + ('.exe' if a.wine else '')), links, build


def build_with_pkg_config(a, source, prefix, windows):
    """Builds the consumer with pkg-config, which sees only this prefix."""
    shared = a.kind == 'shared'
    libdir = os.path.join(prefix, 'lib')
    env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(libdir, 'pkgconfig'))
    env.pop('PKG_CONFIG_PATH', None)
    modversion = run(['pkg-config', '--modversion', 'kestrapod'], env=env).strip()
    check(modversion == a.version, f'pkg-config --modversion kestrapod: {modversion}')
    flags = run(['pkg-config', '--cflags', '--libs'] + ([] if shared else ['--static']) + ['kestrapod'], env=env).split()
    if not windows and not shared:
        check('-ldl' in flags, 'pkg-config: the static library brings the dynamic loader: ' + ' '.join(flags))
    build = os.path.join(a.work, 'consumer-pkg-config')
    shutil.rmtree(build, ignore_errors=True)
    os.makedirs(build)
    program = os.path.join(build, 'consumer' + ('.exe' if windows else ''))
    run([a.cc, '-std=c99', '-pedantic', '-Werror', '-Wall', '-Wextra', os.path.join(source, 'consumer.c'),
         '-o', program] + flags + (['-static-libgcc'] if windows else []))
    run_env = None
    if shared and windows:
        shutil.copy(os.path.join(prefix, 'bin', 'kestrapod.dll'), build)
    elif shared:
        run_env = dict(os.environ, LD_LIBRARY_PATH=libdir)
    return program, run_env


def check_program(a, how, program, run_env, windows):
    """What the program links, and what it says when run."""
    shared = a.kind == 'shared'
    major = a.version.split('.')[0]
    library_file = 'kestrapod.dll' if windows else f'libkestrapod.so.{major}'
    loads = needed(run([a.objdump, '-p', program]))
    kestrapod = sorted(name for name in loads if 'kestrapod' in name.lower())
    check(kestrapod == ([library_file] if shared else []),
          f'{how}: the program loads {kestrapod or "no kestrapod library"}')
    if windows:
        cases = [('under Wine', [a.wine, program], run_env, ['mice: 1', '#0 Wine HID device'])]
    else:
        no_display = dict(run_env or os.environ)
        no_display.pop('DISPLAY', None)
        cases = [('without a display', [program], no_display, ['mice: 0'])]
        if a.xvfb:
            cases.append(('on Xvfb', ['bash', a.xvfb, '--', program], run_env, ['mice: 1', '#0 Xvfb mouse']))
    for where, cmd, env, lines in cases:
        status, out = execute(cmd, env, timeout=120)
        said = out.strip().splitlines()
        ok = (status == 0 and len(said) == len(lines) + 2 and said[0] == f'version {a.version}'
              and said[1:-1] == lines and re.fullmatch(r'events: \d+', said[-1]) is not None)
        check(ok, f'{how}, {where}: status {status}: ' + ' | '.join(said))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--kind', choices=['static', 'shared', 'subdirectory', 'without-x-headers'], required=True)
    for name in ('source', 'build', 'work', 'version', 'generator', 'build-type', 'cc', 'objdump'):
        p.add_argument('--' + name, required=True)
    for name in ('nm', 'cxx', 'xvfb', 'toolchain', 'wine'):
        p.add_argument('--' + name)
    p.add_argument('--tools', action='store_true')
    a = p.parse_args()
    windows = a.wine is not None
    if windows:
        target = ['-DCMAKE_TOOLCHAIN_FILE=' + a.toolchain]
        library_options = []
    else:
        target = ['-DCMAKE_C_COMPILER=' + a.cc, '-DCMAKE_CXX_COMPILER=' + a.cxx]
        library_options = ['-DKESTRAPOD_X11=' + ('ON' if a.xvfb else 'OFF')]

    # The consumer's sources, copied out of the tree.
    source = os.path.join(a.work, 'consumer-source')
    shutil.rmtree(source, ignore_errors=True)
    shutil.copytree(os.path.join(a.source, 'tests', 'package', 'consumer'), source)

    if a.kind == 'without-x-headers':
        check_without_x_headers(a, target)
    elif a.kind == 'subdirectory':
        for number, (how, folder, languages) in enumerate(SUBDIRECTORY_CASES):
            program, links, build = build_with_cmake(
                a, target, os.path.join(source, 'in-tree'),
                ['-DKESTRAPOD_SOURCE_DIR=' + os.path.normpath(os.path.join(a.source, folder)),
                 '-DCONSUMER_LANGUAGES=' + languages] + library_options, name=f'in-tree-{number}')
            how = 'add_subdirectory of ' + how
            if languages == 'C':
                # Linked as C: the library needs no C++ runtime.
                runtime = sorted(name for name in needed(run([a.objdump, '-p', program]))
                                 if re.match(r'lib(std)?c\+\+', name.lower()))
                check(not runtime, f'{how}: the program needs no C++ runtime: {runtime}')
            if folder == '.':
                # Only the library: no tests, tools or demonstrations of its own.
                built = sorted(name for name in os.listdir(os.path.join(build, 'kestrapod'))
                               if name in ('bin', 'tests', 'bench'))
                check(not built, f'{how}: the tree builds the library alone: {built or "nothing else"}')
            check_program(a, how, program, None, windows)
    else:
        functions = public_functions(os.path.join(a.source, 'library', 'kestrapod.h'))
        check(len(functions) >= 4, 'the header declares the public functions: ' + ' '.join(sorted(functions)))
        prefix = os.path.join(a.work, 'prefix')
        install(a, target + library_options, prefix)
        if a.kind == 'shared':
            check_shared_library(a, prefix, functions, windows)
        else:
            check(os.path.isfile(os.path.join(prefix, 'lib', 'libkestrapod.a')), 'lib/libkestrapod.a')
        if a.tools:
            check_installed_tool(a, prefix, windows)

        program, links, _ = build_with_cmake(a, target, source, [
            '-DCMAKE_PREFIX_PATH=' + prefix, '-DKESTRAPOD_EXPECTED_VERSION=' + a.version])
        if not windows and a.kind == 'static':
            check(len(links) == 1 and re.search(r'\s-ldl\b', links[0]) is not None,
                  'find_package: the static library brings the dynamic loader: ' + ' '.join(links))
        check_program(a, 'find_package', program, None, windows)
        program, run_env = build_with_pkg_config(a, source, prefix, windows)
        check_program(a, 'pkg-config', program, run_env, windows)

    if failures:
        sys.exit(f'{len(failures)} check(s) failed')
    print('all checks passed')


if __name__ == '__main__':
    main()
