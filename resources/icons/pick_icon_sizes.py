#!/usr/bin/env python3
"""Writes an icon file holding only the named sizes of another one, each image unchanged.

Usage: pick_icon_sizes.py SOURCE.ico OUTPUT.ico SIZE [SIZE...]
The uninstaller takes the window icon's small sizes this way: it shows them in its title bar and
in Programs and Features, and the large ones would be most of its file. A size the source lacks
stops the build.
"""
import struct
import sys


def main():
    source, output = sys.argv[1], sys.argv[2]
    wanted = [int(size) for size in sys.argv[3:]]
    data = open(source, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        sys.exit(f"{source}: not an icon file")
    images = {}
    for index in range(count):
        entry = data[6 + 16 * index:22 + 16 * index]
        width = entry[0] or 256
        size, offset = struct.unpack_from("<II", entry, 8)
        images[width] = (entry[:8], data[offset:offset + size])
    missing = [size for size in wanted if size not in images]
    if missing:
        sys.exit(f"{source} has no image of {', '.join(map(str, missing))} pixels")
    header = struct.pack("<HHH", 0, 1, len(wanted))
    directory, bodies = b"", b""
    offset = len(header) + 16 * len(wanted)
    for size in wanted:
        fields, body = images[size]
        directory += fields + struct.pack("<II", len(body), offset + len(bodies))
        bodies += body
    with open(output, "wb") as out:
        out.write(header + directory + bodies)


if __name__ == "__main__":
    main()
