#!/usr/bin/env python3
"""Reads the import tables of PE files and checks that every DLL imported at load time is one the
loader can only take from the system: a KnownDLL on every Windows from 7 to 11, or the common
controls, which the manifest's side-by-side dependency redirects to the system's own copy. Nor may
a function imported from such a DLL be one of its exports that forward to a DLL outside that list:
the loader resolves the forward with the normal search, the program's folder first.

Usage: load_time_imports.py [--skip-missing] FILE.exe [FILE.exe ...]
Prints each file's load-time and first-use (delay-load) imports; exits 1 when a file imports any
other DLL at load time, or a function known to forward. Any other DLL is looked for beside the
program first, so one planted in a downloads folder would run before the program's first
instruction.
--skip-missing: exit 77 (skipped) when a file does not exist, for files another build makes.
"""
import os
import re
import struct
import sys

# In HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs on Windows 7, 8, 8.1, 10 and
# 11 alike (wininet and urlmon were KnownDLLs on 7 only; combase and shcore from 8 only). ntdll is
# mapped into every process by the system before any of its code runs, and never searched for.
KNOWN_DLLS = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "ws2_32.dll",
}
# Exports of KnownDLLs that forward to a DLL that is none, on Windows 7 to 11: (DLL, function) and
# where the forward leads. The program's folder is searched for that DLL at load time.
FORWARDED = {
    # RtlGenRandom, RtlEncryptMemory and RtlDecryptMemory.
    ("advapi32.dll", "SystemFunction036"): "cryptbase.dll",
    ("advapi32.dll", "SystemFunction040"): "cryptbase.dll",
    ("advapi32.dll", "SystemFunction041"): "cryptbase.dll",
    # CryptoAPI's provider calls, which GCC's ssp library imports for its own canary.
    ("advapi32.dll", "CryptAcquireContextA"): "cryptsp.dll",
    ("advapi32.dll", "CryptAcquireContextW"): "cryptsp.dll",
    ("advapi32.dll", "CryptGenRandom"): "cryptsp.dll",
    ("advapi32.dll", "CryptReleaseContext"): "cryptsp.dll",
}
# Allowed only with the manifest's dependency on version 6, which the loader takes from WinSxS.
COMMON_CONTROLS = "comctl32.dll"
COMMON_CONTROLS_MANIFEST = b"Microsoft.Windows.Common-Controls"

IMPORT_DIRECTORY = 1
DELAY_IMPORT_DIRECTORY = 13


class Image:
    """The headers of a PE image that the import tables need; ValueError when it is none."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        section_count, = struct.unpack_from("<H", data, pe + 6)
        optional_size, = struct.unpack_from("<H", data, pe + 20)
        optional = pe + 24
        magic, = struct.unpack_from("<H", data, optional)
        if magic not in (0x10B, 0x20B):
            raise ValueError(f"unknown optional header magic {magic:#x}")
        self.wide = magic == 0x20B
        directories = optional + (112 if self.wide else 96)
        count, = struct.unpack_from("<I", data, directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        self.sections = []
        for index in range(section_count):
            entry = optional + optional_size + 40 * index
            name = data[entry:entry + 8].rstrip(b"\0")
            virtual_size, address, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
            # Debug information (the x86_64 build keeps it in the file) is never loaded.
            if not name.startswith(b".debug") and not name.startswith(b"/"):
                self.sections.append((address, max(virtual_size, raw_size), raw_offset))
        self.data = data

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"address {rva:#x} lies in no section")

    def text(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("ascii")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)


def load_time_table(image):
    """[(DLL name, [(function name, address of its name)])] of the load-time import table; a
    function imported by ordinal is left out, having no name to judge."""
    data = image.data
    thunk_size, by_ordinal = (8, 1 << 63) if image.wide else (4, 1 << 31)
    table = []
    rva, _ = image.directory(IMPORT_DIRECTORY)
    while rva:
        # IMAGE_IMPORT_DESCRIPTOR: 20 bytes, the name's address at 12; all zero ends the table.
        lookup, _, _, name, first_thunk = struct.unpack_from("<IIIII", data, image.offset(rva))
        if not (lookup or name or first_thunk):
            break
        functions = []
        thunk = lookup or first_thunk
        while True:
            entry = int.from_bytes(data[image.offset(thunk):image.offset(thunk) + thunk_size], "little")
            if entry == 0:
                break
            if not entry & by_ordinal:
                functions.append((image.text(entry + 2), entry + 2))  # after the two bytes of the hint
            thunk += thunk_size
        table.append((image.text(name), functions))
        rva += 20
    return table


def imports(data):
    """(load-time DLL names, delay-loaded DLL names), in the order of the tables."""
    image = Image(data)
    return [name for name, _ in load_time_table(image)], delay_loaded(image)


def delay_loaded(image):
    """The DLLs the image's delay-load descriptors name. GNU ld leaves the header's entry for their
    table empty, so each descriptor is found by its first two fields: the attribute 1 (addresses
    relative to the image) and the address of a DLL's name."""
    data = image.data
    rva, _ = image.directory(DELAY_IMPORT_DIRECTORY)
    if rva:
        names = []
        while True:
            attributes, name = struct.unpack_from("<II", data, image.offset(rva))
            if not (attributes or name):
                return names
            names.append(image.text(name))
            rva += 32
    names = []
    loaded = b"".join(data[raw:raw + size] for _, size, raw in image.sections)
    for address, size, raw in image.sections:
        block = data[raw:raw + size]
        for found in re.finditer(rb"[A-Za-z0-9_.-]+\.dll\0", block, re.IGNORECASE):
            if struct.pack("<II", 1, address + found.start()) in loaded:
                names.append(found.group()[:-1].decode("ascii"))
    return names


def refused(data):
    """The load-time imports the loader could take from beside the program: DLL names, and
    "DLL!function -> DLL" for a forwarded function."""
    allowed = set(KNOWN_DLLS)
    if COMMON_CONTROLS_MANIFEST in data:
        allowed.add(COMMON_CONTROLS)
    bad = []
    for dll, functions in load_time_table(Image(data)):
        if dll.lower() not in allowed:
            bad.append(dll)
            continue
        for function, _ in functions:
            target = FORWARDED.get((dll.lower(), function))
            if target:
                bad.append(f"{dll}!{function} -> {target}")
    return bad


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
            loaded, delayed = imports(data)
            bad = refused(data)
        except (ValueError, struct.error) as error:
            print(f"{path}: not a PE image: {error}")
            failed = True
            continue
        print(f"{path}:")
        print(f"  at load time: {' '.join(loaded)}")
        print(f"  on first use: {' '.join(delayed) or '-'}")
        if bad:
            print(f"  NOT ONLY SYSTEM DLLS AT LOAD TIME: {' '.join(bad)}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
