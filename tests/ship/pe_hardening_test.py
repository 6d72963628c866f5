#!/usr/bin/env python3
"""tests/ship/pe_hardening.py against copies of a real image with one mitigation taken away each.

Usage: pe_hardening_test.py IMAGE.exe
"""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_hardening as pe  # noqa: E402

IMAGE = sys.argv.pop(1)
if not os.path.exists(IMAGE):
    print(f"skipped: {IMAGE} not built")
    sys.exit(77)
with open(IMAGE, "rb") as f:
    DATA = f.read()

PE = struct.unpack_from("<I", DATA, 0x3C)[0]
OPTIONAL = PE + 24
WIDE = struct.unpack_from("<H", DATA, OPTIONAL)[0] == 0x20B
SECTIONS = OPTIONAL + struct.unpack_from("<H", DATA, PE + 20)[0]


def patched(offset, form, change):
    data = bytearray(DATA)
    (value,) = struct.unpack_from(form, data, offset)
    struct.pack_into(form, data, offset, change(value))
    return bytes(data)


def without_dll_flag(flag):
    return patched(OPTIONAL + 70, "<H", lambda v: v & ~flag)


def with_dll_flag(flag):
    return patched(OPTIONAL + 70, "<H", lambda v: v | flag)


def section_also(executable, flags):
    """The first section that is (or is not) code, with flags added."""
    for index in range(struct.unpack_from("<H", DATA, PE + 6)[0]):
        offset = SECTIONS + 40 * index + 36
        if bool(struct.unpack_from("<I", DATA, offset)[0] & pe.SCN_MEM_EXECUTE) == executable:
            return patched(offset, "<I", lambda v: v | flags)
    raise AssertionError("no such section")


class PeHardeningTest(unittest.TestCase):
    def test_the_built_image_meets_every_item(self):
        self.assertEqual(pe.missing_items(DATA), [])

    def test_each_missing_item_is_reported(self):
        cases = [
            ("no ASLR", without_dll_flag(pe.DYNAMIC_BASE), "DYNAMIC_BASE"),
            ("no DEP", without_dll_flag(pe.NX_COMPAT), "NX_COMPAT"),
            ("not terminal-server aware", without_dll_flag(pe.TERMINAL_SERVER_AWARE), "TERMINAL_SERVER_AWARE"),
            ("isolation refused", with_dll_flag(pe.NO_ISOLATION), "NO_ISOLATION"),
            ("relocations stripped", patched(PE + 22, "<H", lambda v: v | pe.RELOCS_STRIPPED), "relocations"),
            ("relocation directory empty",
             patched(OPTIONAL + (112 if WIDE else 96) + 8 * pe.BASE_RELOCATION_DIRECTORY + 4, "<I", lambda v: 0),
             "relocations"),
            ("writable code", section_also(True, pe.SCN_MEM_WRITE), "writable and executable"),
            ("executable data", section_also(False, pe.SCN_MEM_WRITE | pe.SCN_MEM_EXECUTE), "writable and executable"),
            ("shared writable data", section_also(False, pe.SCN_MEM_WRITE | pe.SCN_MEM_SHARED), "shared"),
        ]
        if WIDE:
            cases.append(("low-entropy ASLR", without_dll_flag(pe.HIGH_ENTROPY_VA), "HIGH_ENTROPY_VA"))
        else:
            cases.append(("SEH handlers unchecked", without_dll_flag(pe.NO_SEH), "NO_SEH"))
        for name, data, words in cases:
            with self.subTest(name):
                missing = pe.missing_items(data)
                self.assertEqual(len(missing), 1, missing)
                self.assertIn(words, missing[0])

    def test_bytes_that_are_no_image_are_refused(self):
        for name, data in [("text", b"MZ but nothing else" + bytes(64)), ("empty", b"")]:
            with self.subTest(name):
                with self.assertRaises((ValueError, struct.error)):
                    pe.missing_items(data)


if __name__ == "__main__":
    unittest.main()
