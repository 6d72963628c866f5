#!/usr/bin/env python3
"""Writes the language table that the installer and the uninstaller read their texts from.

Usage: make_lang_table.py SOURCE OUTPUT [FIRST LAST]
SOURCE is a language file as translators edit it (resources/lang/*.xml); OUTPUT gets its items, all
of them or only those with an id from FIRST to LAST (the uninstaller's 600 to 699). Neither program
parses XML for its texts: this script resolves the XML once, at build time, as a parser would
(references, CDATA, CR LF read as LF), and the programs look an id up in the table. Its layout, all
integers little-endian, is the one product/LangText.h reads:
  "GLT1", then per item, sorted by id: id (2 bytes), length (2 bytes), the text's bytes
The texts stay in the source's code page, byte for byte: the Russian file is Windows-1251, the
English one ASCII, and Latin-1 reads both without changing a byte. A duplicate or non-canonical id,
an id or text too large for the table, or a table that does not read back as the file's items
stops the build.
"""
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

SIGNATURE = b"GLT1"
DECIMAL_ID = re.compile(r"(0|[1-9][0-9]*)\Z")
CHARACTER_REFERENCE = re.compile(rb"&#(x[0-9a-fA-F]+|[0-9]+);")
LIMIT = 0xFFFF


class TableError(Exception):
    pass


def items_of(data, first=None, last=None):
    """The (id, text bytes) of the file's items in file order, or of those from first to last."""
    # A reference to a character above ASCII would stand for different bytes in each code page.
    for reference in CHARACTER_REFERENCE.finditer(data):
        digits = reference.group(1).decode("ascii")
        code = int(digits[1:], 16) if digits.startswith("x") else int(digits)
        if code >= 0x80:
            raise TableError(f"the character reference {reference.group(0).decode()} is above ASCII: "
                             "write the character itself")
    try:
        root = ElementTree.fromstring(data.decode("latin-1"))
    except ElementTree.ParseError as error:
        raise TableError(f"not well-formed XML: {error}")
    if root.tag != "language":
        raise TableError(f'the root element is "{root.tag}", not "language"')
    items, seen = [], set()
    for item in root.iter("item"):
        value = item.get("id")
        if value is None or not DECIMAL_ID.match(value):
            raise TableError(f'an item has the id "{value}", not a decimal number without sign or leading zeros')
        number = int(value)
        if number in seen:
            raise TableError(f"id {value} appears twice")
        seen.add(number)
        if number > LIMIT:
            raise TableError(f"id {value} is larger than {LIMIT}")
        if len(item):
            raise TableError(f"item {value} holds an element; a text is characters only")
        if first is not None and not first <= number <= last:
            continue
        text = (item.text or "").encode("latin-1")
        if len(text) > LIMIT:
            raise TableError(f"item {value} is {len(text)} bytes, more than {LIMIT}")
        items.append((number, text))
    return items


def make_table(items):
    table = bytearray(SIGNATURE)
    for number, text in sorted(items):
        table += struct.pack("<HH", number, len(text)) + text
    return bytes(table)


def read_table(table):
    """The table's (id, text bytes) in table order, as the programs walk it."""
    if not table.startswith(SIGNATURE):
        raise TableError("the table does not start with its signature")
    items, at = [], len(SIGNATURE)
    while at < len(table):
        if len(table) - at < 4:
            raise TableError(f"an item's head is cut at byte {at}")
        number, length = struct.unpack_from("<HH", table, at)
        at += 4
        if len(table) - at < length:
            raise TableError(f"item {number} is cut at byte {at}")
        items.append((number, table[at:at + length]))
        at += length
    return items


def main(argv):
    if len(argv) not in (3, 5):
        sys.exit("usage: make_lang_table.py SOURCE OUTPUT [FIRST LAST]")
    source, output = argv[1], argv[2]
    first, last = (int(argv[3]), int(argv[4])) if len(argv) == 5 else (None, None)
    with open(source, "rb") as f:
        data = f.read()
    try:
        items = items_of(data, first, last)
        if not items:
            raise TableError(f"no item with an id from {first} to {last}" if first is not None else "no item")
        with open(output, "wb") as out:
            out.write(make_table(items))
        # What was written, read the way the programs read it, against the file's own items.
        with open(output, "rb") as written:
            if read_table(written.read()) != sorted(items):
                raise TableError("the table does not read back as the file's items")
    except TableError as error:
        if os.path.exists(output):
            os.remove(output)
        sys.exit(f"{source}: {error}")


if __name__ == "__main__":
    main(sys.argv)
