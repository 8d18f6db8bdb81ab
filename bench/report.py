#!/usr/bin/env python3
"""Prints the benchmark table: figure, value, baseline, ratio, then each goal
met or missed.

usage: report.py [--fuzz RATES] RESULTS.json...

Each file is the JSON output of one benchmark binary run with repetitions.
Every figure is the median of its repetitions, and every ratio is taken
between two figures of the same run. RATES, when given, is the table that
fuzz/long-run writes (target, executions, seconds, inputs per second).
"""
import datetime
import json
import os
import re
import statistics
import sys

from flood_report import flood_rows
from step_report import step_rows

SIZES = [1000, 10000, 100000, 1000000]
OBSERVERS = [1, 10, 50, 200]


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
            elif key in run:
                values.append(run[key])
        return statistics.median(values) if values else None


def duration(ns):
    if ns is None:
        return "-"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def number(value, unit=""):
    return "-" if value is None else f"{value:.3g}{unit}"


def ratio_of(value, baseline):
    if value is None or baseline is None or baseline == 0:
        return None
    return value / baseline


def ratios_text(ratios):
    return ", ".join("-" if r is None else f"{r:.3g}x" for r in ratios)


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

    def goal_at_most(self, text, values, limit, detail=None):
        """Met when every value is at most the limit; not measured when one is missing."""
        detail = detail if detail is not None else ratios_text(values)
        if not values or any(v is None for v in values):
            self.goal(text, None, detail or "incomplete")
        else:
            self.goal(text, max(values) <= limit, detail)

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
    frame = results.median("BM_WindowFrameOnly")
    sync = results.median("BM_WindowHandWrittenSync")
    label = "1 window event end to end, embedded, tracing off (per event)"
    table.row(label, duration(event),
              f"{duration(frame)} the frame's two activations (no sync: the floor)",
              ratio_of(event, frame))
    table.row(label, duration(event),
              f"{duration(sync)} a hand-written sync (leaves out window ids, command "
              "availability and the wire's queue)", ratio_of(event, sync))
    allocations = results.median("BM_WindowEventAllocations<bench::ModuleWindows>",
                                 "allocations_per_event")
    frame_allocations = results.median("BM_WindowEventAllocations<bench::FrameOnlyWindows>",
                                       "allocations_per_event")
    sync_allocations = results.median("BM_WindowEventAllocations<bench::HandWrittenSync>",
                                      "allocations_per_event")
    table.row("1 window event, heap allocations per event in steady state", number(allocations),
              f"{number(frame_allocations)} frame, {number(sync_allocations)} hand-written", None)
    growth = results.median("BM_WindowEventAllocations<bench::ModuleWindows>",
                            "live_bytes_growth_per_event")
    frame_growth = results.median("BM_WindowEventAllocations<bench::FrameOnlyWindows>",
                                  "live_bytes_growth_per_event")
    table.row("1 window event, live bytes gained per event over 100,000 events",
              number(growth, " B"), f"{number(frame_growth, ' B')} frame", None)

    table.goal_at_most("window event within 6x of the frame-only activation",
                       [ratio_of(event, frame)], 6)
    table.goal_at_most("0 heap allocations per window event in steady state", [allocations], 0,
                       number(allocations))
    # Flat: less than 10 kB over the whole session.
    table.goal_at_most("memory flat over a session of 100,000 window events", [growth], 0.1,
                       f"{number(growth, ' B')} per event")
    return event


# What the hand-written selection leaves out of ours.
FLAT_HASH_SET = "flat_hash_set apply (entities: no path elements, references or notification)"


