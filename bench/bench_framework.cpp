// One event from one task of the framework stand-in to another: allocation,
// data copy, queueing, the receiving thread's wake-up and its handler.
#include <condition_variable>
#include <mutex>

#include <benchmark/benchmark.h>

#include "base/tafe.h"
#include "bench/alloc_counter.h"

namespace {

constexpr int32_t kSenderTask = 901;
constexpr int32_t kReceiverTask = 902;
constexpr uint32_t kPingEvent = 9001;

// The receiver counts what its handler took; the benchmark thread waits for
// that count so each iteration is one whole delivery.
struct Receiver {
    std::mutex mutex;
    std::condition_variable cv;
    long handled = 0;

    static int handle(tafe_task_t *, tafe_event_t *event, void *self) {
        auto *r = static_cast<Receiver *>(self);
        tafe_event_free(event);
        {
            std::lock_guard<std::mutex> lock(r->mutex);
            r->handled++;
        }
        r->cv.notify_one();
        return 0;
    }
};

void BM_event_between_two_tasks(benchmark::State &state) {
    tafe_task_t sender{};
    tafe_task_t receiver{};
    Receiver r;
    if (tafe_task_init(&sender, 0, kSenderTask) != 0 ||
        tafe_task_init(&receiver, 0, kReceiverTask) != 0 || receiver.set_hdl == nullptr ||
        receiver.set_hdl(&receiver, &Receiver::handle, &r) != 0) {
        state.SkipWithError("framework refused the tasks");
        tafe_task_exit(&sender);
        tafe_task_exit(&receiver);
        return;
    }
    const uint32_t payload[2] = {1, 2};
    long sent = 0;
    AllocationsPerOp allocs;
    for (auto _ : state) {
        tafe_event_t *event = tafe_event_alloc(nullptr);
        event_set_id(event, kPingEvent);
        event_set_data(event, payload, sizeof(payload));
        if (tafe_task_send_event(&sender, event, kReceiverTask) < 0) {
            tafe_event_free(event);
            state.SkipWithError("send refused");
            break;
        }
        sent++;
        std::unique_lock<std::mutex> lock(r.mutex);
        r.cv.wait(lock, [&] { return r.handled == sent; });
    }
    allocs.report(state);
    tafe_task_exit(&receiver);
    tafe_task_exit(&sender);
}
BENCHMARK(BM_event_between_two_tasks)->UseRealTime();

} // namespace
