// Several threads and tasks sending to each other at once: every event
// arrives once, none is lost, leaked or freed twice.
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tafe/tafe_host.h"
#include "tests/platform/tafe_test_task.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/event_ptr.h"

namespace nwmngr_test {
namespace {

constexpr int kTasks = 4;
constexpr int32_t kFirstTask = 401;
constexpr int kThreads = 4;
constexpr int kPerThread = 2000;
constexpr uint32_t kHops = 3;

struct Hop {
    uint32_t hops_left;
    uint32_t origin;
};

TEST(TafeStress, TasksForwardingToEachOtherFromManyThreads) {
    EventLeakCheck leaks;
    std::atomic<long> finished{0};
    std::atomic<long> refused{0};
    std::atomic<long> per_task[kTasks] = {};

    // Each handler forwards an event to the next task, reusing it, until its
    // hops are used up; then it frees it.  Every fifth hop also sends a
    // reply back to the sender, which the sender frees on arrival.
    std::vector<std::unique_ptr<TestTask>> tasks;
    for (int i = 0; i < kTasks; i++) {
        const int32_t id = kFirstTask + i;
        tasks.push_back(
            std::make_unique<TestTask>(id, [&, i, id](tafe_task_t *task, tafe_event_t *ev) {
                per_task[i]++;
                if (tafe_event_is_reply(ev)) {
                    tafe_event_free(ev);
                    return;
                }
                Hop hop{};
                if (!event_record(ev, &hop)) {
                    ADD_FAILURE() << "payload lost";
                    tafe_event_free(ev);
                    return;
                }
                if (hop.hops_left % 5 == 0 && tafe_event_sender(ev) > 0) {
                    tafe_event_t *reply = tafe_event_alloc(ev);
                    if (reply == nullptr || tafe_task_send_ext_event(task, reply) < 0) {
                        refused++;
                        tafe_event_free(reply);
                    }
                }
                if (hop.hops_left == 0) {
                    finished++;
                    tafe_event_free(ev);
                    return;
                }
                hop.hops_left--;
                event_set_data(ev, &hop, sizeof hop);
                const int32_t next =
                    kFirstTask + (id - kFirstTask + 1 + static_cast<int32_t>(hop.origin)) % kTasks;
                if (tafe_task_send_event(task, ev, next) < 0) {
                    refused++;
                    tafe_event_free(ev);
                }
            }));
        ASSERT_EQ(tasks.back()->init_result(), 0);
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kPerThread; n++) {
                tafe_event_t *ev = tafe_event_alloc(nullptr);
                Hop hop{kHops * 5, static_cast<uint32_t>(n % kTasks)};
                event_set_id(ev, 1000 + n);
                event_set_data(ev, &hop, sizeof hop);
                // Any thread may send on any task's behalf.
                tafe_task_t *from = tasks[t % kTasks]->task();
                if (tafe_task_send_event(from, ev, kFirstTask + (n % kTasks)) < 0) {
                    refused++;
                    tafe_event_free(ev);
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    ASSERT_EQ(tafe_host_wait_idle(60000), 0);

    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(finished.load(), kThreads * kPerThread);
    long handled = 0;
    for (const auto &n : per_task)
        handled += n.load();
    // Each event is handled once per hop (hops 15..0) plus its replies
    // (hops 15, 10, 5, 0 are multiples of five).
    EXPECT_EQ(handled, static_cast<long>(kThreads) * kPerThread * (kHops * 5 + 1 + 4));
    for (auto &task : tasks)
        EXPECT_EQ(task->exit(), 0);
}

TEST(TafeStress, ExitWhileOtherThreadsKeepSending) {
    EventLeakCheck leaks;
    std::atomic<bool> stop{false};
    std::atomic<long> accepted{0}, handled{0};
    TestTask sender(410);
    ASSERT_EQ(sender.init_result(), 0);
    for (int round = 0; round < 20; round++) {
        TestTask target(411, [&](tafe_task_t *, tafe_event_t *ev) {
            handled++;
            tafe_event_free(ev);
        });
        ASSERT_EQ(target.init_result(), 0);
        stop = false;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; t++) {
            threads.emplace_back([&] {
                while (!stop) {
                    tafe_event_t *ev = tafe_event_alloc(nullptr);
                    event_set_data(ev, "x", 1);
                    if (tafe_task_send_event(sender.task(), ev, 411) == 0)
                        accepted++;
                    else
                        tafe_event_free(ev);
                }
            });
        }
        std::this_thread::yield();
        EXPECT_EQ(target.exit(), 0);
        stop = true;
        for (std::thread &th : threads)
            th.join();
    }
    // Accepted events were either handled or freed by exit; the leak check
    // proves the latter, this the former never exceeds what was sent.
    EXPECT_LE(handled.load(), accepted.load());
}

} // namespace
} // namespace nwmngr_test
