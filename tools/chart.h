// A message-sequence chart of a run: one lifeline for each task that took
// part (and one for the supplicant, whose exchange the probe's own log
// lines tell), one arrow per event with its number, identifier and name,
// its key fields beside it (stat=1 and the listener's line for an 803) and
// its whole record on hover, log lines and steps as notes, time running
// down: the run's milliseconds, and for a replay the log's own time beside
// them.  At the top: whether the run passed, its failures and its summary
// (a replay's).  Laid out to be read at 1,400 px.  FILE.svg is a plain SVG
// picture; FILE.html holds the same picture with controls that hide the
// notes and show a record when an arrow is pointed at.  Either file is
// whole in itself: it loads nothing.
//
// Its size has a bound: the first kDetailEvents events (and the notes and
// steps among them) are drawn one by one and kept in memory until the end,
// when the lifelines are known; the events after them are summarised, one
// row for each run of the same listener status, and past kMaxRunRows runs
// the rest in one row; the chart says so at the top.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "tools/timeline.h"

namespace nwhost {

// How the run ended, for the top of the chart.
struct ChartOutcome {
    int exit_code = 0;
    std::vector<std::string> failures; // "fail: ..." as the run printed them
};

class ChartWriter final : public TimelineListener {
  public:
    static constexpr size_t kDetailEvents = 3000;
    static constexpr size_t kMaxDetailRows = 15000;
    static constexpr size_t kMaxRunRows = 1000;

    ChartWriter() = default;
    ChartWriter(const ChartWriter &) = delete;
    ChartWriter &operator=(const ChartWriter &) = delete;

    // Makes the file, so a chart that cannot be written stops the run
    // before it starts.  0; -1 with the reason in *error.
    int open(const std::string &path, const std::string &title, std::string *error);
    // Writes the file; 0, or -1 with the reason in *error.
    int finish(const ChartOutcome &outcome, std::string *error);
    // "FILE (212 events)", or how many were drawn and summarised.
    std::string describe() const;

    void on_event(const TimelineEvent &ev) override;
    void on_log(const TimelineLog &l) override;
    void on_step(const std::string &where, const std::string &text, int64_t t_ms,
                 int64_t log_us) override;
    void on_summary(const std::string &title, const std::string &line,
                    const nlohmann::json &fields) override;

  private:
    struct Row {
        enum class Kind : uint8_t {
            event,
            supplicant,
            note,
            step,
            runs
        };
        Kind kind = Kind::event;
        bool reply = false;
        char prio = ' ';
        size_t seq = 0;
        int64_t t_ms = 0;
        int64_t log_us = kNoLogTime;
        uint8_t from = 0; // lanes, as kLaneOrder numbers them
        uint8_t to = 0;
        std::string label;  // an arrow's; a note's, step's or run's text
        std::string key;    // an arrow's key fields
        std::string detail; // on hover
    };
    // Summarised events: a run of the same listener status.
    struct Run {
        std::string status; // "stat=1", or "" before the first notification
        size_t first_seq = 0, last_seq = 0;
        size_t events = 0, codes = 0, notifications = 0, notes = 0, steps = 0;
        int64_t first_ms = 0, last_ms = 0;
        int64_t first_log_us = kNoLogTime, last_log_us = kNoLogTime;
        size_t runs = 0; // runs merged into this one (the rest past kMaxRunRows)
    };

    bool drawing() const { return !summarising_; }
    void add_row(Row row);
    void arrow(Row row, size_t from, size_t to);
    void count_in_run(int64_t t_ms, int64_t log_us, const TimelineEvent *ev, bool note);
    void close_run();
    static std::string run_text(const Run &run);

    std::string path_;
    std::string title_;
    bool html_ = false;
    std::vector<Row> rows_;
    std::array<bool, 16> lanes_used_{};
    size_t events_ = 0;
    size_t drawn_events_ = 0;
    bool summarising_ = false;
    bool has_log_time_ = false;
    std::string status_; // the listener's, after the last 803
    Run run_;
    Run rest_;
    size_t run_rows_ = 0;
    size_t summarised_events_ = 0;
    std::vector<std::string> summary_; // a title: "\x01" and the title
    size_t section_lines_ = 0;
    size_t summary_left_out_ = 0;
};

} // namespace nwhost
