#!/usr/bin/env python3
"""The benchmark report that scripts/bench-instructions.sh prints.

Reads what the script measured in <build>/instructions/: the callgrind
dumps (one per probe and run), the probe lines the programs printed, the
Google Benchmark results (JSON) and the corpus's forms.  Prints the figures
per line of the corpus, then the block the README carries between its
markers, and with --readme rewrites that block in place.  Exits 1 when a
figure is missing, and with --expect-missed when any goal is met (the
slowed build's check).

The entity's own instructions for one registration code are those of
nwmngr_task_hdl, less what its calls into the platform cost (callgrind's
inclusive cost of each call from the library's code to a platform
function): the platform's framework and log are the device's.
"""

import argparse
import glob
import json
import os
import re
import statistics
import sys

BEGIN = "<!-- bench:begin -->"
END = "<!-- bench:end -->"

# The library's folders: a function defined there is the entity's.
LIBRARY_DIRS = ("atcmd/", "base/", "psreg/", "cellinfo/", "supplicant/", "entity/")
# The platform's functions, as the library's ELF table names them undefined.
PLATFORM_FUNCTIONS = {
    "tafe_task_init", "tafe_task_subscribe_event", "tafe_task_exit",
    "tafe_event_alloc", "event_set_id", "event_get_id", "event_set_data",
    "event_get_data", "tafe_task_send_event", "tafe_task_send_ext_event",
    "tafe_task_recv_event", "rx_cond_event_id", "tafe_event_free",
    "tafe_atmngr_subscribe_urc", "property_get", "__android_log_print",
}

# The goals, each with the figure it is checked by.
CODE_PATH_GOAL = 1.5
READ_GOAL = 2.5
ENTITY_CODE_GOAL = 2000
HANDOVER_GOAL = 2.0
P99_GOAL_US = 100.0


class Missing(Exception):
    pass


def spread_of(values):
    """min, median and max, or None without values."""
    return (min(values), statistics.median(values), max(values)) if values else None


def relative(path, root):
    path = path.strip()
    if path.startswith(root + "/"):
        path = path[len(root) + 1:]
    return path[2:] if path.startswith("./") else path


def parse_dump(path, root):
    """One callgrind dump: its probe, its total and its call arcs."""
    names = {}   # compressed ids of files and functions
    probe = None
    total = None
    fn_file = None
    current_file = None
    fn = None
    callee = None
    in_call = False
    arcs = {}    # (caller file, caller, callee) -> inclusive cost

    def name_of(kind, value):
        m = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not m:
            return value
        key = (kind, m.group(1))
        if m.group(2) is not None:
            names[key] = m.group(2)
        return names.get(key, "")

    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if in_call:
                in_call = False
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                key = (fn_file, fn, callee)
                arcs[key] = arcs.get(key, 0) + cost
                continue
            if line.startswith("desc: Trigger: Client Request: "):
                probe = line[len("desc: Trigger: Client Request: "):]
            elif line.startswith("summary: ") or line.startswith("totals: "):
                total = int(line.split()[1])
            elif line.startswith("fl="):
                current_file = relative(name_of("file", line[3:]), root)
            elif line.startswith(("fi=", "fe=")):
                name_of("file", line[3:])
            elif line.startswith(("cfl=", "cfi=")):
                name_of("file", line[4:])
            elif line.startswith("fn="):
                fn = name_of("fn", line[3:])
                fn_file = current_file
            elif line.startswith("cfn="):
                callee = name_of("fn", line[4:])
            elif line.startswith("calls="):
                in_call = True
    if probe is None or total is None:
        raise Missing(f"{path}: no probe name or no total")
    return probe, total, arcs


def entity_own(arcs):
    """nwmngr_task_hdl's inclusive cost, and the part of it in the platform."""
    handler = sum(c for (_, _, callee), c in arcs.items()
                  if callee.startswith("nwmngr_task_hdl("))
    # The slowed build's wrappers of a platform function are the platform's.
    platform = sum(c for (caller_file, _, callee), c in arcs.items()
                   if callee.removeprefix("__wrap_") in PLATFORM_FUNCTIONS
                   and caller_file is not None
                   and (caller_file.startswith(LIBRARY_DIRS) or caller_file.startswith("/usr/include/")))
    return handler, platform


