#include "tools/timeline.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"

namespace nwhost {

namespace {

// Steady rather than wall clock, so a change of system time cannot make stamps run backwards.
const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

} // namespace

int64_t run_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 g_start)
        .count();
}

std::string log_seconds_text(int64_t log_us) {
    const int64_t ms = log_us / 1000;
    char buf[40];
    snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(ms / 1000),
             static_cast<long long>(ms % 1000));
    return buf;
}

namespace {

// Written before the run's threads start, read only after.
LogClock g_clock = LogClock::none;
int64_t g_origin_us = 0;

// Times of day where the log names their day; a time of day alone could
// be any day's, so seconds from the first are shown for it.
bool shows_time_of_day() {
    return g_clock == LogClock::wall || g_clock == LogClock::no_year;
}

// strftime's FORMAT of microseconds since 1970, to the millisecond; the log's own zone.
std::string civil_text(int64_t us, const char *format) {
    const int64_t ms = us / 1000;
    const time_t whole = static_cast<time_t>(ms / 1000);
    struct tm t;
    if (gmtime_r(&whole, &t) == nullptr)
        return "?";
    char buf[48];
    strftime(buf, sizeof buf, format, &t);
    char out[64];
    snprintf(out, sizeof out, "%s.%03lld", buf, static_cast<long long>(ms % 1000));
    return out;
}

} // namespace

void set_log_clock(LogClock clock, int64_t origin_us) {
    g_clock = clock;
    g_origin_us = origin_us;
}

std::string log_time_text(int64_t log_us) {
    if (shows_time_of_day())
        return civil_text(g_origin_us + log_us, "%H:%M:%S");
    return log_seconds_text(log_us) + " s";
}

std::string log_origin_text() {
    if (!shows_time_of_day())
        return "";
    // The year of a log that writes none is a stand-in, left out.
    return civil_text(g_origin_us,
                      g_clock == LogClock::wall ? "%Y-%m-%d %H:%M:%S" : "%m-%d %H:%M:%S");
}

double log_seconds(int64_t log_us) {
    // Read from its decimal text, so that JSON gives the time the log
    // writes (1.93, not the sum 1 + 0.93 = 1.9300000000000002), and
    // whole seconds of any size exactly.
    char text[48];
    const int n = snprintf(text, sizeof text, "%s%lld.%06lld", log_us < 0 ? "-" : "",
                           llabs(log_us / 1000000), llabs(log_us % 1000000));
    double seconds = 0;
    std::from_chars(text, text + n, seconds);
    return seconds;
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
    // Numbered and handed on under one lock, so every listener sees the
    // numbered order.
    std::lock_guard<std::mutex> lock(self->mu_);
    ev.index = self->events_++;
    ev.t_ms = run_ms();
    ev.log_us = self->log_us_;
    for (TimelineListener *l : self->listeners_)
        l->on_event(ev);
}

void Timeline::on_log(void *ctx, int prio, const char *tag, const char *msg) {
    auto *self = static_cast<Timeline *>(ctx);
    TimelineLog l;
    l.prio = alog_prio_letter(prio);
    l.tag = tag != nullptr ? tag : "";
    l.msg = msg != nullptr ? msg : "";
    // The sink runs on the thread that wrote the line.  Both ids are asked
    // for once (a thread's on its first line): only logcat's forms show them,
    // and every line of a replay passes here.
    static const int pid = static_cast<int>(getpid());
    thread_local const int tid = static_cast<int>(gettid());
    l.pid = pid;
    l.tid = tid;
    std::lock_guard<std::mutex> lock(self->mu_);
    l.index = self->logs_++;
    l.t_ms = run_ms();
    l.log_us = self->log_us_;
    clock_gettime(CLOCK_REALTIME, &l.when);
    for (TimelineListener *listener : self->listeners_)
        listener->on_log(l);
}

void Timeline::step(const std::string &where, const std::string &text) {
    std::lock_guard<std::mutex> lock(mu_);
    step_locked(where, text);
}

void Timeline::played_step(const std::string &where, const std::string &text, int64_t log_us) {
    std::lock_guard<std::mutex> lock(mu_);
    log_us_ = log_us;
    step_locked(where, text);
}

void Timeline::step_locked(const std::string &where, const std::string &text) {
    const int64_t t = run_ms();
    for (TimelineListener *listener : listeners_)
        listener->on_step(where, text, t, log_us_);
}

void Timeline::summary(const std::string &title, const std::string &line,
                       const nlohmann::json &fields) {
    std::lock_guard<std::mutex> lock(mu_);
    for (TimelineListener *listener : listeners_)
        listener->on_summary(title, line, fields);
}

size_t Timeline::event_count() const {
    // Waits for any hand-out in progress, so an event counted here has already been through the
    // listener loop.
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
}

size_t Timeline::log_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return logs_;
}

} // namespace nwhost
