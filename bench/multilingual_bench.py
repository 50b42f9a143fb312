#!/usr/bin/env python3
"""Multilingual converter benchmark: text2pdf on a generated text of many scripts
(bench/make_multilingual.py: Latin with accents, Greek, Cyrillic, Chinese, Japanese, Korean, box
drawing, mathematical signs, mixed by line) side by side with CUPS texttopdf on the same file and
with paps | ps2pdf on a small part of it (paps is slow), in one run.

It prints, per input size (0.5, 1, 5 and 100 MB by default) and converter, the wall time, the
throughput, the CPU time, the output size against the input and the peak resident memory, the
best of the rounds as bench/converter_bench.py takes it; then:
  - text2pdf against texttopdf on the --compare text (5 MB) and against paps | ps2pdf on the
    --paps-size text (0.5 MB): times their throughput, and its output against theirs;
  - text2pdf's peak memory at each size (1 MB against 100 MB);
  - the size of the whole document for a short text with one line of each script, in each layout,
    with the fonts it embeds (pdffonts, when installed);
  - with --baseline: on the ordinary WinAnsi-only text of bench/make_text.py (--winansi-size, 20 MB)
    text2pdf against the earlier build, same layouts, same run: throughput and output size.

texttopdf prints text outside its character set as rubbish, and paps leaves some scripts empty;
their figures are the reference for speed and size all the same.

Debian packages: cups-filters paps ghostscript time (poppler-utils for the font list). Not part of
the tests.

Usage: bench/multilingual_bench.py [--converter build/posix/bin/text2pdf] [--sizes 0.5,1,5,100]
                                   [--compare 5] [--paps-size 0.5] [--baseline OLD_TEXT2PDF]
                                   [--winansi-size 20] [--rounds 3] [--work /tmp/text2pdf-bench]
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import converter_bench as cb  # noqa: E402

ROOT = cb.ROOT
PAPS_NAME = "paps | ps2pdf"


def paps_entry():
    if not (shutil.which("paps") and shutil.which("ps2pdf")):
        return []
    return [(PAPS_NAME, cb.pipeline(["paps", "--font=Monospace 10", "{src}"],
                                     ["ps2pdf", "-", "{out}"], out_by_stage=True))]


def fonts_of(pdf):
    """The embedded fonts of a PDF as pdffonts lists them: 'name (type)', one per font."""
    if not shutil.which("pdffonts"):
        return []
    lines = subprocess.run(["pdffonts", pdf], capture_output=True, text=True).stdout.splitlines()
    fonts = []
    for line in lines[2:]:
        fields = line.split()
        if fields:
            emb = "embedded subset" if "yes yes" in line else "not embedded" if " no " in line \
                else "embedded"
            fonts.append(f"{fields[0]} ({emb})")
    return fonts


def short_text(args, converter, work):
    """The whole document for one line of each script, in each layout and from the others."""
    source = os.path.join(work, "multilingual-short.txt")
    subprocess.run([sys.executable, os.path.join(HERE, "make_multilingual.py"), "--short",
                    source], check=True)
    print()
    print(f"== short text: one line of each script ({os.path.getsize(source)} bytes); "
          f"goal: text2pdf under 100 KB")
    entries = cb.layout_entries("text2pdf", converter) + \
        cb.other_converters(("texttopdf",)) + paps_entry()
    out = os.path.join(work, "short.pdf")
    for name, build in entries:
        if os.path.exists(out):
            os.unlink(out)
        stages, redirect = build(source, out)
        cb.timed(stages, redirect, work)
        size = os.path.getsize(out)
        fonts = fonts_of(out) if name.startswith("text2pdf") else []
        print(f"{name:40} {size:8d} bytes ({size / 1024:.1f} KB)"
              + (f"; fonts: {', '.join(fonts)}" if fonts else ""))


def winansi(args, converter, work):
    inputs = cb.make_inputs(args.work, [args.winansi_size], "make_text.py", "text")
    source = inputs[args.winansi_size]
    print()
    print(f"== WinAnsi-only text ({args.winansi_size:g} MB of bench/make_text.py), text2pdf against "
          f"the earlier build; goal: within 10% in throughput and size; load average {cb.load()}")
    new = cb.layout_entries("text2pdf", converter)
    old = cb.layout_entries("baseline text2pdf", [os.path.abspath(args.baseline)])
    results = cb.run_rounds(new + old, source, args.rounds, work, "WinAnsi ")
    cb.print_table(results)
    for (n, _), (o, _) in zip(new, old):
        r, b = results[n], results[o]
        cpu = (f", {r.cpu_rate / b.cpu_rate:.3f} by CPU time" if min(r.cpu, b.cpu) >= cb.MIN_CPU
               else "")
        print(f"{n}: {r.rate / b.rate:.3f} of the earlier build's throughput by wall time{cpu}; "
              f"output {r.output / b.output:.3f} of its size")
    print(f"load average after: {cb.load()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(ROOT, "build/posix/bin/text2pdf"))
    parser.add_argument("--sizes", default="0.5,1,5,100", help="input sizes in MB")
    parser.add_argument("--compare", type=float, default=5,
                        help="the size on which text2pdf is compared with texttopdf")
    parser.add_argument("--paps-size", type=float, default=0.5,
                        help="the size on which paps | ps2pdf runs")
    parser.add_argument("--baseline", help="the text2pdf of an earlier build, for WinAnsi text")
    parser.add_argument("--winansi-size", type=float, default=20)
    parser.add_argument("--work", default="/tmp/text2pdf-bench")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    sizes = sorted(set([float(s) for s in args.sizes.split(",")] + [args.compare, args.paps_size]))
    os.makedirs(args.work, exist_ok=True)
    inputs = cb.make_inputs(args.work, sizes, "make_multilingual.py", "multilingual")
    converter = [os.path.abspath(args.converter)]
    work = cb.scratch(args.work)

    print(f"cores: {os.cpu_count()}, best of {args.rounds} rounds (a run over "
          f"{cb.SLOW_SECONDS} s: one round); load average 1/5/15 min shown per size")
    ours = cb.layout_entries("text2pdf", converter)
    results = {}
    for size in sizes:
        entries = ours + cb.other_converters(("texttopdf",))
        if size == args.paps_size:
            entries += paps_entry()
        print()
        print(f"== {size:g} MB multilingual text, load average before {cb.load()}", flush=True)
        results[size] = cb.run_rounds(entries, inputs[size], args.rounds, work,
                                      f"{size:g} MB ")
        cb.print_table(results[size])
        print(f"load average after: {cb.load()}")

    print()
    print("text2pdf against the others on the same text (goal: at least 10 x their throughput, "
          "output smaller than theirs)")
    for size, other in ((args.compare, cb.TEXTTOPDF_NAME), (args.paps_size, PAPS_NAME)):
        theirs = results[size].get(other)
        if not theirs:
            continue
        for name, _ in ours:
            r = results[size][name]
            cpu = (f", {r.cpu_rate / theirs.cpu_rate:.1f} x by CPU time"
                   if min(r.cpu, theirs.cpu) >= cb.MIN_CPU else "")
            print(f"{size:g} MB, {name}: {r.rate / theirs.rate:.1f} x {other}'s throughput by wall "
                  f"time{cpu}; output "
                  f"{r.output / theirs.output:.3f} of its size ({r.output} against "
                  f"{theirs.output} bytes)")
    for name, _ in ours:
        peaks = ", ".join(f"{results[s][name].peak} KiB at {s:g} MB" for s in sizes)
        print(f"{name}: peak RSS {peaks}")

    short_text(args, converter, work)
    if args.baseline:
        winansi(args, converter, work)


if __name__ == "__main__":
    main()