def selection_rows(results, table):
    baseline = {n: results.median(f"BM_FlatHashSetApply/{n}", "per_element") for n in SIZES}
    measured = [("leader ForceSynchro", "BM_LeaderForceSynchro"),
                ("observer apply", "BM_ObserverApplyReplace"),
                ("observer apply of a delta", "BM_ObserverApplyDelta"),
                ("ForceSynchro + apply, embedded", "BM_CoReviewForceSynchro")]
    for label, name in measured:
        for n in SIZES:
            value = results.median(f"{name}/{n}", "per_element")
            table.row(f"2 selection {label}, N = {size_name(n)} (per element)", duration(value),
                      f"{duration(baseline[n])} {FLAT_HASH_SET}", ratio_of(value, baseline[n]))

    def growth(name):
        return [ratio_of(results.median(f"{name}/{large}"), results.median(f"{name}/{small}"))
                for small, large in zip(SIZES, SIZES[1:])]

    apply_growth = growth("BM_ObserverApplyReplace")
    for (small, large), step, base in zip(zip(SIZES, SIZES[1:]), apply_growth,
                                          growth("BM_FlatHashSetApply")):
        table.row(f"2 selection observer apply, growth {size_name(small)} -> {size_name(large)}",
                  number(step, "x"), f"{number(base, 'x')} flat_hash_set apply",
                  ratio_of(step, base))

    held = {}
    for n in SIZES:
        base = results.median(f"BM_FlatHashSetMemory/{n}", "held_bytes_per_element")
        for label, name in (("observer", "BM_ObserverSelectionMemory"),
                            ("leader", "BM_LeaderSelectionMemory")):
            value = results.median(f"{name}/{n}", "held_bytes_per_element")
            peak = results.median(f"{name}/{n}", "peak_bytes_per_element")
            resident = results.median(f"{name}/{n}", "rss_bytes_per_element")
            objects = results.median(f"{name}/{n}", "objects_per_element")
            if label == "observer":
                held[n] = value
            table.row(f"2 selection memory held, {label}, N = {size_name(n)} (per element; "
                      f"{number(objects)} path element, peak {number(peak, ' B')}, "
                      f"resident {number(resident, ' B')})",
                      number(value, " B"), f"{number(base, ' B')} flat_hash_set selection",
                      ratio_of(value, base))

    table.goal_at_most("selection apply within 1.2x of the flat_hash_set apply per element, "
                       "N = 1,000 to 1,000,000",
                       [ratio_of(results.median(f"BM_ObserverApplyReplace/{n}", "per_element"),
                                 baseline[n]) for n in SIZES], 1.2)
    table.goal_at_most("selection apply grows linearly, at most 11x per tenfold step",
                       apply_growth, 11)
    table.goal_at_most("selection memory at most 40 B per element per participant (observer)",
                       [held[n] for n in SIZES], 40,
                       ", ".join(number(held[n], " B") for n in SIZES))


# The wire's baselines, each resolving and making path elements as the streamer does.
WIRE_FORMATS = [("FlatBuffers", "FlatBuffers"), ("protocol buffers, arena, flat", "Protobuf"),
                ("Cap'n Proto", "Capnp"), ("a varint format", "Varint")]


def wire_rows(results, table):
    goal = "streamer on 100,000 paths by name within 0.8x of FlatBuffers"
    varint_goal = "streamer on 100,000 paths by name no slower than the varint format"
    streamer = results.median("BM_StreamerEncodeDecode")
    if streamer is None:
        table.row("3 wire: streamer encode + decode, 100,000 paths", "not built",
                  "(protocol buffers, FlatBuffers or Cap'n Proto missing)", None)
        table.goal(goal, None, "not built")
        table.goal(varint_goal, None, "not built")
    else:
        for label, suffix in (("encode + decode", "EncodeDecode"), ("encode alone", "Encode"),
                              ("decode alone", "Decode")):
            value = results.median(f"BM_Streamer{suffix}")
            for format_name, name in WIRE_FORMATS:
                base = results.median(f"BM_{name}{suffix}")
                table.row(f"3 wire: streamer {label}, 100,000 paths", duration(value),
                          f"{duration(base)} {format_name}", ratio_of(value, base))
        ours = results.median("BM_StreamerEncodeDecode", "bytes")
        for format_name, name in WIRE_FORMATS:
            base = results.median(f"BM_{name}EncodeDecode", "bytes")
            table.row("3 wire: message of 100,000 paths (MB)",
                      number(None if ours is None else ours / 1e6),
                      f"{number(None if base is None else base / 1e6)} {format_name}",
                      ratio_of(ours, base))
        table.goal_at_most(goal, [ratio_of(streamer, results.median("BM_FlatBuffersEncodeDecode"))],
                           0.8)
        table.goal_at_most(varint_goal, [ratio_of(streamer, results.median("BM_VarintEncodeDecode"))],
                           1)
    table.goal("streamer on 100,000 paths by entity index within 0.15x of FlatBuffers", None,
               "paths by index are not built yet")


