#!/usr/bin/env python3
"""End-to-end tests of text2pdf on text beyond WinAnsi: a multilingual text read back with
pdftotext in every layout, UTF-16 files and combining sequences; the columns of wide characters;
the embedded fonts as pdffonts sees them, and the rendered page's ink in every cell that holds a
character; the fonts the user names with -F, those that cannot serve, and characters no font has.
The Win32 converter runs under Wine, whose GDI serves the host's fontconfig fonts.

Usage: test_unicode.py --converter PATH [--emulator PATH] [unittest arguments]
"""

import argparse
import itertools
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import text2pdf_test as t2p
import text_model
from text2pdf_test import LAYOUTS, columns_of, native_path, read_document, run

FONTS = "/usr/share/fonts"
DEJAVU_MONO = os.path.join(FONTS, "truetype/dejavu/DejaVuSansMono.ttf")
NOTO_CJK = os.path.join(FONTS, "opentype/noto/NotoSansCJK-Regular.ttc")

# A line of each script, and characters beyond the first 64K.
SAMPLE = [
    "Latin: Ça déjà vu — naïve façade, Ångström, Łódź, Dvořák, Œuvre",
    "Greek: Καλημέρα κόσμε, ΑΒΓΔ αβγδ ω",
    "Cyrillic: Съешь же ещё этих мягких французских булок",
    "Chinese: 我能吞下玻璃而不伤身体。",
    "Japanese: いろはにほへと カタカナ 日本語",
    "Korean: 다람쥐 헌 쳇바퀴에 타고파",
    "Box drawing: ┌──┬──┐ │ab│cd│ └──┴──┘ ╔═╗ ╚═╝ ░▒▓█",
    "Mathematics: ∀x∈ℝ: ∑ xᵢ² ≤ ∫ f(x)dx ≠ √2 ± ∞ ⊂ ∧ ∨ ¬ ⇒ ≈",
    "Supplementary: 𠀋 𝐀",
]
SAMPLE_TEXT = "\n".join(SAMPLE) + "\n"


def pdftotext(pdf_bytes, *options):
    with tempfile.NamedTemporaryFile(suffix=".pdf", delete=False) as f:
        f.write(pdf_bytes)
        path = f.name
    try:
        return subprocess.run(["pdftotext", "-enc", "UTF-8", *options, path, "-"], check=True,
                              stdout=subprocess.PIPE).stdout.decode("utf-8")
    finally:
        os.unlink(path)


def pdffonts(testcase, pdf_bytes):
    """The fonts of a document (qpdf checks it first): one dict per font."""
    with tempfile.NamedTemporaryFile(suffix=".pdf", delete=False) as f:
        f.write(pdf_bytes)
        path = f.name
    try:
        t2p.qpdf_check(testcase, path)
        out = subprocess.run(["pdffonts", path], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
    finally:
        os.unlink(path)
    fonts = []
    for line in out.splitlines()[2:]:
        # name, type (one to three words), encoding, emb, sub, uni, object, generation
        match = re.match(r"^(\S+)\s+(.+?)\s+(\S+)\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+$",
                         line)
        testcase.assertTrue(match, line)
        name, kind, encoding, emb, sub, uni = match.groups()
        fonts.append({"name": name, "type": kind, "encoding": encoding, "emb": emb == "yes",
                      "sub": sub == "yes", "uni": uni == "yes"})
    return fonts


def without_whitespace(text):
    return "".join(text.split())


def bitmap_only_font():
    """A font file with a character map and metrics but only bitmaps (EBLC/EBDT), no outlines: two
    glyphs, 'A' the second."""
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0,
                       0, 0, 0, 500, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">Ihhh H hhh hhh 4h hH", 0x00010000, 800, -200, 0, 500, 0, 0, 500, 1, 0,
                       0, 0, 0, 0, 0, 0, 2)
    hmtx = struct.pack(">HhHh", 500, 0, 500, 0)
    maxp = struct.pack(">IH", 0x00005000, 2)
    segments = [(0x41, 0x41, 1 - 0x41), (0xFFFF, 0xFFFF, 1)]
    subtable = struct.pack(">HHHHHHH", 4, 16 + 8 * len(segments), 0, 2 * len(segments), 4, 1, 0)
    subtable += b"".join(struct.pack(">H", end) for _, end, _ in segments) + b"\0\0"
    subtable += b"".join(struct.pack(">H", start) for start, _, _ in segments)
    subtable += b"".join(struct.pack(">H", delta & 0xFFFF) for _, _, delta in segments)
    subtable += b"\0\0" * len(segments)
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + subtable
    tables = {b"EBDT": struct.pack(">I", 0x00020000), b"EBLC": struct.pack(">II", 0x00020000, 0),
              b"cmap": cmap, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"maxp": maxp}
    count = len(tables)
    data = struct.pack(">IHHHH", 0x00010000, count, 64, 3, count * 16 - 64)
    offset = 12 + 16 * count
    body = b""
    for tag in sorted(tables):
        table = tables[tag]
        data += struct.pack(">4sIII", tag, 0, offset + len(body), len(table))
        body += table + b"\0" * (-len(table) % 4)
    return data + body


class UnicodeCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def convert(self, data, options=(), stderr=b"", name="input.txt"):
        """Converts `data` from a file; returns the document after checking that the run succeeded
        with `stderr` on standard error."""
        result = run(list(options) + [native_path(self.write(name, data))])
        self.assertEqual((result.status, result.stderr), (0, stderr))
        return result.stdout

    def assertLayoutRoundTrip(self, data, options, pdf=None):
        """The document's words stand in the cells of the model's pages; returns the pages."""
        pdf = pdf or self.convert(data, options)
        columns = columns_of(options)
        lines = int(next((o[2:] for o in options if re.fullmatch(r"-l\d+", o)), 0)) or \
            t2p.lines_that_fit(t2p.PAPERS["-letter"], options)
        pages, _, _ = read_document(self, pdf, columns)
        self.assertEqual(pages, t2p.model_pages(data, columns, lines))
        return pages

    DPI = 100  # for the rendered pages

    def render(self, pdf):
        path = self.write("page.pdf", pdf)
        subprocess.run(["pdftoppm", "-r", str(self.DPI), "-gray", "-f", "1", "-l", "1", path,
                        os.path.join(self.folder.name, "page")], check=True)
        name = next(n for n in os.listdir(self.folder.name) if n.endswith(".pgm"))
        with open(os.path.join(self.folder.name, name), "rb") as f:
            data = f.read()
        width, height = re.match(rb"P5\s+(\d+)\s+(\d+)\s+\d+\s", data).groups()
        pixels = data[len(data) - int(width) * int(height):]
        return int(width), int(height), pixels

    def cells(self, pdf, data, options=()):
        """(line, column, cells, character, ink) for every cell of the first page: the darkest
        pixel of the character's cells, or of a blank cell, within the glyphs' height."""
        columns = columns_of(options)
        placed, sizes, geometry = t2p.placed_words(self, pdf, columns)
        width, height, pixels = self.render(pdf)
        scale = self.DPI / 72
        page_height = sizes[0][1]
        lines = text_model.model_pages(data, columns)[0]
        found = []
        for n, line in enumerate(lines, 1):
            baseline = geometry.top_baseline - n * geometry.spacing
            top = round((page_height - baseline - 0.85 * geometry.size) * scale)
            bottom = round((page_height - baseline + 0.2 * geometry.size) * scale)
            column = 0
            for char in line:
                taken = text_model.columns(char)
                if taken == 0:
                    continue
                x0 = (geometry.left + column * geometry.cell) * scale
                x1 = x0 + taken * geometry.cell * scale
                if char == " ":  # only the middle of a blank cell: anti-aliasing aside
                    x0, x1 = x0 + 0.25 * (x1 - x0), x1 - 0.25 * (x1 - x0)
                darkest = min(pixels[y * width + x] for y in range(top, bottom)
                              for x in range(round(x0) + 1, max(round(x1) - 1, round(x0) + 2)))
                found.append((n, column, taken, char, 255 - darkest))
                column += taken
        return found


