#include "tools/timeline.h"

#include <time.h>
#include <unistd.h>

#include <chrono>

#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"

namespace nwhost {

namespace {

const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

} // namespace

int64_t run_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 g_start)
        .count();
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
    for (TimelineListener *l : self->listeners_)
        l->on_event(ev);
}

void Timeline::on_log(void *ctx, int prio, const char *tag, const char *msg) {
    auto *self = static_cast<Timeline *>(ctx);
    TimelineLog l;
    l.prio = alog_prio_letter(prio);
    l.tag = tag != nullptr ? tag : "";
    l.msg = msg != nullptr ? msg : "";
    // The sink runs on the thread that wrote the line.
    l.pid = static_cast<int>(getpid());
    l.tid = static_cast<int>(gettid());
    std::lock_guard<std::mutex> lock(self->mu_);
    l.index = self->logs_++;
    l.t_ms = run_ms();
    clock_gettime(CLOCK_REALTIME, &l.when);
    for (TimelineListener *listener : self->listeners_)
        listener->on_log(l);
}

void Timeline::step(const std::string &where, const std::string &text) {
    std::lock_guard<std::mutex> lock(mu_);
    const int64_t t = run_ms();
    for (TimelineListener *listener : listeners_)
        listener->on_step(where, text, t);
}

size_t Timeline::event_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
}

size_t Timeline::log_count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return logs_;
}

} // namespace nwhost
