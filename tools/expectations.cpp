/*
 * Checks events and log lines against a scenario's steps as they arrive, and lets the runner wait
 * for a step's outcome. on_event and on_log settle steps under one mutex and wake wait(). Events
 * and log lines each have their own front, the next step of their kind still open, so the order
 * between an expect-log and an event step is not checked. Expect-seen steps are open from the
 * start, expect-none steps from the moment the event front passes them until forbidden_before
 * closes them.
 */
#include "tools/expectations.h"

#include <algorithm>

namespace nwhost {

namespace {

// The sender is not part of the header; a step that cares about it tests the field from.
bool header_matches(const TimelineEvent &ev, const Step &step) {
    return ev.to == step.task && ev.id == step.event;
}

bool all_match(const TimelineEvent &ev, const Step &step) {
    for (const FieldMatch &m : step.matches)
        if (!check_match(ev, m).empty())
            return false;
    return true;
}

std::string show_value(const Value &v) {
    return v.numeric ? std::to_string(v.number) : quote_text(v.text);
}

std::string event_place(const TimelineEvent &ev) {
    return "event #" + std::to_string(ev.index) + " " + ev.decoded.name + " from " +
           task_name(ev.from) + " to " + task_name(ev.to);
}

bool in_event_chain(StepKind kind) {
    return kind == StepKind::wait_event || kind == StepKind::expect_event ||
           kind == StepKind::expect_none;
}

} // namespace

std::string describe_event_test(uint32_t event, int32_t task) {
    // Decoded without a payload just to get the name; the note about its length is dropped.
    std::string name = decode_event(event, false, {}).name;
    return name + " (" + std::to_string(event) + ") to " + task_name(task) + " (" +
           std::to_string(task) + ")";
}

// An empty result means the match holds; otherwise it is the reason, worded to follow
// event_place().
std::string check_match(const TimelineEvent &ev, const FieldMatch &m) {
    Field actual;
    if (m.name == "from" || m.name == "reply" || m.name == "len") {
        actual.numeric = true;
        actual.number = m.name == "from"    ? ev.from
                        : m.name == "reply" ? (ev.reply ? 1 : 0)
                                            : static_cast<int64_t>(ev.data.size());
    } else if (const Field *f = find_field(ev.decoded, m.name)) {
        actual = *f;
    } else {
        return "carries no field " + m.name +
               (ev.decoded.note.empty() ? std::string() : " (" + ev.decoded.note + ")");
    }
    std::string shown = actual.numeric ? std::to_string(actual.number) : quote_text(actual.text);
    if (m.contains) {
        // A contains test works on the digits of a number: 13 holds "3".
        std::string hay = actual.numeric ? std::to_string(actual.number) : actual.text;
        if (hay.find(m.value.text) == std::string::npos)
            return m.name + " is " + shown + ", which does not hold \"" +
                   escape_text(m.value.text) + "\"";
        return "";
    }
    if (actual.numeric) {
        // A text is not converted for a numeric field; it fails with both values shown.
        if (!m.value.numeric)
            return m.name + " is the number " + shown + ", expected " + show_value(m.value);
        if (actual.number != m.value.number)
            return m.name + " is " + shown + ", expected " + show_value(m.value);
        return "";
    }
    if (actual.text != m.value.text)
        return m.name + " is " + shown + ", expected \"" + escape_text(m.value.text) + "\"";
    return "";
}

// state_ runs parallel to steps_, one entry for each index. Expect-none steps at the head of the
// scenario start watching here, before any event.
Expectations::Expectations(const std::vector<Step> &steps) : steps_(steps), state_(steps.size()) {
    for (size_t i = 0; i < steps_.size(); ++i)
        if (steps_[i].kind == StepKind::expect_seen)
            open_seen_.push_back(i);
    advance_events();
    advance_logs();
}

// Past the steps that take no event of their own; an expect-none met on the
// way starts watching from here.
void Expectations::advance_events() {
    // For expect A, expect-none B, expect C, settling A opens B and leaves the front on C, so both
    // look at the next event. The caller holds mu_, except the constructor.
    while (event_front_ < steps_.size()) {
        const Step &s = steps_[event_front_];
        if (in_event_chain(s.kind) && s.kind != StepKind::expect_none)
            return;
        if (s.kind == StepKind::expect_none) {
            state_[event_front_].active = true;
            open_none_.push_back(event_front_);
        }
        ++event_front_;
    }
}

void Expectations::advance_logs() {
    while (log_front_ < steps_.size() && steps_[log_front_].kind != StepKind::expect_log)
        ++log_front_;
}

void Expectations::on_event(const TimelineEvent &ev) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Runs before the front moves, so the event that settles a step is not held against the
        // expect-none right after it.
        for (size_t i : open_none_) {
            State &st = state_[i];
            // Only the first offender is kept, as its index is what forbidden_before compares.
            if (st.first_forbidden == SIZE_MAX && header_matches(ev, steps_[i]) &&
                all_match(ev, steps_[i])) {
                st.first_forbidden = ev.index;
                st.why = event_place(ev) + " came, expected none";
            }
        }
        // One event may settle several expect-seen steps and the front step too.
        auto seen = std::remove_if(open_seen_.begin(), open_seen_.end(), [&](size_t i) {
            if (!header_matches(ev, steps_[i]) || !all_match(ev, steps_[i]))
                return false;
            state_[i].settled = true;
            changed = true;
            return true;
        });
        open_seen_.erase(seen, open_seen_.end());

