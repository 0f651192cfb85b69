// Prints the timeline and the run's own messages on standard output as
// they happen, as readable lines (with colour on a terminal) or one JSON
// object each, through the filters the command line chose.  Failures are
// kept and printed last, on standard error as well, so they are the last
// thing a user sees and a script can take them from either stream.
//
// On a terminal, and into the file the log writes as well, each line is
// written as it comes.  Into another file or a pipe
// the lines are gathered and written at each step (each code a replay
// plays), at each of the run's own messages, wherever the run waits
// (flush), when much has gathered, and at the end: a long run then costs
// a system call a step rather than one a line, and what a step did is out
// before the next one starts.
#pragma once

#include <stdio.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/timeline.h"

namespace nwhost {

// How often a run that waits (a sleep step, a replay's recorded pause)
// writes out what came meanwhile.
inline constexpr std::chrono::milliseconds kFlushWhileWaiting{20};

class Printer final : public TimelineListener {
  public:
    explicit Printer(const OutputOptions &options);
    ~Printer();
    Printer(const Printer &) = delete;
    Printer &operator=(const Printer &) = delete;

    void on_event(const TimelineEvent &ev) override;
    void on_log(const TimelineLog &line) override;
    void on_step(const std::string &where, const std::string &text, int64_t t_ms,
                 int64_t log_us) override;
    // As summary_line, with fields for the JSON form.
    void on_summary(const std::string &title, const std::string &line,
                    const nlohmann::json &fields) override;
    // kind "info" or "ok", printed now.
    void note(const std::string &kind, const std::string &text);
    // kind "fail" or "error", printed by finish().
    void failure(const std::string &kind, const std::string &text);
    // A line of a summary (a replay's) under title, printed now; an empty
    // line prints the title alone.
    void summary_line(const std::string &title, const std::string &line);

    // Writes the lines gathered so far.
    void flush();
    // Prints the failures, flushes; 0, or -1 (with a message on standard
    // error) when standard output could not be written.
    int finish();
    bool json_output() const { return options_.json; }
    // The failures kept for finish(), "kind: text" each.
    std::vector<std::string> failure_texts();

  private:
    void out_line(const std::string &text, const char *color);
    void flush_locked();
    bool event_shown(const TimelineEvent &ev) const;
    bool log_shown(const TimelineLog &l) const;

    std::mutex mu_;
    OutputOptions options_;
    bool color_out_ = false;
    bool color_err_ = false;
    bool err_is_out_ = false;
    bool line_at_a_time_ = false; // a terminal, or the log's file too
    std::string pending_;         // lines not yet written
    int out_errno_ = 0;           // the first failed write to standard output
    std::vector<std::pair<std::string, std::string>> failures_;
};

} // namespace nwhost
