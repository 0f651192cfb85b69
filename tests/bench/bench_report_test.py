#!/usr/bin/env python3
"""scripts/bench_report.py on measurements of its own making: the probes
that the two benchmark programs register (their names, baselines and the
corpus's forms, from a run of each with --instructions=1), with callgrind
dumps and Google Benchmark results written here, each figure chosen.  The
goals are met on the chosen figures, and each case of the table moves one
figure past its goal: that goal, and no other, is then not met.  The
slowed build's check (--expect-missed) fails while a goal is met and
passes once none is; --readme rewrites the block between the markers and
nothing else, and refuses a file without exactly one block; a missing
figure is an error; and the functions the report takes for the platform's
are those the framework interface (base/tafe.h) declares.

    bench_report_test.py REPORT ENTITY_PROGRAM STANDINS_PROGRAM WORKDIR
"""

import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys

report, entity_program, standins_program, work = sys.argv[1:5]
os.makedirs(work, exist_ok=True)

OPS = 1000
RUNS = 3
BEGIN = "<!-- bench:begin -->"
END = "<!-- bench:end -->"

failures = []


def fail(text):
    print("FAIL: " + text)
    failures.append(text)


def probe_lines(program):
    """The probes a program registers: (name, baseline or "-")."""
    out = subprocess.run([program, "--instructions=1"], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"{program} --instructions=1 failed:\n{out.stderr}")
    lines = [line.split() for line in out.stdout.splitlines() if line.startswith("probe ")]
    return [(p[1], p[7]) for p in lines]


entity_probes = probe_lines(entity_program)
standins_probes = probe_lines(standins_program)
forms = subprocess.run([entity_program, "--list-forms"], capture_output=True, text=True,
                       check=True).stdout


# The figures the goals are met on, per operation.  A code through the
# handler: its inclusive cost and the part of it in the platform's calls.
def met_figures():
    return {
        "baseline": 100, "code_steps": 120, "read_802_bad_answer": 1000, "read_802": 1200,
        "code_in_entity": (3000, 2500, 800), "code_with_standins": (9000, 3000, 1500),
        "handover_framework": 1500, "handover_mutex_condvar": 1000, "other": 500,
        "allocs": {}, "p99_us": 50.0,
        # Who calls the platform in code_with_standins, and by what name.
        "platform_caller": "psreg/ps_reg_notify.cpp", "platform_callee": "tafe_task_send_event",
    }


def cost_of(f, name):
    if name.startswith("one_pass/"):
        return f["baseline"]
    for key in ("code_steps", "read_802_bad_answer", "read_802", "code_in_entity",
                "code_with_standins", "handover_framework", "handover_mutex_condvar"):
        if name == key or name.startswith(key + "/"):
            return f[key]
    return f["other"]


def dump_text(f, name):
    cost = cost_of(f, name)
    lines = ["version: 1", "creator: callgrind-3.19.0", "cmd: bench",
             f"desc: Trigger: Client Request: {name}", "events: Ir"]
    if isinstance(cost, tuple):
        total, handler, platform = cost
        lines += ["fl=(1) entity/entity.cpp", "fn=(1) nwmngr_entity_dispatch",
                  "cfl=(2) psreg/nwmngr_task.cpp",
                  "cfn=(2) nwmngr_task_hdl(tafe_task*, tafe_event*, void*)",
                  "calls=1 0", f"0 {handler * OPS}",
                  f"fl=(3) {f['platform_caller']}", "fn=(3) nwmngr_notify_listener",
                  f"cfn=(4) {f['platform_callee']}", "calls=1 0", f"0 {platform * OPS}",
                  # A call within the library is no platform's.
                  "cfn=(5) nwmngr_split_fields", "calls=1 0", "0 77000"]
    else:
        total = cost
    lines += [f"summary: {total * OPS}", f"totals: {total * OPS}"]
    return "\n".join(lines) + "\n"


