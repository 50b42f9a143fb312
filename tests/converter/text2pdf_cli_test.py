#!/usr/bin/env python3
"""End-to-end tests of what a user of text2pdf meets: several files in one run, -o and the file it
replaces (after a failed write and an interruption too), the paper names and settings, the error
lines of bad values, and standard input from a terminal. Each case runs the real converter (the
Win32 one under Wine) and reads its documents back as text2pdf_test.py does.

Usage: text2pdf_cli_test.py --converter PATH [--emulator PATH] [unittest arguments]
"""

import argparse
import os
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import text2pdf_test as base
from text2pdf_test import native_path, read_document, run


def command(args):
    return ([base.EMULATOR] if base.EMULATOR else []) + [base.CONVERTER] + list(args)


def environment(**extra):
    env = dict(os.environ, SOURCE_DATE_EPOCH=base.EPOCH)
    env.pop("PAPERSIZE", None)
    env.pop("PAPERCONF", None)
    env.update(extra)
    return env


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def large_text(path, megabytes):
    """A text of many distinct lines, so that its document is large too."""
    lines = b"".join(b"%07d the quick brown fox jumps over the lazy dog %07d\n"
                     % (n, n * 7919 % 10**7) for n in range(20000))
    with open(path, "wb") as f:
        for _ in range(megabytes * 1024 * 1024 // len(lines) + 1):
            f.write(lines)


class Folder(unittest.TestCase):
    """Each test in a folder of its own."""

    def setUp(self):
        self.holder = tempfile.TemporaryDirectory(prefix="text2pdf-")
        self.folder = self.holder.name
        self.addCleanup(self.holder.cleanup)

    def path(self, name):
        return os.path.join(self.folder, name)

    def assertFolderHolds(self, names):
        """The folder holds exactly these files: no temporary file is left behind."""
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(names))


class Files(Folder):
    """Several operands are several files, in order, each from a new page."""

    def test_files_in_order_each_from_a_new_page(self):
        write(self.path("a.txt"), b"alpha\nbeta")           # no line end at the end
        write(self.path("b.txt"), b"own page\f")            # its own form feed ends its page
        write(self.path("c.txt"), "\ufeffcafé\n".encode())  # a byte order mark of its own
        write(self.path("empty.txt"), b"")
        args = ["-letter"] + [native_path(self.path(n))
                              for n in ("a.txt", "b.txt", "empty.txt", "c.txt")] + ["-"]
        result = run(args, stdin=b"from the pipe\n")
        self.assertEqual((result.status, result.stderr), (0, b""))
        pages, _, _ = read_document(self, result.stdout)
        self.assertEqual(pages, [["alpha", "beta"], ["own page"], ["café"], ["from the pipe"]])
        self.assertIn(b"/Title(a.txt)", result.stdout)

    def test_a_name_with_blanks_is_one_operand(self):
        write(self.path("my notes.txt"), b"blank in the name\n")
        result = run(["-letter", native_path(self.path("my notes.txt"))])
        self.assertEqual(result.status, 0, result.stderr)
        self.assertIn(b"/Title(my notes.txt)", result.stdout)
        # The parts of such a name, unquoted, are two files, and neither exists.
        result = run(["-letter", native_path(self.path("my")), "notes.txt"], cwd=self.folder)
        self.assertEqual((result.status, result.stdout), (1, b""))
        self.assertEqual(result.stderr.count(b"\n"), 2, result.stderr)

    def test_a_missing_file_among_them_stops_the_run_before_any_output(self):
        write(self.path("a.txt"), b"a\n")
        write(self.path("b.txt"), b"b\n")
        write(self.path("out.pdf"), b"earlier")
        names = [native_path(self.path(n)) for n in ("a.txt", "missing.txt", "b.txt")]
        for output in ([], ["-o", native_path(self.path("out.pdf"))]):
            with self.subTest(output=output):
                result = run(output + names)
                self.assertEqual((result.status, result.stdout), (1, b""))
                self.assertRegex(result.stderr,
                                 rb"^text2pdf: cannot open '[^']*missing\.txt': [^\n]+\n$")
                self.assertEqual(read(self.path("out.pdf")), b"earlier")
                self.assertFolderHolds(["a.txt", "b.txt", "out.pdf"])


