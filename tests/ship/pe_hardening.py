#!/usr/bin/env python3
"""Checks the exploit mitigations a PE file declares in its headers, as binary analysers for Windows
read them, for the items a GCC/MinGW build can meet.

Usage: pe_hardening.py [--skip-missing] FILE.exe [FILE.exe ...]
Prints one line per file and each missing item; exits 1 when an item is missing in any file.
--skip-missing: exit 77 (skipped) when a file does not exist, for files another build makes.
What MinGW cannot meet (control-flow guard, the load configuration's stack cookie and SafeSEH
table, CET) is not asked for: docs/building.md says why.
"""
import os
import struct
import sys

DYNAMIC_BASE = 0x0040
HIGH_ENTROPY_VA = 0x0020
NX_COMPAT = 0x0100
NO_ISOLATION = 0x0200
NO_SEH = 0x0400
TERMINAL_SERVER_AWARE = 0x8000
RELOCS_STRIPPED = 0x0001
SCN_MEM_SHARED = 0x10000000
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
BASE_RELOCATION_DIRECTORY = 5


def read_headers(data):
    """The parts of the headers the checks need; ValueError when the bytes are no PE image."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    _, sections, _, _, _, optional_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic not in (0x10B, 0x20B):
        raise ValueError(f"unknown optional header magic {magic:#x}")
    wide = magic == 0x20B
    dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
    directories = optional + (112 if wide else 96)
    directory_count = struct.unpack_from("<I", data, directories - 4)[0]
    reloc_rva, reloc_size = (0, 0)
    if directory_count > BASE_RELOCATION_DIRECTORY:
        reloc_rva, reloc_size = struct.unpack_from("<II", data, directories + 8 * BASE_RELOCATION_DIRECTORY)
    table = optional + optional_size
    section_list = []
    for index in range(sections):
        entry = table + 40 * index
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        section_list.append((name, struct.unpack_from("<I", data, entry + 36)[0]))
    return {
        "wide": wide,
        "characteristics": characteristics,
        "dll_characteristics": dll_characteristics,
        "relocations": reloc_size if reloc_rva else 0,
        "sections": section_list,
    }


def missing_items(data):
    """Each item the image lacks, as a line of text; empty when it has them all."""
    headers = read_headers(data)
    flags = headers["dll_characteristics"]
    missing = []

    def need(flag, text):
        if not flags & flag:
            missing.append(text)

    need(DYNAMIC_BASE, "dynamic base (ASLR): DYNAMIC_BASE not set")
    need(NX_COMPAT, "data execution prevention: NX_COMPAT not set")
    need(TERMINAL_SERVER_AWARE, "terminal server aware: TERMINAL_SERVER_AWARE not set")
    if headers["wide"]:
        need(HIGH_ENTROPY_VA, "64-bit ASLR: HIGH_ENTROPY_VA not set")
    else:
        # GNU ld writes no SafeSEH table; an image with no SEH handlers says so instead.
        need(NO_SEH, "SafeSEH: no handler table and NO_SEH not set")
    if flags & NO_ISOLATION:
        missing.append("isolation: NO_ISOLATION set")
    if headers["characteristics"] & RELOCS_STRIPPED or headers["relocations"] == 0:
        missing.append("relocations: none kept, so the loader cannot move the image")
    for name, characteristics in headers["sections"]:
        if characteristics & SCN_MEM_WRITE and characteristics & SCN_MEM_EXECUTE:
            missing.append(f"section {name} is writable and executable")
        if characteristics & SCN_MEM_WRITE and characteristics & SCN_MEM_SHARED:
            missing.append(f"section {name} is writable and shared between processes")
    return missing


def main(paths):
    if paths and paths[0] == "--skip-missing":
        paths = paths[1:]
        absent = [path for path in paths if not os.path.exists(path)]
        if absent:
            print(f"skipped: {', '.join(absent)} not built")
            return 77
    failed = False
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        try:
            missing = missing_items(data)
        except (ValueError, struct.error) as error:
            missing = [f"not a PE image: {error}"]
        print(f"{path}: {'all items met' if not missing else 'MISSING'}")
        for line in missing:
            print(f"  {line}")
        failed = failed or bool(missing)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
