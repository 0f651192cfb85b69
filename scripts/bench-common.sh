# Sourced by run-benchmarks.sh and bench-instructions.sh, from the
# repository's top: the benchmarks' build of their own (gcc -O2, without the
# tests and the tools) and the two CPUs the timed runs are pinned to, so
# both scripts time the same programs on the same CPUs.

# Configures BUILD for the benchmarks; further arguments go to cmake.
bench_configure() { # build [cmake args]
  local build=$1
  shift
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNWMNGR_BUILD_BENCHMARKS=ON \
        -DNWMNGR_BUILD_TESTS=OFF -DNWMNGR_BUILD_TOOLS=OFF "$@" >/dev/null
}

# NWMNGR_BENCH_CPUS, or the last two CPUs this shell may use.
bench_cpus() {
  echo "${NWMNGR_BENCH_CPUS:-$(python3 -c \
    'import os; c = sorted(os.sched_getaffinity(0)); print(",".join(map(str, c[-2:])))')}"
}