def read_probe_lines(path):
    probes = {}
    with open(path) as f:
        for line in f:
            p = line.split()
            if len(p) == 8 and p[0] == "probe":
                probes[p[1]] = {"ops": int(p[3]), "allocs": int(p[5]),
                                "baseline": None if p[7] == "-" else p[7]}
    return probes


class Runs:
    """A program's probes over its runs under callgrind."""

    def __init__(self, directory, program, root):
        self.counts = {}   # probe -> [instructions per operation, a run each]
        self.own = {}      # probe -> [(handler, platform) per operation, a run each]
        self.probes = {}
        files = sorted(glob.glob(os.path.join(directory, f"{program}.*.probes")))
        if not files:
            raise Missing(f"no runs of {program} in {directory}")
        self.runs = len(files)
        for probes_file in files:
            run = probes_file[:-len(".probes")]
            probes = read_probe_lines(probes_file)
            for name, p in probes.items():
                self.probes.setdefault(name, p)
            for dump in glob.glob(run + ".cg.*"):
                name, total, arcs = parse_dump(dump, root)
                if name not in probes:
                    continue
                ops = probes[name]["ops"]
                self.counts.setdefault(name, []).append(total / ops)
                if name.startswith("code_"):
                    h, pl = entity_own(arcs)
                    self.own.setdefault(name, []).append((h / ops, pl / ops))
        for name in self.probes:
            if len(self.counts.get(name, [])) != self.runs:
                raise Missing(f"probe {name} of {program}: {len(self.counts.get(name, []))} "
                              f"callgrind counts for {self.runs} runs")

    def median(self, name):
        return statistics.median(self.counts[name])

    def spread(self, name):
        return spread_of(self.counts[name])

    def allocs(self, name):
        p = self.probes[name]
        return p["allocs"] / p["ops"]


class Times:
    """Google Benchmark's results: ns per operation of each repetition."""

    def __init__(self, paths):
        self.ns = {}
        self.counters = {}
        for path in paths:
            if not os.path.exists(path):
                continue
            with open(path) as f:
                data = json.load(f)
            for b in data.get("benchmarks", []):
                if b.get("run_type") != "iteration" or b.get("error_occurred"):
                    continue
                scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
                # The names Google Benchmark gives: the probe's, and what it adds.
                name = re.sub(r"(/iterations:\d+|/real_time)+$", "",
                              b.get("run_name", b["name"]))
                self.ns.setdefault(name, []).append(b["real_time"] * scale)
                for key in ("p50_us", "p99_us", "max_us"):
                    if key in b:
                        self.counters.setdefault((name, key), []).append(b[key])

    def median(self, name):
        v = self.ns.get(name)
        return statistics.median(v) if v else None

    def spread(self, name):
        return spread_of(self.ns.get(name))

    def counter(self, name, key):
        return spread_of(self.counters.get((name, key)))


def n0(x):
    return "" if x is None else f"{x:,.0f}"


def ratio(a, b):
    return None if a is None or not b else a / b


def x2(r):
    return "" if r is None else f"{r:.2f}"


def ns_text(x):
    if x is None:
        return ""
    return f"{x:,.0f}" if x >= 100 else f"{x:.1f}"


def spread_text(s, fmt):
    if s is None:
        return ""
    lo, mid, hi = s
    return f"{fmt(lo)} / {fmt(mid)} / {fmt(hi)}"


def verdict(ok):
    return "met" if ok else "NOT met"


