// The run's timeline: every event the framework accepts (from the
// framework's observer) and every Android log line (from the log's sink),
// numbered and stamped in the order they happen and handed at once to the
// listeners that print, chart or check them.  The timeline itself keeps
// nothing but the counts, so a run's memory does not grow with its length.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "tools/event_decoder.h"
#include "tools/log_clock.h"

namespace nwhost {

// Milliseconds since the program started: the timeline's clock.
int64_t run_ms();

// A replay's second clock: the recorded time of the code it played last,
// in microseconds since the log's first time; kNoLogTime outside a replay
// and before its first code.
inline constexpr int64_t kNoLogTime = INT64_MIN;
// A length of the log's time in seconds to the millisecond: "12.250".
std::string log_seconds_text(int64_t log_us);
// How a replayed log's times read: seconds from its own start, or, where
// the log writes dates and times of day (a clock of wall or no_year;
// origin_us its first, as ReplayLog::origin_us() gives it), the time of
// day it writes.  Set once, before the run.
void set_log_clock(LogClock clock, int64_t origin_us);
// A point of the log's time as the tool shows it: "12.250 s", or
// "10:00:02.030" for a log that writes dates and times of day.
std::string log_time_text(int64_t log_us);
// The log's first date and time as the tool shows it ("2024-05-01
// 10:00:01.000", or "05-01 10:00:01.000" for a log that writes no year),
// or "" for a log that writes no dates.
std::string log_origin_text();
// A log time in seconds, as JSON's log_t gives it: whole seconds exact.
double log_seconds(int64_t log_us);

struct TimelineEvent {
    size_t index = 0; // 0, 1, ... in the order the framework accepted them
    int64_t t_ms = 0;
    int32_t from = 0;
    int32_t to = 0;
    uint32_t id = 0;
    bool reply = false;
    std::vector<uint8_t> data;
    DecodedEvent decoded;
    int64_t log_us = kNoLogTime;
};

struct TimelineLog {
    size_t index = 0;
    int64_t t_ms = 0;
    int64_t log_us = kNoLogTime;
    char prio = '?';
    std::string tag;
    std::string msg;
    // What logcat shows of the line: when it was written (CLOCK_REALTIME),
    // the process and the thread that wrote it.
    struct timespec when {};
    int pid = 0;
    int tid = 0;
};

// Called under the timeline's lock, one item at a time in timeline order,
// on whichever thread sent the event or wrote the line; must not block on
// the framework.
class TimelineListener {
  public:
    virtual void on_event(const TimelineEvent &) {}
    virtual void on_log(const TimelineLog &) {}
    // A scenario step (or a replayed log line) about to be carried out.
    virtual void on_step(const std::string & /*where*/, const std::string & /*text*/,
                         int64_t /*t_ms*/, int64_t /*log_us*/) {}
    // A line of the run's summary (a replay's) under its title; an empty
    // line is the title alone.  fields: what a JSON reader gets of it
    // (an object, or null).
    virtual void on_summary(const std::string & /*title*/, const std::string & /*line*/,
                            const nlohmann::json & /*fields*/) {}

  protected:
    ~TimelineListener() = default;
};

class Timeline {
  public:
    Timeline() = default;
    ~Timeline() { detach(); }
    Timeline(const Timeline &) = delete;
    Timeline &operator=(const Timeline &) = delete;

    // Before attach; called in the order added.
    void add_listener(TimelineListener *listener) { listeners_.push_back(listener); }
    // Installs the framework observer and the log sink.
    void attach();
    // Removes both; safe to call twice.
    void detach();

    // Hands a step to every listener, in timeline order.
    void step(const std::string &where, const std::string &text);
    // A replayed code: the log's clock moves to log_us, then the step as
    // above; what follows carries that time until the next.
    void played_step(const std::string &where, const std::string &text, int64_t log_us);
    // Hands a summary line to every listener.
    void summary(const std::string &title, const std::string &line, const nlohmann::json &fields);

    // Events and log lines seen so far; every listener has had them.
    size_t event_count() const;
    size_t log_count() const;

  private:
    static void on_event(void *ctx, int32_t from, int32_t to, uint32_t id, const void *data,
                         size_t len, int is_reply);
    static void on_log(void *ctx, int prio, const char *tag, const char *msg);
    void step_locked(const std::string &where, const std::string &text);

    std::vector<TimelineListener *> listeners_;
    bool attached_ = false;
    mutable std::mutex mu_;
    size_t events_ = 0;
    size_t logs_ = 0;
    int64_t log_us_ = kNoLogTime;
};

} // namespace nwhost
