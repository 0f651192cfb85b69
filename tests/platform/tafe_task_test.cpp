// Tasks of the framework stand-in: delivery order, the blocking receive,
// routing of sends and replies, refusals, and stopping a task.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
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

// Drives the framework through its public calls and checks what each call returns, what arrives,
// and who owns the event afterwards. A typical test starts sending and receiving tasks, sends
// numbered events, and then either takes them with next() or waits in tafe_host_wait_idle before
// reading what a handler recorded. Ownership follows the return value: a send that returns 0 hands
// the event over, and one that returns -1 leaves it with the caller, so an EventPtr is released
// only after a 0. Handlers run while the test body goes on, so Gate, atomics or an idle wait order
// the two sides. Locals a handler captures are declared before its task, because destruction runs
// in reverse and the task must stop first.
constexpr uint32_t kAnswer = 99;

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) {
    return b;
}

// A latch the test and a handler meet at.
class Gate {
  public:
    void open() {
        std::lock_guard<std::mutex> lock(mu_);
        open_ = true;
        // Notifying under the lock keeps a woken waiter from returning, and perhaps destroying the
        // Gate, before this call has finished with cv_.
        cv_.notify_all();
    }
    // Returns true once the gate is open and false on timeout. The predicate reads open_ first, so
    // an open() that came before the wait is not lost, and since nothing resets open_, later waits
    // pass at once. The timeout turns a missed open() into a failed check instead of a hang.
    bool wait(std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, timeout, [this] { return open_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(TafeTask, HandlerSeesEventsInArrivalOrderFromItsOwnThread) {
    // Declared first so that it is destroyed last, after the tasks and EventPtrs below have let go
    // of their events. The other tests that use it keep the same order.
    EventLeakCheck leaks;
    PeerTask sender(301);
    PeerTask receiver(302);
    ASSERT_TRUE(sender.ok() && receiver.ok());

    // All 200 events are sent before the first is taken, so order has to survive a backlog. The
    // ids stay below 256, so the one-byte payload is distinct for each event and shows that data
    // and id travel together.
    for (uint32_t id = 1; id <= 200; id++)
        ASSERT_EQ(sender.send(302, id, bytes({static_cast<uint8_t>(id)})), 0);
    for (uint32_t id = 1; id <= 200; id++) {
        EventPtr ev = receiver.next();
        ASSERT_NE(ev, nullptr) << "event " << id << " never arrived";
        EXPECT_EQ(event_get_id(ev.get()), id);
        EXPECT_EQ(tafe_event_sender(ev.get()), 301);
        EXPECT_EQ(event_bytes(ev.get()), bytes({static_cast<uint8_t>(id)}));
    }
}

TEST(TafeTask, EventsBeforeTheHandlerWaitForIt) {
    EventLeakCheck leaks;
    PeerTask sender(301);
    std::vector<uint32_t> seen;
    // The final false keeps the constructor from installing the handler: the task is initialised
    // and takes events, but nothing consumes them until install() is called.
    TestTask late(
        303,
        [&](tafe_task_t *, tafe_event_t *ev) {
            // Filled by the handler without a lock. The test reads it only after the idle wait has
            // returned 0, when no handler call is left running.
            seen.push_back(event_get_id(ev));
            tafe_event_free(ev);
        },
        false);
    ASSERT_EQ(late.init_result(), 0);
    for (uint32_t id : {7u, 8u, 9u})
        ASSERT_EQ(sender.send(303, id), 0);
    EXPECT_EQ(tafe_host_wait_idle(50), -2) << "queued events without a handler are pending work";
    // Asking for the handler fails until one is installed, which confirms that the events above
    // were accepted by a task without one.
    EXPECT_EQ(tafe_host_task_handler(303, nullptr, nullptr), -1);

    ASSERT_EQ(late.install(), 0);
    // Installing the handler is enough to start delivery of the backlog; no further send is needed
    // to set it going.
    ASSERT_EQ(tafe_host_wait_idle(5000), 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{7, 8, 9}));
}

TEST(TafeTask, BlockingReceiveTakesItsEventAndLeavesTheOthersInOrder) {
    EventLeakCheck leaks;
    PeerTask sender(301);
    std::vector<std::string> trace;
    Gate blocked;
    TestTask waiter(304, [&](tafe_task_t *task, tafe_event_t *ev) {
        trace.push_back("handle " + std::to_string(event_get_id(ev)));
        if (event_get_id(ev) == 1) {
            // Opened just before the receive, so the test's sends may land before or after the
            // handler really blocks. The expected trace is the same in both cases.
            blocked.open();
            const uint32_t want = kAnswer;
            // The condition is called with a pointer to the wanted id and its size. Events it
            // turns down stay queued for the handler, which cannot see them until this call has
            // returned.
            tafe_event_t *answer = tafe_task_recv_event(task, rx_cond_event_id, &want, sizeof want);
            trace.push_back(answer != nullptr ? "recv " + std::to_string(event_get_id(answer))
                                              : "recv null");
            tafe_event_free(answer);
        }
        tafe_event_free(ev);
    });
    ASSERT_EQ(waiter.init_result(), 0);

    ASSERT_EQ(sender.send(304, 1), 0);
    ASSERT_TRUE(blocked.wait());
    // The answer sits between other events on purpose. With 2, 3, 99, 4 queued, the receive takes
    // 99 from the middle and leaves 2, 3, 4, which the handler then gets in that order.
    for (uint32_t id : {2u, 3u, kAnswer, 4u})
        ASSERT_EQ(sender.send(304, id), 0);
    ASSERT_EQ(tafe_host_wait_idle(5000), 0);
    // "recv 99" comes straight after "handle 1": the handler is not entered again for 2 or 3 while
    // its first call is blocked.
    EXPECT_EQ(trace, (std::vector<std::string>{"handle 1", "recv 99", "handle 2", "handle 3",
                                               "handle 4"}));
}

TEST(TafeTask, ReceiveConditionsAndTheIdCondition) {
    EventLeakCheck leaks;
    PeerTask sender(301);
    TestTask idle(305); // no handler: events stay queued for recv
    ASSERT_EQ(idle.init_result(), 0);
    for (uint32_t id : {10u, 11u, 12u})
        ASSERT_EQ(sender.send(305, id), 0);

    const uint32_t twelve = 12;
    // Takes 12 from behind 10 and 11, so the queue is 10, 11 afterwards. The result belongs to the
    // caller, hence the EventPtr.
    EventPtr ev(tafe_task_recv_event(idle.task(), rx_cond_event_id, &twelve, sizeof twelve));
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(event_get_id(ev.get()), 12u);
    // The receive runs before reset() frees the old event 12. It returns 10, the older of the two
    // left, and 11 stays behind.
    ev.reset(tafe_task_recv_event(idle.task(), nullptr, nullptr, 0)); // null condition: the first
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(event_get_id(ev.get()), 10u);

    // The identifier condition wants exactly four bytes.
    const uint64_t eleven = 11;
    EXPECT_EQ(rx_cond_event_id(ev.get(), &eleven, sizeof eleven), 0);
    EXPECT_EQ(rx_cond_event_id(ev.get(), &twelve, 3), 0);
    EXPECT_EQ(rx_cond_event_id(ev.get(), nullptr, 4), 0);
    // ev still holds event 10, so a four-byte 10 is the matching value here, and a null event does
    // not match even with it.
    const uint32_t ten = 10;
    EXPECT_NE(rx_cond_event_id(ev.get(), &ten, sizeof ten), 0);
    EXPECT_EQ(rx_cond_event_id(nullptr, &ten, sizeof ten), 0);
    // 11 is still queued; exit frees it.
}

TEST(TafeTask, ReplyGoesToTheRequestsSenderWithTheRequestsIdUnlessSet) {
    EventLeakCheck leaks;
    PeerTask asker(306);
    // The server answers every request twice: once without an identifier,
    // once with one, and frees the request between alloc and send.
    PeerTask server(307, {}, [](PeerTask &self, tafe_event_t *request) {
        EventPtr plain(tafe_event_alloc(request));
        EventPtr named(tafe_event_alloc(request));
        event_set_id(named.get(), 555);
        event_set_data(plain.get(), "ok", 2);
        // An accepted send takes the reply over, so the EventPtr must let go or the event would be
        // freed twice. After a refusal it keeps the reply and frees it.
        if (tafe_task_send_ext_event(self.task(), plain.get()) == 0)
            (void)plain.release();
        if (tafe_task_send_ext_event(self.task(), named.get()) == 0)
            (void)named.release();
        return true; // kept for the test, so freed after the replies were sent
    });
    ASSERT_TRUE(asker.ok() && server.ok());

    ASSERT_EQ(asker.send(307, 42, bytes({1, 2, 3})), 0);
    // The replies arrive in the order the server sent them, so the first is the one without its
    // own id. It carries the request's 42, while the second keeps the 555 that was set.
    EventPtr plain = asker.next();
    EventPtr named = asker.next();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(event_get_id(plain.get()), 42u);
    EXPECT_EQ(event_text(plain.get()), "ok");
    EXPECT_EQ(event_get_id(named.get()), 555u);
    for (tafe_event_t *reply : {plain.get(), named.get()}) {
        EXPECT_EQ(tafe_event_is_reply(reply), 1);
        EXPECT_EQ(tafe_event_sender(reply), 307);
    }
    // The server's handler returned true, so its PeerTask kept the request and next() hands it
    // over here. It is no reply, and its sender is the asker, 306.
    EventPtr request = server.next();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(tafe_event_is_reply(request.get()), 0);
    EXPECT_EQ(tafe_event_sender(request.get()), 306);
}

TEST(TafeTask, ReplyMadeFromAFreedRequestStillArrives) {
    EventLeakCheck leaks;
    PeerTask asker(306);
    PeerTask server(307);
    ASSERT_TRUE(asker.ok() && server.ok());
    ASSERT_EQ(asker.send(307, 42), 0);
    EventPtr request = server.next();
    ASSERT_NE(request, nullptr);
    EventPtr reply(tafe_event_alloc(request.get()));
    ASSERT_NE(reply, nullptr);
    // The request is gone before the reply is sent, so the destination and the id 42 must come
    // from what the reply has held since it was allocated.
    request.reset();
    // If this check fails, the function returns with reply still owning the event. The release
    // after it is reached only when the framework has taken the reply.
    ASSERT_EQ(tafe_task_send_ext_event(server.task(), reply.get()), 0);
    (void)reply.release();
    EventPtr got = asker.next();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(event_get_id(got.get()), 42u);
}

TEST(TafeTask, RefusedRepliesStayWithTheCaller) {
    EventLeakCheck leaks;
    PeerTask server(307);
    ASSERT_TRUE(server.ok());
    EventPtr not_reply = make_event(1);
    EXPECT_EQ(tafe_task_send_ext_event(server.task(), not_reply.get()), -1);

    // A request never sent has no sender to go back to.
    EventPtr unsent = make_event(2);
    // Making a reply to an unsent request succeeds; the refusal comes only when it is sent.
    EventPtr orphan(tafe_event_alloc(unsent.get()));
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(tafe_task_send_ext_event(server.task(), orphan.get()), -1);

    // The request's sender has exited.
    EventPtr request;
    {
        PeerTask asker(306);
        ASSERT_EQ(asker.send(307, 3), 0);
        // Taken while the asker is still alive, because the request has to outlive its sender. The
        // closing brace then ends task 306, and only the way back is missing.
        request = server.next();
        ASSERT_NE(request, nullptr);
    }
    EventPtr late(tafe_event_alloc(request.get()));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(tafe_task_send_ext_event(server.task(), late.get()), -1);
    // A null reply is refused with -1 like the others.
    EXPECT_EQ(tafe_task_send_ext_event(server.task(), nullptr), -1);
    // The caller still owns all of them: the EventPtrs free them once each.
}

TEST(TafeTask, SubscriberDestinationGoesToTheFirstSubscriberStillThere) {
    EventLeakCheck leaks;
    PeerTask sender(301);
    // Started before 308 so that its subscription to 77 is the older one. Reversing the two
    // declarations would change who gets event 77.
    PeerTask receiver_b(309, {77});
    ASSERT_TRUE(sender.ok() && receiver_b.ok());
    {
        PeerTask receiver_a(308, {76, 77});
        ASSERT_TRUE(receiver_a.ok());
        uint32_t subs[4] = {};
        // The return value is the number of subscriptions, and the array is filled in the order
        // they were made.
        ASSERT_EQ(tafe_host_task_subscriptions(308, subs, 4), 2u);
        EXPECT_EQ(subs[0], 76u);
        EXPECT_EQ(subs[1], 77u);

        // 309 subscribed 77 first.
        ASSERT_EQ(sender.send(TAFE_DEST_SUBSCRIBER, 77), 0);
        EventPtr ev = receiver_b.next();
        ASSERT_NE(ev, nullptr);
        ASSERT_EQ(sender.send(TAFE_DEST_SUBSCRIBER, 76), 0);
        ev = receiver_a.next();
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(event_get_id(ev.get()), 76u);
        // A named destination takes what it never subscribed.
        ASSERT_EQ(sender.send(308, 1234), 0);
        ev = receiver_a.next();
        ASSERT_NE(ev, nullptr);
    }
    // Task 308 ended with the block above, and its subscriptions went with it.
    EXPECT_EQ(sender.send(TAFE_DEST_SUBSCRIBER, 76), -1) << "its only subscriber exited";
    EXPECT_EQ(sender.send(TAFE_DEST_SUBSCRIBER, 78), -1) << "nobody subscribed it";
    // Only the one event 77 ever went to 309. Neither 76 nor the event named for 308 was delivered
    // here as well.
    EXPECT_EQ(receiver_b.pending(), 0u);
}

TEST(TafeTask, RefusedSendsLeaveTheEventWithTheSender) {
    EventLeakCheck leaks;
    PeerTask sender(301);
    ASSERT_TRUE(sender.ok());
    // The next line starts and ends a task with this id, which gives a destination that was valid
    // once, unlike 4242, which this test never starts.
    int32_t exited_id = 310;
    { PeerTask gone(exited_id); }
    tafe_task_t never_init{};
    tafe_task_t garbage;
    // Every pointer in the object is now a meaningless non-null value, so a null check alone would
    // not catch it. The send has to refuse it without following those pointers.
    memset(&garbage, 0xA5, sizeof garbage);

    // Each row has one thing wrong: rows with a bad destination use a working sender, and rows
    // with a bad sending task aim at 301, which is running.
    struct Case {
        const char *what;
        tafe_task_t *from;
        int32_t dest;
    } cases[] = {
        {.what = "no such task", .from = sender.task(), .dest = 4242},
        {.what = "exited task", .from = sender.task(), .dest = exited_id},
        {.what = "negative id", .from = sender.task(), .dest = -5},
        {.what = "null sending task", .from = nullptr, .dest = 301},
        {.what = "sending task never initialised", .from = &never_init, .dest = 301},
        {.what = "sending task object of garbage", .from = &garbage, .dest = 301},
    };
    for (const Case &c : cases) {
        EventPtr ev = make_event(5, bytes({9, 9}));
        EXPECT_EQ(tafe_task_send_event(c.from, ev.get(), c.dest), -1) << c.what;
        // Still the sender's: its data is intact and it is never sent.
        EXPECT_EQ(event_bytes(ev.get()), bytes({9, 9})) << c.what;
        // A refused send must not mark the event with a sender; -1 is what an event that was never
        // sent reports.
        EXPECT_EQ(tafe_event_sender(ev.get()), -1) << c.what;
    }
    EXPECT_EQ(tafe_task_send_event(sender.task(), nullptr, 301), -1);

    // Freed events and events the framework already holds are refused too.
    EventPtr freed = make_event(5);
    tafe_event_t *dangling = freed.get();
    freed.reset();
    // Tried before anything else is allocated, so the address is not reused;
    // the registry answers before the event would be read.
    EXPECT_EQ(tafe_task_send_event(sender.task(), dangling, 301), -1);
    EXPECT_EQ(tafe_task_send_event(sender.task(), dangling, TAFE_DEST_SUBSCRIBER), -1);
    TestTask holder(311); // no handler, so a sent event stays queued
    ASSERT_EQ(holder.init_result(), 0);
    EventPtr queued = make_event(6);
    ASSERT_EQ(tafe_task_send_event(sender.task(), queued.get(), 311), 0);
    // Released because the queue at 311 owns it now. The second send is refused and leaves it
    // there, and it is freed when holder exits at the end of the test.
    tafe_event_t *held = queued.release();
    EXPECT_EQ(tafe_task_send_event(sender.task(), held, 301), -1) << "already queued at 311";
}

TEST(TafeTask, ExitFreesWhatIsStillQueuedAndRefusesLaterSends) {
    EventLeakCheck leaks;
    PeerTask sender(301);
    ASSERT_TRUE(sender.ok());
    // Snapshots are taken once the sender is running, so a later difference comes from the five
    // queued events alone.
    const long live_before = tafe_host_live_events();
    const long bad_before = tafe_host_bad_frees();
    TestTask stuck(312); // no handler
    ASSERT_EQ(stuck.init_result(), 0);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(sender.send(312, 100 + i, bytes({1})), 0);
    EXPECT_EQ(tafe_host_live_events(), live_before + 5);
    EXPECT_EQ(tafe_host_task_running(312), 1);

    // Brings the live count down by five again without raising the count of bad frees, so each
    // queued event is freed exactly once.
    EXPECT_EQ(stuck.exit(), 0);
    EXPECT_EQ(tafe_host_live_events(), live_before);
    EXPECT_EQ(tafe_host_bad_frees(), bad_before);
    EXPECT_EQ(tafe_host_task_running(312), 0);
    EXPECT_EQ(tafe_task_id(stuck.task()), -1);
    // TestTask's destructor looks at impl and skips its own exit when it is null, so an explicit
    // exit here is not repeated.
    EXPECT_EQ(stuck.task()->impl, nullptr);
    EXPECT_EQ(sender.send(312, 1), -1);
    EXPECT_EQ(tafe_host_wait_idle(5000), 0);

    // The identifier is free again.
    TestTask again(312);
    // The new task takes id 312 while the old, exited object still exists: it is the exit that
    // frees an id, not the end of the object.
    EXPECT_EQ(again.init_result(), 0);
}

TEST(TafeTask, ExitReturnsOnlyOnceTheRunningHandlerCallHasReturned) {
    EventLeakCheck leaks;
    PeerTask sender(301);
    Gate entered, release;
    std::atomic<bool> handler_done{false};
    std::atomic<int> handled{0};
    TestTask busy(322, [&](tafe_task_t *, tafe_event_t *ev) {
        handled++;
        entered.open();
        // Holds the handler until the test lets go, or for the default five seconds at most, so a
        // test that stops early does not leave the task stuck for good.
        release.wait();
        tafe_event_free(ev);
        // Set as the last step, so true means that the whole handler body has run.
        handler_done = true;
    });
    ASSERT_EQ(busy.init_result(), 0);
    // Makes 322 the subscriber for 79, so the send by subscription further down would have
    // somewhere to go if a stopping task still counted.
    ASSERT_EQ(tafe_task_subscribe_event(busy.task(), 79), 0);
    ASSERT_EQ(sender.send(322, 1), 0);
    ASSERT_TRUE(entered.wait());
    ASSERT_EQ(sender.send(322, 2), 0); // queued behind the busy handler

    std::atomic<bool> done_when_exit_returned{false};
    // The exit gets its own thread because it blocks until the handler returns, and this thread
    // has to open the gate that lets it.
    std::thread exiter([&] {
        EXPECT_EQ(busy.exit(), 0);
        // Copied the moment exit returns. False here would mean that exit came back while the
        // handler was still running.
        done_when_exit_returned = handler_done.load();
    });
    // Once the task is being stopped, give an exit that does not wait the
    // chance to return before the handler is let go.
    while (tafe_host_task_running(322) == 1)
        std::this_thread::yield();
    // A task being stopped takes nothing more, named or as the subscriber.
    for (int32_t dest : {322, TAFE_DEST_SUBSCRIBER}) {
        EventPtr late = make_event(79, bytes({5}));
        // From the start of exiter to its join the checks are EXPECT, not ASSERT: an early return
        // would destroy a joinable std::thread, which ends the process.
        EXPECT_EQ(tafe_task_send_event(sender.task(), late.get(), dest), -1) << dest;
        EXPECT_EQ(tafe_event_sender(late.get()), -1) << dest;
    }
    std::this_thread::sleep_for(10ms);
    release.open();
    exiter.join();
    EXPECT_TRUE(done_when_exit_returned.load());
    EXPECT_EQ(handled.load(), 1) << "the event queued behind is freed, not handled";
}

TEST(TafeTask, ExitWakesAHandlerBlockedInReceive) {
    EventLeakCheck leaks;
    PeerTask sender(301);
    std::atomic<int> recv_result{-1}; // -1: never returned, 0: null, 1: an event
    Gate blocked;
    TestTask waiter(313, [&](tafe_task_t *task, tafe_event_t *ev) {
        // Freed before the receive, so the handler holds no event while it is blocked.
        tafe_event_free(ev);
        blocked.open();
        // No event with this id is sent, so only the exit can end the receive.
        const uint32_t never = 0xdead;
        tafe_event_t *answer = tafe_task_recv_event(task, rx_cond_event_id, &never, sizeof never);
        recv_result = answer == nullptr ? 0 : 1;
        tafe_event_free(answer);
    });
    ASSERT_EQ(waiter.init_result(), 0);
    ASSERT_EQ(sender.send(313, 1), 0);
    ASSERT_TRUE(blocked.wait());
    // Event 2 does not match the condition, so it must not wake the handler with a result. It
    // stays queued until the exit.
    ASSERT_EQ(sender.send(313, 2), 0); // queued behind the blocked handler
    EXPECT_EQ(tafe_host_wait_idle(20), -2) << "a handler blocked in receive still runs";

    EXPECT_EQ(waiter.exit(), 0);
    // Can be read straight after exit, which returns only when the handler call has ended. 0 means
    // the receive came back with null.
    EXPECT_EQ(recv_result.load(), 0);
    // A receive on a stopped task does not block either.
    const uint32_t any = 1;
    EXPECT_EQ(tafe_task_recv_event(waiter.task(), rx_cond_event_id, &any, sizeof any), nullptr);
}

TEST(TafeTask, ExitTwiceNeverInitialisedOrFromItsOwnHandler) {
    EventLeakCheck leaks;
    tafe_task_t never{};
    EXPECT_EQ(tafe_task_exit(&never), -1);
    EXPECT_EQ(tafe_task_exit(nullptr), -1);

    PeerTask sender(301);
    // Starts at 1, a value the test does not expect from an exit, so a handler that never ran
    // cannot pass for a refusal.
    std::atomic<int> self_exit{1};
    TestTask selfish(314, [&](tafe_task_t *task, tafe_event_t *ev) {
        // An exit waits for the running handler call, so one made from that same call would wait
        // for itself. It is refused with -1 instead.
        self_exit = tafe_task_exit(task);
        tafe_event_free(ev);
    });
    ASSERT_EQ(selfish.init_result(), 0);
    ASSERT_EQ(sender.send(314, 1), 0);
    ASSERT_EQ(tafe_host_wait_idle(5000), 0);
    EXPECT_EQ(self_exit.load(), -1);
    EXPECT_EQ(tafe_host_task_running(314), 1) << "a refused exit leaves the task running";
    // A second event must still be handled after the refused exit. Its handler call tries to exit
    // again and is refused again.
    ASSERT_EQ(sender.send(314, 2), 0);
    ASSERT_EQ(tafe_host_wait_idle(5000), 0);

    EXPECT_EQ(selfish.exit(), 0);
    EXPECT_EQ(selfish.exit(), -1);
}

TEST(TafeTask, InitRefusesIdsInUseAndBadIdsButLeavesAUsableObject) {
    EventLeakCheck leaks;
    TestTask first(315);
    ASSERT_EQ(first.init_result(), 0);
    EXPECT_EQ(tafe_task_id(first.task()), 315);
    EXPECT_EQ(tafe_task_init(first.task(), 0, 316), -1) << "the object already runs 315";
    EXPECT_EQ(tafe_task_id(first.task()), 315);

    // 315 is taken by first, TAFE_DEST_SUBSCRIBER is a routing value that cannot also name a task,
    // and -1 is negative.
    for (int32_t bad_id : {315, TAFE_DEST_SUBSCRIBER, -1}) {
        tafe_task_t other;
        // Filled with garbage to show that a refused init still writes the object: set_hdl becomes
        // callable and impl null, so later calls return -1 instead of following stray pointers.
        memset(&other, 0xA5, sizeof other);
        EXPECT_EQ(tafe_task_init(&other, 0, bad_id), -1) << bad_id;
        // An ASSERT because the code calls through this pointer two checks further on.
        ASSERT_NE(other.set_hdl, nullptr) << bad_id;
        EXPECT_EQ(other.impl, nullptr) << bad_id;
        EXPECT_EQ(other.set_hdl(&other, nullptr, nullptr), -1) << bad_id;
        EXPECT_EQ(tafe_task_subscribe_event(&other, 1), -1) << bad_id;
    }
    EXPECT_EQ(tafe_task_init(nullptr, 0, 317), -1);
    EXPECT_EQ(tafe_host_task_running(317), 0);
}

TEST(TafeTask, HandlerAndSubscriptionsAreVisibleToTheHost) {
    EventLeakCheck leaks;
    int user = 0;
    // A plain task object, because TestTask passes 0 as the entity id and itself as the handler's
    // user pointer, and both values are checked here.
    tafe_task_t task{};
    ASSERT_EQ(tafe_task_init(&task, 15, 318), 0);
    EXPECT_EQ(tafe_host_task_entity_id(318), 15);
    for (uint32_t ev : {802u, 801u, 802u})
        EXPECT_EQ(tafe_task_subscribe_event(&task, ev), 0);
    uint32_t subs[1] = {};
    // The array has room for one entry, yet the result is the full count. 802, 801, 802 makes two
    // subscriptions, of which only the first, 802, is written.
    EXPECT_EQ(tafe_host_task_subscriptions(318, subs, 1), 2u)
        << "a repeated subscription counts once";
    EXPECT_EQ(subs[0], 802u);
    tafe_task_hdl_t hdl = nullptr;
    // Captures nothing, so it converts to the plain function pointer that set_hdl takes and that
    // is compared below.
    auto handler = [](tafe_task_t *, tafe_event_t *ev, void *) {
        tafe_event_free(ev);
        return 0;
    };
    EXPECT_EQ(tafe_host_task_handler(318, &hdl, nullptr), -1);
    ASSERT_EQ(task.set_hdl(&task, handler, &user), 0);
    void *got_user = nullptr;
    ASSERT_EQ(tafe_host_task_handler(318, &hdl, &got_user), 0);
    EXPECT_EQ(hdl, static_cast<tafe_task_hdl_t>(handler));
    EXPECT_EQ(got_user, &user);
    EXPECT_EQ(tafe_task_exit(&task), 0);
    // After the exit the host no longer knows the id: there are no subscriptions, and the entity
    // id reads -1.
    EXPECT_EQ(tafe_host_task_subscriptions(318, subs, 1), 0u);
    EXPECT_EQ(tafe_host_task_entity_id(318), -1);
}

// 1,024 tasks run at once and no more; the slot of one that exits serves the
// next.  The test's process runs no other task meanwhile.
TEST(TafeTask, AThousandAndTwentyFourTasksAtMost) {
    EventLeakCheck leaks;
    constexpr int32_t kFirstId = 20000;
    std::vector<std::unique_ptr<TestTask>> tasks;
    // The bound lies above the limit so that the loop ends by refusal. Ids 20000 to 21023 start,
    // 21024 is the first refused, and a missing limit would show as 1,100 tasks.
    for (int32_t id = kFirstId; id < kFirstId + 1100; id++) {
        // Held by pointer because the framework gets the address of the task inside the TestTask,
        // which must not move when the vector grows.
        auto task = std::make_unique<TestTask>(id);
        if (task->init_result() != 0)
            break;
        tasks.push_back(std::move(task));
    }
    ASSERT_EQ(tasks.size(), 1024u);

    tafe_task_t refused;
    memset(&refused, 0xA5, sizeof refused);
    // Id 1 is valid and unused, so the number of running tasks is the only ground for refusal.
    EXPECT_EQ(tafe_task_init(&refused, 0, 1), -1) << "a 1025th task";
    EXPECT_EQ(refused.impl, nullptr);
    EXPECT_EQ(refused.set_hdl(&refused, nullptr, nullptr), -1);
    EXPECT_EQ(tafe_host_task_running(1), 0);

    // The last one started still takes its events.
    TestTask &last = *tasks.back();
    std::atomic<int> handled{0};
    // Sets a handler directly on an object built without one, with the counter as user pointer in
    // place of the TestTask.
    ASSERT_EQ(last.task()->set_hdl(
                  last.task(),
                  [](tafe_task_t *, tafe_event_t *ev, void *n) {
                      static_cast<std::atomic<int> *>(n)->fetch_add(1);
                      tafe_event_free(ev);
                      return 0;
                  },
                  &handled),
              0);
    EventPtr ev = make_event(62);
    ASSERT_EQ(tafe_task_send_event(tasks.front()->task(), ev.get(), tafe_task_id(last.task())), 0);
    (void)ev.release();
    ASSERT_EQ(tafe_host_wait_idle(5000), 0);
    EXPECT_EQ(handled.load(), 1);

    // Frees one slot in the middle, id 20500. The next task fills it and brings the count back to
    // 1,024, so the one after that is refused again.
    ASSERT_EQ(tasks[500]->exit(), 0);
    TestTask again(1);
    EXPECT_EQ(again.init_result(), 0) << "the exited task's slot is free again";
    TestTask beyond(2);
    EXPECT_EQ(beyond.init_result(), -1);
}

// 4,096 event subscriptions exist at once, all tasks together: one beyond
// is refused, a repeated one is still taken (it adds nothing), the last one
// made routes like the first, and a task that exits gives its room back.
TEST(TafeTask, FourThousandAndNinetySixSubscriptionsAtMost) {
    EventLeakCheck leaks;
    PeerTask sender(341);
    PeerTask a(342);
    PeerTask b(343);
    ASSERT_TRUE(sender.ok() && a.ok() && b.ok());
    // Two new subscriptions a round over 2,048 rounds make 4,096. Task 342 gets 1 to 2048 and 343
    // gets 10001 to 12048, so the ranges do not overlap and 12048 is the last one made.
    for (uint32_t ev = 1; ev <= 2048; ev++) {
        ASSERT_EQ(tafe_task_subscribe_event(a.task(), ev), 0) << ev;
        ASSERT_EQ(tafe_task_subscribe_event(b.task(), 10000 + ev), 0) << ev;
    }
    // 5000 lies in neither range, so it would be a new subscription and not a repeat.
    EXPECT_EQ(tafe_task_subscribe_event(a.task(), 5000), -1) << "a 4097th subscription";
    EXPECT_EQ(tafe_task_subscribe_event(sender.task(), 5000), -1) << "of another task as well";
    EXPECT_EQ(tafe_task_subscribe_event(a.task(), 7), 0) << "one it has already";
    // With a null array and no room the call only counts. The repeat of 7 added nothing, and the
    // refused 5000 was not recorded.
    EXPECT_EQ(tafe_host_task_subscriptions(342, nullptr, 0), 2048u);
    EXPECT_EQ(tafe_host_task_subscriptions(341, nullptr, 0), 0u);

    ASSERT_EQ(sender.send(TAFE_DEST_SUBSCRIBER, 1), 0);
    ASSERT_EQ(sender.send(TAFE_DEST_SUBSCRIBER, 12048), 0) << "the 4096th subscription";
    EventPtr first = a.next();
    EventPtr last = b.next();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(event_get_id(first.get()), 1u);
    EXPECT_EQ(event_get_id(last.get()), 12048u);

    // Ending 343 gives back its 2,048 places, so the 5000 refused before is accepted now.
    ASSERT_EQ(b.stop(), 0);
    ASSERT_EQ(tafe_task_subscribe_event(sender.task(), 5000), 0) << "room again after an exit";
    uint32_t subs[2] = {};
    EXPECT_EQ(tafe_host_task_subscriptions(341, subs, 2), 1u);
    EXPECT_EQ(subs[0], 5000u);
    EXPECT_EQ(sender.send(TAFE_DEST_SUBSCRIBER, 12048), -1) << "its subscriber exited";
}

// One observer call, kept for later. The bytes are copied because the record is read long after
// the call that passed the pointer.
struct Observed {
    int32_t from, to;
    uint32_t id;
    std::vector<uint8_t> data;
    int is_reply;
};

TEST(TafeTask, ObserverSeesEveryAcceptedSendWithItsData) {
    EventLeakCheck leaks;
    std::mutex mu;
    std::vector<Observed> seen;
    // Captures nothing so that it can serve as a plain callback; the mutex and the list reach it
    // through ctx.
    auto observe = [](void *ctx, int32_t from, int32_t to, uint32_t id, const void *data,
                      size_t len, int is_reply) {
        auto *state = static_cast<std::pair<std::mutex *, std::vector<Observed> *> *>(ctx);
        const auto *b = static_cast<const uint8_t *>(data);
        // The request and the reply are sent by two different tasks, so records are added under
        // the lock, and the test takes the same lock to read them.
        std::lock_guard<std::mutex> lock(*state->first);
        state->second->push_back(
            {from, to, id, b != nullptr ? std::vector<uint8_t>(b, b + len) : std::vector<uint8_t>(),
             is_reply});
    };
    std::pair<std::mutex *, std::vector<Observed> *> ctx{&mu, &seen};
    PeerTask server(320, {88}, [](PeerTask &self, tafe_event_t *request) {
        // Passing no id makes the reply carry the request's, which is why the second record shows
        // 88 too.
        self.reply(request, std::nullopt, bytes({7}));
        return false;
    });
    PeerTask client(319);
    ASSERT_TRUE(server.ok() && client.ok());
    tafe_host_set_observer(observe, &ctx);
    ASSERT_EQ(client.send(TAFE_DEST_SUBSCRIBER, 88, bytes({1, 2})), 0);
    // Waiting for the reply makes sure that both accepted sends have happened before the observer
    // is removed.
    EventPtr reply = client.next();
    // Sent while the observer is still set, so the count of two below shows that the refusal was
    // not reported.
    EXPECT_EQ(client.send(4242, 1), -1); // refused: not observed
    tafe_host_set_observer(nullptr, nullptr);
    ASSERT_NE(reply, nullptr);

    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].from, 319);
    // The client sent to TAFE_DEST_SUBSCRIBER, but the observer is told the task that was chosen,
    // 320.
    EXPECT_EQ(seen[0].to, 320);
    EXPECT_EQ(seen[0].id, 88u);
    EXPECT_EQ(seen[0].data, bytes({1, 2}));
    EXPECT_EQ(seen[0].is_reply, 0);
    EXPECT_EQ(seen[1].from, 320);
    EXPECT_EQ(seen[1].to, 319);
    EXPECT_EQ(seen[1].id, 88u);
    EXPECT_EQ(seen[1].data, bytes({7}));
    EXPECT_EQ(seen[1].is_reply, 1);
}

