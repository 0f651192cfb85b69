#include "tools/replay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/nwmngr_ids.h"
#include "base/tafe.h"
#include "platform/cutils/property_host.h"
#include "platform/mdmngr/at_lines.h"
#include "platform/tafe/tafe_host.h"
#include "tools/limits.h"

namespace nwhost {

namespace {

constexpr int kLogWarn = 5;
constexpr const char *kTag = "REPLAY";
// At --speed the queues are let empty every so many codes.  Their bound
// holds the replay back without it, but a sender held back by a full queue
// is woken for each event taken, a hand-off a code; measured, a 100k-code
// replay at --speed max takes some 40% longer without it
// (doc/robustness.md, The replay's speed).
constexpr size_t kCodesBetweenIdle = 32;
constexpr size_t kListed = 20;
// The notifications the summary lists, first and last.
constexpr size_t kListedNotifications = 100;
constexpr size_t kLastNotifications = 20;
// No pause of the replay reaches past this (some 30 years, in
// microseconds), whatever the log and factor.
constexpr double kMaxPlayedUs = 1e15;

// The most frequent of counts (by text id), at most kListed, as lines.
std::vector<std::string> top_lines(const ReplayLog &log, const std::vector<uint32_t> &counts,
                                   const char *unit) {
    // The position in counts is the text id, and texts with a zero count are left out. Equal
    // counts come in no particular order. With 25 texts the result is 20 lines and "... and 5
    // more"; with none it is the single line "none".
    std::vector<std::pair<uint32_t, uint32_t>> all;
    for (uint32_t id = 0; id < counts.size(); ++id)
        if (counts[id] > 0)
            all.emplace_back(counts[id], id);
    std::sort(all.begin(), all.end(), [](auto a, auto b) { return a.first > b.first; });
    std::vector<std::string> lines;
    for (size_t i = 0; i < all.size() && i < kListed; ++i)
        lines.push_back(std::to_string(all[i].first) + " " + unit + "  \"" +
                        escape_text(log.text(all[i].second)) + "\"");
    if (all.size() > kListed)
        lines.push_back("... and " + std::to_string(all.size() - kListed) + " more");
    if (lines.empty())
        lines.push_back("none");
    return lines;
}

// "#3 at 2 ms, log 0.500 s  "+CGREG: 2"  stat=2 wifi_state=0"
std::string notification_text(const Notification &n) {
    // "#" appended: GCC 12 takes a literal put before a temporary string
    // for an overlapping copy (-Wrestrict at -O2).
    std::string line = "#";
    line += std::to_string(n.seq) + " at " + std::to_string(n.t_ms) + " ms";
    if (n.log_us != kNoLogTime)
        line += ", log " + log_time_text(n.log_us);
    line += "  \"" + escape_text(n.line) + "\"  stat=" + std::to_string(n.stat) +
            " wifi_state=" + std::to_string(n.wifi_state);
    return line;
}

} // namespace

Replay::Replay() : notifications_(kListedNotifications, kLastNotifications) {}

Replay::~Replay() {
    stopping();
}

int Replay::load(const std::string &path, const ReplayLogOptions &reader, double speed,
                 double max_gap_s, std::string *error) {
    if (log_.load(path, reader, error) != 0)
        return -1;
    speed_ = speed;
    max_gap_us_ = static_cast<int64_t>(max_gap_s * 1e6);
    ignored_.assign(log_.text_count(), 0);
    asked_.assign(log_.text_count(), 0);
    compare_.note_answers(log_);
    set_log_clock(log_.clock(), log_.origin_us());
    return 0;
}

// Call it after load, whose results it copies. The settings keep plain pointers to this object,
// and the lambda captures it, so it must outlive the run.
void Replay::wire(RunSettings &settings) {
    settings.peers.modem = this;
    settings.peers.modem_quiet = [this] { return done_.load(); };
    settings.hooks = this;
    settings.listeners.push_back(this);
    settings.modem_kind = "the replayed log " + log_.name();
    for (const auto &b : log_.bad_lines())
        settings.input_errors.push_back(b);
    // bad_lines may hold fewer entries than were counted; the rest are reported as one number, so
    // 12 counted and 10 held gives "2 more".
    if (log_.bad_line_count() > log_.bad_lines().size())
        settings.input_errors.push_back(
            log_.name() + ": " + std::to_string(log_.bad_line_count() - log_.bad_lines().size()) +
            " more unreadable lines");
}

mdmngr::AtOutcome Replay::execute(std::string_view cmd) {
    mdmngr::AtOutcome out;
    const int64_t id = log_.id_of(cmd);
    std::lock_guard<std::mutex> lock(mu_);
    ++commands_;
    const auto at =
        id < 0 ? std::span<const uint32_t>() : log_.exchanges_of(static_cast<uint32_t>(id));
    if (at.empty()) {
        auto it = std::find_if(unanswered_.begin(), unanswered_.end(),
                               [&](const auto &u) { return u.first == cmd; });
        if (it != unanswered_.end())
            ++it->second;
        else if (unanswered_.size() < kListed)
            unanswered_.emplace_back(std::string(cmd), 1);
        __android_log_print(kLogWarn, kTag, "the log holds no answer to %.*s: answered ERROR",
                            static_cast<int>(cmd.size()), cmd.data());
        out.final_line = "ERROR";
        return out;
    }
    ++asked_[static_cast<size_t>(id)];
    // The recorded exchange nearest the point the replay has reached; of
    // two as near, the one still to come.
    const uint32_t here = static_cast<uint32_t>(cursor_.load());
    auto next = std::lower_bound(at.begin(), at.end(), here);
    uint32_t pick;
    if (next == at.end())
        pick = at.back();
    else if (next == at.begin() || *next - here <= here - *(next - 1))
        pick = *next;
    else
        pick = *(next - 1);
    const ReplayItem &item = log_.items()[pick];
    ReplayLog::split_answer(log_.text(item.answer), &out.lines, &out.final_line);
    if (out.final_line.empty()) {
        // Recorded without a final result: the device waited in vain too.
        out.lines.clear();
        out.timed_out = true;
        return out;
    }
    out.ok = mdmngr::at_final_kind(out.final_line) == mdmngr::FinalKind::ok;
    return out;
}

std::chrono::milliseconds Replay::command_timeout() const {
    return std::chrono::milliseconds(1000);
}

// Nothing to do: execute answers from the loaded log and waits for no device that could be
// interrupted.
void Replay::set_interrupted(bool) {}

void Replay::entity_started(ScenarioRunner &runner) {
    if (feeder_.joinable())
        return;
    Timeline *timeline = &runner.timeline();
    printer_ = &runner.printer();
    idle_timeout_ms_ = runner.timeout_ms();
    const Pacing how = pacing();
    const std::string pace = how == Pacing::fastest ? ", each code as soon as the entity takes it"
                             : how == Pacing::paced
                                 ? ", at " + std::to_string(speed_) +
                                       " times their pace, no pause longer than " +
                                       log_seconds_text(max_gap_us_) + " s of the log's"
                                 : ", each code once the entity is idle from the one before";
    runner.printer().note("info", "replay of " + log_.name() + " (" + log_.form() +
                                      "): " + std::to_string(log_.items().size()) +
                                      " recorded items" + pace);
    feeder_ = std::thread([this, timeline] { feed(timeline); });
}

Replay::Pacing Replay::pacing() const {
    if (std::isinf(speed_))
        return Pacing::fastest;
    // A factor paces only a log with times; any other is played as by default.
    return speed_ > 0 && log_.has_times() ? Pacing::paced : Pacing::idle_each;
}

bool Replay::stopped() {
    std::lock_guard<std::mutex> lock(mu_);
    return stop_;
}

// A task that stays busy (a peer that never answers) holds the replay up
// for as long as a step would wait for it, and no longer.
void Replay::wait_idle() {
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(idle_timeout_ms_);
    while (tafe_host_wait_idle(200) != 0 && !stopped()) {
        printer_->flush();
        if (std::chrono::steady_clock::now() >= limit) {
            __android_log_print(kLogWarn, kTag,
                                "the tasks were not idle within %d ms of the code before; "
                                "playing on",
                                idle_timeout_ms_);
            return;
        }
    }
}

void Replay::feed(Timeline *timeline) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto &items = log_.items();
    const bool paced = pacing() == Pacing::paced;
    const bool wait_each = pacing() == Pacing::idle_each;
    size_t codes = 0;
    // The log's time played so far: the recorded pauses, each cut to
    // max_gap_us_; due at that divided by the factor, never early.
    int64_t played_us = 0;
    int64_t last_us = 0; // the log's first time
    for (size_t i = 0; i < items.size() && !stopped(); ++i) {
        const ReplayItem &item = items[i];
        // Where the replay stands while it waits for the item, too.
        cursor_.store(i);
        if (paced) {
            played_us += std::min(item.t_us - last_us, max_gap_us_);
            last_us = item.t_us;
            const double due_us =
                std::min(std::ceil(static_cast<double>(played_us) / speed_), kMaxPlayedUs);
            const auto due = start + std::chrono::microseconds(static_cast<int64_t>(due_us));
            // What the codes before caused is written out while the replay waits.
            std::unique_lock<std::mutex> lock(mu_);
            for (auto look = Clock::now() + kFlushWhileWaiting; look < due;
                 look += kFlushWhileWaiting) {
                if (cv_.wait_until(lock, look, [this] { return stop_; }))
                    break;
                lock.unlock();
                printer_->flush();
                lock.lock();
            }
            cv_.wait_until(lock, due, [this] { return stop_; });
        } else if (wait_each) {
            wait_idle();
        }
        // What the item before caused has come (or its time is up).
        compare_.settle();
        if (item.kind != ReplayItem::Kind::code) {
            compare_.exchange_passed(item.line, item.t_us, log_.text(item.text),
                                     log_.text(item.answer));
            continue;
        }
        if (!wait_each && ++codes % kCodesBetweenIdle == 0)
            wait_idle();
        const std::string_view text = log_.text(item.text);
        timeline->played_step(log_.name() + ":" + std::to_string(item.line),
                              "< " + std::string(text), item.t_us);
        const bool taken = sink_is_code(text);
        if (!taken)
            ++ignored_[item.text];
        compare_.code_played(item.line, item.t_us, text, taken);
        // Past the code before it goes: a command it causes finds the replay
        // standing after it, however soon the entity asks.
        cursor_.store(i + 1);
        emit_code(text);
    }
    cursor_.store(items.size());
    played_ms_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    done_.store(true);
}

