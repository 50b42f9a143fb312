"""The converter's rules for text, as the end-to-end tests expect them: how the bytes of a file are
read, what each character shows as on the page and copies back as, how many columns it takes, and
how lines wrap and fill pages. The tests compare what pdftotext reads back from a document with
what this model makes of the same input.

Widths come from utf8proc, the library the converter counts columns with, loaded through ctypes:
Python's unicodedata is of another Unicode version (14 where Debian 12's utf8proc has 15) and
knows only the East Asian width property, not a terminal's widths (which also make combining marks,
format characters and the like take no column). Both builds of the converter use the same version
of utf8proc, so one model serves them.
"""

import codecs
import ctypes
import unicodedata

_utf8proc = ctypes.CDLL("libutf8proc.so.2")
_utf8proc.utf8proc_charwidth.argtypes = [ctypes.c_int32]
_utf8proc.utf8proc_charwidth.restype = ctypes.c_int
_utf8proc.utf8proc_category.argtypes = [ctypes.c_int32]
_utf8proc.utf8proc_category.restype = ctypes.c_int
_UTF8PROC_CATEGORY_CF = 27

# The characters of Windows-1252 between 0x80 and 0x9F (the five codes it leaves undefined are not
# here); they are the WinAnsi characters beyond Latin-1.
CP1252_HIGH = {bytes([b]).decode("cp1252"): b for b in range(0x80, 0xA0)
               if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D)}


def in_winansi(char):
    code = ord(char)
    return 0x20 <= code < 0x7F or 0xA0 <= code <= 0xFF or char in CP1252_HIGH


def utf8proc_width(char):
    return _utf8proc.utf8proc_charwidth(ord(char))


def invisible_format(char):
    """A format character of no width (a zero width joiner, a byte order mark in mid-text): when no
    font has it, the converter leaves it out rather than drawing a box."""
    return (_utf8proc.utf8proc_category(ord(char)) == _UTF8PROC_CATEGORY_CF
            and utf8proc_width(char) == 0)


def shown(char):
    """The character that stands for `char` on the page and in the text layer: control characters
    other than tab, form feed and the line ends as their symbols (U+2400 onwards; U+FFFD for the
    C1 controls), every other character as itself."""
    code = ord(char)
    if code < 0x20:
        return chr(0x2400 + code)
    if code == 0x7F:
        return "\u2421"
    if 0x80 <= code < 0xA0:
        return "\ufffd"
    return char


def columns(char):
    """Columns a shown character takes: one for a WinAnsi character, else utf8proc's width."""
    if in_winansi(char):
        return 1
    return max(0, min(2, utf8proc_width(char)))


def _windows_1252_fallback(error):
    # A byte outside valid UTF-8 is read as Windows-1252; the five bytes the code page leaves
    # undefined are no character at all and show as '?'.
    byte = error.object[error.start]
    char = bytes([byte]).decode("cp1252", errors="replace")
    return ("?" if char == "\ufffd" else char), error.start + 1


codecs.register_error("text2pdf-cp1252", _windows_1252_fallback)


def _utf16(data, big):
    out = []
    units = [int.from_bytes(data[i:i + 2], "big" if big else "little")
             for i in range(0, len(data) - 1, 2)]
    i = 0
    while i < len(units):
        unit = units[i]
        if 0xD800 <= unit <= 0xDBFF and i + 1 < len(units) and 0xDC00 <= units[i + 1] <= 0xDFFF:
            out.append(chr(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)))
            i += 2
            continue
        out.append("\ufffd" if 0xD800 <= unit <= 0xDFFF else chr(unit))
        i += 1
    if len(data) % 2:
        out.append("\ufffd")  # half a unit at the end
    return "".join(out)


def decode(data):
    """The characters of a file as the converter reads them, line ends made LF."""
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        text = _utf16(data[2:], data.startswith(b"\xfe\xff"))
    else:
        text = data.decode("utf-8", errors="text2pdf-cp1252")
        if text.startswith("\ufeff"):
            text = text[1:]
    return text.replace("\r\n", "\n").replace("\r", "\n")


def line_width(line):
    return sum(columns(c) for c in line)


def model_pages(data, columns=80, lines_per_page=None, tab=8, show=shown):
    """The pages of the document for `data`: lists of lines of shown characters, trailing blanks
    removed, blank lines at the end of a page left out (they leave no trace in the document)."""
    width_of = globals()["columns"]
    pages, page, line, width = [], [], None, 0
    absorbs_feed = True

    def end_line():
        nonlocal line, page, absorbs_feed, width
        page.append((line or "").rstrip(" "))
        line, width = None, 0
        if len(page) == lines_per_page:
            pages.append(page)
            page = []
            absorbs_feed = True

    for char in decode(data):
        if char == "\n":
            end_line()
        elif char == "\f":
            if line is not None:
                end_line()
            if page or not absorbs_feed:
                pages.append(page)
                page = []
            absorbs_feed = False
        elif char == "\t":
            if width == columns:
                end_line()
            stop = min((width // tab + 1) * tab, columns)
            line = (line or "") + " " * (stop - width)
            width = stop
        else:
            char = show(char)
            cells = width_of(char)
            # A character that does not fit starts the next line; one of no width stays on its
            # line, and a wide one alone on a line narrower than itself stays there.
            if cells > 0 and width > 0 and width + cells > columns:
                end_line()
            line = (line or "") + char
            width += cells
    if line is not None:
        end_line()
    if page or not pages:
        pages.append(page)
    for p in pages:
        while p and p[-1] == "":
            p.pop()
    return pages


def nfc(text):
    """pdftotext may give a base character and its combining mark as one composed character;
    lines are compared in this form."""
    return unicodedata.normalize("NFC", text)
