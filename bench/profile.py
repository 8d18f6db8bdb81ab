#!/usr/bin/env python3
"""Instructions per unit of work, counted by callgrind: stable on a shared
machine, where times are not. Builds nothing: run bench/run (or build the
benchmark) first.

  bench/profile.py window      the window event, its two baselines
  bench/profile.py selection   the observer's apply per element, and the
                               hand-written apply, at 1,000 to 1,000,000

Each figure is collected inside one function only (--toggle-collect, by its
whole name from its start, return type and all, to its closing parenthesis:
a function whose name holds it, a lambda defined in it or a template given
one, would toggle the collection off again), and divided by the calls of
another made inside it: the events, or the applies times their elements.
--keep DIR keeps callgrind's files for callgrind_annotate.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

BIN = os.environ.get("VEL_BENCH_BIN") or os.path.join(os.path.dirname(__file__), "..", "build", "release", "bin")

# The whole name of the benchmarks' loop of events, up to its template argument.
EVENTS = "void (anonymous namespace)::RunEvents"
# name, binary, benchmark filter, function collected, function counted, units per call
WINDOW = [
    ("window event", "bench_window", "BM_WindowEvent$", f"{EVENTS}<bench::ModuleWindows>",
     "VELFrmLayout::SetCurrentWindow", 0.5),
    ("frame's two activations", "bench_window", "BM_WindowFrameOnly$",
     f"{EVENTS}<bench::FrameOnlyWindows>", "VELFrmLayout::SetCurrentWindow", 0.5),
    ("hand-written sync", "bench_window", "BM_WindowHandWrittenSync$",
     f"{EVENTS}<bench::HandWrittenSync>", "VELFrmLayout::SetCurrentWindow", 0.5),
]


def Selection():
    for size in (1000, 10000, 100000, 1000000):
        yield (f"apply {size:,}", "bench_selection", f"BM_ObserverApplyReplace/{size}$",
               "VELAfrCollabSelection::ReceiveMessage", "VELAfrCollabSelection::ReceiveMessage",
               size)
        yield (f"flat_hash_set {size:,}", "bench_selection", f"BM_FlatHashSetApply/{size}$",
               "bench::FlatHashSetSelection::Apply", "bench::FlatHashSetSelection::Apply", size)


def Costs(path):
    """Calls and inclusive instructions of every function called, by name."""
    names = {}
    calls = collections.Counter()
    inclusive = collections.Counter()
    callee = None
    pending = None
    with open(path) as lines:
        for line in lines:
            if line.startswith(("fn=", "cfn=")):
                key, _, rest = line.rstrip("\n").partition("=")
                match = re.match(r"\((\d+)\)(?: (.*))?", rest)
                name = rest
                if match:
                    if match.group(2):
                        names[match.group(1)] = match.group(2)
                    name = names.get(match.group(1), match.group(1))
                if key == "cfn":
                    callee = name
            elif line.startswith("calls="):
                pending = int(line[6:].split()[0])
            elif pending is not None and line[:1] in "0123456789+-*":
                fields = line.split()
                calls[callee] += pending
                inclusive[callee] += int(fields[1]) if len(fields) > 1 else 0
                pending = None
    return calls, inclusive


def Measure(case, keep):
    name, binary, bench_filter, collected, counted, units = case
    out = os.path.join(keep, re.sub(r"\W+", "_", name) + ".callgrind")
    subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
         f"--toggle-collect={collected}(*)", os.path.join(BIN, binary),
         f"--benchmark_filter={bench_filter}", "--benchmark_min_time=0.01"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    calls, inclusive = Costs(out)

    def Find(table, function):
        # The function itself, not the lambdas defined in it.
        return sum(value for key, value in table.items()
                   if f"{function}(" in key and "{lambda" not in key)

    total = Find(inclusive, collected)
    count = Find(calls, counted) * units
    if count == 0:
        sys.exit(f"bench/profile.py: {name}: no call of {counted} was collected")
    return total / count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=["window", "selection"])
    parser.add_argument("--keep", help="a folder for callgrind's files")
    arguments = parser.parse_args()
    cases = WINDOW if arguments.what == "window" else list(Selection())
    with tempfile.TemporaryDirectory() as scratch:
        keep = arguments.keep or scratch
        os.makedirs(keep, exist_ok=True)
        figures = {case[0]: Measure(case, keep) for case in cases}
    unit = "event" if arguments.what == "window" else "element"
    for name, figure in figures.items():
        print(f"{name:28} {figure:10.1f} instructions per {unit}")
    if arguments.what == "window":
        frames = figures["frame's two activations"]
        print(f"{'window event / activations':28} {figures['window event'] / frames:10.2f}x")


if __name__ == "__main__":
    main()
