// A registration code from the modem to the listener, end to end on one
// core: the simulated modem emits it, the modem manager delivers it (event
// 104), the entity's main task handles it and the listener's task receives
// its line (event 803).  Codes go out at a steady 10 000 per second; every
// thread of the run shares the one core the benchmark pins itself to
// (NWMNGR_BENCH_CPU, else the last one it may use).  Reports the latency's
// median, 99th percentile and maximum in microseconds.
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/nwmngr_ids.h"
#include "bench/code_scenario.h"
#include "entity/nwmngr.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/ps_reg_wire.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr long kPeriodNs = 100000; // 10 000 codes per second
constexpr int kIdleTimeoutMs = 10000;
const char *const kCodes[2] = {"+CGREG: 0", "+CGREG: 1,\"1A2B\",\"01C3E4F5\",7"};

// Pins the calling thread, and every thread it starts from then on, to one
// core; puts the old mask back when it goes.
class OneCore {
  public:
    OneCore() {
        if (sched_getaffinity(0, sizeof old_, &old_) != 0)
            return;
        cpu_ = -1;
        if (const char *env = getenv("NWMNGR_BENCH_CPU"); env != nullptr && *env != '\0')
            cpu_ = atoi(env);
        else
            for (int c = 0; c < CPU_SETSIZE; c++)
                if (CPU_ISSET(c, &old_))
                    cpu_ = c;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu_, &one);
        pinned_ = cpu_ >= 0 && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore() {
        if (pinned_)
            sched_setaffinity(0, sizeof old_, &old_);
    }
    bool pinned() const { return pinned_; }
    int cpu() const { return cpu_; }

  private:
    cpu_set_t old_{};
    int cpu_ = -1;
    bool pinned_ = false;
};

// Task 201: notes when each code's own line arrives.
class TimingListener {
  public:
    explicit TimingListener(size_t expected) {
        arrivals_.reserve(expected);
        ok_ = tafe_task_init(&task_, 0, TASK_ID_PS_REG_LISTENER) == 0 &&
              task_.set_hdl(&task_, handle, this) == 0;
    }
    ~TimingListener() {
        if (task_.impl != nullptr)
            tafe_task_exit(&task_);
    }
    bool ok() const { return ok_; }
    const std::vector<clock_type::time_point> &arrivals() const { return arrivals_; }

  private:
    static int handle(tafe_task_t *, tafe_event_t *event, void *self) {
        const clock_type::time_point now = clock_type::now();
        auto *l = static_cast<TimingListener *>(self);
        size_t len = 0;
        const auto *state = static_cast<const ps_reg_state_t *>(event_get_data(event, &len));
        if (state != nullptr && len == sizeof(ps_reg_state_t) &&
            (strcmp(state->raw_data, kCodes[0]) == 0 || strcmp(state->raw_data, kCodes[1]) == 0) &&
            l->arrivals_.size() < l->arrivals_.capacity())
            l->arrivals_.push_back(now);
        tafe_event_free(event);
        return 0;
    }

    tafe_task_t task_{};
    bool ok_ = false;
    std::vector<clock_type::time_point> arrivals_;
};

double percentile_us(std::vector<double> &sorted_ns, double p) {
    const size_t i = std::min(sorted_ns.size() - 1, static_cast<size_t>(p * sorted_ns.size()));
    return sorted_ns[i] / 1000.0;
}

void BM_code_to_listener_one_core(benchmark::State &state) {
    OneCore core;
    if (!core.pinned()) {
        state.SkipWithError("cannot pin to one core");
        return;
    }
    // The sleep between codes ends on time, not up to 50 us late.
    const int old_slack = prctl(PR_GET_TIMERSLACK);
    prctl(PR_SET_TIMERSLACK, 1UL);

    set_wfc_operator();
    const size_t codes = static_cast<size_t>(state.max_iterations);
    std::vector<clock_type::time_point> sent;
    sent.reserve(codes);
    {
        mdmngr::SimModem modem;
        mdmngr::MdmngrHost host(modem);
        TimingListener listener(codes);
        nwmngr_entity_t entity{};
        if (!host.started() || !listener.ok() || nwmngr_entity_init(&entity, nullptr) == nullptr) {
            state.SkipWithError("modem manager, listener or entity did not start");
        } else {
            struct timespec next;
            clock_gettime(CLOCK_MONOTONIC, &next);
            size_t k = 0;
            for (auto _ : state) {
                next.tv_nsec += kPeriodNs;
                if (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    next.tv_sec++;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                sent.push_back(clock_type::now());
                modem.emit_unsolicited(kCodes[k++ & 1]);
            }
            tafe_host_wait_idle(kIdleTimeoutMs);
            nwmngr_entity_exit(&entity);
        }
        const std::vector<clock_type::time_point> &arrived = listener.arrivals();
        if (arrived.size() == sent.size() && !sent.empty()) {
            std::vector<double> ns(sent.size());
            for (size_t i = 0; i < sent.size(); i++)
                ns[i] = std::chrono::duration<double, std::nano>(arrived[i] - sent[i]).count();
            std::sort(ns.begin(), ns.end());
            state.counters["p50_us"] = percentile_us(ns, 0.50);
            state.counters["p99_us"] = percentile_us(ns, 0.99);
            state.counters["max_us"] = ns.back() / 1000.0;
            state.counters["cpu"] = core.cpu();
        } else if (!sent.empty()) {
            state.SkipWithError("not every code reached the listener");
        }
    }
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(old_slack));
}
BENCHMARK(BM_code_to_listener_one_core)->Iterations(20000)->UseRealTime();

} // namespace
