#!/usr/bin/env python3
"""The host tool's replay goal, measured: a capture of CODES registration
codes 10 ms apart (1,000,000 by default: 10,000 s of the log's time) played
to the entity on a device with ePDG support, with the whole timeline
written to a file, RUNS times in each pacing asked for.  Prints, per
pacing, the elapsed time (min, median, max), how many times faster than
the log's own time that is, the largest peak resident size and the
machine's load around the runs.  Not part of the tests.

    scripts/replay-speed.py                       # default and max, 5 runs each
    scripts/replay-speed.py --codes 100000 --runs 3 --pacing default
    scripts/replay-speed.py --cpus 2,3            # every run under taskset -c 2,3

The host tool is build/tools/nwmngr-host (scripts/plain-build.sh) unless
--host names another.  A run that fails (exit status, or no "ok" at the
end of its timeline) stops the script with status 1.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GAP_S = 0.01
PACINGS = {
    "default": [],  # each code once the entity is idle from the one before
    "max": ["--speed", "max"],  # each code as soon as the entity takes it
}


def write_inputs(folder, codes):
    capture = os.path.join(folder, "codes.capture")
    with open(capture, "w") as f:
        for i in range(codes):
            f.write("%.3f < +CGREG: %d\n" % (i * GAP_S, 1 if i % 2 else 2))
    props = os.path.join(folder, "device.prop")
    with open(props, "w") as f:
        f.write("ro.ruv_epdg_support=1\n")
    return capture, props


def last_line(path):
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        f.seek(max(0, f.tell() - 4096))
        lines = f.read().decode("utf-8", "replace").splitlines()
    return lines[-1] if lines else ""


def peak_kb(pid):
    """The process's peak resident size so far (VmHWM), 0 once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run(args, pacing, capture, props, folder):
    """Elapsed seconds and peak resident size in MB of one replay.  The peak
    is read from /proc while the tool runs: a child's own usage counts the
    memory of the Python that started it."""
    timeline = os.path.join(folder, "timeline.txt")
    cmd = ([args.host, "--properties", props] + PACINGS[pacing] + ["replay", capture])
    if args.cpus:
        cmd = ["taskset", "-c", args.cpus] + cmd
    with open(timeline, "wb") as out, open(os.path.join(folder, "stderr.txt"), "wb") as err:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=out, stderr=err)
        peak = 0
        while proc.poll() is None:
            peak = max(peak, peak_kb(proc.pid))
            time.sleep(0.05)
        elapsed = time.monotonic() - start
        status = proc.returncode
    ending = last_line(timeline)
    if status != 0 or " ok " not in ending:
        sys.exit("replay-speed: %s failed (status %d): %s" % (" ".join(cmd), status, ending))
    return elapsed, peak / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--codes", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pacing", action="append", choices=sorted(PACINGS),
                        help="repeatable; default: both")
    parser.add_argument("--cpus", help="run under taskset -c CPUS")
    parser.add_argument("--host", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "tools", "nwmngr-host"))
    args = parser.parse_args()
    if args.codes < 1 or args.runs < 1:
        parser.error("--codes and --runs are at least 1")
    if not os.access(args.host, os.X_OK):
        parser.error("no host tool at %s (scripts/plain-build.sh builds it)" % args.host)
    recorded_s = args.codes * GAP_S
    folder = tempfile.mkdtemp(prefix="replay-speed-")
    try:
        capture, props = write_inputs(folder, args.codes)
        print("%d codes, %.0f s of the log's time; %d cores%s" %
              (args.codes, recorded_s, os.cpu_count(),
               ", under taskset -c " + args.cpus if args.cpus else ""))
        for pacing in args.pacing or ["default", "max"]:
            loads, times, rss = [os.getloadavg()[0]], [], []
            for _ in range(args.runs):
                elapsed, peak = one_run(args, pacing, capture, props, folder)
                times.append(elapsed)
                rss.append(peak)
                loads.append(os.getloadavg()[0])
            lo, mid, hi = min(times), statistics.median(times), max(times)
            print("%-8s %6.1f / %6.1f / %6.1f s (min/median/max)  %4.0fx / %4.0fx / %4.0fx real "
                  "time  peak %.0f MB  load %.1f to %.1f" %
                  (pacing, lo, mid, hi, recorded_s / hi, recorded_s / mid, recorded_s / lo,
                   max(rss), min(loads), max(loads)))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