class RoundTrip(UnicodeCase):
    def test_every_line_of_the_sample_in_every_layout(self):
        data = SAMPLE_TEXT.encode()
        for layout, options in LAYOUTS.items():
            with self.subTest(layout):
                pdf = self.convert(data, options + ["-letter"])
                got = [without_whitespace(line) for line in pdftotext(pdf).splitlines()]
                self.assertEqual([line for line in got if line],
                                 [without_whitespace(line) for line in SAMPLE])
                self.assertLayoutRoundTrip(data, options + ["-letter"], pdf)

    def test_utf16_files_with_their_byte_order_mark(self):
        # CR LF line ends, a surrogate pair, and the text of the UTF-8 file in the same cells.
        text = SAMPLE_TEXT.replace("\n", "\r\n")
        utf8 = self.convert(text.encode(), ["-letter"])
        for encoding, bom in (("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff")):
            with self.subTest(encoding):
                data = bom + text.encode(encoding)
                pdf = self.convert(data, ["-letter"])
                self.assertEqual(t2p.content_streams(pdf), t2p.content_streams(utf8))
                self.assertLayoutRoundTrip(data, ["-letter"], pdf)

    def test_combining_sequences_copy_back(self):
        # pdftotext gives some sequences back composed: lines are compared in composed form.
        lines = ["e\u0301 a\u0308 n\u0303 c\u0327 o\u0302\u0323 A\u030a", "x\u0300\u0301\u0302y",
                 "\u0301 starts a line"]
        data = ("\n".join(lines) + "\n").encode()
        pdf = self.convert(data, ["-letter"])
        # Whitespace aside: a mark that starts a line shares its cell with the blank after it.
        got = ["".join(text_model.nfc(line).split()) for line in pdftotext(pdf).splitlines()]
        self.assertEqual([line for line in got if line],
                         ["".join(text_model.nfc(line).split()) for line in lines])
        # Hangul in conjoining jamo (as systems that decompose file names write it) comes back
        # with a gap after each wide leading consonant, where pdftotext sees a blank.
        data = "\u1100\u1161\u11a8 \u1112\u1161\u11ab\n".encode()
        pdf = self.convert(data, ["-letter"])
        self.assertEqual(text_model.nfc(without_whitespace(pdftotext(pdf))), "각한")
        self.assertLayoutRoundTrip(data, ["-letter"], pdf)
        self.assertLayoutRoundTrip(data, ["-letter"], pdf)


class Geometry(UnicodeCase):
    def test_66_wide_characters_end_where_132_ascii_characters_do(self):
        # pdftotext gives a word's box from the start of its first glyph to the end of its last
        # one's advance; a glyph narrower than its cells ends short of them. So each line is
        # measured with its character's advance, from a line holding that character alone: a
        # line of n characters that start every `pitch` points ends at x_min + n * pitch.
        data = ("中" * 66 + "\n" + "x" * 132 + "\n中\nx\n" + "a" * 131 + "日b\n").encode()
        options = ["-l92", "-c132", "-s6", "-v8", "-letter"]
        pdf = self.convert(data, options)
        with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
            f.write(pdf)
            f.flush()
            boxes = {box[4]: box for box in t2p.bbox_words(f.name)[0][1]}
        _, _, geometry = t2p.placed_words(self, pdf, 132)
        line_end = geometry.left + 132 * geometry.cell
        for char, count in (("中", 66), ("x", 132)):
            with self.subTest(char):
                x_min, _, x_max, _, _ = boxes[char * count]
                advance = boxes[char][2] - boxes[char][0]
                pitch = (x_max - x_min - advance) / (count - 1)
                self.assertAlmostEqual(x_min, geometry.left, delta=0.01)
                self.assertAlmostEqual(x_min + count * pitch, line_end, delta=0.02)
                self.assertLessEqual(x_max, line_end + 0.01)
        # The wide character that would start in the last column starts the next line.
        pages = self.assertLayoutRoundTrip(data, options, pdf)
        self.assertEqual(pages[0][4:], ["a" * 131, "日b"])