def nats_rows(results, table):
    p50_goal = "NATS p50 within 1.2x of raw libnats at 1, 10, 50 and 200 observers"
    burst_goal = "NATS burst at least 0.6x the rate of raw libnats"
    if not results.has("BM_NatsActionToApplied/1"):
        table.row("4 NATS action to applied", "not run", "(nats-server or libnats missing)", None)
        table.goal(p50_goal, None, "not run")
        table.goal(burst_goal, None, "not run")
        return
    frame = results.median("BM_RawNatsFanOut/1", "bytes_per_event")
    frames = results.median("BM_RawNatsFanOut/1", "frames_per_event")
    same = ("-" if frame is None else f"{frames:.0f} frame(s), {frame:.0f} B") + \
        " raw libnats (leaves out sealing, verifying and applying; subscribers on its threads)"
    p50_ratios = []
    for observers in OBSERVERS:
        for rank in ("p50", "p99"):
            value = results.median(f"BM_NatsActionToApplied/{observers}", f"{rank}_ns")
            base = results.median(f"BM_RawNatsFanOut/{observers}", f"{rank}_ns")
            ratio = ratio_of(value, base)
            if rank == "p50":
                p50_ratios.append(ratio)
            table.row(f"4 NATS action to applied, {observers} observer(s), {rank}", duration(value),
                      f"{duration(base)} {same}", ratio)
    rate = results.median("BM_NatsBurst", "events_per_second")
    raw_rate = results.median("BM_RawNatsBurst", "events_per_second")
    signed = results.median("BM_NatsBurst", "signed_frames")
    table.row("4 NATS burst of 100,000 window events, 1 observer (events/s)",
              number(rate), f"{number(raw_rate)} raw libnats (leaves out sealing, verifying and "
              "applying)", ratio_of(rate, raw_rate))
    table.row("4 NATS burst: frames signed for 100,000 events", number(signed), "-", None)
    mac = results.median("BM_SealMac")
    check = results.median("BM_SealMacCheck")
    table.row("4 NATS leader's frame signed (per frame)", duration(results.median("BM_SealSign")),
              f"{duration(mac)} HMAC-SHA256 seal", ratio_of(results.median("BM_SealSign"), mac))
    table.row("4 NATS leader's signature checked (per frame)",
              duration(results.median("BM_SealVerify")), f"{duration(check)} HMAC-SHA256 check",
              ratio_of(results.median("BM_SealVerify"), check))
    memory = results.median("BM_NatsObserverMemory/200", "bytes_per_observer")
    raw_memory = results.median("BM_RawNatsSubscriberMemory/200", "bytes_per_observer")
    threads = results.median("BM_NatsObserverMemory/200", "threads_per_observer")
    raw_threads = results.median("BM_RawNatsSubscriberMemory/200", "threads_per_observer")
    table.row("4 NATS resident memory per observer, 200 observers (KiB)",
              number(None if memory is None else memory / 1024),
              f"{number(None if raw_memory is None else raw_memory / 1024)} raw libnats subscriber",
              ratio_of(memory, raw_memory))
    table.row("4 NATS threads per observer, 200 observers", number(threads),
              f"{number(raw_threads)} raw libnats subscriber", ratio_of(threads, raw_threads))
    table.goal_at_most(p50_goal, p50_ratios, 1.2)
    burst = ratio_of(rate, raw_rate)
    table.goal(burst_goal, None if burst is None else burst >= 0.6, number(burst, "x"))


def stage_rows(results, table, event):
    test = results.median("BM_DevelopmentStageTest")
    table.row("5 development-stage test, tracing off (per test)", duration(test), "-", None)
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
              duration(follows), f"{duration(select)} QItemSelectionModel::select, same rows (leaves "
              "out finding the rows of the path elements)", ratio)
    value = results.median("BM_StudioSelect10k")
    base = results.median("BM_HostSelect10k")
    table.row("6 studio: leader selects those rows until both observers' trees show them",
              duration(value), f"{duration(base)} the same command, coreview without windows",
              ratio_of(value, base))
    table.goal(goal, None if ratio is None else ratio <= 2, "-" if ratio is None else f"{ratio:.3g}x")


