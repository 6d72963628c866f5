#!/usr/bin/env python3
"""The build's language-file check (resources/lang/check_lang.py) against broken copies of the real files.

Usage: check_lang_test.py LANG_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

LANG_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../resources/lang")
CHECK = os.path.join(LANG_DIR, "check_lang.py")

with open(os.path.join(LANG_DIR, "russian.xml"), "rb") as f:
    RUSSIAN = f.read()
with open(os.path.join(LANG_DIR, "english.xml"), "rb") as f:
    ENGLISH = f.read()

# name, file changed ("ru" or "en"), the change, words the report must contain
BROKEN = [
    ("bare LF", "en", lambda d: d.replace(b"\r\n", b"\n", 4), "ends with LF, not CR LF"),
    ("lone CR", "ru", lambda d: d.replace(b'<item id="1">', b'<item id="1">\r', 1), "CR without LF"),
    ("non-ASCII English", "en", lambda d: d.replace(b">Back<", b">B\xe4ck<"), "is not ascii"),
    ("byte not in Windows-1251", "ru", lambda d: d.replace(b"\xc0", b"\x98", 1), "is not cp1251"),
    ("UTF-8 Russian", "ru", lambda d: d.decode("cp1251").encode("utf-8"), "is not cp1251"),
    ("encoding declared", "ru", lambda d: d.replace(b'"1.0"?>', b'"1.0" encoding="windows-1251"?>'), "first line"),
    ("not well-formed", "en", lambda d: d.replace(b"</language>", b""), "not well-formed"),
    ("other root", "en", lambda d: d.replace(b"language>", b"strings>"), 'not "language"'),
    ("id missing in English", "en", lambda d: d.replace(b'  <item id="553">Close</item>\r\n', b""), "553"),
    ("id only in Russian", "ru", lambda d: d.replace(b"</language>", b'  <item id="9">x</item>\r\n</language>'),
     "id 9 of"),
    ("id twice", "en", lambda d: d.replace(b'id="553"', b'id="552"'), "appears twice"),
    ("leading zero", "ru", lambda d: d.replace(b'id="10"', b'id="010"'), "leading zeros"),
]


class CheckLang(unittest.TestCase):
    def run_check(self, russian, english):
        with tempfile.TemporaryDirectory() as folder:
            paths = [os.path.join(folder, name) for name in ("russian.xml", "english.xml", "stamp")]
            for path, data in zip(paths, (russian, english)):
                with open(path, "wb") as out:
                    out.write(data)
            result = subprocess.run([sys.executable, CHECK, paths[2], paths[0] + ":cp1251", paths[1] + ":ascii"],
                                    capture_output=True, text=True)
            return result.returncode, result.stderr, os.path.exists(paths[2])

    def test_shipped_files_pass(self):
        code, report, stamped = self.run_check(RUSSIAN, ENGLISH)
        self.assertEqual((code, report), (0, ""))
        self.assertTrue(stamped)

    def test_broken_files_fail_without_stamp(self):
        for name, which, change, words in BROKEN:
            with self.subTest(name):
                russian = change(RUSSIAN) if which == "ru" else RUSSIAN
                english = change(ENGLISH) if which == "en" else ENGLISH
                self.assertNotEqual((russian, english), (RUSSIAN, ENGLISH), "the change did not apply")
                code, report, stamped = self.run_check(russian, english)
                self.assertEqual(code, 1)
                self.assertIn(words, report)
                self.assertFalse(stamped)


if __name__ == "__main__":
    unittest.main()
