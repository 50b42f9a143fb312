"""Names in a double-byte ANSI code page: pageout.exe under Wine in code page 932, which Wine takes
from a Japanese locale, with a COMSPEC and a PATH entry whose last character is U+8868. In code page
932 that character is the bytes 0x95 0x5C, and 0x5C alone is the backslash.

What is Wine's and what is ours:
- Wine 8's GetEnvironmentVariableA converts the value to the code page but ends it at its count of
  UTF-16 units, one byte short for every double-byte character: COMSPEC "...\\shell.<U+8868>" would
  arrive as "...\\shell.<0x95>", which names no file. That is Wine's; the program reads COMSPEC and
  PATH in UTF-16 and converts them itself, so the values arrive whole. The cases whose character
  stands at the very end of the variable fail without that conversion.
- The searches for the final component of COMSPEC and for the backslash at the end of a PATH entry
  step over double-byte characters, with the lead bytes the platform reads from the code page. That
  is ours. Without it the trail byte counts as a backslash: the COMSPEC's final component looks
  empty (no dot, so the extension list is tried) and the PATH entry gets no backslash of its own.
  The case with the character at the end of a PATH entry that is not the last fails without it.
- The quoting of a file name for the interpreter steps over double-byte characters too (ours):
  a name that needs quotes and ends in the character keeps its trail byte as it is, where counted
  as a backslash it would be doubled before the closing quote.

The locale is compiled by the test itself (localedef into a temporary folder, found through
LOCPATH), so nothing is installed system-wide.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from texts import BANNER, LANDSCAPE_132, converter

TABLE = "\u8868"  # 0x95 0x5C in code page 932


def ansi(text):
    """text as the program sees it in code page 932, one character per byte (as the log reads)."""
    return text.encode("cp932").decode("latin-1")


class DoubleByteCodePage(harness.TestCase):
    @classmethod
    def setUpClass(cls):
        if harness.PLATFORM != "win32":
            raise unittest.SkipTest("the ANSI code page of Win32")
        cls.locales = tempfile.mkdtemp(prefix="pageout-locale-")
        made = subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8",
                               os.path.join(cls.locales, "ja_JP.UTF-8")],
                              capture_output=True)
        # localedef reports warnings with status 1 and still writes the locale.
        if not os.path.isfile(os.path.join(cls.locales, "ja_JP.UTF-8", "LC_CTYPE")):
            raise AssertionError("localedef made no locale: %r" % made)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, True)

    def run_japanese(self, args=("in.txt",), **settings):
        env = {"LOCPATH": self.locales, "LC_ALL": "ja_JP.UTF-8"}
        return self.runner.run(list(args), env=env, **settings)

    def tool(self, folder, name):
        """A copy of the fake interpreter named name in folder (a subfolder of the test's)."""
        folder = os.path.join(self.folder, folder)
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, name)
        shutil.copy2(harness.FAKE_SHELL, target)
        return target

    def expect_started(self, result, interpreter, program):
        self.assertRun(result, stdout=BANNER, stderr=b"", status=0, calls=[
            self.runner.interpreter_call(converter(LANDSCAPE_132, "in.txt"), interpreter),
            self.runner.interpreter_call(self.runner.viewer_command, interpreter)])
        for call in result.calls:
            self.assertEqual(call.program.lower(), ansi(harness.windows_path(program)).lower())

    def test_comspec_ending_in_the_character(self):
        # Read whole (ours, over Wine's shortening), the final component "shell.<U+8868>" has a
        # dot and names the program itself (ours, over the trail byte).
        shell = self.tool("shells", "shell." + TABLE)
        comspec = harness.windows_path(shell)
        result = self.run_japanese(comspec=comspec, path="Z:\\nowhere")
        self.expect_started(result, ansi(comspec), shell)

    def test_path_entry_ending_in_the_character(self):
        on_path = self.tool("bin" + TABLE, "cmd.exe")
        entry = harness.windows_path(os.path.dirname(on_path))
        for path, why in ((entry + ";Z:\\nowhere", "the entry gets its own backslash (ours)"),
                          ("Z:\\nowhere;" + entry, "PATH is read whole (ours, over Wine's "
                                                   "shortening) and the entry gets its "
                                                   "backslash")):
            with self.subTest(why):
                result = self.run_japanese(comspec=harness.UNSET, path=path)
                self.expect_started(result, "cmd.exe", on_path)

    def test_file_name_ending_in_the_character(self):
        name = "my " + TABLE
        result = self.run_japanese(args=[name])
        self.assertRun(result, stdout=BANNER, stderr=b"", status=0, calls=[
            self.runner.interpreter_call(converter(LANDSCAPE_132, ansi('"' + name + '"'))),
            self.runner.interpreter_call(self.runner.viewer_command)])


if __name__ == "__main__":
    harness.main()
