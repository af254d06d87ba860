#!/usr/bin/env python3
"""What the static library puts into a program's global namespace: every
defined external symbol of the archive must be one of the public functions
the header declares or lie in the library's namespace, kestrapod::.

    symbols_test.py --nm NM --archive LIBRARY.a --header kestrapod.h
                    [--absent NAMESPACE]...

MinGW's symbols for references and weak definitions (.refptr.NAME,
.weak.NAME.OTHER) and stdcall names (NAME@16) count as the name they stand
for. 32-bit Windows names
carry a leading underscore: the toolchain's c++filt takes it off C++ names,
and this script off C names.
--absent fails on any symbol in that namespace (kestrapod::rawinput on
Linux, whose library has no raw-input back end).
"""
import argparse
import os
import re
import sys

from package_test import public_functions, run

# nm's letters for a defined external symbol: text, data, bss, read-only,
# weak, unique, common, indirect.
DEFINED = set('TDBRWVuCGSi')


def wrapped_name(name):
    """The symbol a MinGW helper symbol stands for, and a 32-bit stdcall
    function's name without the size of its arguments (NAME@16)."""
    for prefix in ('.refptr.', '.weak.'):
        if name.startswith(prefix):
            name = name[len(prefix):]
            if prefix == '.weak.':
                # .weak.SYMBOL.DEFAULT: the weak symbol, then the default it falls back to.
                name = re.split(r'\.(?=[_A-Za-z])', name, maxsplit=1)[0]
    return re.sub(r'@\d+$', '', name)


def demangled(cxxfilt, names):
    out = run([cxxfilt] + names) if names else ''
    return out.splitlines()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--nm', required=True)
    parser.add_argument('--archive', required=True)
    parser.add_argument('--header', required=True)
    parser.add_argument('--absent', action='append', default=[])
    a = parser.parse_args()

    # The toolchain's demangler sits beside its nm and knows its name prefix:
    # c++filt beside GNU nm, llvm-cxxfilt beside llvm-nm.
    cxxfilt = re.sub(r'(llvm-)?nm(-[\d.]+)?$', lambda m: (m.group(1) and 'llvm-cxxfilt' or 'c++filt') + (m.group(2) or ''), a.nm)
    if not os.path.exists(cxxfilt):
        sys.exit(f'no c++filt beside {a.nm}')

    raw = []
    for line in run([a.nm, '-g', '--defined-only', a.archive]).splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in DEFINED:
            raw.append(wrapped_name(fields[2]))
    public = public_functions(a.header)
    # Where the public functions are found only with an underscore, every C
    # name has it.
    prefix = '_' if public and all('_' + f in raw and f not in raw for f in public) else ''
    names = sorted({n[len(prefix):] if prefix and n.startswith(prefix) else n
                    for n in demangled(cxxfilt, sorted(set(raw)))})

    outside = [n for n in names if n not in public and not n.startswith('kestrapod::')]
    missing = sorted(public - set(names))
    forbidden = [n for n in names for space in a.absent if n.startswith(space + '::')]

    print(f'{len(names)} defined external symbols in {a.archive}')
    for n in outside:
        print('outside kestrapod:: and not public: ' + n)
    for n in missing:
        print('public function not defined: ' + n)
    for n in forbidden:
        print('must not be in this library: ' + n)
    if outside or missing or forbidden:
        sys.exit(1)
    print('every symbol is public or in kestrapod::')


if __name__ == '__main__':
    main()