def write_run(d, program, run, probes, f):
    with open(os.path.join(d, f"{program}.{run}.probes"), "w") as out:
        for name, baseline in probes:
            out.write(f"probe {name} ops {OPS} allocs {f['allocs'].get(name, 0) * OPS} "
                      f"baseline {baseline}\n")
    for i, (name, _) in enumerate(probes, 1):
        with open(os.path.join(d, f"{program}.{run}.cg.{i}"), "w") as out:
            out.write(dump_text(f, name))


def measurements(case, f, with_times=True):
    d = os.path.join(work, case)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    write_run(d, "nwmngr_bench_entity", 1, entity_probes, f)
    for run in range(1, RUNS + 1):
        write_run(d, "nwmngr_bench", run, standins_probes, f)
    with open(os.path.join(d, "forms"), "w") as out:
        out.write(forms)
    if with_times:
        latency = {"name": "BM_code_to_listener_one_core/real_time", "run_type": "iteration",
                   "real_time": 1e9, "time_unit": "ns", "p50_us": 20.0,
                   "p99_us": f["p99_us"], "max_us": 80.0}
        with open(os.path.join(d, "times.json"), "w") as out:
            json.dump({"benchmarks": [latency]}, out)
    return d


def run_report(d, *extra):
    return subprocess.run([sys.executable, report, "--dir", d, "--root", ".", "--machine", "test",
                           "--cpus", "0,1", "--load", "0.00", *extra],
                          capture_output=True, text=True)


def goals_of(out):
    """The goal table's rows: (figure, met)."""
    rows = out.split("| Goal | Figure | |\n|---|---|---|\n", 1)[-1].split("\n" + END)[0]
    return [(r.split(" | ")[1], r.endswith(" | met |")) for r in rows.splitlines()]


def block_of(out):
    return out[out.index(BEGIN):out.index(END) + len(END)]


GOALS = ("code path", "802 read", "entity's own", "handover", "p99")

# On the chosen figures every goal is met, with these figures.
out = run_report(measurements("met", met_figures()))
if out.returncode != 0:
    fail(f"the report on figures that meet the goals exits {out.returncode}: {out.stderr}")
else:
    goals = goals_of(out.stdout)
    expected = ["1.20x, 0 allocs/op", "2.00x, 0 allocs/op", "1,500, 0 allocs/op of its own",
                "1.50x", "50.0 µs"]
    if [g for g, _ in goals] != expected or not all(ok for _, ok in goals):
        fail(f"the goals on figures that meet them: {goals}, not {expected}, each met")

# figure changed|the one goal then not met
cases = [
    ("code_steps", 160, "code path"),
    ("allocs:code_steps", 1, "code path"),
    ("read_802", 1300, "802 read"),
    ("allocs:read_802", 1, "802 read"),
    ("code_with_standins", (9000, 3600, 1500), "entity's own"),
    ("allocs:code_in_entity", 1, "entity's own"),
    # A platform function called from outside the library is not the
    # entity's call: its cost stays the entity's.
    ("platform_caller", "platform/tafe/tafe_host.cpp", "entity's own"),
    ("handover_framework", 2500, "handover"),
    ("p99_us", 120.0, "p99"),
]
for n, (key, value, missed) in enumerate(cases, 1):
    f = met_figures()
    if key.startswith("allocs:"):
        prefix = key.split(":", 1)[1]
        for name, _ in entity_probes:
            if name == prefix or name.startswith(prefix + "/"):
                f["allocs"][name] = value
                break
    else:
        f[key] = value
    out = run_report(measurements(f"case{n}", f))
    verdicts = [ok for _, ok in goals_of(out.stdout)] if out.returncode == 0 else []
    want = [goal != missed for goal in GOALS]
    if verdicts != want:
        fail(f"case {n} ({key} {value}): exit {out.returncode}, verdicts {verdicts}, "
             f"not the {missed} goal alone missed; {out.stderr}")

# The slowed build's wrappers of a platform function are the platform's.
f = met_figures()
f["platform_callee"] = "__wrap_tafe_task_send_event"
out = run_report(measurements("wrapped", f))
if out.returncode != 0 or not all(ok for _, ok in goals_of(out.stdout)):
    fail(f"a wrapped platform call is counted as the entity's: {out.stdout[-600:]} {out.stderr}")

