/*
 * Keeps the list of probes and runs them in either of two ways. add_probe fills the list during
 * static initialisation; later main has run_timed called through Google Benchmark for each entry,
 * or run_instruction_probes walk the list itself. Both make a fresh probe, set it up and warm it
 * before measuring, and look at its failure only afterwards.
 */
#include "bench/probe.h"

#include <stdio.h>

#include <chrono>

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include "bench/alloc_counter.h"

namespace {

std::vector<ProbeEntry> &registry() {
    // Built on first use, because add_probe is called from static initialisers in other source
    // files, whose order is not fixed.
    static std::vector<ProbeEntry> entries;
    return entries;
}

const ProbeEntry *find_entry(const std::string &name) {
    for (const ProbeEntry &e : registry())
        if (e.name == name)
            return &e;
    // An entry without a baseline has an empty name there, which matches no named probe, so the
    // caller gets null and skips the ratio.
    return nullptr;
}

double seconds_of(const std::function<void()> &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run_timed(benchmark::State &state, const ProbeEntry &entry) {
    std::unique_ptr<Probe> probe = entry.make();
    if (std::string why = probe->setup(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::unique_ptr<Probe> baseline;
    if (const ProbeEntry *b = find_entry(entry.baseline); b != nullptr) {
        baseline = b->make();
        if (std::string why = baseline->setup(); !why.empty()) {
            state.SkipWithError(("baseline: " + why).c_str());
            return;
        }
    }
    probe->run(entry.batch); // first touches outside the count

    // Counted around the probe's own runs only: the benchmark library
    // allocates a little between them.
    uint64_t allocs = 0;
    const double subject = seconds_of([&] {
        // Advances the iteration count by a whole batch, so state.iterations() below counts
        // operations, not calls of run.
        while (state.KeepRunningBatch(entry.batch)) {
            const uint64_t before = nwmngr_bench_allocations();
            probe->run(entry.batch);
            allocs += nwmngr_bench_allocations() - before;
        }
    });
    if (!probe->failure().empty()) {
        state.SkipWithError(probe->failure().c_str());
        return;
    }
    const double ops = static_cast<double>(state.iterations());
    state.counters["allocs/op"] = static_cast<double>(allocs) / ops;
    if (baseline != nullptr) {
        baseline->run(entry.batch);
        // The baseline does as many operations as the subject did, so the ratio of total times is
        // also the ratio per operation: 6 ms against 2 ms gives 3.
        const double base = seconds_of([&] { baseline->run(state.iterations()); });
        state.counters["x_baseline"] = base > 0 ? subject / base : 0;
    }
}

} // namespace

bool add_probe(std::string name, std::function<std::unique_ptr<Probe>()> make, std::string baseline,
               long batch) {
    registry().push_back({std::move(name), std::move(make), std::move(baseline), batch});
    return true;
}

void register_probe_benchmarks() {
    for (const ProbeEntry &entry : registry()) {
        // The lambda refers to the entry inside the vector, so no probe may be added after this:
        // growth could move the entries.
        benchmark::RegisterBenchmark(entry.name.c_str(), [&entry](benchmark::State &state) {
            // Real time is used so that work a probe waits for on other threads counts too.
            run_timed(state, entry);
        })->UseRealTime();
    }
}

int run_instruction_probes(const std::string &filter, long ops) {
    // A tenth of the run, and at least one operation even when ops is below 10: 2000 gives 201.
    const long warm_up = ops / 10 + 1;
    int result = 0;
    for (const ProbeEntry &entry : registry()) {
        if (!filter.empty() && entry.name.find(filter) == std::string::npos)
            continue;
        std::unique_ptr<Probe> probe = entry.make();
        if (std::string why = probe->setup(); !why.empty()) {
            fprintf(stderr, "probe %s: %s\n", entry.name.c_str(), why.c_str());
            result = 1;
            continue;
        }
        probe->run(warm_up);
        CALLGRIND_ZERO_STATS;
        const uint64_t allocs_before = nwmngr_bench_allocations();
        probe->run(ops);
        const uint64_t allocs = nwmngr_bench_allocations() - allocs_before;
        CALLGRIND_DUMP_STATS_AT(entry.name.c_str());
        // Checked after the dump, so a failed probe still leaves its dump but prints no result
        // line; the remaining probes run and the exit status becomes 1.
        if (!probe->failure().empty()) {
            fprintf(stderr, "probe %s: %s\n", entry.name.c_str(), probe->failure().c_str());
            result = 1;
            continue;
        }
        printf("probe %s ops %ld allocs %llu baseline %s\n", entry.name.c_str(), ops,
               static_cast<unsigned long long>(allocs),
               entry.baseline.empty() ? "-" : entry.baseline.c_str());
        fflush(stdout);
    }
    return result;
}