class Output(Folder):
    """-o FILE: the document replaces FILE only when it is complete."""

    @classmethod
    def setUpClass(cls):
        cls.large_holder = tempfile.TemporaryDirectory(prefix="text2pdf-large-")
        cls.large = os.path.join(cls.large_holder.name, "large.txt")
        large_text(cls.large, 120)

    @classmethod
    def tearDownClass(cls):
        cls.large_holder.cleanup()

    def start(self, args, **options):
        return subprocess.Popen(command(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=environment(), cwd=self.folder,
                                **options)

    def test_the_earlier_file_stays_whole_until_the_document_replaces_it(self):
        earlier = b"%PDF-1.4 an earlier document\n"
        write(self.path("out.pdf"), earlier)
        if os.name == "posix" and not base.EMULATOR:
            os.chmod(self.path("out.pdf"), 0o640)
        process = self.start(["-o", "out.pdf", native_path(self.large)])
        # Every look at the file while the run goes on finds the earlier document or the whole
        # new one.
        seen = set()
        while process.poll() is None:
            data = read(self.path("out.pdf"))
            if data != earlier:
                self.assertTrue(data.startswith(b"%PDF-1.5") and data.endswith(b"%%EOF\n"),
                                "a document in the making: %d bytes" % len(data))
            seen.add(data == earlier)
            time.sleep(0.01)
        out, err = process.communicate()
        self.assertEqual((process.returncode, out, err), (0, b"", b""))
        self.assertIn(True, seen)
        base.qpdf_check(self, self.path("out.pdf"))
        self.assertFolderHolds(["out.pdf"])
        if os.name == "posix" and not base.EMULATOR:
            self.assertEqual(os.stat(self.path("out.pdf")).st_mode & 0o777, 0o640)

    @unittest.skipIf(os.name != "posix", "symbolic links")
    def test_through_a_symbolic_link_the_file_it_leads_to_is_replaced(self):
        if base.EMULATOR:
            self.skipTest("POSIX links")
        write(self.path("in.txt"), b"text\n")
        os.mkdir(self.path("real"))
        write(self.path("real/out.pdf"), b"earlier")
        os.symlink("real/out.pdf", self.path("link.pdf"))
        result = run(["-o", "link.pdf", "in.txt"], cwd=self.folder)
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertTrue(os.path.islink(self.path("link.pdf")))
        self.assertTrue(read(self.path("real/out.pdf")).startswith(b"%PDF-"))
        self.assertEqual(sorted(os.listdir(self.path("real"))), ["out.pdf"])

    def test_a_pipe_or_device_is_written_directly(self):
        import stat
        import threading
        write(self.path("in.txt"), b"through a pipe\n")
        # A named pipe: a rename would put a file in its place.
        os.mkfifo(self.path("pipe"))
        received = []
        reader = threading.Thread(target=lambda: received.append(read(self.path("pipe"))))
        reader.start()
        result = run(["-letter", "-o", "pipe", "in.txt"], cwd=self.folder)
        reader.join(timeout=120)
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("pipe")).st_mode))
        pages, _, _ = read_document(self, received[0])
        self.assertEqual(pages, [["through a pipe"]])
        self.assertFolderHolds(["in.txt", "pipe"])
        if base.EMULATOR:
            result = run(["-o", "NUL", "in.txt"], cwd=self.folder)
            self.assertEqual((result.status, result.stderr), (0, b""))
            self.assertFolderHolds(["in.txt", "pipe"])

    def test_a_read_only_file_is_not_replaced(self):
        if not base.EMULATOR and os.geteuid() == 0:
            self.skipTest("the superuser may write any file")
        write(self.path("in.txt"), b"text\n")
        write(self.path("out.pdf"), b"earlier")
        os.chmod(self.path("out.pdf"), 0o444)
        result = run(["-o", "out.pdf", "in.txt"], cwd=self.folder)
        self.assertEqual((result.status, result.stdout), (1, b""))
        self.assertRegex(result.stderr, rb"^text2pdf: cannot create 'out\.pdf': [^\n]+\n$")
        self.assertEqual(read(self.path("out.pdf")), b"earlier")
        self.assertFolderHolds(["in.txt", "out.pdf"])

    def test_a_failed_write_leaves_the_earlier_file(self):
        # A limit on the size of the files the converter writes makes its writes fail part way,
        # as a full disk would.
        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

        write(self.path("in.txt"), b"".join(b"line %d of a text that fills pages\n" % (n * 7919)
                                            for n in range(60000)))
        write(self.path("out.pdf"), b"earlier")
        if base.EMULATOR:
            # Wine's server, which writes the prefix's registry, must not start under the limit:
            # a first run starts it, and it stays.
            self.assertEqual(run(["--version"]).status, 0)
        process = self.start(["-o", "out.pdf", "in.txt"], preexec_fn=limit_file_size)
        out, err = process.communicate(timeout=300)
        self.assertEqual((process.returncode, out), (1, b""), err)
        self.assertRegex(err, rb"^text2pdf: cannot write 'out\.pdf': [^\n]+\n$")
        self.assertEqual(read(self.path("out.pdf")), b"earlier")
        self.assertFolderHolds(["in.txt", "out.pdf"])

    def test_an_interruption_removes_the_temporary_file(self):
        # Under Wine a SIGINT reaches the program as Ctrl+C; Wine keeps the others for itself.
        if base.EMULATOR:
            cases = [(signal.SIGINT, 0xC000013A & 0xFF)]
        else:
            cases = [(sig, -sig) for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]
        for sig, status in cases:
            with self.subTest(signal=sig.name):
                write(self.path("out.pdf"), b"earlier")
                process = self.start(["-o", "out.pdf", native_path(self.large)],
                                     restore_signals=True)
                # Wait until the temporary file holds part of the document.
                deadline = time.monotonic() + 120
                while True:
                    others = [n for n in os.listdir(self.folder) if n != "out.pdf"]
                    if others and os.path.getsize(self.path(others[0])) > 0:
                        break
                    self.assertIsNone(process.poll(), "ended before it could be interrupted")
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.005)
                process.send_signal(sig)
                out, err = process.communicate(timeout=120)
                self.assertEqual((process.returncode, out, err), (status, b"", b""))
                self.assertEqual(read(self.path("out.pdf")), b"earlier")
                self.assertFolderHolds(["out.pdf"])


