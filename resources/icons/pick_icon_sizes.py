#!/usr/bin/env python3
"""Writes an icon file holding only the named sizes of another one, each image unchanged or as PNG.

Usage: pick_icon_sizes.py [--png] SOURCE.ico OUTPUT.ico SIZE [SIZE...]
The uninstaller takes the window icon's small sizes this way: it shows them in its title bar and
in Programs and Features, and the large ones would be most of its file. With --png every picked
32-bit DIB is stored as a PNG of the same pixels, which Windows reads from Vista on: about a
quarter of the bytes, for a program that needs Vista anyway. A size the source lacks stops the build.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_icons import png  # noqa: E402


def dib_as_png(size, body):
    """The same pixels as PNG: a 32-bit DIB's BGRA rows, bottom-up, become RGBA rows top-down; the AND
    mask goes, since Windows takes transparency from the alpha channel of a 32-bit image."""
    if body.startswith(b"\x89PNG"):
        return body
    header_size, width, height, planes, bits = struct.unpack_from("<IiiHH", body, 0)
    if width != size or height != 2 * size or bits != 32 or planes != 1:
        sys.exit(f"the {size}-pixel image is not a 32-bit DIB")
    stride = size * 4
    rows = []
    for index in reversed(range(size)):
        bgra = body[header_size + index * stride:header_size + (index + 1) * stride]
        rgba = bytearray(bgra)
        rgba[0::4], rgba[2::4] = bgra[2::4], bgra[0::4]
        rows.append(bytes(rgba))
    return png(size, rows)


def main():
    arguments = sys.argv[1:]
    as_png = arguments[:1] == ["--png"]
    if as_png:
        arguments = arguments[1:]
    source, output = arguments[0], arguments[1]
    wanted = [int(size) for size in arguments[2:]]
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
        if as_png:
            body = dib_as_png(size, body)
        directory += fields + struct.pack("<II", len(body), offset + len(bodies))
        bodies += body
    with open(output, "wb") as out:
        out.write(header + directory + bodies)


if __name__ == "__main__":
    main()
