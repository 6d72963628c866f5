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


def function_renamed(dll, new):
    """The image with the longest function name imported from dll at load time (at least as long
    as new) named new in its hint/name entry."""
    image = li.Image(DATA)
    functions = dict((name.lower(), names) for name, names in li.load_time_table(image))[dll]
    old, rva = max(functions, key=lambda function: len(function[0]))
    assert len(old) >= len(new), f"{dll} imports no name as long as {new}"
    start = image.offset(rva)
    data = bytearray(DATA)
    data[start:start + len(old)] = new.encode("ascii").ljust(len(old), b"\0")
    return bytes(data)


class LoadTimeImportsTest(unittest.TestCase):
    def test_the_built_image_imports_only_system_dlls_at_load_time(self):
        self.assertIn("kernel32.dll", [name.lower() for name in LOADED])
        self.assertEqual(li.refused(DATA), [])

    def test_a_dll_the_loader_would_search_for_is_refused(self):
        # bcrypt and wininet are looked for beside the program; version.dll is a classic plant.
        for name in ["bcrypt.dll", "WININET.dll", "version.dll"]:
            with self.subTest(name):
                self.assertEqual(li.refused(renamed(max(LOADED, key=len), name)), [name])

    def test_a_function_that_forwards_beyond_the_known_dlls_is_refused(self):
        # (DLL it is imported from, function, whether the loader would search for the forward).
        cases = [
            ("advapi32.dll", "SystemFunction036", True),
            ("advapi32.dll", "CryptAcquireContextA", True),
            ("advapi32.dll", "CryptGenRandom", True),
            ("advapi32.dll", "RegCloseKey", False),
            # The same name from another DLL is that DLL's own function.
            ("kernel32.dll", "SystemFunction036", False),
        ]
        for dll, function, forwards in cases:
            with self.subTest(f"{dll}!{function}"):
                bad = li.refused(function_renamed(dll, function))
                self.assertEqual(len(bad), 1 if forwards else 0, bad)
                if forwards:
                    self.assertRegex(bad[0], rf"(?i)^{dll}!{function} -> ")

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
