// A scenario's event and log tests, checked as the timeline goes, so no
// event needs to be kept for a step that has not run yet.
//
// A run's wait and expect steps form a chain: each looks at the events after
// the one the step before it matched, so each event is offered to the first
// step of the chain not yet settled, and once that step has matched (or, for
// expect, met the first event of its kind and failed) the next one takes the
// events after it.  expect-none remembers the first event after its start
// that it forbids (the step compares its number with the count at the time
// it runs), expect-seen whether its event came at all, and expect-log steps
// form a chain of their own over the log lines.  What is kept is one record
// per step, whatever the length of the run.
#pragma once

#include <stddef.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/scenario.h"
#include "tools/timeline.h"

namespace nwhost {

class Expectations final : public TimelineListener {
  public:
    explicit Expectations(const std::vector<Step> &steps);

    void on_event(const TimelineEvent &ev) override;
    void on_log(const TimelineLog &l) override;

    enum class Wait {
        settled, // *why: "" when the step held, else what the event was
        timed_out,
        quiet // quiet() held: nothing more can come
    };
    // Waits until the wait, expect, expect-seen or expect-log step at
    // index is settled, up to timeout; quiet is asked now and then (never
    // under a lock) whether anything can still come.
    Wait wait(size_t index, std::chrono::milliseconds timeout, const std::function<bool()> &quiet,
              std::string *why);

    // For the expect-none step at index, with count events seen when it
    // runs: "" when none of them is one it forbids, else which came.
    std::string forbidden_before(size_t index, size_t count);

  private:
    struct State {
        bool settled = false;
        std::string why;
        bool active = false; // expect-none: the chain has reached it
        size_t first_forbidden = SIZE_MAX;
    };
    void advance_events();
    void advance_logs();

    const std::vector<Step> &steps_;
    std::vector<State> state_;
    size_t event_front_ = 0; // the first unsettled step of the event chain
    size_t log_front_ = 0;
    std::vector<size_t> open_none_; // active expect-none steps
    std::vector<size_t> open_seen_; // expect-seen steps not yet seen
    std::mutex mu_;
    std::condition_variable cv_;
};

// The failure text for a field test, or "" when the event passes it.
std::string check_match(const TimelineEvent &ev, const FieldMatch &match);

// "EVENT_... (803) to LISTENER (201)".
std::string describe_event_test(uint32_t event, int32_t task);

} // namespace nwhost
