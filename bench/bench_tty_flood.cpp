// A modem that floods its pseudo-terminal with registration codes as fast as
// the terminal takes them, through the tty modem and the modem manager into
// the running entity, whose main task tells the listener of each.  Reports
// the codes written, those that reached the main task (event 104) and those
// dropped, whether the ones that arrived came in the modem's order, and the
// process's peak resident memory: the framework's bounded queues hold the
// reader back, so the terminal and the modem take the excess.  A program of
// its own (nwmngr_bench_flood), so the peak is the flood's alone; the codes
// are the benchmark's argument (2,000,000).
#include <sys/resource.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "bench/code_scenario.h"
#include "entity/nwmngr.h"
#include "platform/log/log_host.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/tafe/tafe_host.h"
#include "tests/mdmngr/tty_flood_modem.h"

namespace {

using namespace std::chrono_literals;

std::string flood_code(uint64_t i) {
    char text[64];
    snprintf(text, sizeof text, "+CGREG: %d,\"1A2B\",\"%08" PRIX64 "\",7", i % 2 == 0 ? 1 : 0, i);
    return text;
}

// The entity answers the commands it sends at start, if any, with OK.
std::string answer_ok(const std::string &) {
    return "\r\nOK\r\n";
}

// What reaches the main task, checked as it goes by: each code's number
// must be above the one before (a gap is a drop).
struct Arrivals {
    uint64_t count = 0;
    uint64_t next = 0;
    bool in_order = true;
};

void observe(void *ctx, int32_t from, int32_t to, uint32_t event_id, const void *data, size_t len,
             int) {
    if (from != TASK_ID_MDMNGR || to != TASK_ID_NWMNGR || event_id != EVENT_NWMNGR_URC ||
        len <= ATCMD_URC_HEADER_LEN)
        return;
    const auto *urc = static_cast<const atcmd_urc_t *>(data);
    int stat = 0;
    uint64_t n = 0;
    if (sscanf(urc->data, "+CGREG: %d,\"1A2B\",\"%" SCNx64 "\",7", &stat, &n) != 2)
        return;
    // Only the reader sends codes, one after the other.
    auto *a = static_cast<Arrivals *>(ctx);
    a->in_order = a->in_order && n >= a->next;
    a->next = n + 1;
    a->count++;
}

int free_event(tafe_task_t *, tafe_event_t *event, void *) {
    tafe_event_free(event);
    return 0;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_tty_flood_to_entity(benchmark::State &state) {
    const auto codes = static_cast<uint64_t>(state.range(0));
    // Each line is formatted, as always, only not written.
    alog_set_output_enabled(0);
    set_wfc_operator();
    Arrivals arrivals;
    mdmngr::CodeCounts counts;
    uint64_t written = 0;
    for (auto _ : state) {
        mdmngr_test::FloodModem modem(codes, flood_code, answer_ok);
        mdmngr::TtyModem tty(5s);
        tafe_task_t listener{};
        nwmngr_entity_t entity{};
        std::string error;
        if (modem.path().empty() || tty.open(modem.path(), &error) != 0 ||
            mdmngr::mdmngr_host_start(tty) != 0 ||
            tafe_task_init(&listener, 0, TASK_ID_PS_REG_LISTENER) != 0 ||
            listener.set_hdl(&listener, free_event, nullptr) != 0 ||
            nwmngr_entity_init(&entity, nullptr) == nullptr) {
            state.SkipWithError(("the run did not start: " + error).c_str());
            break;
        }
        tafe_host_set_observer(observe, &arrivals);
        modem.start();
        modem.wait_written(600s);
        // Until the reader has handed on the last code and the tasks rest.
        for (int i = 0; i < 60000; i++) {
            counts = mdmngr::mdmngr_host_code_counts();
            if (counts.sent + counts.dropped >= codes && tafe_host_wait_idle(0) == 0)
                break;
            std::this_thread::sleep_for(10ms);
        }
        written = modem.written();
        nwmngr_entity_exit(&entity);
        mdmngr::mdmngr_host_stop();
        tafe_host_set_observer(nullptr, nullptr);
        tafe_task_exit(&listener);
        tty.close();
    }
    state.counters["written"] = static_cast<double>(written);
    state.counters["delivered"] = static_cast<double>(arrivals.count);
    state.counters["dropped"] = static_cast<double>(counts.dropped);
    state.counters["in_order"] = arrivals.in_order ? 1 : 0;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_tty_flood_to_entity)
    ->Arg(2000000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