# --expect-missed: status 1 naming each goal still met, 0 once none is.
f = met_figures()
f["code_steps"] = 160
out = run_report(measurements("one_missed", f), "--expect-missed")
if out.returncode != 1 or "802 read" not in out.stderr or "code path at most" in out.stderr:
    fail(f"--expect-missed with four goals met: exit {out.returncode}, {out.stderr}")
f.update({"read_802": 1300, "code_with_standins": (9000, 3600, 1500), "handover_framework": 2500,
          "p99_us": 120.0})
out = run_report(measurements("all_missed", f), "--expect-missed")
if out.returncode != 0 or "every goal missed" not in out.stdout:
    fail(f"--expect-missed with every goal missed: exit {out.returncode}, {out.stderr}")

# --readme: the block between the markers replaced, the rest kept byte for byte.
d = measurements("readme", met_figures())
readme = os.path.join(work, "README.md")
head, tail = "# Title\n\nText before.\n\n", "\n\nText after, ünïcode.\n"
with open(readme, "w", encoding="utf-8") as out_file:
    out_file.write(head + BEGIN + "\nold figures\n" + END + tail)
out = run_report(d, "--readme", readme)
with open(readme, encoding="utf-8") as in_file:
    rewritten = in_file.read()
if out.returncode != 0 or rewritten != head + block_of(out.stdout) + tail:
    fail(f"--readme did not put the printed block alone between the markers: {out.stderr}")
for bad in ("no block\n", BEGIN + "\n" + END + "\n" + BEGIN + "\n" + END + "\n",
            BEGIN + "\n" + BEGIN + "\n" + END + "\n", END + "\n" + BEGIN + "\n"):
    with open(readme, "w", encoding="utf-8") as out_file:
        out_file.write(bad)
    out = run_report(d, "--readme", readme)
    with open(readme, encoding="utf-8") as in_file:
        if out.returncode != 1 or in_file.read() != bad or "has no one block" not in out.stderr:
            fail(f"--readme on {bad!r}: exit {out.returncode}, file changed or no reason")

# The platform's functions, whose cost is not the entity's, are those that
# the framework interface declares: one added there and not here would count
# as the entity's own.
sys.dont_write_bytecode = True  # nothing written beside the script in the tree
spec = importlib.util.spec_from_file_location("bench_report", report)
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
tafe_h = os.path.join(os.path.dirname(report), "..", "base", "tafe.h")
with open(tafe_h) as in_file:
    declared = set(re.findall(r"^[A-Za-z_][\w *]*?\b(\w+)\(", in_file.read(), re.M))
if declared != module.PLATFORM_FUNCTIONS:
    fail(f"bench_report.py's platform functions are not base/tafe.h's: "
         f"{sorted(declared ^ module.PLATFORM_FUNCTIONS)}")

# A figure missing: a run's dump, or the latency benchmark's figures.
d = measurements("no_dump", met_figures())
os.remove(os.path.join(d, "nwmngr_bench.2.cg.1"))
out = run_report(d)
if out.returncode != 1 or "callgrind counts for 3 runs" not in out.stderr:
    fail(f"a run without one probe's dump: exit {out.returncode}, {out.stderr}")
d = measurements("no_latency", met_figures())
with open(os.path.join(d, "times.json"), "w") as out_file:
    json.dump({"benchmarks": []}, out_file)
out = run_report(d)
if out.returncode != 1 or "latency benchmark gave no figures" not in out.stderr:
    fail(f"times without the latency benchmark: exit {out.returncode}, {out.stderr}")
# Without timed runs there is no latency figure, and no goal for it.
out = run_report(measurements("untimed", met_figures(), with_times=False))
if out.returncode != 0 or len(goals_of(out.stdout)) != 4:
    fail(f"the report without timed runs: exit {out.returncode}, {out.stderr}")

if failures:
    print(f"bench report: {len(failures)} failure(s)")
    sys.exit(1)
print(f"bench report: all {len(cases)} cases and the checks around them passed")
