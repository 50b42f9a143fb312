#!/usr/bin/env python3
"""A PDF with one embedded subset font of each kind, written by font_pdf_sample: pdffonts lists each
font as embedded, subset and with a ToUnicode map; qpdf --check accepts the file; pdftotext gives
back every line, a character drawn as the missing glyph included; and the rendered page has ink
on each line."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

LINES = ["Grüße ΑΒΓ Жж ─│┌┐ ∑∞≠ \ue000", "中文 日本語 한국어", "Nimbus Mono"]
TYPES = ["CID TrueType", "CID Type 0C", "CID Type 0C"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--fonts", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as work:
        pdf = os.path.join(work, "fonts.pdf")
        command = [args.sample, ("Z:" + pdf) if args.emulator else pdf, args.fonts]
        if args.emulator:
            command = [args.emulator] + command
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            print(f"font_pdf_sample failed ({run.returncode}): {run.stderr}")
            return 1

        listing = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True)
        rows = listing.stdout.splitlines()[2:]
        if len(rows) != len(TYPES):
            failures.append(f"pdffonts lists {len(rows)} fonts:\n{listing.stdout}")
        for row, kind in zip(rows, TYPES):
            if not re.match(r"^[A-Z]{6}\+\S+\s+" + re.escape(kind) + r"\s+Identity-H\s+yes\s+yes\s+yes\s",
                            row):
                failures.append(f"not an embedded {kind} subset with ToUnicode: {row}")

        check = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
        if check.returncode != 0:
            failures.append(f"qpdf --check: {check.stdout}{check.stderr}")

        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True,
                              check=True).stdout
        squeezed = re.sub(r"\s+", "", text)
        for line in LINES:
            if re.sub(r"\s+", "", line) not in squeezed:
                failures.append(f"pdftotext lacks {line!r}: {text!r}")

        subprocess.run(["pdftoppm", "-r", "72", "-gray", pdf, os.path.join(work, "page")],
                       check=True)
        page = [f for f in os.listdir(work) if f.startswith("page") and f.endswith(".pgm")][0]
        with open(os.path.join(work, page), "rb") as f:
            data = f.read()
        header = data.split(maxsplit=4)
        width, height = int(header[1]), int(header[2])
        pixels = header[4]
        for i, line in enumerate(LINES):
            baseline = height - (750 - 30 * i)
            dark = sum(1 for y in range(baseline - 14, baseline + 4) for x in range(width)
                       if pixels[y * width + x] < 128)
            if dark < 20 * len(line.replace(" ", "")):
                failures.append(f"line {i + 1} has little ink: {dark} dark pixels")

    for failure in failures:
        print(failure)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
