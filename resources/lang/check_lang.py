#!/usr/bin/env python3
"""Checks the installer's language files before they are compiled in; the build fails on any fault.

Usage: check_lang.py STAMP FILE:ENCODING [FILE:ENCODING ...]
ENCODING is the code page the file's bytes must decode with (cp1251 for Russian, ascii for English).
Each file must decode strictly, use CR LF for every line end, start with the line <?xml version="1.0"?>
(the installer takes the bytes as they are, so no encoding is declared), be well-formed XML with the
root "language", a "name" and "item" elements with a plain decimal "id" each, no id twice; and all
files must carry the same set of ids. On success STAMP is written, so the check reruns only on change.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

FIRST_LINE = b'<?xml version="1.0"?>\r\n'
DECIMAL_ID = re.compile(r"(0|[1-9][0-9]*)\Z")


def check_file(path, encoding):
    """Returns (ids, faults) of one language file; ids is None when the file could not be read as XML."""
    with open(path, "rb") as source:
        data = source.read()
    faults = []
    try:
        text = data.decode(encoding, errors="strict")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        return None, [f"line {line}: byte 0x{data[error.start]:02X} is not {encoding}"]

    for number, line in enumerate(data.split(b"\n")[:-1], start=1):
        if not line.endswith(b"\r"):
            faults.append(f"line {number} ends with LF, not CR LF")
    for lone_cr in re.finditer(rb"\r(?!\n)", data):
        line = data.count(b"\n", 0, lone_cr.start()) + 1
        faults.append(f"line {line} holds a CR without LF")
    if not data.startswith(FIRST_LINE):
        faults.append('the first line must be <?xml version="1.0"?> with CR LF')

    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return None, faults + [f"not well-formed XML: {error}"]
    if root.tag != "language":
        faults.append(f'the root element is "{root.tag}", not "language"')
    if root.find("name") is None:
        faults.append('no "name" element')
    ids = set()
    for item in root.iter("item"):
        value = item.get("id")
        if value is None or not DECIMAL_ID.match(value):
            faults.append(f'an item has the id "{value}", not a decimal number without sign or leading zeros')
        elif value in ids:
            faults.append(f"id {value} appears twice")
        else:
            ids.add(value)
    return ids, faults


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: check_lang.py STAMP FILE:ENCODING [FILE:ENCODING ...]")
    failed = False
    id_sets = []
    for argument in argv[2:]:
        path, _, encoding = argument.rpartition(":")
        ids, faults = check_file(path, encoding)
        for fault in faults:
            print(f"{path}: {fault}", file=sys.stderr)
        failed = failed or bool(faults)
        if ids is not None:
            id_sets.append((path, ids))
    if len(id_sets) != len(argv) - 2:
        return 1
    reference_path, reference = id_sets[0]
    for path, ids in id_sets[1:]:
        for missing in sorted(reference - ids, key=int):
            print(f"{path}: id {missing} of {reference_path} is missing", file=sys.stderr)
            failed = True
        for extra in sorted(ids - reference, key=int):
            print(f"{path}: id {extra} is not in {reference_path}", file=sys.stderr)
            failed = True
    if failed:
        return 1
    with open(argv[1], "w") as stamp:
        stamp.write("language files checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