        if (event_front_ < steps_.size() && header_matches(ev, steps_[event_front_])) {
            const Step &s = steps_[event_front_];
            State &st = state_[event_front_];
            if (s.kind == StepKind::wait_event) {
                // A wait passes over events of the right kind whose fields differ and stays open.
                if (all_match(ev, s)) {
                    st.settled = true;
                    changed = true;
                    ++event_front_;
                    advance_events();
                }
            } else {
                // An expect looks at the first event of its kind only.
                for (const FieldMatch &m : s.matches) {
                    std::string why = check_match(ev, m);
                    if (!why.empty()) {
                        st.why = event_place(ev) + ": " + why;
                        break;
                    }
                }
                // A failed expect is settled too, so wait() returns at once and its reason tells
                // failure from success.
                st.settled = true;
                changed = true;
                if (st.why.empty()) {
                    ++event_front_;
                    advance_events();
                } else {
                    // The run ends at this step: nothing after it is checked.
                    event_front_ = steps_.size();
                }
            }
        }
    }
    if (changed)
        cv_.notify_all();
}

void Expectations::on_log(const TimelineLog &l) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // A line settles one step at most: two steps with the same text need two lines.
        if (log_front_ >= steps_.size() || l.msg.find(steps_[log_front_].text) == std::string::npos)
            return;
        state_[log_front_].settled = true;
        ++log_front_;
        advance_logs();
    }
    cv_.notify_all();
}

// Settled does not mean passed: an empty *why does. why must point to a string. Without a quiet
// function only the step or the deadline ends the wait.
Expectations::Wait Expectations::wait(size_t index, std::chrono::milliseconds timeout,
                                      const std::function<bool()> &quiet, std::string *why) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    // How often quiet() is asked; it settles the wait only when it holds
    // twice in a row, so an event on its way between two looks is not missed.
    const auto look = std::chrono::milliseconds(20);
    int quiet_looks = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mu_);
            auto until = std::min(deadline, Clock::now() + look);
            cv_.wait_until(lock, until, [&] { return state_[index].settled; });
            if (state_[index].settled) {
                *why = state_[index].why;
                return Wait::settled;
            }
        }
        if (Clock::now() >= deadline)
            return Wait::timed_out;
        // Asked with mu_ released, so events can still come in meanwhile. One false answer starts
        // the count again.
        quiet_looks = quiet && quiet() ? quiet_looks + 1 : 0;
        if (quiet_looks >= 2) {
            // The last event may have settled the step after the last look.
            std::lock_guard<std::mutex> lock(mu_);
            if (state_[index].settled) {
                *why = state_[index].why;
                return Wait::settled;
            }
            return Wait::quiet;
        }
    }
}

std::string Expectations::forbidden_before(size_t index, size_t count) {
    std::lock_guard<std::mutex> lock(mu_);
    State &st = state_[index];
    // count is a limit on event indexes: an offender with index 5 counts for 6 but not for 5.
    // SIZE_MAX, meaning none so far, is below no count.
    std::string why = st.first_forbidden < count ? st.why : std::string();
    // Its time is over: later events are no longer its business.
    open_none_.erase(std::remove(open_none_.begin(), open_none_.end(), index), open_none_.end());
    return why;
}

} // namespace nwhost
