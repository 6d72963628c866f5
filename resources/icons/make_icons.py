#!/usr/bin/env python3
"""Draws the installer's icons: a light bulb in a rainbow glow, the picture of a backlight.

Usage: make_icons.py OUTPUT_DIR
Writes OUTPUT_DIR/glowdex.ico (the window icon: 256, 48, 32 and 16 pixels) and
OUTPUT_DIR/glowdex-header.ico (the picture in the wizard's header and language chooser: 48 pixels at
96 DPI and 96 for 200 percent). Those are the small and big icons and the header picture at 100 and
200 percent and the 256 pixels Explorer shows; at the steps between (the 20 and 24-pixel small icons,
the 40 and 64-pixel big ones, the 60 and 72-pixel header) Windows shrinks the next larger one, and
above 200 percent the header enlarges the 96-pixel picture. Every image is 32-bit RGBA; those above 48 pixels
are stored as PNG (Windows Vista and later), with each channel rounded to a multiple of 4, which the
soft glow does not show and which takes a quarter off the PNG; the others as DIBs with an AND mask,
which every Windows version reads and decodes without loading an image codec. Standard library only,
and byte-for-byte the same on every run.
"""
import colorsys
import math
import os
import struct
import sys
import zlib

BULB_CENTRE = (0.5, 0.40)
BULB_RADIUS = 0.25
NECK_TOP, NECK_BOTTOM = 0.55, 0.71
OUTLINE = 0.03
# Sizes above this one are stored as PNG (Windows Vista and later), a quarter of a DIB's bytes; the
# others as DIBs, which every Windows reads, so Windows XP at 96 to 144 DPI has all it needs.
DIB_UP_TO = 48
# PNG images keep each channel to multiples of this: smooth gradients then repeat their filtered
# differences, and deflate packs them tighter.
PNG_LEVEL_STEP = 4


def clamp(value, low=0.0, high=1.0):
    return low if value < low else high if value > high else value


def coverage(distance, size):
    """Share of a pixel inside a shape, from the signed distance (negative inside) of its centre."""
    return clamp(0.5 - distance * size)


def glass_distance(x, y):
    """Signed distance to the glass: a circle joined to a neck that narrows towards the base."""
    circle = math.hypot(x - BULB_CENTRE[0], y - BULB_CENTRE[1]) - BULB_RADIUS
    half_width = 0.15 - (clamp((y - NECK_TOP) / (NECK_BOTTOM - NECK_TOP)) * 0.04)
    neck = max(abs(x - 0.5) - half_width, NECK_TOP - 0.1 - y, y - NECK_BOTTOM)
    return min(circle, neck)


