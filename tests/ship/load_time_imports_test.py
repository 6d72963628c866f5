#!/usr/bin/env python3
"""tests/ship/load_time_imports.py against copies of a real image whose import table was changed.

Usage: load_time_imports_test.py IMAGE.exe
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load_time_imports as li  # noqa: E402

IMAGE = sys.argv.pop(1)
if not os.path.exists(IMAGE):
    print(f"skipped: {IMAGE} not built")
    sys.exit(77)
with open(IMAGE, "rb") as f:
    DATA = f.read()
LOADED, DELAYED = li.imports(DATA)


def renamed(old, new):
    """The image with the load-time import old named new (no longer than old) in its table."""
    image = li.Image(DATA)
    rva, _ = image.directory(li.IMPORT_DIRECTORY)
    data = bytearray(DATA)
    while True:
        name_rva = int.from_bytes(DATA[image.offset(rva) + 12:image.offset(rva) + 16], "little")
        if image.text(name_rva) == old:
            start = image.offset(name_rva)
            data[start:start + len(old)] = new.encode("ascii").ljust(len(old), b"\0")
            return bytes(data)
        rva += 20


class LoadTimeImportsTest(unittest.TestCase):
    def test_the_built_image_imports_only_system_dlls_at_load_time(self):
        self.assertIn("kernel32.dll", [name.lower() for name in LOADED])
        self.assertEqual(li.refused(DATA), [])

    def test_a_dll_the_loader_would_search_for_is_refused(self):
        # bcrypt and wininet are looked for beside the program; version.dll is a classic plant.
        for name in ["bcrypt.dll", "WININET.dll", "version.dll"]:
            with self.subTest(name):
                self.assertEqual(li.refused(renamed(max(LOADED, key=len), name)), [name])

    def test_the_common_controls_need_the_manifests_dependency(self):
        if li.COMMON_CONTROLS not in [name.lower() for name in LOADED]:
            self.skipTest("this image does not import the common controls at load time")
        without = DATA.replace(li.COMMON_CONTROLS_MANIFEST, b"X" * len(li.COMMON_CONTROLS_MANIFEST))
        self.assertEqual([name.lower() for name in li.refused(without)], [li.COMMON_CONTROLS])

    def test_bytes_that_are_no_image_are_refused(self):
        for name, data in [("text", b"MZ but nothing else" + bytes(64)), ("empty", b"")]:
            with self.subTest(name):
                with self.assertRaises((ValueError, IndexError, li.struct.error)):
                    li.imports(data)


if __name__ == "__main__":
    unittest.main()
