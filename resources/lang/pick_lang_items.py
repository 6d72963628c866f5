#!/usr/bin/env python3
"""Writes a language file holding only the items of one id range of another, each item's bytes unchanged.

Usage: pick_lang_items.py SOURCE OUTPUT FIRST LAST
The uninstaller carries its own texts (ids 600 to 699) this way, not the wizard's: they were more
than half of its language resources. The output keeps the source's first line, its root and
"name" element and its CR LF line ends; the texts stay in the source's code page, byte for byte.
An output that does not read back as the same items stops the build.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

ITEM = re.compile(rb'<item id="([0-9]+)">.*?</item>', re.DOTALL)
NAME = re.compile(rb"<name>.*?</name>", re.DOTALL)
FIRST_LINE = b'<?xml version="1.0"?>\r\n'


def items_of(data, encoding, first, last):
    root = ElementTree.fromstring(data.decode(encoding))
    return [(item.get("id"), item.text or "") for item in root.iter("item") if first <= int(item.get("id")) <= last]


def main():
    source, output, first, last = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    data = open(source, "rb").read()
    name = NAME.search(data)
    if not data.startswith(FIRST_LINE) or not name:
        sys.exit(f"{source}: not a language file")
    kept = [match.group(0) for match in ITEM.finditer(data) if first <= int(match.group(1)) <= last]
    if not kept:
        sys.exit(f"{source} has no item with an id from {first} to {last}")
    picked = FIRST_LINE + b"<language>\r\n  " + name.group(0) + b"\r\n"
    picked += b"".join(b"  " + item + b"\r\n" for item in kept) + b"</language>\r\n"
    # The Russian file is Windows-1251, the English one ASCII; Latin-1 reads both byte for byte.
    if items_of(picked, "latin-1", first, last) != items_of(data, "latin-1", first, last):
        sys.exit(f"{source}: the picked items do not read back as the source's")
    with open(output, "wb") as out:
        out.write(picked)


if __name__ == "__main__":
    main()
