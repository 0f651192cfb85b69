#include "tools/timeline.h"

#include <stdio.h>

#include <nlohmann/json.hpp>

#include "base/nwmngr_ids.h"
#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"

namespace nwhost {

namespace {

using nlohmann::json;

bool is_at_exchange(uint32_t id) {
    return id == EVENT_MDMNGR_ATCMD_REQ || id == EVENT_MDMNGR_ATCMD_RSP;
}

// Records may hold bytes that are not UTF-8 (a modem's noise, say); they
// are printed replaced rather than ending the run.
void print_json(const json &j) {
    std::string s = j.dump(-1, ' ', false, json::error_handler_t::replace);
    s += '\n';
    fwrite(s.data(), 1, s.size(), stdout);
    fflush(stdout);
}

void print_text(const std::string &s) {
    fwrite(s.data(), 1, s.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

} // namespace

void Printer::event(const TimelineEvent &ev) {
    if (!show_at_ && is_at_exchange(ev.id))
        return;
    std::lock_guard<std::mutex> lock(mu_);
    if (json_) {
        json fields = json::object();
        for (const Field &f : ev.decoded.fields)
            fields[f.name] = f.numeric ? json(f.number) : json(f.text);
        json j = {{"type", "event"},   {"seq", ev.index},
                  {"from", ev.from},   {"from_name", task_name(ev.from)},
                  {"to", ev.to},       {"to_name", task_name(ev.to)},
                  {"id", ev.id},       {"name", ev.decoded.name},
                  {"reply", ev.reply}, {"len", ev.data.size()},
                  {"fields", fields}};
        if (!ev.decoded.record.empty())
            j["record"] = ev.decoded.record;
        if (!ev.decoded.note.empty())
            j["note"] = ev.decoded.note;
        print_json(j);
        return;
    }
    char head[96];
    snprintf(head, sizeof(head), "%4zu  %-16s -> %-16s %4u ", ev.index, task_name(ev.from).c_str(),
             task_name(ev.to).c_str(), ev.id);
    std::string line = head + ev.decoded.name;
    for (const Field &f : ev.decoded.fields) {
        if (!f.key && (f.numeric ? f.number == 0 : f.text.empty()))
            continue;
        line += "  " + f.name + "=";
        line += f.numeric ? std::to_string(f.number) : "\"" + escape_text(f.text) + "\"";
    }
    if (!ev.decoded.note.empty())
        line += "  (" + ev.decoded.note + ")";
    print_text(line);
}

void Printer::log(const TimelineLog &l) {
    std::lock_guard<std::mutex> lock(mu_);
    if (json_) {
        print_json(
            {{"type", "log"}, {"prio", std::string(1, l.prio)}, {"tag", l.tag}, {"msg", l.msg}});
        return;
    }
    std::string msg = l.msg;
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r'))
        msg.pop_back();
    // A modem's answer inside a message keeps its line breaks; shown
    // escaped, every log line stays one line of the timeline.
    std::string shown;
    for (char c : msg) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    print_text("      log " + std::string(1, l.prio) + " " + l.tag + ":" + shown);
}

void Printer::step(const std::string &where, const std::string &text) {
    std::lock_guard<std::mutex> lock(mu_);
    if (json_)
        print_json({{"type", "step"}, {"where", where}, {"text", text}});
    else
        print_text("----  " + where + ": " + text);
}

void Printer::note(const std::string &kind, const std::string &text) {
    std::lock_guard<std::mutex> lock(mu_);
    if (json_)
        print_json({{"type", kind}, {"text", text}});
    else
        print_text("  " + kind + "  " + text);
}

void Timeline::attach() {
    if (attached_)
        return;
    attached_ = true;
    tafe_host_set_observer(&Timeline::on_event, this);
    alog_set_sink(&Timeline::on_log, this);
}

void Timeline::detach() {
    if (!attached_)
        return;
    attached_ = false;
    tafe_host_set_observer(nullptr, nullptr);
    alog_set_sink(nullptr, nullptr);
}

void Timeline::on_event(void *ctx, int32_t from, int32_t to, uint32_t id, const void *data,
                        size_t len, int is_reply) {
    auto *self = static_cast<Timeline *>(ctx);
    TimelineEvent ev;
    ev.from = from;
    ev.to = to;
    ev.id = id;
    ev.reply = is_reply != 0;
    if (data != nullptr && len > 0)
        ev.data.assign(static_cast<const uint8_t *>(data),
                       static_cast<const uint8_t *>(data) + len);
    ev.decoded = decode_event(id, ev.reply, ev.data);
    {
        // Numbered and printed under one lock, so the printed order is the
        // recorded order.
        std::lock_guard<std::mutex> lock(self->mu_);
        ev.index = self->events_.size();
        self->printer_.event(ev);
        self->events_.push_back(std::move(ev));
    }
    self->cv_.notify_all();
}

void Timeline::on_log(void *ctx, int prio, const char *tag, const char *msg) {
    auto *self = static_cast<Timeline *>(ctx);
    TimelineLog l;
    l.prio = alog_prio_letter(prio);
    l.tag = tag != nullptr ? tag : "";
    l.msg = msg != nullptr ? msg : "";
    {
        std::lock_guard<std::mutex> lock(self->mu_);
        l.index = self->logs_.size();
        self->printer_.log(l);
        self->logs_.push_back(std::move(l));
    }
    self->cv_.notify_all();
}

size_t Timeline::event_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return events_.size();
}

size_t Timeline::log_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return logs_.size();
}

TimelineEvent Timeline::event_at(size_t index) const {
    std::lock_guard<std::mutex> lock(mu_);
    return events_.at(index);
}

TimelineLog Timeline::log_at(size_t index) const {
    std::lock_guard<std::mutex> lock(mu_);
    return logs_.at(index);
}

std::optional<TimelineEvent>
Timeline::wait_event(size_t from, const std::function<bool(const TimelineEvent &)> &pred,
                     std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mu_);
    size_t next = from;
    for (;;) {
        for (; next < events_.size(); ++next)
            if (pred(events_[next]))
                return events_[next];
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && next == events_.size())
            return std::nullopt;
    }
}

std::optional<TimelineLog> Timeline::wait_log(size_t from,
                                              const std::function<bool(const TimelineLog &)> &pred,
                                              std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mu_);
    size_t next = from;
    for (;;) {
        for (; next < logs_.size(); ++next)
            if (pred(logs_[next]))
                return logs_[next];
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && next == logs_.size())
            return std::nullopt;
    }
}

} // namespace nwhost