std::string Replay::steps_done(ScenarioRunner &runner) {
    if (feeder_.joinable())
        feeder_.join();
    std::string why;
    if (tafe_host_wait_idle(runner.timeout_ms()) != 0)
        why = "the tasks did not become idle after the log was played";
    print_summary(runner.timeline());
    return why;
}

void Replay::stopping() {
    {
        // Setting the flag under mu_ keeps the feeder from missing the wake-up between its check
        // and its wait. The lock is released before the join because the feeder takes mu_ itself
        // and would otherwise block forever. Calling this again is harmless, as the destructor
        // does.
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (feeder_.joinable())
        feeder_.join();
}

void Replay::on_event(const TimelineEvent &ev) {
    if (ev.id != EVENT_NWMNGR_PS_REG_STATE_NOTIFY || ev.to != TASK_ID_PS_REG_LISTENER)
        return;
    const Field *raw = find_field(ev.decoded, "raw_data");
    const Field *stat = find_field(ev.decoded, "stat");
    const Field *wifi = find_field(ev.decoded, "wifi_state");
    Notification n;
    n.seq = ev.index;
    n.t_ms = ev.t_ms;
    n.log_us = ev.log_us;
    n.stat = stat != nullptr ? stat->number : -1;
    n.wifi_state = wifi != nullptr ? wifi->number : -1;
    n.line = raw != nullptr ? raw->text : "";
    compare_.notified(n);
    std::lock_guard<std::mutex> lock(notifications_mu_);
    notifications_.add(std::move(n));
}

void Replay::print_summary(Timeline &timeline) {
    const nlohmann::json none;
    auto out = [&](const std::string &title, const std::string &line) {
        timeline.summary(title, line, none);
    };
    size_t codes = 0, exchanges = 0;
    for (const ReplayItem &item : log_.items())
        (item.kind == ReplayItem::Kind::code ? codes : exchanges)++;
    const int64_t span_us = log_.items().empty() ? 0 : log_.items().back().t_us;
    // Copied under the locks and printed without them: the timeline's
    // listeners take their own.
    int64_t played_ms;
    size_t commands;
    std::vector<std::pair<std::string, size_t>> unanswered;
    std::vector<uint32_t> asked;
    {
        std::lock_guard<std::mutex> lock(mu_);
        played_ms = played_ms_;
        commands = commands_;
        unanswered = unanswered_;
        asked = asked_;
    }
    out("replay of " + log_.name() + " (" + log_.form() + "): " + std::to_string(codes) +
            " codes and " + std::to_string(exchanges) + " recorded commands" +
            (log_.has_times() ? " over " + log_seconds_text(span_us) + " s of the log" +
                                    (log_origin_text().empty() ? "" : " from " + log_origin_text())
                              : "") +
            ", played in " + std::to_string(played_ms) + " ms",
        "");

    std::vector<std::pair<std::string, nlohmann::json>> listed;
    size_t notification_count, left_out;
    {
        std::lock_guard<std::mutex> lock(notifications_mu_);
        notification_count = notifications_.total();
        left_out = notifications_.left_out();
        auto add = [&](const Notification &n) {
            nlohmann::json fields = {{"seq", n.seq},
                                     {"t_ms", n.t_ms},
                                     {"stat", n.stat},
                                     {"wifi_state", n.wifi_state},
                                     {"raw_data", n.line}};
            if (n.log_us != kNoLogTime)
                fields["log_t"] = log_seconds(n.log_us);
            listed.emplace_back(notification_text(n), fields);
        };
        for (const Notification &n : notifications_.head())
            add(n);
        if (left_out > 0)
            listed.emplace_back("... " + std::to_string(left_out) + " more ...", none);
        for (const Notification &n : notifications_.tail())
            add(n);
    }
    const std::string title =
        "803 notifications to the listener: " + std::to_string(notification_count) +
        " (the status after each)";
    out(title, "");
    for (const auto &[line, fields] : listed)
        timeline.summary(title, line, fields);
    if (notification_count == 0) {
        char value[PROPERTY_VALUE_MAX];
        property_get("ro.ruv_epdg_support", value, "0");
        if (std::string(value) == "0")
            out(title, "none: the entity tells the listener only on a device with ePDG support "
                       "(give the device's properties with --properties, or set "
                       "ro.ruv_epdg_support 1)");
    }

    compare_.summarise(timeline);

    const std::string ignored = "codes no subscription took";
    out(ignored, "");
    for (const auto &l : top_lines(log_, ignored_, "x"))
        out(ignored, l);

    std::vector<uint32_t> not_sent(log_.text_count(), 0);
    for (const ReplayItem &item : log_.items())
        if (item.kind == ReplayItem::Kind::exchange && asked[item.text] == 0)
            ++not_sent[item.text];
    const std::string skipped = "recorded commands the entity did not send";
    out(skipped, "");
    for (const auto &l : top_lines(log_, not_sent, "x"))
        out(skipped, l);

    const std::string sent = "commands the entity sent: " + std::to_string(commands);
    out(sent, "");
    if (unanswered.empty())
        out(sent, commands == 0 ? "none" : "every one answered from the log");
    for (const auto &[cmd, count] : unanswered)
        out(sent, std::to_string(count) + " x  \"" + escape_text(cmd) +
                      "\": no answer in the log, answered ERROR");
}

} // namespace nwhost