def rounded_box_distance(x, y, left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    qx = abs(x - cx) - (right - left) / 2 + radius
    qy = abs(y - cy) - (bottom - top) / 2 + radius
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius


def over(dst, rgb, alpha):
    """Paints a straight-alpha colour over a premultiplied pixel."""
    if alpha <= 0.0:
        return dst
    keep = 1.0 - alpha
    return (rgb[0] * alpha + dst[0] * keep, rgb[1] * alpha + dst[1] * keep, rgb[2] * alpha + dst[2] * keep,
            alpha + dst[3] * keep)


def pixel(x, y, size):
    px = (0.0, 0.0, 0.0, 0.0)
    dx, dy = x - BULB_CENTRE[0], y - BULB_CENTRE[1]
    distance = math.hypot(dx, dy)

    # The glow: its hue turns with the angle around the bulb, like a backlight behind a screen.
    glow = 0.9 * math.exp(-(((distance - BULB_RADIUS) / 0.12) ** 2)) if distance > BULB_RADIUS * 0.7 else 0.9
    hue = (math.atan2(dy, dx) / (2 * math.pi)) % 1.0
    px = over(px, colorsys.hsv_to_rgb(hue, 0.75, 1.0), glow * 0.8)

    glass = glass_distance(x, y)
    inside = coverage(glass, size)
    if inside > 0.0:
        shade = clamp(distance / BULB_RADIUS)
        warm = (1.0, 0.98 - 0.25 * shade, 0.85 - 0.65 * shade)
        px = over(px, warm, inside)
        # A soft reflection in the upper left of the glass.
        spot = math.hypot((x - 0.41) / 0.07, (y - 0.31) / 0.05)
        px = over(px, (1.0, 1.0, 1.0), inside * 0.75 * clamp(1.0 - spot))
    ring = coverage(abs(glass + OUTLINE / 2) - OUTLINE / 2, size)
    px = over(px, (0.78, 0.45, 0.08), ring)

    # The screw base, its threads and the contact below it.
    base = coverage(rounded_box_distance(x, y, 0.37, 0.70, 0.63, 0.86, 0.03), size)
    if base > 0.0:
        grey = 0.75 - 0.3 * clamp((x - 0.37) / 0.26)
        px = over(px, (grey, grey, grey * 1.05 if grey < 0.95 else grey), base)
        for thread in (0.755, 0.805):
            line = coverage(abs(y - thread) - 0.012, size)
            px = over(px, (0.35, 0.35, 0.38), base * line)
    contact = coverage(rounded_box_distance(x, y, 0.44, 0.85, 0.56, 0.92, 0.03), size)
    px = over(px, (0.25, 0.25, 0.28), contact)
    return px


def render(size):
    """Rows from the top, each pixel straight-alpha RGBA bytes."""
    rows = []
    for row in range(size):
        line = bytearray()
        for column in range(size):
            r, g, b, a = pixel((column + 0.5) / size, (row + 0.5) / size, size)
            if a <= 0.0:
                line += b"\0\0\0\0"
                continue
            line += bytes(int(round(clamp(c / a) * 255)) for c in (r, g, b))
            line.append(int(round(clamp(a) * 255)))
        rows.append(bytes(line))
    return rows


def filtered_rows(rows):
    """Each row with the PNG filter (None, Sub, Up, Average, Paeth) that leaves the smallest differences,
    the usual heuristic; the glow's gradients then compress to a fraction of their raw size."""
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        for kind in range(5):
            out = bytearray([kind])
            for i, value in enumerate(row):
                left = row[i - 4] if i >= 4 else 0
                up = previous[i]
                up_left = previous[i - 4] if i >= 4 else 0
                if kind == 0:
                    predicted = 0
                elif kind == 1:
                    predicted = left
                elif kind == 2:
                    predicted = up
                elif kind == 3:
                    predicted = (left + up) // 2
                else:
                    estimate = left + up - up_left
                    distances = (abs(estimate - left), abs(estimate - up), abs(estimate - up_left))
                    predicted = (left, up, up_left)[distances.index(min(distances))]
                out.append((value - predicted) & 0xFF)
            candidates.append((sum(v if v < 128 else 256 - v for v in out[1:]), kind, bytes(out)))
        yield min(candidates)[2]
        previous = row


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(filtered_rows(rows))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(size, rows):
    """BITMAPINFOHEADER (twice the height: colour plus mask), BGRA rows bottom-up, then the AND mask."""
    mask_stride = ((size + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for column in range(size):
            r, g, b, a = row[column * 4:column * 4 + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def ico(sizes):
    images = []
    for size in sizes:
        rows = render(size)
        if size > DIB_UP_TO:
            rounded = [bytes(min(255, (v + PNG_LEVEL_STEP // 2) // PNG_LEVEL_STEP * PNG_LEVEL_STEP) for v in row)
                       for row in rows]
            images.append((size, png(size, rounded)))
        else:
            images.append((size, dib(size, rows)))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    data = b""
    for size, image in images:
        # A width or height of 256 is written as 0.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + data


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icons.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "glowdex.ico"), ico([256, 48, 32, 16]))
    write(os.path.join(out, "glowdex-header.ico"), ico([96, 48]))


if __name__ == "__main__":
    main()
