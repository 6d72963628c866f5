#!/usr/bin/env python3
"""Prints the size of a Windows executable with and without its payload resources.

    exe_size.py FILE [GOAL_BYTES]

The payload is every RCDATA resource: the install scripts, the language files and the product's
files. What is left is the installer's code and user interface (dialogs, icons, manifest,
version information), which GOAL_BYTES, when given, is compared with.
"""
import struct
import sys

RT_RCDATA = 10


def rcdata_bytes(data):
    """Returns (count, bytes) of the RCDATA resources of a PE file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    if not rsrc_rva:
        return 0, 0
    table = optional + optional_size
    for i in range(sections):
        _, _, va, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if va <= rsrc_rva < va + raw_size:
            base = raw_offset + (rsrc_rva - va)
            break
    else:
        raise ValueError("no section holds the resource directory")

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for k in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * k)
            yield name, target

    count = total = 0
    for type_id, type_target in entries(0):
        if type_id != RT_RCDATA or not type_target & 0x80000000:
            continue
        for _, name_target in entries(type_target & 0x7FFFFFFF):
            for _, lang_target in entries(name_target & 0x7FFFFFFF):
                _, size = struct.unpack_from("<II", data, base + lang_target)
                count += 1
                total += size
    return count, total


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    with open(argv[1], "rb") as f:
        data = f.read()
    count, payload = rcdata_bytes(data)
    rest = len(data) - payload
    print(f"{argv[1]}")
    print(f"  whole file:                 {len(data):>10,} bytes ({len(data) / 1024:,.1f} KiB)")
    print(f"  payload ({count} RCDATA):      {payload:>10,} bytes")
    print(f"  without the payload:        {rest:>10,} bytes ({rest / 1024:,.1f} KiB)", end="")
    if len(argv) == 3:
        goal = int(argv[2])
        print(f", goal at most {goal:,} bytes: {'met' if rest <= goal else 'NOT met'}")
    else:
        print()


if __name__ == "__main__":
    main(sys.argv)
