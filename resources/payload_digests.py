#!/usr/bin/env python3
"""Writes the table of the product files' SHA-256 digests that the installer carries.

    payload_digests.py TABLE ID SOURCE [ID SOURCE ...]

The table is one 36-byte entry per file, in the order given: the payload id as a 32-bit little-endian
number, then the 32 bytes of the SHA-256 of the file as the installer writes it (its source bytes,
before packing). A run with a journal records each file with the digest it will have before it
writes the file; the table spares it hashing every payload at run time (engine/PayloadStore.h).
"""
import hashlib
import struct
import sys


def main(arguments):
    if len(arguments) < 1 or len(arguments) % 2 != 1:
        sys.exit("usage: payload_digests.py TABLE ID SOURCE [ID SOURCE ...]")
    table = bytearray()
    for index in range(1, len(arguments), 2):
        with open(arguments[index + 1], "rb") as source:
            table += struct.pack("<I", int(arguments[index])) + hashlib.sha256(source.read()).digest()
    with open(arguments[0], "wb") as out:
        out.write(table)


if __name__ == "__main__":
    main(sys.argv[1:])
