#!/usr/bin/env python3
"""Prints the benchmark table: figure, value, baseline, ratio, then each goal
met or missed.

usage: report.py RESULTS.json...

Each file is the JSON output of one benchmark binary run with repetitions.
Every figure is the median of its repetitions, and every ratio is taken
between two figures of the same run.
"""
import json
import re
import statistics
import sys

from step_report import step_rows

SIZES = [1000, 10000, 100000, 1000000]


class Results:
    def __init__(self, files):
        self.runs = {}  # run name -> list of repetitions
        self.errors = {}
        for path in files:
            with open(path) as stream:
                report = json.load(stream)
            for run in report["benchmarks"]:
                if run.get("run_type") != "iteration":
                    continue
                name = re.sub(r"/iterations:\d+|/manual_time", "", run["run_name"])
                if run.get("error_occurred"):
                    self.errors[name] = run.get("error_message", "error")
                    continue
                self.runs.setdefault(name, []).append(run)

    def has(self, name):
        return name in self.runs

    def median(self, name, key="real_time"):
        """The median of a run's repetitions: times in ns, counters as they are
        (per_element in seconds, given back in ns)."""
        runs = self.runs.get(name)
        if not runs:
            return None
        values = []
        for run in runs:
            if key == "real_time":
                scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
                values.append(run["real_time"] * scale)
            elif key == "per_element":
                values.append(run["per_element"] * 1e9)
            else:
                values.append(run[key])
        return statistics.median(values)


def duration(ns):
    if ns is None:
        return "-"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def ratio_of(value, baseline):
    if value is None or baseline is None or baseline == 0:
        return None
    return value / baseline


def size_name(size):
    return f"{size:,}"


class Table:
    def __init__(self):
        self.rows = []
        self.goals = []

    def row(self, figure, value, baseline, ratio):
        self.rows.append((figure, value, baseline, "-" if ratio is None else f"{ratio:.3g}x"))

    def goal(self, text, met, detail):
        self.goals.append((text, met, detail))

    def print(self):
        header = ("figure", "value", "baseline", "ratio")
        widths = [max(len(row[i]) for row in self.rows + [header]) for i in range(4)]
        line = "  ".join("-" * width for width in widths)
        print("  ".join(cell.ljust(width) for cell, width in zip(header, widths)).rstrip())
        print(line)
        for row in self.rows:
            print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
        print()
        print("goals")
        for text, met, detail in self.goals:
            state = {True: "met", False: "MISSED", None: "not measured"}[met]
            print(f"  [{state}] {text}: {detail}")


def window_rows(results, table):
    event = results.median("BM_WindowEvent")
    copy = results.median("BM_WindowEventBytes")
    table.row("1 window event end to end, embedded, tracing off (per event)",
              duration(event), f"{duration(copy)} same bytes to a no-op receiver",
              ratio_of(event, copy))
    return event


