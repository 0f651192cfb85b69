// A scenario's wait and expect steps checked as events come, through the
// framework stand-in's observer: the same verdicts as a search of the whole
// timeline would give, and memory that does not grow with the run.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <string>

#include "platform/tafe/tafe_host.h"
#include "tools/expectations.h"
#include "tools/host_peers.h"
#include "tools/scenario_parser.h"
#include "tools/timeline.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count; its allocator keeps no mallinfo.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace nwhost {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kFrom = 950;
constexpr int32_t kTo = 951;

size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Blocks in the arenas and those mapped on their own.
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Two plain tasks, and the timeline with the steps' checks on it.
class Rig {
  public:
    explicit Rig(const std::string &text) {
        std::string error;
        EXPECT_EQ(parse_scenario(text, "t", &scenario_, &error), 0) << error;
        expectations_ = std::make_unique<Expectations>(scenario_.steps);
        timeline_.add_listener(expectations_.get());
        timeline_.attach();
    }
    ~Rig() { timeline_.detach(); }

    void send(uint32_t id) {
        tafe_event_t *ev = tafe_event_alloc(nullptr);
        event_set_id(ev, id);
        ASSERT_EQ(tafe_task_send_event(from_.task(), ev, kTo), 0);
    }
    std::string wait(size_t step, bool *settled) {
        std::string why;
        *settled = expectations_->wait(step, 2s, nullptr, &why) == Expectations::Wait::settled;
        return why;
    }
    Expectations &checks() { return *expectations_; }
    Timeline &timeline() { return timeline_; }

  private:
    SinkTask from_{kFrom};
    SinkTask to_{kTo};
    Scenario scenario_;
    std::unique_ptr<Expectations> expectations_;
    Timeline timeline_;
};

TEST(Expectations, TheChainTakesEachEventInTurn) {
    Rig rig("expect 951 700\n"         // 0: the first 700
            "wait 951 702\n"           // 1: passes over the second 700
            "expect-none 951 700\n"    // 2: none after the 702 ...
            "expect 951 701\n"         // 3: ... and the 701 after it
            "expect-seen 951 703\n"    // 4: anywhere, before it too
            "expect 951 700 len=4\n"); // 5: the first 700 after the 701 has no 4 bytes
    rig.send(703);
    rig.send(700);
    rig.send(700);
    rig.send(702);
    rig.send(701);
    rig.send(700);
    ASSERT_EQ(tafe_host_wait_idle(2000), 0);
    bool settled = false;
    for (size_t step : {0, 1, 3, 4}) {
        EXPECT_EQ(rig.wait(step, &settled), "") << step;
        EXPECT_TRUE(settled) << step;
    }
    EXPECT_EQ(rig.checks().forbidden_before(2, rig.timeline().event_count()),
              "event #5 event 700 from 950 to 951 came, expected none");
    EXPECT_EQ(rig.wait(5, &settled), "event #5 event 700 from 950 to 951: len is 0, expected 4");
    EXPECT_TRUE(settled);
}

TEST(Expectations, AnExpectNoneLooksOnlyAtWhatCameBeforeItRan) {
    Rig rig("expect 951 700\nexpect-none 951 701\n");
    rig.send(700);
    ASSERT_EQ(tafe_host_wait_idle(2000), 0);
    const size_t count = rig.timeline().event_count();
    rig.send(701); // after the step ran
    ASSERT_EQ(tafe_host_wait_idle(2000), 0);
    EXPECT_EQ(rig.checks().forbidden_before(1, count), "");
}

// What used to keep every event: a million of them, with a wait that passes
// over all but the last, costs no more heap at the end than after the first
// ten thousand.
TEST(Expectations, AMillionEventsKeepNothing) {
    Rig rig("wait 951 702\nexpect-none 951 703\nexpect-seen 951 702\n");
    constexpr size_t kWarmUp = 10000, kAll = 1000000;
    size_t baseline = 0;
    for (size_t i = 0; i < kAll; ++i) {
        rig.send(700);
        if (i % 1000 == 999) {
            ASSERT_EQ(tafe_host_wait_idle(5000), 0); // the queue itself stays short
        }
        if (i + 1 == kWarmUp)
            baseline = heap_in_use();
    }
    ASSERT_EQ(tafe_host_wait_idle(5000), 0);
    const size_t after = heap_in_use();
    rig.send(702);
    bool settled = false;
    EXPECT_EQ(rig.wait(0, &settled), "");
    EXPECT_TRUE(settled);
    EXPECT_EQ(rig.timeline().event_count(), kAll + 1);
    // The old timeline held about 100 bytes an event: 100 MB here.
    EXPECT_LT(after, baseline + 1024 * 1024)
        << "heap " << baseline << " after " << kWarmUp << " events, " << after << " after " << kAll;
}

} // namespace
} // namespace nwhost
