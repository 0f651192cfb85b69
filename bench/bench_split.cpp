// Splitting and parsing registration lines as modems send them: the code's
// text behind its prefix split into fields, the status read as a number, and
// the registration line picked out of a whole answer.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <benchmark/benchmark.h>

#include "atcmd/at_split.h"
#include "bench/alloc_counter.h"

namespace {

struct ModemLine {
    const char *name;
    const char *text;
};

// Unsolicited codes and read answers of 3GPP TS 27.007 in the forms modems
// send them, and whole answers with their line breaks and final "OK".
constexpr ModemLine kLines[] = {
    {"cgreg_urc_mode1", "+CGREG: 1"},
    {"cgreg_urc_mode2", "+CGREG: 1,\"1A2B\",\"01C3E4F5\",7"},
    {"cgreg_read_mode2", "+CGREG: 2,5,\"00C3\",\"0A2B3C4D\",2,\"01\""},
    {"cgreg_read_mode3", "+CGREG: 3,3,\"FFFE\",\"0FFFFFFF\",7,\"00\",0,11"},
    {"cereg_urc_mode2", "+CEREG: 5,\"B2C1\",\"081F6A02\",7"},
    {"cereg_read_mode3", "+CEREG: 3,1,\"3A9F\",\"0C1D2E3F\",7,,0,0"},
    {"answer_crlf_ok", "\r\n+CGREG: 2,1,\"1A2B\",\"01C3\",7\r\n\r\nOK\r\n"},
    {"answer_cereg_then_cgreg",
     "\r\n+CEREG: 2,1,\"3A9F\",\"0C1D2E3F\",7\r\n+CGREG: 2,1,\"1A2B\",\"01C3\",2\r\nOK\r\n"},
};

// What the registration handler does with a line: split behind the prefix,
// read the status.  For a whole answer, find the line first.
void BM_split_registration_line(benchmark::State &state) {
    const ModemLine &line = kLines[state.range(0)];
    state.SetLabel(line.name);
    const size_t len = strlen(line.text);
    char text[256];
    char *argv[10];
    AllocationsPerOp allocs;
    for (auto _ : state) {
        memcpy(text, line.text, len + 1);
        char *reg = text;
        if (text[0] != '+') {
            reg = get_the_urc_raw_data(text);
            if (reg == nullptr) {
                state.SkipWithError("no registration line");
                break;
            }
        }
        const int32_t count = nwmngr_split_argv(reg + 7, 10, argv);
        unsigned long stat = count > 1 ? strtoul(argv[1], nullptr, 10) : 0;
        benchmark::DoNotOptimize(stat);
        benchmark::DoNotOptimize(count);
    }
    allocs.report(state);
}
BENCHMARK(BM_split_registration_line)->DenseRange(0, std::size(kLines) - 1);

} // namespace
