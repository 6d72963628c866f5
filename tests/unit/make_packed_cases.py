#!/usr/bin/env python3
"""Writes the decoder test's cases into OUTPUT_DIR: <name>.src, the original bytes, and <name>.glz,
packed by the build's own packer.

    make_packed_cases.py PACKER OUTPUT_DIR SOURCE...

Besides the given sources (named after their files): an empty file, and 700 KiB of mixed text and
noise packed with a 64 KiB dictionary, so the decoder's window wraps and pieces end mid-match. Of that
last one also a copy cut off halfway (wrapping.cut.glz), one with a byte of its stream changed
halfway (wrapping.damaged.glz) and one with a byte of its signature changed (wrapping.unsigned.glz),
for the tests that a bad payload leaves no file behind.
"""
import importlib
import os
import random
import sys


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    # The build's own packer, imported from its folder.
    sys.path.insert(0, os.path.dirname(os.path.abspath(argv[1])))
    packer = importlib.import_module("pack_payload")
    out = argv[2]
    os.makedirs(out, exist_ok=True)

    cases = []
    for source in argv[3:]:
        with open(source, "rb") as f:
            cases.append((os.path.basename(source), f.read(), None))
    cases.append(("empty", b"", None))
    noise = random.Random(22)
    mixed = bytearray()
    while len(mixed) < 700 * 1024:
        mixed += b"Glowdex backlight profile %d\r\n" % noise.randrange(1000)
        mixed += bytes(noise.randrange(256) for _ in range(noise.randrange(64)))
    cases.append(("wrapping", bytes(mixed[:700 * 1024]), 64 * 1024))

    for name, data, dictionary in cases:
        with open(os.path.join(out, name + ".src"), "wb") as f:
            f.write(data)
        packed = packer.pack(data, dictionary)
        with open(os.path.join(out, name + ".glz"), "wb") as f:
            f.write(packed)
    assert name == "wrapping"
    with open(os.path.join(out, "wrapping.cut.glz"), "wb") as f:
        f.write(packed[:len(packed) // 2])
    damaged = bytearray(packed)
    damaged[len(damaged) // 2] ^= 0x01
    with open(os.path.join(out, "wrapping.damaged.glz"), "wb") as f:
        f.write(damaged)
    unsigned = bytearray(packed)
    unsigned[3] ^= 0x01
    with open(os.path.join(out, "wrapping.unsigned.glz"), "wb") as f:
        f.write(unsigned)


if __name__ == "__main__":
    main(sys.argv)
