// A measured operation, written once and run two ways: timed by Google
// Benchmark (scripts/run-benchmarks.sh) and counted in instructions under
// callgrind (scripts/bench-instructions.sh).  A probe may name a baseline,
// another probe run on the same input in the same binary; both ways then
// report the probe's cost as a ratio to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Probe {
  public:
    virtual ~Probe() = default;
    // Empty when ready, else why not (the run is then skipped with it).
    virtual std::string setup() { return {}; }
    // n operations; returns once every one of them is done, on every thread
    // it involves, so what a run costs belongs to those n alone.
    virtual void run(long n) = 0;
    // Empty while every operation did what it should, else what went wrong.
    const std::string &failure() const { return failure_; }

  protected:
    void fail(std::string why) {
        if (failure_.empty())
            failure_ = std::move(why);
    }

  private:
    std::string failure_;
};

struct ProbeEntry {
    std::string name;
    std::function<std::unique_ptr<Probe>()> make;
    std::string baseline; // the probe this one is compared with, or empty
    long batch = 1;       // operations per run() in a timed loop
};

// Adds a probe at static initialisation; returns true for the initialiser.
bool add_probe(std::string name, std::function<std::unique_ptr<Probe>()> make,
               std::string baseline = {}, long batch = 1);

// Registers every probe with Google Benchmark: time, "allocs/op" (heap
// allocations of the whole process per operation, setup excluded) and, with
// a baseline, "x_baseline" (time per operation over the baseline's).
void register_probe_benchmarks();

// Runs the probes whose name contains filter (all when empty), each between
// callgrind's zero and dump requests named after it, ops operations each
// after a warm-up; prints "probe NAME ops N allocs A baseline NAME|-" per
// probe.  Outside callgrind the counts of allocations still hold.  0, or 1
// when a probe could not be set up.
int run_instruction_probes(const std::string &filter, long ops);

// Keeps the compiler from dropping a computation whose result is unused.
template <class T> inline void keep(const T &value) {
    asm volatile("" : : "r,m"(value) : "memory");
}
