// Benchmarks of the entity's hot paths.  Without arguments of its own this
// is a Google Benchmark program (time and heap allocations per operation;
// scripts/run-benchmarks.sh).  With --instructions[=N] it runs each probe N
// times (default 2000) between callgrind's zero and dump requests instead,
// for scripts/bench-instructions.sh; --probe=TEXT keeps the probes whose
// name holds TEXT.  --list-forms prints the corpus's forms, "form ID TITLE"
// a line, for the script's tables.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/probe.h"
#include "bench/reg_lines.h"

int main(int argc, char **argv) {
    bool instructions = false;
    long ops = 2000;
    std::string filter;
    std::vector<char *> rest;
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--instructions") == 0) {
            instructions = true;
        } else if (strncmp(argv[i], "--instructions=", 15) == 0) {
            instructions = true;
            ops = strtol(argv[i] + 15, nullptr, 10);
        } else if (strcmp(argv[i], "--list-forms") == 0) {
            for (const reg_form &f : reg_forms())
                printf("form %s %s\n", f.id, f.title);
            return 0;
        } else if (strncmp(argv[i], "--probe=", 8) == 0) {
            filter = argv[i] + 8;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (instructions)
        return run_instruction_probes(filter, ops > 0 ? ops : 2000);

    register_probe_benchmarks();
    int rest_argc = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_argc, rest.data());
    if (benchmark::ReportUnrecognizedArguments(rest_argc, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
