#!/usr/bin/env python3
"""Converter benchmark: text2pdf side by side with CUPS texttopdf, enscript | ps2pdf and
a2ps | ps2pdf on the same generated text, in one run; optionally the text2pdf of an earlier build
(--baseline) and the Win32 TEXT2PDF.EXE, new and earlier, under Wine (--wine).

For each input size (1, 20 and 100 MB by default) and each converter it prints the wall time, the
throughput, the CPU time, the size of the PDF against the input and the peak resident memory
(/usr/bin/time; for a pipeline the largest of its processes and their sum), and each converter's
throughput in times that of CUPS texttopdf, by wall time and by CPU time. text2pdf runs in the
three layouts the front end composes; the others run with their defaults. The summary gives, per
layout, the factor over texttopdf, the output against the input, the new build against the
earlier one, and the peak memory at each size.

On a shared machine the load changes during a run, so the converters run in rounds, one after the
other in each round (each round starting one converter further on), and the best round of each
counts (--rounds, default 3): the shortest wall time, the least CPU time, the largest peak memory
of all rounds. A converter that takes longer than a minute runs in the first round only. The load
average is printed before and after each size.

Under Wine (cmake/wine-run, with a scratch WINEPREFIX under --work) the figures include Wine's own
start and overhead; the Win32 programs run on the --wine-sizes texts (1 and 20 MB) only.

Debian packages: enscript a2ps ghostscript cups-filters time (wine for --wine). Not part of the
tests.

Usage: bench/converter_bench.py [--converter build/posix/bin/text2pdf] [--sizes 1,20,100]
                                [--baseline OLD_TEXT2PDF] [--wine [--wine-converter NEW.EXE]
                                [--wine-baseline OLD.EXE] [--wine-sizes 1,20]]
                                [--rounds 3] [--work /tmp/text2pdf-bench] [--skip-others]
"""

import argparse
import atexit
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TEXTTOPDF = "/usr/lib/cups/filter/texttopdf"
TEXTTOPDF_NAME = "cups texttopdf"
WINE_RUN = os.path.join(ROOT, "cmake", "wine-run")
SLOW_SECONDS = 60
# GNU time gives CPU time in hundredths of a second: below this, no throughput by CPU time.
MIN_CPU = 0.1

# The three layouts of the front end: (name, text2pdf options).
LAYOUTS = [
    ("landscape 132", "-c160 -L -s8 -v7"),
    ("portrait 132", "-l92 -c132 -s6 -v8"),
    ("portrait 80", ""),
]


def cut_inputs(big, sizes, work, stem):
    """The inputs of each size: the first lines of the text `big`."""
    inputs = {}
    with open(big, "rb") as f:
        data = f.read()
    for size in sizes:
        path = os.path.join(work, f"{stem}-{size:g}MB.txt")
        if path != big and not (os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(big)):
            cut = data.rfind(b"\n", 0, int(size * 1024 * 1024)) + 1
            with open(f"{path}.{os.getpid()}", "wb") as f:
                f.write(data[:cut])
            os.replace(f"{path}.{os.getpid()}", path)
        inputs[size] = path
    return inputs


def make_inputs(work, sizes, generator, stem):
    """One generated text of the largest size (generator: a script of bench/ taking PATH and
    MEGABYTES); the smaller inputs are its first lines."""
    largest = max(sizes)
    big = os.path.join(work, f"{stem}-{largest:g}MB.txt")
    if not os.path.exists(big) or os.path.getsize(big) < largest * 1024 * 1024:
        print(f"generating {largest:g} MB of text ...", file=sys.stderr, flush=True)
        # Written aside and renamed: another benchmark may be reading the same work folder.
        subprocess.run([sys.executable, os.path.join(HERE, generator), f"{big}.{os.getpid()}",
                        str(largest)], check=True)
        os.replace(f"{big}.{os.getpid()}", big)
    return cut_inputs(big, sizes, work, stem)


def scratch(work):
    """A folder of this run's own under the work folder, for the outputs and time reports."""
    path = tempfile.mkdtemp(prefix="run-", dir=work)
    atexit.register(shutil.rmtree, path, True)
    return path


