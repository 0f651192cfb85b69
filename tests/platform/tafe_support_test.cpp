// The shared test fixtures themselves: a PeerTask holds and frees what it
// receives, and the leak check catches a leak and a double free.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/tafe/tafe_host.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/peer_task.h"

namespace nwmngr_test {
namespace {

// Tests the helpers that other suites build on: PeerTask, which queues received events for the
// test to take, and EventLeakCheck, which reports unbalanced allocations when it goes out of
// scope. Peers send real events to each other, and the tests compare what was received, what is
// still held and what the framework counts as live.
TEST(PeerTaskFixture, WaitForTakesOneIdAndLeavesTheRestInOrder) {
    EventLeakCheck leaks;
    PeerTask a(341);
    PeerTask b(342);
    ASSERT_TRUE(a.ok() && b.ok());
    for (uint32_t id : {1u, 2u, 3u, 2u})
        ASSERT_EQ(a.send(342, id), 0);
    EventPtr two = b.wait_for(2);
    ASSERT_NE(two, nullptr);
    // Nothing sends 9, so this times out with null and must leave the held events untouched.
    EXPECT_EQ(b.wait_for(9, 20ms), nullptr);
    EXPECT_EQ(event_get_id(b.next().get()), 1u);
    EXPECT_EQ(event_get_id(b.next().get()), 3u);
    EXPECT_EQ(event_get_id(b.next().get()), 2u);
    EXPECT_EQ(b.next(20ms), nullptr);
    // count() still includes events already taken, while pending() covers only those held.
    EXPECT_EQ(b.count(), 4u);
    EXPECT_EQ(b.pending(), 0u);
}

TEST(PeerTaskFixture, ResponderAnswersOnTheTasksThreadAndStopFreesWhatIsHeld) {
    const long live = tafe_host_live_events();
    {
        EventLeakCheck leaks;
        PeerTask client(343);
        // The callback's result decides the request's fate: true holds it for the test, false
        // frees it.
        PeerTask server(344, {90}, [](PeerTask &self, tafe_event_t *request) {
            const uint8_t answer[] = {0xAB};
            EXPECT_EQ(self.reply(request, 91u, answer), 0);
            return event_get_id(request) == 90; // keep only the subscribed ones
        });
        ASSERT_TRUE(client.ok() && server.ok());
        ASSERT_EQ(client.send(TAFE_DEST_SUBSCRIBER, 90), 0);
        ASSERT_EQ(client.send(344, 50), 0);
        EventPtr first = client.wait_for(91);
        EventPtr second = client.wait_for(91);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(event_bytes(first.get()), std::vector<uint8_t>{0xAB});
        // An answer can reach the client before the server's callback has returned, so the counts
        // are read only once everything is idle. Both requests count, but only 90 is held.
        ASSERT_EQ(tafe_host_wait_idle(5000), 0);
        EXPECT_EQ(server.count(), 2u);
        EXPECT_EQ(server.pending(), 1u);

        // Left unread on purpose: the peers' destructors free them.
        ASSERT_EQ(client.send(344, 90), 0);
        ASSERT_EQ(tafe_host_wait_idle(5000), 0);
        EXPECT_GT(tafe_host_live_events(), live);
    }
    EXPECT_EQ(tafe_host_live_events(), live);
}

TEST(PeerTaskFixture, ATakenIdIsNotOk) {
    PeerTask first(345);
    PeerTask second(345);
    EXPECT_TRUE(first.ok());
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(second.send(345, 1), -1);
    EXPECT_EQ(tafe_host_task_running(345), 1) << "the refused one must not stop the first";
    second.stop();
    EXPECT_EQ(tafe_host_task_running(345), 1);
}

TEST(EventLeakCheckFixture, CatchesALeakAndADoubleFree) {
    tafe_event_t *leaked = nullptr;
    // The check reports from its destructor, so it lives in an inner block that ends inside the
    // macro. The leaked pointer is declared outside, so that it can be freed afterwards.
    EXPECT_NONFATAL_FAILURE(
        {
            EventLeakCheck leaks;
            leaked = tafe_event_alloc(nullptr);
        },
        "allocated and not freed");
    tafe_event_free(leaked);

    EXPECT_NONFATAL_FAILURE(
        {
            EventLeakCheck leaks;
            tafe_event_t *ev = tafe_event_alloc(nullptr);
            tafe_event_free(ev);
            tafe_event_free(ev);
        },
        "double free");
}

} // namespace
} // namespace nwmngr_test
