/*
 * The run's timeline: every event the framework accepts (from the
 * framework's observer) and every Android log line (from the log's sink),
 * recorded in order for the scenario's wait and expect steps, and printed
 * as it happens, as readable lines or one JSON object each.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/event_decoder.h"

namespace nwhost {

struct TimelineEvent {
    size_t index = 0; /* 0, 1, ... in the order the framework accepted them */
    int32_t from = 0;
    int32_t to = 0;
    uint32_t id = 0;
    bool reply = false;
    std::vector<uint8_t> data;
    DecodedEvent decoded;
};

struct TimelineLog {
    size_t index = 0;
    char prio = '?';
    std::string tag;
    std::string msg;
};

/* Prints the timeline and the run's own messages on standard output, as
 * text or JSON lines; safe from any thread. */
class Printer {
  public:
    Printer(bool json, bool show_at) : json_(json), show_at_(show_at) {}
    void event(const TimelineEvent &ev);
    void log(const TimelineLog &line);
    /* A scenario step being run: its source place and text. */
    void step(const std::string &where, const std::string &text);
    /* An outcome: kind is "ok", "fail", "error" or "info". */
    void note(const std::string &kind, const std::string &text);
    bool json_output() const { return json_; }

  private:
    std::mutex mu_;
    bool json_;
    bool show_at_;
};

class Timeline {
  public:
    explicit Timeline(Printer &printer) : printer_(printer) {}
    ~Timeline() { detach(); }
    Timeline(const Timeline &) = delete;
    Timeline &operator=(const Timeline &) = delete;

    /* Installs the framework observer and the log sink. */
    void attach();
    /* Removes both; safe to call twice. */
    void detach();

    size_t event_count() const;
    size_t log_count() const;
    TimelineEvent event_at(size_t index) const;
    TimelineLog log_at(size_t index) const;

    /* The first event from index `from` on that meets pred, waiting up to
     * timeout for it to come; none after the timeout. */
    std::optional<TimelineEvent> wait_event(size_t from,
                                            const std::function<bool(const TimelineEvent &)> &pred,
                                            std::chrono::milliseconds timeout) const;
    std::optional<TimelineLog> wait_log(size_t from,
                                        const std::function<bool(const TimelineLog &)> &pred,
                                        std::chrono::milliseconds timeout) const;

  private:
    static void on_event(void *ctx, int32_t from, int32_t to, uint32_t id, const void *data,
                         size_t len, int is_reply);
    static void on_log(void *ctx, int prio, const char *tag, const char *msg);

    Printer &printer_;
    bool attached_ = false;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<TimelineEvent> events_;
    std::vector<TimelineLog> logs_;
};

} // namespace nwhost
