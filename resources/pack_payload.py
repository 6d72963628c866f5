#!/usr/bin/env python3
"""Packs a payload file for the installer: a 17-byte header and the file's LZMA stream.

    pack_payload.py SOURCE PACKED [SOURCE PACKED ...]
    pack_payload.py --bundle PACKED ID SOURCE [ID SOURCE ...]

Header, numbers little-endian: the signature "GLZ1", the size and the CRC-32 of the source bytes, the
five LZMA property bytes (lc/lp/pb, dictionary size). The installer (engine/PackedPayload.cpp) checks
all three while it decodes. Each file is its own stream, so any payload is decoded on its own; the
dictionary is the file's size rounded up to a power of two (at least 4 KiB, at most 64 MiB), so the
decoder's window is never larger than it needs (the tests pass pack() a smaller one to make the
window wrap). With --bundle, the sources become one bundle (engine/PackedPayload.h: per source its id,
its size and its bytes), packed as one payload: small files that share their words, such as the
install scripts, pack to a third of their size packed one by one. The same bytes in give the same
bytes out. One run packs any number of files, since the
interpreter's start would otherwise take longer than packing most of them.
"""
import lzma
import struct
import sys
import zlib

SIGNATURE = b"GLZ1"
LC, LP, PB = 3, 0, 2
SMALLEST_DICTIONARY = 4096
LARGEST_DICTIONARY = 64 << 20


def dictionary_size(length):
    size = SMALLEST_DICTIONARY
    while size < length and size < LARGEST_DICTIONARY:
        size *= 2
    return size


def pack(data, dictionary=None):
    dictionary = dictionary or dictionary_size(len(data))
    lzma1 = {"id": lzma.FILTER_LZMA1, "preset": 9 | lzma.PRESET_EXTREME, "dict_size": dictionary,
             "lc": LC, "lp": LP, "pb": PB}
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[lzma1])
    properties = struct.pack("<BI", (PB * 5 + LP) * 9 + LC, dictionary)
    return SIGNATURE + struct.pack("<II", len(data), zlib.crc32(data)) + properties + stream


def bundle(entries):
    """The decoded bytes of a bundle of (id, bytes): per entry its id (16 bits) and size (32 bits),
    little-endian, then its bytes (engine/PackedPayload.h)."""
    return b"".join(struct.pack("<HI", id, len(data)) + data for id, data in entries)


def main(argv):
    if argv[1:2] == ["--bundle"]:
        # --bundle PACKED ID SOURCE [ID SOURCE ...]
        packed_path, rest = argv[2], argv[3:]
        if not rest or len(rest) % 2:
            sys.exit(__doc__)
        entries = []
        for id, source_path in zip(rest[0::2], rest[1::2]):
            with open(source_path, "rb") as source:
                entries.append((int(id), source.read()))
        with open(packed_path, "wb") as out:
            out.write(pack(bundle(entries)))
        return
    pairs = argv[1:]
    if not pairs or len(pairs) % 2:
        sys.exit(__doc__)
    for source_path, packed_path in zip(pairs[0::2], pairs[1::2]):
        with open(source_path, "rb") as source:
            data = source.read()
        if len(data) >= 1 << 32:
            sys.exit(f"{source_path}: a payload must be smaller than 4 GiB")
        with open(packed_path, "wb") as out:
            out.write(pack(data))


if __name__ == "__main__":
    main(sys.argv)
