#!/usr/bin/env python3
"""The table writer of the build step (cmake/trace_table.py) on its own: the number encodings, the
bytes of a table, and the line rows it takes from a line table as objdump prints it. The probe test
(test_probe.py) runs the whole step on a real image; the lookup's unit tests read its tables."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import trace_table  # noqa: E402
from trace_table import Line, Record, Routine, Source, TableError  # noqa: E402


class Numbers(unittest.TestCase):
    def test_unsigned_and_signed_leb128(self):
        for value, encoded in [(0, "00"), (2, "02"), (127, "7f"), (128, "8001"), (129, "8101"),
                               (12857, "b964"), (624485, "e58e26"), (2**32 - 1, "ffffffff0f")]:
            with self.subTest(value=value):
                self.assertEqual(trace_table.uleb(value).hex(), encoded)
        for value, encoded in [(0, "00"), (2, "02"), (-2, "7e"), (63, "3f"), (-64, "40"),
                               (64, "c000"), (-65, "bf7f"), (127, "ff00"), (-127, "817f"),
                               (128, "8001"), (-128, "807f"), (-123456, "c0bb78")]:
            with self.subTest(value=value):
                self.assertEqual(trace_table.sleb(value).hex(), encoded)
        with self.assertRaises(TableError):
            trace_table.uleb(-1)


class Encoding(unittest.TestCase):
    def test_table_bytes(self):
        # Two records; lines are stored as changes, from 0 again in each record.
        table = trace_table.encode_table([
            Record(0x1000, 0x20, ["a.cpp", "b.h"],
                   [Routine(0x1000, "R"), Line(10, 4), Source(1), Line(3, 8), Source(0),
                    Line(12, 0x14)]),
            Record(0x2000, 1, ["c.cpp"], [Line(7, 1)]),
        ], 8192)
        expected = (b"TRC1" + bytes.fromhex("00200000")  # magic, reservation 8192
                    + bytes.fromhex("02")                 # two records
                    + bytes.fromhex("8020 20 02") + b"\x05a.cpp" + b"\x03b.h"
                    + bytes.fromhex("06")                 # six entries
                    + bytes.fromhex("01 8020 01") + b"R"  # routine at 0x1000
                    + bytes.fromhex("03 0a 04")           # line 10, 4 bytes
                    + bytes.fromhex("02 01")              # source b.h
                    + bytes.fromhex("03 79 08")           # line 3 (-7), 8 bytes
                    + bytes.fromhex("02 00")
                    + bytes.fromhex("03 09 14")           # line 12 (+9), 20 bytes
                    + bytes.fromhex("8040 01 01") + b"\x05c.cpp"
                    + bytes.fromhex("01 03 07 01"))       # line 7 again from 0
        self.assertEqual(table.hex(" "), expected.hex(" "))

    def test_routine_record(self):
        # Rows of the main file and of a header: a source entry only where the file changes, the
        # routine first, every address relative to the base.
        rows = [(0x401000, "/s/m.cpp", 5, 4), (0x401004, "/s/h.h", 9, 2),
                (0x401006, "/s/h.h", 10, 2), (0x401008, "/s/m.cpp", 6, 8)]
        self.assertEqual(
            trace_table.routine_record("_MAIN__", 0x401000, 0x401010, rows, 0x400000),
            Record(0x1000, 0x10, ["/s/m.cpp", "/s/h.h"],
                   [Routine(0x1000, "_MAIN__"), Line(5, 4), Source(1), Line(9, 2), Line(10, 2),
                    Source(0), Line(6, 8)]))


def line_table(*blocks):
    """A decoded line table in objdump's wide layout: blocks of (file header, rows)."""
    text = ["Contents of the .debug_line section:", ""]
    for header, rows in blocks:
        text += [header + ":",
                 "File name".ljust(37) + "Line number    Starting address    View    Stmt"]
        for name, line, address in rows:
            text.append(f"{name:<38}{line:>8}{address:>20}               x")
        text.append("")
    return "\n".join(text)


class LineRows(unittest.TestCase):
    UNIT = "/src/frontend/main.cpp"

    def rows(self, text, low=0x1000, high=0x1020):
        return trace_table.routine_lines(text, low, high, self.UNIT)

    def test_inlined_code_counts_to_the_line_that_used_it(self):
        text = line_table(
            ("CU: /src/frontend/main.cpp", [
                ("main.cpp", 9, "0xff0"),      # another routine, before the range
                ("main.cpp", 10, "0x1000"),
                ("main.cpp", 12, "0x1000"),    # several rows at one address: the last one holds
                ("main.cpp", 12, "0x1004")]),  # the next row of the same line merges
            ("/usr/include/c++/12/span", [
                ("span", 157, "0x1008")]),     # inlined library code: still line 12
            ("/src/frontend/main.cpp", [
                ("main.cpp", 14, "0x100c"),
                ("main.cpp", "-", "0x1020")]))
        self.assertEqual(self.rows(text), [(0x1000, self.UNIT, 12, 0xc),
                                           (0x100c, self.UNIT, 14, 0x14)])

    def test_inlined_code_first_counts_to_the_first_own_line(self):
        text = line_table(
            ("CU: /src/frontend/main.cpp", []),
            ("/usr/include/c++/12/span", [("span", 90, "0x1000")]),
            ("/src/frontend/main.cpp", [("main.cpp", 20, "0x1006"), ("main.cpp", 21, "0x1010"),
                                        ("main.cpp", "-", "0x1020")]))
        self.assertEqual(self.rows(text), [(0x1000, self.UNIT, 20, 0x10),
                                           (0x1010, self.UNIT, 21, 0x10)])

    def test_unusable_line_tables_fail(self):
        cases = [
            ("no rows in the range", line_table(
                ("CU: /src/frontend/main.cpp", [("main.cpp", 3, "0x2000")])), "no rows"),
            ("rows start after the routine", line_table(
                ("CU: /src/frontend/main.cpp", [("main.cpp", 3, "0x1004")])), "first byte"),
            ("only other files' rows", line_table(
                ("CU: /src/other.cpp", [("other.cpp", 3, "0x1000")])), "no rows of"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(TableError, message):
                    self.rows(text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
