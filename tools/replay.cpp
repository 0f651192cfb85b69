#include "tools/replay.h"

#include <algorithm>
#include <chrono>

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
// As fast as possible still lets the entity keep up: the queues are let
// empty every so many codes, so they never hold the whole log.
constexpr size_t kCodesBetweenIdle = 32;
constexpr size_t kListed = 20;

// The most frequent of counts (by text id), at most kListed, as lines.
std::vector<std::string> top_lines(const ReplayLog &log, const std::vector<uint32_t> &counts,
                                   const char *unit) {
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

} // namespace

Replay::~Replay() {
    stopping();
    if (notifications_ != nullptr)
        fclose(notifications_);
}

int Replay::load(const std::string &path, double speed, std::string *error) {
    return load(path, ReplayLogOptions{}, speed, error);
}

int Replay::load(const std::string &path, const ReplayLogOptions &reader, double speed,
                 std::string *error) {
    if (log_.load(path, reader, error) != 0)
        return -1;
    speed_ = speed;
    ignored_.assign(log_.text_count(), 0);
    asked_.assign(log_.text_count(), 0);
    notifications_ = tmpfile();
    if (notifications_ == nullptr) {
        *error = "no temporary file for the replay's summary";
        return -1;
    }
    return 0;
}

void Replay::wire(RunSettings &settings) {
    settings.peers.modem = this;
    settings.peers.modem_quiet = [this] { return done_.load(); };
    settings.hooks = this;
    settings.listeners.push_back(this);
    settings.modem_kind = "the replayed log " + log_.name();
    for (const auto &b : log_.bad_lines())
        settings.input_errors.push_back(b);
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

void Replay::set_interrupted(bool) {}

void Replay::entity_started(ScenarioRunner &runner) {
    if (feeder_.joinable())
        return;
    Timeline *timeline = &runner.timeline();
    runner.printer().note("info", "replay of " + log_.name() + " (" + log_.form() + "): " +
                                      std::to_string(log_.items().size()) + " recorded items" +
                                      (speed_ > 0 && log_.has_times()
                                           ? ", at " + std::to_string(speed_) + " times their pace"
                                           : ", as fast as the entity takes them"));
    feeder_ = std::thread([this, timeline] { feed(timeline); });
}

void Replay::feed(Timeline *timeline) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto &items = log_.items();
    size_t codes = 0;
    auto stopped = [this] {
        std::lock_guard<std::mutex> lock(mu_);
        return stop_;
    };
    for (size_t i = 0; i < items.size() && !stopped(); ++i) {
        cursor_.store(i);
        const ReplayItem &item = items[i];
        if (speed_ > 0 && log_.has_times()) {
            auto due = start + std::chrono::microseconds(
                                   static_cast<int64_t>(static_cast<double>(item.t_us) / speed_));
            std::unique_lock<std::mutex> lock(mu_);
            cv_.wait_until(lock, due, [this] { return stop_; });
        }
        if (item.kind != ReplayItem::Kind::code)
            continue;
        if (++codes % kCodesBetweenIdle == 0)
            while (tafe_host_wait_idle(200) != 0 && !stopped()) {
            }
        const std::string_view text = log_.text(item.text);
        timeline->step(log_.name() + ":" + std::to_string(item.line), "< " + std::string(text));
        if (!sink_is_code(text))
            ++ignored_[item.text];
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
    print_summary(runner.printer());
    return why;
}

void Replay::stopping() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (feeder_.joinable())
        feeder_.join();
}

void Replay::on_event(const TimelineEvent &ev) {
    if (ev.id != EVENT_NWMNGR_PS_REG_STATE_NOTIFY || ev.to != TASK_ID_PS_REG_LISTENER ||
        notifications_ == nullptr)
        return;
    const Field *raw = find_field(ev.decoded, "raw_data");
    const Field *stat = find_field(ev.decoded, "stat");
    const Field *wifi = find_field(ev.decoded, "wifi_state");
    // "#" appended: GCC 12 takes a literal put before a temporary string
    // for an overlapping copy (-Wrestrict at -O2).
    std::string line = "#";
    line += std::to_string(ev.index) + " at " + std::to_string(ev.t_ms) + " ms  \"" +
            (raw != nullptr ? escape_text(raw->text) : "") +
            "\"  stat=" + (stat != nullptr ? std::to_string(stat->number) : "?") +
            " wifi_state=" + (wifi != nullptr ? std::to_string(wifi->number) : "?") + "\n";
    std::lock_guard<std::mutex> lock(notifications_mu_);
    fwrite(line.data(), 1, line.size(), notifications_);
    ++notification_count_;
}

void Replay::print_summary(Printer &printer) {
    size_t codes = 0, exchanges = 0;
    for (const ReplayItem &item : log_.items())
        (item.kind == ReplayItem::Kind::code ? codes : exchanges)++;
    std::lock_guard<std::mutex> lock(mu_);
    printer.summary_line("replay of " + log_.name() + " (" + log_.form() + "): " +
                             std::to_string(codes) + " codes and " + std::to_string(exchanges) +
                             " recorded commands, played in " + std::to_string(played_ms_) + " ms",
                         "");

    size_t notification_count;
    std::string title;
    {
        // Only the printer's lock inside, which takes no other.
        std::lock_guard<std::mutex> notifications_lock(notifications_mu_);
        notification_count = notification_count_;
        title = "803 notifications to the listener: " + std::to_string(notification_count) +
                " (the status after each)";
        printer.summary_line(title, "");
        rewind(notifications_);
        char buf[4200];
        while (fgets(buf, sizeof buf, notifications_) != nullptr) {
            std::string line = buf;
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            printer.summary_line(title, line);
        }
    }
    if (notification_count == 0) {
        char value[PROPERTY_VALUE_MAX];
        property_get("ro.ruv_epdg_support", value, "0");
        if (std::string(value) == "0")
            printer.summary_line(title, "none: the entity tells the listener only on a device "
                                        "with ePDG support (give the device's properties with "
                                        "--properties, or set ro.ruv_epdg_support 1)");
    }

    const std::string ignored = "codes no subscription took";
    printer.summary_line(ignored, "");
    for (const auto &l : top_lines(log_, ignored_, "x"))
        printer.summary_line(ignored, l);

    std::vector<uint32_t> not_sent(log_.text_count(), 0);
    for (const ReplayItem &item : log_.items())
        if (item.kind == ReplayItem::Kind::exchange && asked_[item.text] == 0)
            ++not_sent[item.text];
    const std::string skipped = "recorded commands the entity did not send";
    printer.summary_line(skipped, "");
    for (const auto &l : top_lines(log_, not_sent, "x"))
        printer.summary_line(skipped, l);

    const std::string sent = "commands the entity sent: " + std::to_string(commands_);
    printer.summary_line(sent, "");
    if (unanswered_.empty())
        printer.summary_line(sent, commands_ == 0 ? "none" : "every one answered from the log");
    for (const auto &[cmd, count] : unanswered_)
        printer.summary_line(sent, std::to_string(count) + " x  \"" + escape_text(cmd) +
                                       "\": no answer in the log, answered ERROR");
}

} // namespace nwhost