def selection_rows(results, table):
    baseline = {n: results.median(f"BM_HashSetBaseline/{n}", "per_element") for n in SIZES}
    measured = [("leader ForceSynchro", "BM_LeaderForceSynchro"),
                ("observer apply", "BM_ObserverApplyReplace"),
                ("ForceSynchro + apply, embedded", "BM_CoReviewForceSynchro")]
    for label, name in measured:
        for n in SIZES:
            value = results.median(f"{name}/{n}", "per_element")
            table.row(f"2 selection {label}, N = {size_name(n)} (per element)", duration(value),
                      f"{duration(baseline[n])} vector + hash set", ratio_of(value, baseline[n]))
    growth = {}
    for label, name in measured + [("baseline", "BM_HashSetBaseline")]:
        growth[name] = []
        for small, large in zip(SIZES, SIZES[1:]):
            step = ratio_of(results.median(f"{name}/{large}"), results.median(f"{name}/{small}"))
            growth[name].append(step)
    for label, name in measured:
        for (small, large), step, base in zip(zip(SIZES, SIZES[1:]), growth[name],
                                              growth["BM_HashSetBaseline"]):
            table.row(f"2 selection {label}, growth {size_name(small)} -> {size_name(large)}",
                      "-" if step is None else f"{step:.3g}x",
                      "-" if base is None else f"{base:.3g}x vector + hash set",
                      ratio_of(step, base))
    for n in SIZES:
        value = results.median(f"BM_SelectionPeakMemory/{n}", "peak_bytes_per_element")
        base = results.median(f"BM_HashSetPeakMemory/{n}", "peak_bytes_per_element")
        resident = results.median(f"BM_SelectionPeakMemory/{n}", "rss_bytes_per_element")
        table.row(f"2 selection peak memory, N = {size_name(n)} (per element; resident "
                  f"{'-' if resident is None else f'{resident:.0f} B'})",
                  "-" if value is None else f"{value:.0f} B",
                  "-" if base is None else f"{base:.0f} B vector + hash set", ratio_of(value, base))

    steps = [s for s in growth["BM_ObserverApplyReplace"] if s is not None]
    if len(steps) == len(SIZES) - 1:
        table.goal("selection apply grows linearly, at most 11x per tenfold step up to 1,000,000",
                   max(steps) <= 11, ", ".join(f"{s:.3g}x" for s in steps))
    else:
        table.goal("selection apply grows linearly, at most 11x per tenfold step up to 1,000,000",
                   None, "incomplete")
    ratios = [ratio_of(results.median(f"BM_ObserverApplyReplace/{n}", "per_element"), baseline[n])
              for n in SIZES]
    if all(r is not None for r in ratios):
        table.goal("selection apply within 10x of the hash-set baseline per element",
                   max(ratios) <= 10, ", ".join(f"{r:.3g}x" for r in ratios))
    else:
        table.goal("selection apply within 10x of the hash-set baseline per element", None,
                   "incomplete")


def wire_rows(results, table):
    streamer = results.median("BM_StreamerEncodeDecode")
    copy = results.median("BM_Memcpy")
    protobuf = results.median("BM_ProtobufEncodeDecode")
    if streamer is None:
        table.row("3 wire: streamer encode + decode, 100,000 paths", "not built",
                  "(protocol buffers missing)", None)
        table.goal("streamer encode+decode faster than protocol buffers", None, "not built")
        table.goal("streamer encode+decode within 5x of memcpy", None, "not built")
        return
    table.row("3 wire: streamer encode + decode, 100,000 paths", duration(streamer),
              f"{duration(copy)} memcpy of the same bytes", ratio_of(streamer, copy))
    table.row("3 wire: streamer encode + decode, 100,000 paths", duration(streamer),
              f"{duration(protobuf)} protocol buffers", ratio_of(streamer, protobuf))
    for label, ours, theirs in (("encode", "BM_StreamerEncode", "BM_ProtobufEncode"),
                                ("decode", "BM_StreamerDecode", "BM_ProtobufDecode")):
        value = results.median(ours)
        base = results.median(theirs)
        table.row(f"3 wire: streamer {label} alone", duration(value),
                  f"{duration(base)} protocol buffers", ratio_of(value, base))
    parse = results.median("BM_ProtobufParseOnly")
    table.row("3 wire: protocol buffers parse alone (no path elements)", duration(parse),
              f"{duration(copy)} memcpy", ratio_of(parse, copy))
    table.goal("streamer encode+decode faster than protocol buffers on the same data",
               streamer < protobuf, f"{ratio_of(streamer, protobuf):.3g}x")
    table.goal("streamer encode+decode within 5x of memcpy", streamer <= 5 * copy,
               f"{ratio_of(streamer, copy):.3g}x")