def build(args):
    root = os.path.realpath(args.root)
    d = args.dir
    entity = Runs(d, "nwmngr_bench_entity", root)
    standins = Runs(d, "nwmngr_bench", root)
    times = Times([os.path.join(d, "times_entity.json"), os.path.join(d, "times.json")])
    forms = []
    with open(os.path.join(d, "forms")) as f:
        for line in f:
            _, fid, title = line.rstrip("\n").split(" ", 2)
            forms.append((fid, title))

    details = []
    bad = entity.median("read_802_bad_answer")
    bad_ns = times.median("read_802_bad_answer")

    def path_rows(prefix, part):
        """Per form: lines, baseline and path instructions and ns, allocs."""
        rows = []
        for fid, title in forms + [(None, None)]:
            lines = [p for p in entity.probes if p.startswith(prefix + (fid + "/" if fid else ""))]
            if not lines:
                continue
            bi = pi = 0.0
            bt = pt = 0.0
            timed = True
            allocs = 0.0
            for p in lines:
                b = entity.probes[p]["baseline"]
                bi += entity.median(b)
                pi += part(entity.median(p), bad)
                allocs = max(allocs, entity.allocs(p))
                tb, tp = times.median(b), times.median(p)
                if tb is None or tp is None or bad_ns is None:
                    timed = False
                else:
                    bt += tb
                    pt += part(tp, bad_ns)
                if fid is not None:
                    details.append((p, entity.median(b), part(entity.median(p), bad), tb,
                                    None if tp is None or bad_ns is None else part(tp, bad_ns)))
            rows.append({"title": title, "lines": len(lines), "bi": bi, "pi": pi,
                         "bt": bt if timed else None, "pt": pt if timed else None,
                         "allocs": allocs})
        return rows

    codes = path_rows("code_steps/", lambda v, _: v)
    answers = path_rows("read_802/", lambda v, b: v - b)

    code_all = codes[-1]
    read_all = answers[-1]
    code_x = code_all["pi"] / code_all["bi"]
    read_x = read_all["pi"] / read_all["bi"]

    hdl, plat = zip(*standins.own["code_with_standins"])
    own_runs = [h - p for h, p in zip(hdl, plat)]
    own = spread_of(own_runs)
    plat_s = spread_of(plat)
    e_hdl, e_plat = entity.own["code_in_entity"][0]
    total_s = standins.spread("code_with_standins")
    rest = [t - h for t, h in zip(standins.counts["code_with_standins"], hdl)]
    rest_s = spread_of(rest)

    hand = [a / b for a, b in zip(standins.counts["handover_framework"],
                                  standins.counts["handover_mutex_condvar"])]
    hand_s = spread_of(hand)
    hand_t = None
    tf, tq = times.ns.get("handover_framework"), times.ns.get("handover_mutex_condvar")
    if tf and tq:
        hand_t = spread_of([a / b for a, b in zip(tf, tq)])
    p50 = times.counter("BM_code_to_listener_one_core", "p50_us")
    p99 = times.counter("BM_code_to_listener_one_core", "p99_us")
    pmax = times.counter("BM_code_to_listener_one_core", "max_us")

    goals = [
        (f"code path at most {CODE_PATH_GOAL}x the baseline over the corpus, no allocation",
         f"{code_x:.2f}x, {max(r['allocs'] for r in codes):g} allocs/op",
         code_x <= CODE_PATH_GOAL and all(r["allocs"] == 0 for r in codes)),
        (f"802 read, the answer's part, at most {READ_GOAL}x the baseline over the corpus, "
         "no allocation",
         f"{read_x:.2f}x, {max(r['allocs'] for r in answers):g} allocs/op",
         read_x <= READ_GOAL and all(r["allocs"] == 0 for r in answers)),
        # The stand-ins' allocations are the platform's, as their instructions
        # are: each event they hand out is a few heap blocks.  The entity's own
        # are those of the same code on the null platform, which allocates
        # nothing.
        (f"one code through nwmngr_task_hdl with the stand-ins: the entity's own at most "
         f"{ENTITY_CODE_GOAL:,} instructions (median) and no allocation of its own "
         "(the same code on the null platform)",
         f"{own[1]:,.0f}, {entity.allocs('code_in_entity'):g} allocs/op of its own",
         own[1] <= ENTITY_CODE_GOAL and entity.allocs("code_in_entity") == 0),
        (f"handover at most {HANDOVER_GOAL:g}x a mutex and condition-variable queue (median)",
         f"{hand_s[1]:.2f}x", hand_s[1] <= HANDOVER_GOAL),
    ]
    if p99 is None and os.path.exists(os.path.join(d, "times.json")):
        raise Missing("the latency benchmark gave no figures (see times.txt)")
    if p99 is not None:
        goals.append((f"a code at p99 at most {P99_GOAL_US:g} µs on one core at 10 000 codes/s "
                      "(median)", f"{p99[1]:.1f} µs", p99[1] <= P99_GOAL_US))

    def us(x):
        if x is None:
            return ""
        return f"{x / 1000:.1f} µs" if x >= 1000 else f"{ns_text(x)} ns"

    def times_text(spread):
        """min / median / max in the unit the median reads best in."""
        if spread is None:
            return ""
        if spread[1] >= 1000:
            return " / ".join(f"{v / 1000:.1f}" for v in spread) + " µs"
        return " / ".join(ns_text(v) for v in spread) + " ns"

    out = []
    out.append(BEGIN)
    out.append(f"Generated by `scripts/bench-instructions.sh` on {args.machine}; times pinned to "
               f"CPU {args.cpus} (taskset), load average {args.load} when the run began. "
               "Instructions are callgrind's, every thread's, and do not move with the load; "
               "times do.")
    out.append("")
    for title, rows, what, unit in (
        ("Registration codes: the code path (`code_steps`: the fields found where the line "
         "lies, the status read) against the one-pass baseline on the same lines "
         "(`one_pass/code`, `bench/one_pass.h`), per form of the corpus "
         "(`bench/reg_lines.cpp`).", codes, "Code path", "Lines"),
        ("802 reads: the answer's part (`read_802` less `read_802_bad_answer`: find the line, "
         "copy it into the reply, log it, split it, fill the record) against the baseline on "
         "the same answers (`one_pass/answer`).", answers, "Answer part", "Answers")):
        out.append(title)
        out.append("")
        out.append(f"| Form | {unit} | Baseline instr | {what} instr | x | Baseline ns | "
                   f"{what} ns | x | allocs/op |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for r in rows:
            name = r["title"] or "**whole corpus**"
            out.append(f"| {name} | {r['lines']} | {n0(r['bi'])} | {n0(r['pi'])} | "
                       f"{x2(ratio(r['pi'], r['bi']))} | {ns_text(r['bt'])} | {ns_text(r['pt'])} | "
                       f"{x2(ratio(r['pt'], r['bt']))} | {r['allocs']:g} |")
        out.append("")
    out.append(f"Per operation; where threads take part, min / median / max of {standins.runs} "
               "runs (instructions) and of the timed repetitions (time):")
    out.append("")
    out.append("| Operation | Instructions | Time | allocs/op |")
    out.append("|---|---:|---:|---:|")

    def row(text, instr, time, allocs):
        out.append(f"| {text} | {instr} | {time} | {allocs} |")

    n = lambda x: f"{x:,.0f}"
    row("registration code through `nwmngr_task_hdl` (two events 803), null platform "
        "(`code_in_entity`)", n(entity.median("code_in_entity")), us(times.median("code_in_entity")),
        f"{entity.allocs('code_in_entity'):g}")
    row("&nbsp;&nbsp;of which the entity's own", n(e_hdl - e_plat), "", "")
    row("the same code with the stand-ins, every thread (`code_with_standins`)",
        spread_text(total_s, n), times_text(times.spread("code_with_standins")),
        f"{standins.allocs('code_with_standins'):g}")
    row("&nbsp;&nbsp;of which the entity's own", spread_text(own, n), "", "")
    row("&nbsp;&nbsp;of which the entity's calls into the platform", spread_text(plat_s, n), "", "")
    row("&nbsp;&nbsp;the rest: the listener's thread and the code's event", spread_text(rest_s, n),
        "", "")
    row("event handover between two tasks, framework (`handover_framework`)",
        spread_text(standins.spread("handover_framework"), n),
        times_text(times.spread("handover_framework")),
        f"{standins.allocs('handover_framework'):g}")
    row("&nbsp;&nbsp;the same with a mutex and condition-variable queue (`handover_mutex_condvar`)",
        spread_text(standins.spread("handover_mutex_condvar"), n),
        times_text(times.spread("handover_mutex_condvar")),
        f"{standins.allocs('handover_mutex_condvar'):g}")
    row("&nbsp;&nbsp;framework over queue", spread_text(hand_s, x2) + "x",
        (spread_text(hand_t, x2) + "x") if hand_t else "", "")
    for spread, what in ((p50, "p50"), (p99, "p99"), (pmax, "maximum")):
        if spread is not None:
            row(f"code from the simulated modem to the listener, one core, 10 000 codes/s "
                f"(`BM_code_to_listener_one_core`), {what}", "",
                " / ".join(f"{v:.1f}" for v in spread) + " µs", "")
    for name, text in (("request_802_instant_modem", "request 802 to the running entity, modem "
                        "that answers at once"),
                       ("cell_info_3gpp_collection", "3GPP cell-information collection (808, "
                        "three commands, 809)"),
                       ("wsl_probe_local_peer", "supplicant probe against the local peer"),
                       ("log_line", "one entity log line, output off"),
                       ("property_get", "one property lookup"),
                       ("event_life", "event allocated, given a 188-byte record, freed")):
        if name in standins.probes:
            row(f"{text} (`{name}`)", spread_text(standins.spread(name), n),
                times_text(times.spread(name)), f"{standins.allocs(name):g}")
    out.append("")
    out.append("| Goal | Figure | |")
    out.append("|---|---|---|")
    for text, figure, ok in goals:
        out.append(f"| {text} | {figure} | {verdict(ok)} |")
    out.append(END)
    return details, out, goals


def raw(args):
    """Each probe that ran: the median of its runs, and its allocations."""
    root = os.path.realpath(args.root)
    for program in ("nwmngr_bench_entity", "nwmngr_bench"):
        try:
            runs = Runs(args.dir, program, root)
        except Missing as e:
            print(f"bench_report: {e}", file=sys.stderr)
            return 1
        for name in runs.probes:
            lo, mid, hi = runs.spread(name)
            spread = f" ({lo:,.0f} to {hi:,.0f})" if lo != hi else ""
            print(f"  {name:56} {mid:12,.0f}{spread} instructions, "
                  f"{runs.allocs(name):g} allocs/op")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dir", required=True, help="the measurements, <build>/instructions")
    ap.add_argument("--root", default=".", help="the source tree")
    ap.add_argument("--machine", default="")
    ap.add_argument("--cpus", default="")
    ap.add_argument("--load", default="")
    ap.add_argument("--readme", help="rewrite the block between the markers of this file")
    ap.add_argument("--raw", action="store_true",
                    help="only each probe's instructions per operation and allocations")
    ap.add_argument("--expect-missed", action="store_true",
                    help="exit 1 when any goal is met (the slowed build's check)")
    args = ap.parse_args()
    if args.raw:
        return raw(args)
    try:
        details, block, goals = build(args)
    except (Missing, KeyError, ZeroDivisionError) as e:
        print(f"bench_report: {e}", file=sys.stderr)
        return 1

    print(f"{'per line':48} {'baseline':>10} {'path':>10} {'x':>6} {'base ns':>9} {'ns':>9} {'x':>6}")
    for name, b, p, tb, tp in details:
        print(f"  {name:46} {b:10,.0f} {p:10,.0f} {p / b:6.2f} {ns_text(tb):>9} {ns_text(tp):>9} "
              f"{x2(ratio(tp, tb)):>6}")
    print()
    print("\n".join(block))

    if args.readme:
        with open(args.readme, encoding="utf-8") as f:
            text = f.read()
        if text.count(BEGIN) != 1 or text.count(END) != 1 or text.index(BEGIN) > text.index(END):
            print(f"bench_report: {args.readme} has no one block between {BEGIN} and {END}",
                  file=sys.stderr)
            return 1
        head, rest = text.split(BEGIN)
        _, tail = rest.split(END)
        with open(args.readme, "w", encoding="utf-8") as f:
            f.write(head + "\n".join(block) + tail)
        print(f"\n{args.readme}: the block rewritten")

    met = [text for text, _, ok in goals if ok]
    if args.expect_missed:
        if met:
            print("\nslowed build: these goals are still met, so they do not see a slower path:",
                  file=sys.stderr)
            for text in met:
                print(f"  {text}", file=sys.stderr)
            return 1
        print("\nslowed build: every goal missed, as it should be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
