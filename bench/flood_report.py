"""Figure 8 of the benchmark table: floods of a session (bench_floods), each
through a leader and an observer that are coreview processes. The table's
own formatting comes from report.py, which calls flood_rows."""

FLOODS = [
    ("BM_FloodClaimingTheLeader/2500000", "4 x 2,500,000 frames of 140 B claiming the leader"),
    ("BM_FloodRandomKeyHellos/400000/0", "400,000 hellos with random keys from an outsider"),
    ("BM_FloodRandomKeyHellos/400000/1", "400,000 hellos with random keys from an insider"),
    ("BM_FloodResyncAsks/1000/0", "1,000 resync asks from one insider"),
    ("BM_FloodResyncAsks/1000/1", "1,000 hellos again from one insider"),
    ("BM_FloodInventedNames/1000", "1,000 hellos under invented names that never answer"),
    ("BM_FloodOldFormatHellos/1000", "1,000 hellos of the format before the seals"),
]

OBSERVER_GOAL = ("an observer flooded with frames claiming the leader grows by at most 128 MiB, "
                 "has applied the leader's next step within 2 s of the flood's end, and ends in step")
IN_STEP_GOAL = "every flood ends with the observer in step"


def mib(value):
    return "-" if value is None else f"{value:.3g} MiB"


def seconds(value):
    return "-" if value is None else f"{value:.3g} s"


def flood_rows(results, table, ratio_of):
    if not any(results.has(name) for name, _ in FLOODS):
        table.row("8 floods", "not run", "(nats-server or libnats missing)", None)
        table.goal(OBSERVER_GOAL, None, "not run")
        table.goal(IN_STEP_GOAL, None, "not run")
        return
    ends = []
    for name, label in FLOODS:
        def counter(key):
            return results.median(name, key)
        step = counter("step_s")
        undisturbed = counter("undisturbed_step_s")
        given_up = counter("step_given_up")
        table.row(f"8 flood, {label}: a leader step sent after it"
                  + (" (given up at the limit)" if given_up else ""),
                  seconds(step), f"{seconds(undisturbed)} the same step before the flood",
                  ratio_of(step, undisturbed))
        table.row(f"8 flood, {label}: a leader step once both are idle",
                  seconds(counter("later_step_s")), "-", None)
        observer_step = counter("observer_step_s")
        table.row(f"8 flood, {label}: until the observer has applied that step"
                  + (" (given up at the limit)" if counter("observer_step_given_up") else ""),
                  seconds(observer_step), "-", None)
        table.row(f"8 flood, {label}: CPU, leader / observer, until both are idle",
                  f"{seconds(counter('leader_cpu_s'))} / {seconds(counter('observer_cpu_s'))}",
                  f"busy {seconds(counter('busy_s'))} in all", None)
        table.row(f"8 flood, {label}: memory above before, leader / observer, at the peak",
                  f"{mib(counter('leader_peak_mib'))} / {mib(counter('observer_peak_mib'))}",
                  f"{mib(counter('leader_after_mib'))} / {mib(counter('observer_after_mib'))} "
                  "after", None)
        published = counter("leader_published_mib")
        extra = []
        if counter("old_format_refusals") is not None:
            extra.append(f"{counter('old_format_refusals'):.0f} refusals of the old format")
        if counter("late_observer_taken") is not None:
            extra.append("a real observer that came after: "
                         + (f"taken in {seconds(counter('late_observer_s'))}"
                            if counter("late_observer_taken") else "not taken"))
        if counter("held_steps") is not None:
            extra.append(f"then {counter('held_steps'):.0f} steps waited for the patience, "
                         f"until {seconds(counter('held_steps_s'))} after it came")
        dropped = [counter(key) for key in ("leader_dropped_read", "leader_dropped_unread",
                                            "observer_dropped_read", "observer_dropped_unread")]
        if None not in dropped:
            table.row(f"8 flood, {label}: frames dropped, leader / observer, read / unread",
                      f"{dropped[0]:.0f} / {dropped[1]:.0f}, {dropped[2]:.0f} / {dropped[3]:.0f}",
                      "-", None)
        in_step = counter("in_step")
        ends.append(in_step)
        if counter("verdict_in_step") == 0:
            extra.append("the leader's verdict: not in step (others catching up)")
        table.row(f"8 flood, {label}: the leader published meanwhile", mib(published),
                  "; ".join(extra + ["in step after: " + {None: "-", 0: "no", 1: "yes"}.get(
                      in_step, "-")]), None)
    name = FLOODS[0][0]
    peak = results.median(name, "observer_peak_mib")
    step = results.median(name, "observer_step_s")
    in_step = results.median(name, "in_step")
    if peak is None or step is None or in_step is None:
        table.goal(OBSERVER_GOAL, None, "incomplete")
    else:
        table.goal(OBSERVER_GOAL, peak <= 128 and step <= 2 and in_step == 1,
                   f"{peak:.3g} MiB, {step:.3g} s, in step: {'yes' if in_step else 'no'}")
    table.goal(IN_STEP_GOAL, None if None in ends else all(ends),
               ", ".join("-" if end is None else ("yes" if end else "no") for end in ends))