class Fonts(UnicodeCase):
    def assertAllEmbedded(self, fonts):
        self.assertTrue(fonts)
        for font in fonts:
            self.assertTrue(font["emb"] and font["sub"] and font["uni"], font)
            self.assertRegex(font["name"], r"^[A-Z]{6}\+")
            self.assertIn(font["type"], ("CID TrueType", "CID Type 0C"))
            self.assertNotIn("Courier", font["name"])

    def test_every_font_embedded_as_a_subset_with_its_text(self):
        fonts = pdffonts(self, self.convert(SAMPLE_TEXT.encode()))
        self.assertAllEmbedded(fonts)
        # One primary monospaced font draws the Latin, Greek and Cyrillic lines.
        self.assertEqual(len([font for font in fonts if "Mono" in font["name"]]), 1, fonts)

    def test_winansi_text_keeps_courier_unless_a_font_is_named(self):
        data = "Plain text: café, “quotes”, €5, naïve — œuvre ½\n".encode()
        pdf = self.convert(data)
        fonts = pdffonts(self, pdf)
        self.assertEqual([(f["name"], f["type"], f["emb"]) for f in fonts],
                         [("Courier", "Type 1", False)])
        self.assertNotIn(b"/FontFile", pdf)
        self.assertLess(len(pdf), 2000)

        pdf = self.convert(data, ["-F", native_path(DEJAVU_MONO)])
        fonts = pdffonts(self, pdf)
        self.assertAllEmbedded(fonts)
        self.assertEqual([f["name"][7:] for f in fonts], ["DejaVuSansMono"])
        self.assertLayoutRoundTrip(data, [], pdf)

    def test_standard_input_is_decided_by_its_first_page(self):
        # WinAnsi text on the first page: Courier for it, embedded fonts only for what follows.
        later = b"first page\n\f" + "second page: 日本\n".encode()
        result = run(["-letter", "-"], stdin=later)
        self.assertEqual((result.status, result.stderr), (0, b""))
        names = [f["name"] for f in pdffonts(self, result.stdout)]
        self.assertIn("Courier", names)
        self.assertEqual(len(names), 2, names)
        self.assertLayoutRoundTrip(later, [], result.stdout)
        # A character beyond WinAnsi on the first page: embedded fonts throughout.
        first = "日本 first page\n".encode() + b"\fsecond page\n"
        result = run(["-letter", "-"], stdin=first)
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertAllEmbedded(pdffonts(self, result.stdout))
        self.assertLayoutRoundTrip(first, [], result.stdout)

    @unittest.skipIf(os.name != "posix", "a POSIX named pipe")
    def test_a_named_pipe_is_read_once(self):
        # A file that can be read only once, such as a shell's <(command): its text is not read
        # ahead to choose the fonts and lost for the document.
        if t2p.EMULATOR:
            self.skipTest("a POSIX named pipe")
        for data in (b"plain text\n", "日本 text\n".encode()):
            with self.subTest(data=data):
                fifo = os.path.join(self.folder.name, "pipe-%d" % len(data))
                os.mkfifo(fifo)

                def write():
                    try:
                        with open(fifo, "wb") as f:
                            f.write(data)
                    except BrokenPipeError:
                        pass

                writer = threading.Thread(target=write)
                writer.start()
                process = subprocess.Popen([t2p.CONVERTER, "-letter", fifo],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    out, err = process.communicate(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.communicate()
                    self.fail("the converter waited for the pipe: it opened it a second time")
                finally:
                    if writer.is_alive():  # a converter that never opened the pipe
                        os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
                    writer.join()
                self.assertEqual((process.returncode, err), (0, b""))
                self.assertLayoutRoundTrip(data, [], out)

    def test_a_short_multilingual_document_is_small(self):
        pdf = self.convert(SAMPLE_TEXT.encode())
        self.assertLess(len(pdf), 100 * 1024)


class Ink(UnicodeCase):
    """The rendered page: ink in every cell that holds a character, none in the blank cells
    between them."""

    def test_every_cell_of_every_script_has_ink(self):
        # Each script's characters spaced out, so that a glyph reaching into its neighbour's cell
        # shows as ink in a blank cell.
        lines = [" ".join(line.split(":", 1)[1].replace(" ", "")) for line in SAMPLE]
        data = ("\n".join(lines) + "\n").encode()
        pdf = self.convert(data)
        for n, column, taken, char, ink in self.cells(pdf, data):
            if char == " ":
                self.assertLess(ink, 64, f"ink in the blank cell {column} of line {n}")
            else:
                self.assertGreater(ink, 128, f"no ink for {char!r} in line {n}, column {column}")

    def test_combining_marks_are_drawn(self):
        # A letter and its marks have the ink of the same letter written precomposed, above the
        # letter's height too: the marks are drawn, in the letter's cell. In every layout and on
        # both papers: where the face is scaled to a size that leaves a glyph a little narrower or
        # wider than its cell, the rest of the letter's cell and the mark's step back meet.
        pairs = [("e\u0301", "é"), ("a\u0308", "ä"), ("n\u0300", "ǹ"), ("o\u0302\u0301", "ố")]
        for (layout, options), paper in itertools.product(LAYOUTS.items(), ("-A4", "-letter")):
            with self.subTest(layout=layout, paper=paper):
                self.assertMarksDrawn(pairs, options + [paper])

    def assertMarksDrawn(self, pairs, options):
        ink = {}
        for form in (0, 1):
            data = (" ".join(pair[form] for pair in pairs) + " \u0100\n").encode()
            pdf = self.convert(data, options)
            for stream in t2p.content_streams(pdf):
                for array in re.findall(rb"\[([^\]]*)\]TJ", stream):
                    self.assertRegex(array, rb"^(<[0-9A-F]*>|-?\d+(\.\d+)?(?=[<\]]|$))*$",
                                     "a TJ array of strings and numbers")
            width, _, pixels = self.render(pdf)
            _, sizes, geometry = t2p.placed_words(self, pdf, columns_of(options))
            scale = self.DPI / 72
            baseline = sizes[0][1] - (geometry.top_baseline - geometry.spacing)  # from the top
            for i, pair in enumerate(pairs):
                x0 = round((geometry.left + 2 * i * geometry.cell) * scale)
                x1 = round((geometry.left + (2 * i + 1) * geometry.cell) * scale)
                rows = {"whole": range(round((baseline - 1.1 * geometry.size) * scale),
                                       round((baseline + 0.2 * geometry.size) * scale)),
                        "above": range(round((baseline - 1.1 * geometry.size) * scale),
                                       round((baseline - 0.62 * geometry.size) * scale))}
                for part, ys in rows.items():
                    ink[form, pair, part] = sum(255 - pixels[y * width + x] for y in ys
                                                for x in range(x0, x1))
        for pair in pairs:
            for part in ("whole", "above"):
                self.assertGreater(ink[0, pair, part], 0.7 * ink[1, pair, part],
                                   f"{pair[0]!r}: too little ink {part} the letter")


class Hostile(UnicodeCase):
    def test_fonts_that_cannot_serve(self):
        with open(DEJAVU_MONO, "rb") as f:
            truncated = self.write("Truncated.ttf", f.read()[:20000])
        cases = [
            ("not a font", self.write("notes.ttf", b"just some text\n" * 10), "not a font file"),
            ("truncated", truncated, "truncated font file"),
            ("face out of range", NOTO_CJK + ":99", "face index 99 out of range"),
            ("bitmap only", self.write("Bitmap.ttf", bitmap_only_font()),
             "bitmap-only font, no outlines"),
            ("missing", os.path.join(self.folder.name, "Missing.ttf"), ""),
        ]
        source = native_path(self.write("in.txt", "日本 text\n".encode()))
        for name, path, reason in cases:
            with self.subTest(name):
                file = os.path.basename(path.split(":")[0])
                result = run(["-F", native_path(path), source])
                self.assertEqual((result.status, result.stdout), (2, b""), result.stderr)
                err = result.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertRegex(err, r"^text2pdf: .*" + re.escape(file) + ".*: " +
                                 re.escape(reason))

    def test_a_character_no_font_has(self):
        # It stays in the text layer, in its cell, and prints as the missing glyph's box of the
        # document's first font: a TrueType one, or the CFF outlines of a CJK font named first.
        data = "private \ue000 use\n".encode()
        for options in ([], ["-F", native_path(NOTO_CJK) + ":0"]):
            with self.subTest(options=options):
                pdf = self.convert(data, options, stderr=b"text2pdf: 1 character has no glyph "
                                                         b"in any font: U+E000\n")
                self.assertLayoutRoundTrip(data, [], pdf)
                ink = {char: ink for _, _, _, char, ink in self.cells(pdf, data)}
                self.assertGreater(ink["\ue000"], 128, "no box for U+E000")


    @unittest.skipIf(os.name != "posix", "fontconfig's configuration")
    def test_no_usable_font_at_all(self):
        # Characters outside WinAnsi print as Courier's question mark in their columns, control
        # characters too, and the warning counts the characters no font has.
        if t2p.EMULATOR:
            self.skipTest("Wine's GDI has fonts of its own")
        config = self.write("fonts.conf", b'<?xml version="1.0"?>\n<fontconfig><cachedir>' +
                            self.folder.name.encode() + b'/cache</cachedir></fontconfig>\n')
        data = "abc 日本 x\n\x00\n".encode()
        result = run([native_path(self.write("in.txt", data))], env={"FONTCONFIG_FILE": config})
        self.assertEqual((result.status, result.stderr),
                         (0, b"text2pdf: 2 characters have no glyph in any font: U+65E5 U+672C\n"))
        self.assertEqual([f["name"] for f in pdffonts(self, result.stdout)], ["Courier"])
        pages, _, _ = read_document(self, result.stdout)
        self.assertEqual(pages, [["abc ? ?  x", "?"]])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", required=True)
    parser.add_argument("--emulator")
    args, rest = parser.parse_known_args()
    t2p.CONVERTER = os.path.abspath(args.converter)
    t2p.EMULATOR = args.emulator
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
