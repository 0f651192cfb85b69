/*
 * Compares the framework's live-event and bad-free counters with the values stored at
 * construction, so events already live before the test do not count against it. The destructor
 * runs verify() unless the test did.
 */
#include "tests/support/event_leak_check.h"

#include "platform/tafe/tafe_host.h"

namespace nwmngr_test {

EventLeakCheck::EventLeakCheck(std::chrono::milliseconds idle_timeout)
    : idle_timeout_(idle_timeout), live_at_start_(tafe_host_live_events()),
      bad_frees_at_start_(tafe_host_bad_frees()) {}

EventLeakCheck::~EventLeakCheck() {
    if (!verified_)
        verify();
}

bool EventLeakCheck::verify() {
    verified_ = true;
    // A handler still running may hold an event that it will free, so the counts are read after
    // the wait.
    const int idle = tafe_host_wait_idle(static_cast<int>(idle_timeout_.count()));
    EXPECT_EQ(idle, 0)
        << "the framework did not become idle: a task still has events or a handler runs";
    const long live = tafe_host_live_events();
    const long bad = tafe_host_bad_frees();
    EXPECT_EQ(live, live_at_start_)
        << "events allocated and not freed (or freed more than allocated)";
    EXPECT_EQ(bad, bad_frees_at_start_) << "frees of events that were not live (double frees)";
    return idle == 0 && live == live_at_start_ && bad == bad_frees_at_start_;
}

} // namespace nwmngr_test
