// Events of the framework stand-in: their data, and the accounting of
// allocations and frees that the other suites' leak checks rely on.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tafe/tafe_host.h"
#include "tests/platform/tafe_test_task.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/peer_task.h"

namespace nwmngr_test {
namespace {

TEST(TafeEvent, DataIsCopiedReplacedAndCleared) {
    EventLeakCheck leaks;
    EventPtr ev(tafe_event_alloc(nullptr));
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(event_get_id(ev.get()), 0u);
    EXPECT_EQ(tafe_event_sender(ev.get()), -1);
    EXPECT_EQ(tafe_event_is_reply(ev.get()), 0);

    size_t len = 99;
    EXPECT_EQ(event_get_data(ev.get(), &len), nullptr);
    EXPECT_EQ(len, 0u);

    char source[] = "abcdef";
    ASSERT_EQ(event_set_data(ev.get(), source, 6), 0);
    source[0] = 'X'; // the event holds a copy
    char *data = static_cast<char *>(event_get_data(ev.get(), &len));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, len), "abcdef");
    EXPECT_NE(event_get_data(ev.get(), nullptr), nullptr) << "a null length pointer is allowed";

    ASSERT_EQ(event_set_data(ev.get(), "xy", 2), 0);
    EXPECT_EQ(event_bytes(ev.get()), (std::vector<uint8_t>{'x', 'y'}));

    // A record-sized payload keeps the alignment its record needs.
    struct Wide {
        uint64_t word;
        int32_t value;
    } wide{0x1122334455667788ull, -3};
    ASSERT_EQ(event_set_data(ev.get(), &wide, sizeof wide), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(event_get_data(ev.get(), nullptr)) % alignof(Wide), 0u);
    Wide back{};
    ASSERT_TRUE(event_record(ev.get(), &back));
    EXPECT_EQ(back.word, wide.word);

    ASSERT_EQ(event_set_data(ev.get(), "zz", 0), 0);
    EXPECT_EQ(event_get_data(ev.get(), &len), nullptr);
    EXPECT_EQ(len, 0u);
    ASSERT_EQ(event_set_data(ev.get(), "zz", 2), 0);
    ASSERT_EQ(event_set_data(ev.get(), nullptr, 5), 0);
    EXPECT_EQ(event_get_data(ev.get(), &len), nullptr);

    event_set_id(ev.get(), 0xFFFFFFFFu);
    EXPECT_EQ(event_get_id(ev.get()), 0xFFFFFFFFu);

    // Null events are refused, not dereferenced.
    EXPECT_EQ(event_set_data(nullptr, "a", 1), -1);
    EXPECT_EQ(event_get_data(nullptr, &len), nullptr);
    EXPECT_EQ(event_get_id(nullptr), 0u);
    event_set_id(nullptr, 1);
}

TEST(TafeEvent, EveryAllocIsCountedUntilItsFree) {
    const long live = tafe_host_live_events();
    const long bad = tafe_host_bad_frees();
    tafe_event_t *a = tafe_event_alloc(nullptr);
    tafe_event_t *b = tafe_event_alloc(a); // a reply is an event like any other
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tafe_host_live_events(), live + 2);
    tafe_event_free(a);
    tafe_event_free(b);
    EXPECT_EQ(tafe_host_live_events(), live);
    EXPECT_EQ(tafe_host_bad_frees(), bad);
}

TEST(TafeEvent, BadFreesAreCountedAndIgnored) {
    const long live = tafe_host_live_events();
    const long bad = tafe_host_bad_frees();

    tafe_event_t *once = tafe_event_alloc(nullptr);
    ASSERT_NE(once, nullptr);
    tafe_event_free(once);
    tafe_event_free(once); // double free
    EXPECT_EQ(tafe_host_bad_frees(), bad + 1);

    int not_an_event = 0;
    tafe_event_free(reinterpret_cast<tafe_event_t *>(&not_an_event));
    EXPECT_EQ(not_an_event, 0);
    EXPECT_EQ(tafe_host_bad_frees(), bad + 2);

    tafe_event_free(nullptr); // ignored, not counted
    EXPECT_EQ(tafe_host_bad_frees(), bad + 2);
    EXPECT_EQ(tafe_host_live_events(), live);

    // A reply cannot be made from a freed request.
    EXPECT_EQ(tafe_event_alloc(once), nullptr);
    EXPECT_EQ(tafe_host_live_events(), live);
}