class CommandLine(unittest.TestCase):
    """The error lines name what an option takes; paper names in any case."""

    def test_bad_values_name_the_range(self):
        cases = [
            (["-c0", "-"], "-c takes 1 to 1000, not '0'"),
            (["-l", "5000", "-"], "-l takes 1 to 1000, not '5000'"),
            (["-t101", "-"], "-t takes 1 to 100, not '101'"),
            (["-s0", "-"], "-s takes 0.001 to 1000 points, not '0'"),
            (["-v14400.5", "-"], "-v takes 0.001 to 14400 points, not '14400.5'"),
            (["-x10", "-"], "-x takes 72 to 14400 points, not '10'"),
            (["-v"], "option -v needs a value: 0.001 to 14400 points"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                result = run(args, stdin=b"x\n")
                self.assertEqual((result.status, result.stdout), (2, b""))
                self.assertEqual(result.stderr.decode(),
                                 "text2pdf: " + line + "; try 'text2pdf --help'\n")
        # A spacing above the largest font size is a spacing like any other.
        result = run(["-v1200", "-"], stdin=b"x\n")
        self.assertEqual((result.status, result.stderr), (0, b""))

    def test_paper_names_in_any_case(self):
        sizes = {"a4": "595 x 842", "a3": "842 x 1191", "letter": "612 x 792",
                 "legal": "612 x 1008"}
        for name, size in sizes.items():
            for spelling in (name, name.upper(), name.capitalize()):
                with self.subTest(spelling):
                    result = run(["-" + spelling, "-"], stdin=b"x\n")
                    self.assertEqual((result.status, result.stderr), (0, b""))
                    self.assertEqual(page_size(self, result.stdout), size)


def page_size(testcase, pdf):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf)
        f.flush()
        info = subprocess.run(["pdfinfo", f.name], stdout=subprocess.PIPE, check=True).stdout
    return re.search(rb"Page size:\s+(\d+ x \d+)", info).group(1).decode()


class PaperSettings(Folder):
    """An unknown paper name in the system's settings is named in a warning."""

    def test_unknown_papersize_is_named_when_the_default_is_used(self):
        if base.EMULATOR:
            # After PAPERSIZE, Win32 takes the paper of the regional settings.
            result = run(["-"], stdin=b"x\n", env={"PAPERSIZE": "b9"})
            self.assertEqual(result.status, 0)
            match = re.fullmatch(rb"text2pdf: unknown paper size 'b9' in PAPERSIZE; using (\w+)\n",
                                 result.stderr)
            self.assertTrue(match, result.stderr)
            self.assertIn(match.group(1), (b"letter", b"a4"))
        else:
            conf = self.path("papersize")
            write(conf, b"# the site's paper\nlegal\n")
            result = run(["-"], stdin=b"x\n", env={"PAPERSIZE": "b9", "PAPERCONF": conf})
            self.assertEqual((result.status, result.stderr),
                             (0, b"text2pdf: unknown paper size 'b9' in PAPERSIZE; using legal\n"))
            self.assertEqual(page_size(self, result.stdout), "612 x 1008")
            write(conf, b"quarto\n")
            result = run(["-"], stdin=b"x\n", env={"PAPERSIZE": "A3", "PAPERCONF": conf})
            self.assertEqual((result.status, result.stderr), (0, b""))  # never asked
            result = run(["-"], stdin=b"x\n", env={"PAPERCONF": conf})
            self.assertRegex(result.stderr, b"^text2pdf: unknown paper size 'quarto' in " +
                             re.escape(conf.encode()) + rb"; using \w+\n$")
        # A size given on the command line leaves the settings unasked.
        for args in (["-A4"], ["-x600", "-y800"]):
            result = run(args + ["-"], stdin=b"x\n", env={"PAPERSIZE": "b9"})
            self.assertEqual((result.status, result.stderr), (0, b""))


@unittest.skipIf(os.name != "posix", "needs a pseudo-terminal")
class Terminal(Folder):
    """Standard input from a terminal, and the progress line on an interruption."""

    def setUp(self):
        super().setUp()
        if base.EMULATOR:
            self.skipTest("Wine's console is not a pseudo-terminal")

    def read_until(self, fd, pattern, timeout=60):
        seen = b""
        deadline = time.monotonic() + timeout
        while not re.search(pattern, seen):
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, seen)
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    chunk = b""
                self.assertTrue(chunk, "terminal closed showing %r" % seen)
                seen += chunk
        return seen

    def test_standard_input_from_the_terminal_says_how_to_end_it(self):
        import pty
        leader, follower = pty.openpty()
        out = self.path("out.pdf")
        process = subprocess.Popen(command(["-o", out, "-letter"]), stdin=follower,
                                   stdout=subprocess.DEVNULL, stderr=follower, env=environment())
        os.close(follower)
        try:
            seen = self.read_until(leader, rb"end it\r\n")
            self.assertEqual(seen, b"text2pdf: reading the text from the terminal; type Ctrl+D "
                                   b"at the start of a line to end it\r\n")
            os.write(leader, b"typed line\n\x04")
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            if process.poll() is None:
                process.kill()
            os.close(leader)
        pages, _, _ = read_document(self, read(out))
        self.assertEqual(pages, [["typed line"]])

    def test_an_interruption_clears_the_progress_line(self):
        import pty
        large = self.path("large.txt")
        large_text(large, 120)
        leader, follower = pty.openpty()
        process = subprocess.Popen(command(["-o", self.path("out.pdf"), large]),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=follower, env=environment(), restore_signals=True)
        os.close(follower)
        try:
            seen = self.read_until(leader, rb"MB/s")
            process.send_signal(signal.SIGINT)
            self.assertEqual(process.wait(timeout=60), -signal.SIGINT)
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            if process.poll() is None:
                process.kill()
            os.close(leader)
        self.assertRegex(seen, rb"^\rtext2pdf: \d+% [\d.]+ MB/s")
        self.assertRegex(seen, rb"\r +\r$")
        self.assertFolderHolds(["large.txt"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", required=True)
    parser.add_argument("--emulator")
    args, rest = parser.parse_known_args()
    base.CONVERTER = os.path.abspath(args.converter)
    base.EMULATOR = args.emulator
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
