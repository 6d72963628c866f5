#!/usr/bin/env python3
"""The build's language-table writer (resources/lang/make_lang_table.py): the real files' tables read back
as their items, and files it must refuse leave no table behind.

Usage: make_lang_table_test.py LANG_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

LANG_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../resources/lang")
SCRIPT = os.path.join(LANG_DIR, "make_lang_table.py")
FILES = (("russian.xml", "cp1251"), ("english.xml", "ascii"))


def read_table(table):
    """The (id, bytes) items of a table, read here on their own, apart from the script's reader."""
    assert table[:4] == b"GLT1", table[:4]
    items, at = [], 4
    while at < len(table):
        number, length = struct.unpack_from("<HH", table, at)
        items.append((number, table[at + 4:at + 4 + length]))
        at += 4 + length
    assert at == len(table), "the last item runs past the table"
    return items


class MakeLangTable(unittest.TestCase):
    def make(self, source_bytes, *id_range):
        """(exit code, error text, table or None) for a language file of these bytes."""
        with tempfile.TemporaryDirectory() as folder:
            source, output = os.path.join(folder, "lang.xml"), os.path.join(folder, "lang.table")
            with open(source, "wb") as f:
                f.write(source_bytes)
            result = subprocess.run([sys.executable, SCRIPT, source, output, *map(str, id_range)],
                                    capture_output=True, text=True)
            table = None
            if os.path.exists(output):
                with open(output, "rb") as f:
                    table = f.read()
            return result.returncode, result.stderr, table

    def test_real_files_read_back_as_their_items_in_their_own_code_page(self):
        for name, encoding in FILES:
            with self.subTest(name):
                with open(os.path.join(LANG_DIR, name), "rb") as f:
                    data = f.read()
                # What the XML says, parsed in the file's true code page.
                root = ElementTree.fromstring(data.decode(encoding))
                expected = {int(item.get("id")): item.text or "" for item in root.iter("item")}
                for id_range in ((), (600, 699)):
                    code, report, table = self.make(data, *id_range)
                    self.assertEqual((code, report), (0, ""))
                    items = read_table(table)
                    ids = [number for number, _ in items]
                    self.assertEqual(ids, sorted(set(ids)), "sorted, each id once")
                    wanted = {n: t for n, t in expected.items() if not id_range or id_range[0] <= n <= id_range[1]}
                    self.assertEqual({n: t.decode(encoding) for n, t in items}, wanted)

    def test_text_is_resolved_as_a_parser_would(self):
        source = (b'<?xml version="1.0"?>\r\n<language>\r\n<name>x</name>\r\n'
                  b'<item id="20">a &amp; b&#33; <![CDATA[<raw>]]>\r\n  \xcf\xf0\xe8</item>\r\n'
                  b'<item id="3"></item>\r\n<item id="700">\xff</item>\r\n</language>\r\n')
        code, _, table = self.make(source)
        self.assertEqual(code, 0)
        self.assertEqual(read_table(table), [(3, b""), (20, b"a & b! <raw>\n  \xcf\xf0\xe8"), (700, b"\xff")])
        code, report, table = self.make(source, 600, 699)
        self.assertEqual((code, table), (1, None))
        self.assertIn("no item with an id from 600 to 699", report)

    def test_refused_files_leave_no_table(self):
        def language(*items):
            return b'<?xml version="1.0"?>\r\n<language>\r\n' + b"".join(items) + b"</language>\r\n"
        cases = [
            ("id twice", language(b'<item id="5">a</item>', b'<item id="5">b</item>'), "id 5 appears twice"),
            ("leading zero", language(b'<item id="05">a</item>'), "leading zeros"),
            ("no id", language(b"<item>a</item>"), "not a decimal number"),
            ("id past 16 bits", language(b'<item id="65536">a</item>'), "larger than 65535"),
            ("element in a text", language(b'<item id="1">a<b>c</b></item>'), "holds an element"),
            ("reference above ASCII", language(b'<item id="1">&#1040;</item>'), "above ASCII"),
            ("text past 16 bits", language(b'<item id="1">' + b"x" * 65536 + b"</item>"), "more than 65535"),
            ("not well-formed", language(b'<item id="1">a</itm>'), "not well-formed"),
            ("other root", b"<strings><item id=\"1\">a</item></strings>", '"strings", not "language"'),
        ]
        for name, source, words in cases:
            with self.subTest(name):
                code, report, table = self.make(source)
                self.assertEqual(code, 1)
                self.assertIn(words, report)
                self.assertIsNone(table)


if __name__ == "__main__":
    unittest.main()