TEST(TafeEvent, FreeOfAQueuedEventIsRefusedAndTheEventStillArrives) {
    const long live = tafe_host_live_events();
    const long bad = tafe_host_bad_frees();
    {
        std::vector<uint32_t> seen;
        PeerTask sender(331);
        TestTask holder(332); // no handler yet: the event stays queued
        ASSERT_EQ(holder.init_result(), 0);
        EventPtr ev = make_event(61);
        ASSERT_EQ(tafe_task_send_event(sender.task(), ev.get(), 332), 0);
        tafe_event_t *sent = ev.release();
        tafe_event_free(sent); // the framework's now: a bad free
        EXPECT_EQ(tafe_event_alloc(sent), nullptr) << "no reply to an event the framework holds";
        EXPECT_EQ(tafe_host_bad_frees(), bad + 1);

        auto handler = [](tafe_task_t *, tafe_event_t *e, void *user) {
            static_cast<std::vector<uint32_t> *>(user)->push_back(event_get_id(e));
            tafe_event_free(e);
            return 0;
        };
        ASSERT_EQ(holder.task()->set_hdl(holder.task(), handler, &seen), 0);
        ASSERT_EQ(tafe_host_wait_idle(5000), 0);
        EXPECT_EQ(seen, std::vector<uint32_t>{61});
    }
    EXPECT_EQ(tafe_host_live_events(), live);
    EXPECT_EQ(tafe_host_bad_frees(), bad + 1);
}

// More events alive at once than the framework keeps ready (it holds some
// thousands): the rest are made otherwise, and hold data, travel, and are
// checked on free exactly alike.
TEST(TafeEvent, TwentyThousandLiveEventsAllBehaveAlike) {
    const long live = tafe_host_live_events();
    constexpr int kEvents = 20000;
    std::vector<tafe_event_t *> events;
    for (int i = 0; i < kEvents; i++) {
        tafe_event_t *ev = tafe_event_alloc(nullptr);
        ASSERT_NE(ev, nullptr) << i;
        event_set_id(ev, static_cast<uint32_t>(i));
        // Every 97th carries more than a small record.
        const std::vector<uint8_t> data(i % 97 == 0 ? 5000 : 4, static_cast<uint8_t>(i));
        ASSERT_EQ(event_set_data(ev, data.data(), data.size()), 0);
        events.push_back(ev);
    }
    for (int i = 0; i < kEvents; i++) {
        ASSERT_EQ(event_get_id(events[i]), static_cast<uint32_t>(i));
        const std::vector<uint8_t> data(i % 97 == 0 ? 5000 : 4, static_cast<uint8_t>(i));
        ASSERT_EQ(event_bytes(events[i]), data) << i;
    }

    // The last ones travel and come back as they went.
    PeerTask sender(333);
    PeerTask receiver(334);
    ASSERT_TRUE(sender.ok() && receiver.ok());
    for (int i = kEvents - 3; i < kEvents; i++) {
        ASSERT_EQ(tafe_task_send_event(sender.task(), events[i], 334), 0);
        EventPtr got = receiver.next();
        ASSERT_EQ(got.get(), events[i]);
        EXPECT_EQ(tafe_event_sender(got.get()), 333);
        (void)got.release();
    }

    const long bad = tafe_host_bad_frees();
    for (tafe_event_t *ev : events)
        tafe_event_free(ev);
    tafe_event_free(events.front());
    tafe_event_free(events.back());
    EXPECT_EQ(tafe_host_bad_frees(), bad + 2)
        << "a second free is counted wherever the event came from";
    EXPECT_EQ(tafe_event_alloc(events.back()), nullptr);
    EXPECT_EQ(tafe_host_live_events(), live);
}

} // namespace
} // namespace nwmngr_test
