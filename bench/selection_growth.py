#!/usr/bin/env python3
"""Runs bench_selection and prints, for each benchmark, the time per element
at every size and the growth of the total time from 10,000 to 100,000
elements (a linear cost grows about 10x).

usage: selection_growth.py PATH/TO/bench_selection [benchmark options...]
"""
import collections
import json
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    command = [sys.argv[1], "--benchmark_format=json", "--benchmark_repetitions=3"] + sys.argv[2:]
    report = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    times = collections.defaultdict(dict)  # benchmark -> size -> best time, ns
    per_element = collections.defaultdict(dict)
    for run in report["benchmarks"]:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        name, size = run["run_name"].rsplit("/", 1)
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
        time = run["real_time"] * scale
        if time < times[name].get(int(size), float("inf")):
            times[name][int(size)] = time
            per_element[name][int(size)] = run["per_element"] * 1e9
    for name, by_size in times.items():
        sizes = sorted(by_size)
        figures = ", ".join(f"{size}: {per_element[name][size]:.0f} ns" for size in sizes)
        growth = ""
        if 10000 in by_size and 100000 in by_size:
            growth = f"; 10,000 -> 100,000: {by_size[100000] / by_size[10000]:.1f}x"
        print(f"{name}: per element {figures}{growth}")


if __name__ == "__main__":
    main()