def nats_rows(results, table):
    goal = "NATS end to end within 1.5x of the raw libnats round trip at p50, 1 and 10 observers"
    if not results.has("BM_NatsActionToApplied/1"):
        table.row("4 NATS action to applied", "not run", "(nats-server or libnats missing)", None)
        table.goal(goal, None, "not run")
        return
    frame = results.median("BM_RawNatsFanOut/1", "bytes_per_event")
    frames = results.median("BM_RawNatsFanOut/1", "frames_per_event")
    same = ("-" if frame is None else f"{frames:.0f} frame(s), {frame:.0f} B") + " raw libnats"
    p50_ratios = {}
    for observers in (1, 10, 50):
        for rank in ("p50", "p99"):
            value = results.median(f"BM_NatsActionToApplied/{observers}", f"{rank}_ns")
            base = results.median(f"BM_RawNatsFanOut/{observers}", f"{rank}_ns")
            ratio = ratio_of(value, base)
            if rank == "p50":
                p50_ratios[observers] = ratio
            table.row(f"4 NATS action to applied, {observers} observer(s), {rank}", duration(value),
                      f"{duration(base)} {same}", ratio)
    burst = results.median("BM_NatsBurst")
    raw = results.median("BM_RawNatsBurst")
    rate = results.median("BM_NatsBurst", "events_per_second")
    raw_rate = results.median("BM_RawNatsBurst", "events_per_second")
    table.row("4 NATS burst of 100,000 window events, 1 observer (" +
              ("-" if rate is None else f"{rate:,.0f} events/s") + ")", duration(burst),
              f"{duration(raw)} raw libnats (" +
              ("-" if raw_rate is None else f"{raw_rate:,.0f} events/s") + ")",
              ratio_of(burst, raw))
    measured = [p50_ratios.get(1), p50_ratios.get(10)]
    if all(r is not None for r in measured):
        table.goal(goal, max(measured) <= 1.5, ", ".join(f"{r:.3g}x" for r in measured))
    else:
        table.goal(goal, None, "incomplete")


def stage_rows(results, table, event):
    test = results.median("BM_DevelopmentStageTest")
    call = results.median("BM_EmptyCall")
    table.row("5 development-stage test, tracing off (per test)", duration(test),
              f"{duration(call)} an empty call", ratio_of(test, call))
    tests = results.median("BM_WindowEvent", "stage_tests_per_event")
    if tests is not None and test is not None:
        table.row(f"5 development-stage tests on a window event ({tests:.0f} tests)",
                  duration(tests * test), f"{duration(event)} the window event",
                  ratio_of(tests * test, event))


def studio_rows(results, table):
    goal = "observers' trees follow 10,000 rows of 100,000 within 2x of QItemSelectionModel::select"
    if not results.has("BM_TreeFollows10k"):
        table.row("6 studio", "not built", "(Qt 6 missing)", None)
        table.goal(goal, None, "not built")
        return
    for rank in ("p50", "p99"):
        value = results.median("BM_StudioTreeClick", f"{rank}_ns")
        base = results.median("BM_HostSelect", f"{rank}_ns")
        table.row(f"6 studio: leader's click in the tree until both observers' trees show it, {rank}",
                  duration(value), f"{duration(base)} the same selection, coreview without windows",
                  ratio_of(value, base))
    follows = results.median("BM_TreeFollows10k")
    select = results.median("BM_QtSelect10k")
    ratio = ratio_of(follows, select)
    table.row("6 studio: observer's tree follows 10,000 rows of 100,000 (set notified to tree shown)",
              duration(follows), f"{duration(select)} QItemSelectionModel::select, same rows", ratio)
    value = results.median("BM_StudioSelect10k")
    base = results.median("BM_HostSelect10k")
    table.row("6 studio: leader selects those rows until both observers' trees show them",
              duration(value), f"{duration(base)} the same command, coreview without windows",
              ratio_of(value, base))
    table.goal(goal, None if ratio is None else ratio <= 2, "-" if ratio is None else f"{ratio:.3g}x")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    results = Results(sys.argv[1:])
    table = Table()
    event = window_rows(results, table)
    selection_rows(results, table)
    wire_rows(results, table)
    nats_rows(results, table)
    stage_rows(results, table, event)
    step_rows(results, table, duration, ratio_of)
    studio_rows(results, table)
    table.print()
    for name, message in sorted(results.errors.items()):
        print(f"error in {name}: {message}")
    return 1 if results.errors else 0


if __name__ == "__main__":
    sys.exit(main())
