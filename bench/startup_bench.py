#!/usr/bin/env python3
"""Start-up benchmark: a command-line run of pageout side by side with the least a program can do
for the same run, in one run of hyperfine.

The reference is bench/startup_reference.c, compiled here with the system's C compiler: it writes
the same banner records and has the same interpreter run the same two commands (converter, then
viewer), each started and waited for. The interpreter does nothing (/bin/true by default), so the
difference is what pageout itself costs: loading, start-up and its own work. Before timing, both
programs run once with an interpreter that logs its arguments: their standard output and the
commands they had run must be the same bytes, or the comparison would be unfair.

The programs run in rounds (--rounds, default 5), both in each round and each first in every other
round; each round's ratio of the fastest runs' times is printed, and the median of those ratios is
the result; the median ratio of processor times (user and system, the children's included) is
printed beside it. --max-ratio makes the script fail (status 1) when the first median is higher.

Debian package: hyperfine. Not part of the tests.

Usage: bench/startup_bench.py [--pageout build/posix/bin/pageout] [--runs 200] [--rounds 5]
                              [--interpreter /bin/true] [--max-ratio 1.1]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

LOGGING_INTERPRETER = """#!/bin/sh
printf '%s\\0' "$@" >> "$0.log"
"""


def build_reference(work):
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        sys.exit("startup_bench: no C compiler (cc) found")
    program = os.path.join(work, "reference")
    subprocess.run([compiler, "-O2", "-o", program, os.path.join(HERE, "startup_reference.c")],
                   check=True)
    return program


def logged_run(program, work):
    """Standard output and the interpreter's argument lists of one run of program on sample.txt."""
    interpreter = os.path.join(work, "log-interpreter")
    with open(interpreter, "w", encoding="ascii") as script:
        script.write(LOGGING_INTERPRETER)
    os.chmod(interpreter, 0o755)
    log = interpreter + ".log"
    if os.path.exists(log):
        os.remove(log)
    result = subprocess.run([program, "sample.txt"], cwd=work, capture_output=True, check=True,
                            stdin=subprocess.DEVNULL, env=dict(os.environ, COMSPEC=interpreter))
    with open(log, "rb") as f:
        return result.stdout, f.read()


def cpu(result):
    return result["user"] + result["system"]


def ms(result):
    return (f"min {result['min'] * 1e3:.3f} ms (median {result['median'] * 1e3:.3f}, "
            f"mean {result['mean'] * 1e3:.3f}, processor {cpu(result) * 1e3:.3f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pageout", default=os.path.join(ROOT, "build", "posix", "bin", "pageout"))
    parser.add_argument("--runs", type=int, default=200, help="runs of each program per round")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--interpreter", default="/bin/true", help="the COMSPEC both programs run")
    parser.add_argument("--max-ratio", type=float, help="fail when the median ratio is higher")
    options = parser.parse_args()
    hyperfine = shutil.which("hyperfine")
    if not hyperfine:
        sys.exit("startup_bench: hyperfine not found (Debian package hyperfine)")
    pageout = os.path.abspath(options.pageout)

    with tempfile.TemporaryDirectory(prefix="startup-bench-") as work:
        shutil.copy(os.path.join(ROOT, "samples", "sample.txt"), work)
        reference = build_reference(work)
        ours, theirs = logged_run(pageout, work), logged_run(reference, work)
        if ours != theirs:
            sys.exit("startup_bench: the reference does not do what pageout does:\n"
                     f"pageout:   {ours!r}\nreference: {theirs!r}")

        environment = dict(os.environ, COMSPEC=options.interpreter)
        ratios, cpu_ratios = [], []
        for round_number in range(1, options.rounds + 1):
            export = os.path.join(work, "round.json")
            commands = [["--command-name", "pageout", f"{pageout} sample.txt"],
                        ["--command-name", "reference", f"{reference} sample.txt"]]
            if round_number % 2 == 0:
                commands.reverse()  # neither program always runs first
            subprocess.run([hyperfine, "--shell=none", "--warmup", "20", "--runs",
                            str(options.runs), "--style", "none", "--export-json", export,
                            *commands[0], *commands[1]],
                           cwd=work, env=environment, check=True, stdout=subprocess.DEVNULL)
            with open(export, encoding="utf-8") as f:
                results = {r["command"]: r for r in json.load(f)["results"]}
            ours, theirs = results["pageout"], results["reference"]
            if any(code != 0 for r in (ours, theirs) for code in r["exit_codes"]):
                sys.exit("startup_bench: a run ended with a non-zero status")
            # Minimums: on a shared machine other work lengthens most runs by more than the whole
            # difference, and by a different amount from round to round; the fastest run of each
            # program is the one least disturbed.
            ratio = ours["min"] / theirs["min"]
            ratios.append(ratio)
            # Processor time (user and system, the children's included) is disturbed less by
            # other work than wall time: a second view of the same difference.
            cpu_ratio = cpu(ours) / cpu(theirs)
            cpu_ratios.append(cpu_ratio)
            medians = ours["median"] / theirs["median"]
            print(f"round {round_number}: pageout {ms(ours)}, reference {ms(theirs)}, ratio of "
                  f"minimums {ratio:.3f}, of medians {medians:.3f}, of processor times "
                  f"{cpu_ratio:.3f}")
        median = statistics.median(ratios)
        print(f"pageout / reference: {median:.3f} (median of {len(ratios)} rounds of "
              f"{options.runs} runs each, interpreter {options.interpreter}); processor time "
              f"{statistics.median(cpu_ratios):.3f}")
        if options.max_ratio is not None and median > options.max_ratio:
            print(f"startup_bench: ratio {median:.3f} above {options.max_ratio}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
