/*
 * A message-sequence chart of a run, written as it goes: one lifeline per
 * task (and one for the supplicant, whose exchange the probe's own log
 * lines tell), one arrow per event with its number, identifier and name,
 * its decoded record on hover and beside it, log lines and steps as notes,
 * time running down.  FILE.svg is a plain SVG picture; FILE.html holds the
 * same picture with controls that hide the notes and show a record when an
 * arrow is pointed at.  Either file is whole in itself: it loads nothing.
 *
 * The rows go to a temporary file while the run lasts, so a long run costs
 * disk, not memory; the lifelines, whose length is known only at the end,
 * and the rows are put together by finish().
 */
#pragma once

#include <stdio.h>

#include <string>

#include "tools/timeline.h"

namespace nwhost {

class ChartWriter final : public TimelineListener {
  public:
    ChartWriter() = default;
    ~ChartWriter();
    ChartWriter(const ChartWriter &) = delete;
    ChartWriter &operator=(const ChartWriter &) = delete;

    /* 0; -1 with the reason in *error (the file cannot be made). */
    int open(const std::string &path, const std::string &title, std::string *error);
    /* Writes the file; 0, or -1 with the reason in *error. */
    int finish(std::string *error);

    void on_event(const TimelineEvent &ev) override;
    void on_log(const TimelineLog &l) override;
    void on_step(const std::string &where, const std::string &text, int64_t t_ms) override;

  private:
    static size_t lane_of(int32_t task);
    static double lane_x(size_t lane);
    void arrow_row(const std::string &css, const std::string &attrs, int64_t t_ms, size_t from,
                   size_t to, const std::string &label, const std::string &detail,
                   std::string beside);
    void write(const std::string &text);

    std::string path_;
    std::string title_;
    bool html_ = false;
    FILE *body_ = nullptr;
    int error_ = 0; /* errno of the first failed write */
    double y_ = 0;
    size_t events_ = 0;
};

} // namespace nwhost