def timed(stages, output, work):
    """Runs a pipeline of commands (lists), the last one's stdout into `output` unless the stage
    writes it itself; returns wall seconds, CPU seconds, peak RSS of the largest process and the
    sum of the peaks, in KiB."""
    parts = []
    reports = []
    for i, stage in enumerate(stages):
        report = os.path.join(work, f"time-{i}.txt")
        reports.append(report)
        parts.append(" ".join(["/usr/bin/time", "-f", "'%e %U %S %M'", "-o", report] +
                              [shlex.quote(a) for a in stage]))
    command = " | ".join(parts)
    if output:
        command += " > " + shlex.quote(output)
    start = time.monotonic()
    subprocess.run(["sh", "-c", command], check=True, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    cpu, peaks = 0.0, []
    for report in reports:
        with open(report) as f:
            fields = f.read().split()[-4:]
        cpu += float(fields[1]) + float(fields[2])
        peaks.append(int(fields[3]))
    return wall, cpu, max(peaks), sum(peaks)


class Result:
    """The best of the rounds of one converter on one input."""

    def __init__(self, megabytes, input_bytes):
        self.megabytes = megabytes
        self.input_bytes = input_bytes
        self.wall = self.cpu = float("inf")
        self.output = 0
        self.peak = self.total = 0
        self.runs = 0

    def add(self, wall, cpu, output, peak, total):
        if wall < self.wall:
            self.wall, self.output = wall, output
        self.cpu = min(self.cpu, cpu)
        self.peak, self.total = max(self.peak, peak), max(self.total, total)
        self.runs += 1

    @property
    def rate(self):
        return self.megabytes / self.wall

    @property
    def cpu_rate(self):
        return self.megabytes / max(self.cpu, 1e-3)

    @property
    def ratio(self):
        return self.output / self.input_bytes


def run_rounds(entries, source, rounds, work, label=""):
    """Runs each entry (name, build; build(src, out) gives the stages and the redirection) on
    `source` in `rounds` rounds; returns {name: Result}."""
    input_bytes = os.path.getsize(source)
    megabytes = input_bytes / (1024 * 1024)
    results = {name: Result(megabytes, input_bytes) for name, _ in entries}
    out = os.path.join(work, "out.pdf")
    for round_number in range(rounds):
        shift = round_number % len(entries)
        for name, build in entries[shift:] + entries[:shift]:
            if round_number > 0 and results[name].wall > SLOW_SECONDS:
                continue
            if os.path.exists(out):
                os.unlink(out)
            stages, redirect = build(source, out)
            print(f"  {label}round {round_number + 1}: {name} ...", file=sys.stderr, flush=True)
            wall, cpu, peak, total = timed(stages, redirect, work)
            results[name].add(wall, cpu, os.path.getsize(out), peak, total)
    return results


def print_table(results, reference=TEXTTOPDF_NAME):
    base = results.get(reference)
    print(f"{'converter':40} {'input MB':>8} {'wall s':>8} {'MB/s':>8} {'CPU s':>8} "
          f"{'CPU MB/s':>8} {'output bytes':>13} {'out/in':>7} {'peak KiB':>9} {'sum KiB':>9} "
          f"{'x tt wall':>9} {'x tt CPU':>8} {'runs':>4}")
    for name, r in results.items():
        timed_cpu = r.cpu >= MIN_CPU and (not base or base.cpu >= MIN_CPU)
        times = (f"{r.rate / base.rate:9.1f} " if base else f"{'-':>9} ") + \
            (f"{r.cpu_rate / base.cpu_rate:8.1f}" if base and timed_cpu else f"{'-':>8}")
        cpu_rate = f"{r.cpu_rate:8.1f}" if r.cpu >= MIN_CPU else f"{'-':>8}"
        print(f"{name:40} {r.megabytes:8.1f} {r.wall:8.2f} {r.rate:8.1f} {r.cpu:8.2f} "
              f"{cpu_rate} {r.output:13d} {r.ratio:7.3f} {r.peak:9d} {r.total:9d} "
              f"{times} {r.runs:4d}", flush=True)


def load():
    return "/".join(f"{x:.1f}" for x in os.getloadavg())


def pipeline(*stages, out_by_stage=False):
    """A build function for run_rounds: the stages, with {src} and {out} filled in; the last
    stage's stdout goes to the output unless out_by_stage."""
    def build(src, out):
        filled = [[a.format(src=src, out=out) for a in stage] for stage in stages]
        return filled, (None if out_by_stage else out)
    return build


def other_converters(which=("texttopdf", "enscript", "a2ps")):
    """The comparators that are installed, by name."""
    entries = []
    if "texttopdf" in which and os.access(TEXTTOPDF, os.X_OK):
        entries.append((TEXTTOPDF_NAME, pipeline([TEXTTOPDF, "1", "bench", "bench", "1", "",
                                                  "{src}"])))
    if "enscript" in which and shutil.which("enscript") and shutil.which("ps2pdf"):
        entries.append(("enscript | ps2pdf", pipeline(["enscript", "-q", "-B", "-p", "-", "{src}"],
                                                      ["ps2pdf", "-", "{out}"], out_by_stage=True)))
    if "a2ps" in which and shutil.which("a2ps") and shutil.which("ps2pdf"):
        entries.append(("a2ps | ps2pdf", pipeline(["a2ps", "-q", "-B", "-1", "-o", "-", "{src}"],
                                                  ["ps2pdf", "-", "{out}"], out_by_stage=True)))
    return entries


def layout_entries(prefix, command, path_of=lambda p: p):
    """text2pdf (command: a list) in the three layouts, named prefix + layout."""
    entries = []
    for layout, options in LAYOUTS:
        def build(src, out, options=options):
            return [command + options.split() + [path_of(src)]], out
        entries.append((f"{prefix} {layout}", build))
    return entries


def windows_path(path):
    """The path as a Win32 program under Wine sees it: drive Z: is the root of the host."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def prepare_wine(work, programs):
    os.environ["WINEPREFIX"] = os.path.join(work, "wineprefix")
    os.environ.setdefault("WINEDEBUG", "-all")
    print(f"starting Wine in {os.environ['WINEPREFIX']} ...", file=sys.stderr, flush=True)
    for program in programs:
        subprocess.run(["sh", WINE_RUN, program, "-V"], check=False, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def summary(all_results, rows, sizes, baseline_of):
    """Per row: times texttopdf (wall and CPU) and out/in at each size, the new build against the
    earlier one, peak RSS at each size."""
    print()
    print("summary (x tt: times the throughput of CUPS texttopdf in the same run; "
          "new/old: against the earlier build, same layout, same run)")
    for name in rows:
        present = [s for s in sizes if name in all_results[s]]
        if not present:
            continue
        parts = []
        for s in present:
            r = all_results[s][name]
            tt = all_results[s].get(TEXTTOPDF_NAME)
            figure = f"{s:g} MB: {r.rate:.1f} MB/s"
            if tt:
                figure += f", x tt {r.rate / tt.rate:.1f} wall"
                if min(r.cpu, tt.cpu) >= MIN_CPU:
                    figure += f" / {r.cpu_rate / tt.cpu_rate:.1f} CPU"
            figure += f", out/in {r.ratio:.3f}"
            old = baseline_of.get(name)
            if old and old in all_results[s]:
                o = all_results[s][old]
                figure += f", new/old MB/s {r.rate / o.rate:.2f} wall"
                if min(r.cpu, o.cpu) >= MIN_CPU:
                    figure += f" / {r.cpu_rate / o.cpu_rate:.2f} CPU"
                figure += f", size {r.output / o.output:.3f}"
            parts.append(figure)
        peaks = ", ".join(f"{all_results[s][name].peak} KiB at {s:g} MB" for s in present)
        print(f"{name}:")
        for part in parts:
            print(f"    {part}")
        print(f"    peak RSS {peaks}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(ROOT, "build/posix/bin/text2pdf"))
    parser.add_argument("--baseline", help="the text2pdf of an earlier build, run beside it")
    parser.add_argument("--sizes", default="1,20,100", help="input sizes in MB, comma-separated")
    parser.add_argument("--wine", action="store_true",
                        help="also run the Win32 TEXT2PDF.EXE (new and --wine-baseline) under Wine")
    parser.add_argument("--wine-converter",
                        default=os.path.join(ROOT, "build/win32/bin/TEXT2PDF.EXE"))
    parser.add_argument("--wine-baseline", help="the TEXT2PDF.EXE of an earlier build")
    parser.add_argument("--wine-sizes", default="1,20",
                        help="the input sizes (of --sizes) the Win32 programs run on")
    parser.add_argument("--work", default="/tmp/text2pdf-bench")
    parser.add_argument("--skip-others", action="store_true", help="run text2pdf only")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    sizes = [float(s) for s in args.sizes.split(",")]
    wine_sizes = [float(s) for s in args.wine_sizes.split(",")] if args.wine else []
    os.makedirs(args.work, exist_ok=True)
    inputs = make_inputs(args.work, sorted(set(sizes + wine_sizes)), "make_text.py", "text")
    work = scratch(args.work)

    rows, baseline_of = [], {}
    entries = layout_entries("text2pdf", [os.path.abspath(args.converter)])
    rows += [n for n, _ in entries]
    if args.baseline:
        old = layout_entries("baseline text2pdf", [os.path.abspath(args.baseline)])
        baseline_of.update({n: o for (n, _), (o, _) in zip(entries, old)})
        entries += old
        rows += [n for n, _ in old]
    wine_entries = []
    if args.wine:
        programs = [os.path.abspath(args.wine_converter)]
        new = layout_entries("TEXT2PDF.EXE (Wine)", ["sh", WINE_RUN, programs[0]], windows_path)
        wine_entries += new
        rows += [n for n, _ in new]
        if args.wine_baseline:
            programs.append(os.path.abspath(args.wine_baseline))
            old = layout_entries("baseline TEXT2PDF.EXE (Wine)", ["sh", WINE_RUN, programs[1]],
                                 windows_path)
            baseline_of.update({n: o for (n, _), (o, _) in zip(new, old)})
            wine_entries += old
            rows += [n for n, _ in old]
        prepare_wine(args.work, programs)
    if not args.skip_others:
        entries += other_converters()

    print(f"cores: {os.cpu_count()}, best of {args.rounds} rounds (a run over "
          f"{SLOW_SECONDS} s: one round); load average 1/5/15 min shown per size")
    all_results = {}
    for size in sorted(set(sizes + wine_sizes)):
        these = (entries if size in sizes else
                 [e for e in entries if e[0] == TEXTTOPDF_NAME]) + \
                (wine_entries if size in wine_sizes else [])
        print()
        print(f"== {size:g} MB text, load average before {load()}", flush=True)
        all_results[size] = run_rounds(these, inputs[size], args.rounds, work,
                                       f"{size:g} MB ")
        print_table(all_results[size])
        print(f"load average after: {load()}")
    summary(all_results, rows, sorted(all_results), baseline_of)


if __name__ == "__main__":
    main()
