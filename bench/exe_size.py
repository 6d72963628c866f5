#!/usr/bin/env python3
"""Prints the size of a Windows executable with and without its payload resources.

    exe_size.py FILE [WHOLE_GOAL CODE_GOAL UNINSTALLER_GOAL [PACKED_LIST UNINSTALLER PACKED_UNINSTALLER PACKER]]

The payload is every RCDATA resource and every resource of the packed type (300): the install
scripts, the language tables, the product's files and the uninstaller. What is left is the
installer's code and user interface (dialogs, icons, manifest, version information). With the goals
(bytes), each figure is printed against its goal with its margin: the whole file, the file without
its payload, the uninstaller as built.

With the build's list of packed files ("<id> TAB <source> TAB <packed> TAB <base>" per line), the
uninstaller as built and as packed, and the packer (resources/pack_payload.py), it also prints the
packed files against their sources, the uninstaller, and what one solid stream of the same files
would take instead of a stream per file.
"""
import importlib
import os
import struct
import sys

RT_RCDATA = 10
RT_PACKED_PAYLOAD = 300


def rcdata_bytes(data):
    """Returns (count, bytes) of the RCDATA and packed resources of a PE file."""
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
        if type_id not in (RT_RCDATA, RT_PACKED_PAYLOAD) or not type_target & 0x80000000:
            continue
        for _, name_target in entries(type_target & 0x7FFFFFFF):
            for _, lang_target in entries(name_target & 0x7FFFFFFF):
                _, size = struct.unpack_from("<II", data, base + lang_target)
                count += 1
                total += size
    return count, total


def against(size, goal):
    """The goal and how far size is under it (the margin) or over it."""
    margin = goal - size
    return (f"goal at most {goal:,}: {'met' if margin >= 0 else 'NOT met'}, "
            f"{'margin' if margin >= 0 else 'over by'} {abs(margin):,}")


def main(argv):
    if len(argv) not in (2, 5, 9):
        sys.exit(__doc__)
    with open(argv[1], "rb") as f:
        data = f.read()
    goals = [int(goal) for goal in argv[2:5]]
    count, payload = rcdata_bytes(data)
    rest = len(data) - payload
    print(f"{argv[1]}")
    print(f"  whole file:                 {len(data):>10,} bytes ({len(data) / 1024:,.1f} KiB)"
          + (f", {against(len(data), goals[0])}" if goals else ""))
    print(f"  payload ({count} resources):   {payload:>10,} bytes")
    print(f"  without the payload:        {rest:>10,} bytes ({rest / 1024:,.1f} KiB)"
          + (f", {against(rest, goals[1])}" if goals else ""))
    if len(argv) == 9:
        print_packing(*argv[5:9], uninstaller_goal=goals[2])


def print_packing(packed_list, uninstaller, packed_uninstaller, packer_path, uninstaller_goal):
    files, others = [], {"source": [], "lang": []}
    with open(packed_list, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                _, source, packed, base = line.rstrip("\n").split("\t")
                (files if base == "payload" else others[base]).append((source, packed))
    files.append((uninstaller, packed_uninstaller))
    before = sum(os.path.getsize(source) for source, _ in files)
    after = sum(os.path.getsize(packed) for _, packed in files)
    print(f"  product files and uninstaller ({len(files)}), each packed on its own:")
    print(f"    before packing:           {before:>10,} bytes")
    print(f"    packed:                   {after:>10,} bytes ({after / before:.3f} of before)")
    # The build's own packer, imported from its folder.
    sys.path.insert(0, os.path.dirname(os.path.abspath(packer_path)))
    packer = importlib.import_module("pack_payload")
    everything = b"".join(open(source, "rb").read() for source, _ in files)
    solid = len(packer.pack(everything))
    print(f"    one solid stream instead: {solid:>10,} bytes ({solid / before:.3f} of before, "
          f"{after - solid:,} bytes less than per file)")
    for base, label in (("source", "install scripts"), ("lang", "language tables")):
        group = others[base]
        before = sum(os.path.getsize(source) for source, _ in group)
        # The scripts share one packed bundle.
        after = sum(os.path.getsize(packed) for packed in {packed for _, packed in group})
        solid = len(packer.pack(b"".join(open(source, "rb").read() for source, _ in group)))
        print(f"  {label} ({len(group)}): {before:,} bytes, packed as the build does {after:,} "
              f"({after / max(before, 1):.3f}), as one solid stream {solid:,}")
    size, packed = os.path.getsize(uninstaller), os.path.getsize(packed_uninstaller)
    print(f"  the uninstaller:            {size:>10,} bytes as built, {against(size, uninstaller_goal)}; "
          f"{packed:,} packed ({packed / size:.3f})")


if __name__ == "__main__":
    main(sys.argv)