def studio_3d_rows(results, table):
    goals = ["on rack.step an observer's tree and view follow a leader's click in under 100 ms (p99)",
             "on rack.step the observers' views follow the leader's drag in under 100 ms (p99)"]
    if not results.has("BM_RackTreeClick"):
        table.row("7 studio 3D", "not run", "(no OpenCASCADE, or no X display)", None)
        for goal in goals:
            table.goal(goal, None, "not run")
        return
    opened = results.median("BM_RackOpened")
    peak = results.median("BM_RackOpened", "peak_bytes")
    table.row("7 studio 3D: rack.step opened until its three views are drawn",
              duration(opened), "-", None)
    table.row("7 studio 3D: memory of the process then (peak resident)",
              "-" if peak is None else f"{peak / 2**20:.0f} MiB", "-", None)
    for name, what, usual, goal in (
            ("BM_RackTreeClick", "leader's tree click until both observers' trees and views show it",
             "BM_UsualViewHighlight", goals[0]),
            ("BM_RackDrag", "leader's drag, each move until both observers' views show it",
             "BM_UsualViewCamera", goals[1])):
        base = results.median(usual)
        for rank in ("p50", "p99"):
            value = results.median(name, f"{rank}_ns")
            table.row(f"7 studio 3D: {what}, {rank}", duration(value),
                      f"{duration(base)} the usual view (a shape per part, the context's highlight), "
                      "drawn once per view", ratio_of(value, base))
        p99 = results.median(name, "p99_ns")
        table.goal(goal, None if p99 is None else p99 < 100e6, duration(p99))


# Inputs per second that each fuzz target reaches at least; the rest, 5,000.
FUZZ_GOALS = {"fuzz_session": 5000, "fuzz_coreview": 5000, "fuzz_step_import": 200}


def fuzz_rows(table, rates_file):
    named = ", ".join(f"{name} at least {goal:,}" for name, goal in FUZZ_GOALS.items())
    goals = [f"{named} inputs/s", "every other fuzz target at least 5,000 inputs/s"]
    if not rates_file or not os.path.exists(rates_file):
        for goal in goals:
            table.goal(goal, None, "fuzz/long-run measures it")
        return
    rates = {}
    with open(rates_file) as stream:
        for line in stream:
            fields = line.split()
            if len(fields) == 4 and fields[3] != "-":
                rates[fields[0]] = float(fields[3])
    when = datetime.datetime.fromtimestamp(os.path.getmtime(rates_file)).strftime("%Y-%m-%d %H:%M")
    for name, rate in sorted(rates.items()):
        table.row(f"7 fuzz {name} (inputs/s, fuzz/long-run of {when})", f"{rate:,.0f}",
                  f"goal {FUZZ_GOALS.get(name, 5000):,}", None)
    missing = [name for name in FUZZ_GOALS if name not in rates]
    table.goal(goals[0], None if missing else all(rates[n] >= g for n, g in FUZZ_GOALS.items()),
               ", ".join(f"{n} {rates[n]:,.0f}/s" if n in rates else f"{n} not run"
                         for n in FUZZ_GOALS))
    others = {n: r for n, r in rates.items() if n not in FUZZ_GOALS}
    if not others:
        table.goal(goals[1], None, f"no rates in {rates_file}")
        return
    slowest = min(others, key=others.get)
    table.goal(goals[1], others[slowest] >= 5000, f"slowest {slowest} {others[slowest]:,.0f}/s")


def main():
    arguments = sys.argv[1:]
    rates_file = None
    if arguments[:1] == ["--fuzz"]:
        rates_file = arguments[1] if len(arguments) > 1 else None
        arguments = arguments[2:]
    if not arguments:
        sys.exit(__doc__)
    results = Results(arguments)
    table = Table()
    event = window_rows(results, table)
    selection_rows(results, table)
    wire_rows(results, table)
    nats_rows(results, table)
    stage_rows(results, table, event)
    step_rows(results, table, duration, ratio_of)
    studio_rows(results, table)
    studio_3d_rows(results, table)
    flood_rows(results, table, ratio_of)
    fuzz_rows(table, rates_file)
    table.print()
    for name, message in sorted(results.errors.items()):
        print(f"error in {name}: {message}")
    return 1 if results.errors else 0


if __name__ == "__main__":
    sys.exit(main())
