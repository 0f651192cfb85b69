// A task's bounded queue: when a send to a full queue is refused, when it
// waits, and what always gets through (tafe_host.h, "Queues").
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tafe/tafe_host.h"
#include "tests/platform/tafe_test_task.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/peer_task.h"

namespace nwmngr_test {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kSender = 371;
constexpr int32_t kFull = 372;
constexpr uint32_t kAwaited = 99;

// Sends events 1000, 1001, ... from sender until dest's queue is full.
void fill(PeerTask &sender, int32_t dest) {
    for (uint32_t id = 1000; tafe_host_task_queued(dest) < TAFE_QUEUE_MAX; id++)
        ASSERT_EQ(sender.send(dest, id), 0);
}

// Until dest's queue holds n events; false after a long while.
bool wait_queued(int32_t dest, size_t n) {
    for (int i = 0; i < 2000 && tafe_host_task_queued(dest) != n; i++)
        std::this_thread::sleep_for(5ms);
    return tafe_host_task_queued(dest) == n;
}

// A send from this thread; the result, and the event freed when refused.
int send_from(tafe_task_t *from, int32_t dest, uint32_t id) {
    EventPtr ev = make_event(id);
    const int result = tafe_task_send_event(from, ev.get(), dest);
    if (result == 0)
        (void)ev.release();
    else
        EXPECT_EQ(tafe_event_sender(ev.get()), -1) << "a refused event is still the sender's";
    return result;
}

// A task whose handler holds its first event until the gate opens, then
// optionally waits in a receive for event kAwaited, and records the
// identifiers it sees in order.
struct HeldTask {
    explicit HeldTask(bool receive_after_gate)
        : task(kFull, [this, receive_after_gate](tafe_task_t *t, tafe_event_t *ev) {
              EventPtr owned(ev);
              if (handled++ == 0) {
                  entered.count_down();
                  gate.wait();
                  if (receive_after_gate) {
                      EventPtr got(
                          tafe_task_recv_event(t, rx_cond_event_id, &kAwaited, sizeof kAwaited));
                      std::lock_guard lock(mu);
                      if (got != nullptr)
                          seen.push_back(event_get_id(got.get()));
                  }
              }
              std::lock_guard lock(mu);
              seen.push_back(event_get_id(ev));
          }) {}
    // A test that fails early does not leave the handler waiting.
    ~HeldTask() {
        if (!gate.try_wait())
            gate.count_down();
    }
    std::latch entered{1};
    std::latch gate{1};
    std::atomic<int> handled{0};
    std::mutex mu;
    std::vector<uint32_t> seen;
    TestTask task;
};

// Until held's handler holds event 1 and its queue is full.
void hold_full(PeerTask &sender, HeldTask &held) {
    ASSERT_TRUE(sender.ok());
    ASSERT_EQ(held.task.init_result(), 0);
    ASSERT_EQ(sender.send(kFull, 1), 0);
    held.entered.wait();
    fill(sender, kFull);
}

TEST(TafeQueue, FullQueueOfATaskWithoutHandlerRefusesOnlyWhatCanWait) {
    EventLeakCheck leaks;
    PeerTask sender(kSender);
    PeerTask relay(373, {}, [](PeerTask &self, tafe_event_t *) {
        // From a task's own thread: queued however full the queue is.
        EXPECT_EQ(self.send(kFull, 7), 0);
        return false;
    });
    TestTask holder(kFull); // no handler: nothing leaves the queue
    ASSERT_TRUE(sender.ok() && relay.ok());
    ASSERT_EQ(holder.init_result(), 0);
    // A request from the holder, for a reply later.
    ASSERT_EQ(tafe_task_send_event(holder.task(), make_event(50).release(), kSender), 0);
    EventPtr request = sender.next();
    ASSERT_NE(request, nullptr);

    fill(sender, kFull);
    EXPECT_EQ(send_from(sender.task(), kFull, 6), -2)
        << "from outside, to a task that takes nothing";
    EXPECT_EQ(tafe_host_task_queued(kFull), TAFE_QUEUE_MAX);

    EventPtr reply(tafe_event_alloc(request.get()));
    ASSERT_EQ(tafe_task_send_ext_event(sender.task(), reply.get()), 0) << "a reply";
    (void)reply.release();
    ASSERT_EQ(sender.send(373, 1), 0);
    EXPECT_TRUE(wait_queued(kFull, TAFE_QUEUE_MAX + 2));
    EXPECT_EQ(holder.exit(), 0) << "frees the whole queue";
}

TEST(TafeQueue, FullQueueOfATaskInAReceiveTakesOnlyWhatTheReceiveWants) {
    EventLeakCheck leaks;
    PeerTask sender(kSender);
    HeldTask held(true);
    ASSERT_NO_FATAL_FAILURE(hold_full(sender, held));

    // A sender that waits for room is turned away once the task goes into
    // its receive: the receive may wait for what that sender sends next.
    auto waiting =
        std::async(std::launch::async, [&] { return send_from(sender.task(), kFull, 2); });
    held.gate.count_down();
    EXPECT_EQ(waiting.get(), -2);
    EXPECT_EQ(send_from(sender.task(), kFull, 3), -2);
    EXPECT_EQ(send_from(sender.task(), kFull, kAwaited), 0) << "what the receive waits for";

    ASSERT_EQ(tafe_host_wait_idle(5000), 0);
    std::lock_guard lock(held.mu);
    ASSERT_EQ(held.seen.size(), TAFE_QUEUE_MAX + 2);
    EXPECT_EQ(held.seen[0], kAwaited);
    EXPECT_EQ(held.seen[1], 1u);
    for (size_t i = 2; i < held.seen.size(); i++)
        EXPECT_EQ(held.seen[i], 1000 + i - 2) << i;
}

TEST(TafeQueue, SenderWaitsWhileTheHandlerRunsAndGoesOnInOrder) {
    EventLeakCheck leaks;
    PeerTask sender(kSender);
    HeldTask held(false);
    ASSERT_NO_FATAL_FAILURE(hold_full(sender, held));

    std::atomic<bool> returned{false};
    auto waiting = std::async(std::launch::async, [&] {
        const int result = send_from(sender.task(), kFull, 2);
        returned = true;
        return result;
    });
    // However long the test takes to get here, the send cannot have
    // returned while the queue stays full.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load()) << "a send to a full queue did not wait";
    held.gate.count_down();
    EXPECT_EQ(waiting.get(), 0);
    ASSERT_EQ(tafe_host_wait_idle(5000), 0);
    std::lock_guard lock(held.mu);
    ASSERT_EQ(held.seen.size(), TAFE_QUEUE_MAX + 2);
    EXPECT_EQ(held.seen.back(), 2u) << "the held send comes last, in order";
}

// A handler taken away while a sender waits for room: nothing will take
// from that queue again, so the waiting send is refused, not held forever.
TEST(TafeQueue, AHandlerRemovedWhileASendWaitsRefusesIt) {
    EventLeakCheck leaks;
    PeerTask sender(kSender);
    HeldTask held(false);
    ASSERT_NO_FATAL_FAILURE(hold_full(sender, held));
    std::atomic<bool> returned{false};
    auto waiting = std::async(std::launch::async, [&] {
        const int result = send_from(sender.task(), kFull, 2);
        returned = true;
        return result;
    });
    std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(returned.load()) << "the send did not wait for room";
    ASSERT_EQ(held.task.task()->set_hdl(held.task.task(), nullptr, nullptr), 0);
    if (waiting.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "the send still waits for room in a queue nothing takes from";
        held.gate.count_down();
        EXPECT_EQ(held.task.exit(), 0); // ends the wait
    }
    EXPECT_EQ(waiting.get(), -2);
    EXPECT_EQ(tafe_host_task_queued(kFull), TAFE_QUEUE_MAX);
    held.gate.count_down();
}

TEST(TafeQueue, AnExitOfEitherTaskEndsAWaitingSend) {
    for (const bool exit_sender : {false, true}) {
        SCOPED_TRACE(exit_sender ? "the sending task exits" : "the destination exits");
        EventLeakCheck leaks;
        PeerTask sender(kSender);
        HeldTask held(false);
        ASSERT_NO_FATAL_FAILURE(hold_full(sender, held));
        auto waiting =
            std::async(std::launch::async, [&] { return send_from(sender.task(), kFull, 2); });
        std::thread exiter(
            [&] { EXPECT_EQ(exit_sender ? tafe_task_exit(sender.task()) : held.task.exit(), 0); });
        EXPECT_EQ(waiting.get(), -1);
        held.gate.count_down();
        exiter.join();
    }
}

// The exit of a task waits for the sends made from it to leave, so a send
// from a task being stopped must not begin to wait.
TEST(TafeQueue, ASendFromATaskBeingStoppedDoesNotWait) {
    EventLeakCheck leaks;
    PeerTask sender(kSender);
    HeldTask held(false);
    ASSERT_NO_FATAL_FAILURE(hold_full(sender, held));
    std::latch busy(1), release(1);
    TestTask stopping(374, [&](tafe_task_t *, tafe_event_t *ev) {
        tafe_event_free(ev);
        busy.count_down();
        release.wait();
    });
    ASSERT_EQ(stopping.init_result(), 0);
    ASSERT_EQ(sender.send(374, 1), 0);
    busy.wait();
    std::thread exiter([&] { EXPECT_EQ(stopping.exit(), 0); });
    while (tafe_host_task_running(374) == 1)
        std::this_thread::yield();

    auto sent =
        std::async(std::launch::async, [&] { return send_from(stopping.task(), kFull, 2); });
    if (sent.wait_for(10s) != std::future_status::ready)
        held.gate.count_down(); // lets a send that waited in, and fails the test
    EXPECT_EQ(sent.get(), -1);
    if (!held.gate.try_wait())
        held.gate.count_down();
    release.count_down();
    exiter.join();
}

} // namespace
} // namespace nwmngr_test