TEST(TafeUrc, SubscriptionsAreRecordedCopiedAndChecked) {
    // Starts from an empty list, because the counts and positions checked below are absolute.
    tafe_host_urc_clear();
    TestTask task(321);
    ASSERT_EQ(task.init_result(), 0);
    char prefix[64];
    strcpy(prefix, "+CGREG");
    ASSERT_EQ(tafe_atmngr_subscribe_urc(task.task(), prefix, 104, TAFE_URC_MODE_UNSOLICITED), 0);
    // Overwrites the caller's buffer after the call. The first entry must still read "+CGREG" at
    // the end.
    strcpy(prefix, "+XXXXX"); // the framework kept its own copy
    ASSERT_EQ(tafe_atmngr_subscribe_urc(task.task(), "+CEREG", 104, TAFE_URC_MODE_ALSO_IN_RESPONSE),
              0);
    EXPECT_EQ(tafe_atmngr_subscribe_urc(task.task(), "+CEREG", 104, TAFE_URC_MODE_UNSOLICITED), 0)
        << "the same subscription again only sets the mode";

    // Marks the limit from both sides: 63 characters are accepted and 64 are refused.
    const std::string longest(63, 'A'), too_long(64, 'A');
    EXPECT_EQ(tafe_atmngr_subscribe_urc(task.task(), longest.c_str(), 105, 1), 0);
    // Each row has a single bad value and is otherwise a valid request, so the refusal can be put
    // down to that value.
    struct Bad {
        const char *what;
        tafe_task_t *task;
        const char *prefix;
        int mode;
    } bad[] = {
        {.what = "mode 0", .task = task.task(), .prefix = "+CREG", .mode = 0},
        {.what = "mode 2", .task = task.task(), .prefix = "+CREG", .mode = 2},
        {.what = "mode 3", .task = task.task(), .prefix = "+CREG", .mode = 3},
        {.what = "mode 5", .task = task.task(), .prefix = "+CREG", .mode = 5},
        {.what = "empty prefix", .task = task.task(), .prefix = "", .mode = 1},
        {.what = "null prefix", .task = task.task(), .prefix = nullptr, .mode = 1},
        {.what = "64-character prefix", .task = task.task(), .prefix = too_long.c_str(), .mode = 1},
        {.what = "null task", .task = nullptr, .prefix = "+CREG", .mode = 1},
    };
    for (const Bad &b : bad)
        EXPECT_EQ(tafe_atmngr_subscribe_urc(b.task, b.prefix, 104, b.mode), -1) << b.what;

    tafe_urc_subscription_t subs[8];
    // Filled with 0xFF so that a field the call leaves unwritten cannot pass for a correct zero or
    // an ended string.
    memset(subs, 0xFF, sizeof subs);
    // "+CGREG", "+CEREG" and the 63-character prefix make three. The repeated "+CEREG" added no
    // entry, and neither did the refused rows.
    ASSERT_EQ(tafe_host_urc_subscriptions(subs, 8), 3u);
    EXPECT_STREQ(subs[0].prefix, "+CGREG");
    EXPECT_EQ(subs[0].task_id, 321);
    EXPECT_EQ(subs[0].event_id, 104u);
    EXPECT_EQ(subs[0].mode, 1);
    EXPECT_STREQ(subs[1].prefix, "+CEREG");
    // The second "+CEREG" call replaced the mode given by the first, so the entry now has the same
    // mode as "+CGREG".
    EXPECT_EQ(subs[1].mode, 1);
    EXPECT_EQ(std::string(subs[2].prefix), longest);
    EXPECT_EQ(tafe_host_urc_subscriptions(nullptr, 0), 3u);

    // A task's code subscriptions end with it.
    ASSERT_EQ(task.exit(), 0);
    EXPECT_EQ(tafe_host_urc_subscriptions(subs, 8), 0u);
    EXPECT_EQ(tafe_atmngr_subscribe_urc(task.task(), "+CGREG", 104, 1), -1);
}

} // namespace
} // namespace nwmngr_test
